// The engine's caches of what target memory held. Whenever that may have
// changed (a go, a code download), every row of this table is cleared.
#include <array>

#include "target/target.h"
#include "target/targetstate.h"

namespace korvo::engine {
namespace {

struct CacheRow {
    const char* name;
    void (*clear)();
};

// One row per cache.
constexpr std::array kCaches = {
    CacheRow{"memory", &clearMemoryCache},
    CacheRow{"trace records", &clearTraceCache},
    CacheRow{"coverage", &clearCoverageCache},
};

}  // namespace

void clearTargetCaches() {
    for (const CacheRow& row : kCaches) row.clear();
}

}  // namespace korvo::engine
