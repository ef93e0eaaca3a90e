// The engine's caches of what target memory held. Whenever that may have
// changed (a go, a code download), every row of this table is cleared.
#include <array>

#include <korvoeng/memory.h>

#include "target/targetstate.h"

namespace korvo::engine {
namespace {

struct CacheRow {
    const char* name;
    int32_t (*clear)();
};

// One row per cache. The trace record cache and the coverage cache add their
// rows here.
constexpr std::array kCaches = {
    CacheRow{"memory", &IN1_Clear_Mem_Cache},
};

}  // namespace

void clearTargetCaches() {
    for (const CacheRow& row : kCaches) row.clear();
}

}  // namespace korvo::engine
