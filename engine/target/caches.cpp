// The engine's caches of what target memory held. Whenever that may have
// changed (a go, a code download), every row of this table is cleared.
#include <array>

#include <korvoeng/events.h>
#include <korvoeng/memory.h>

#include "target/targetstate.h"

namespace korvo::engine {
namespace {

struct CacheRow {
    const char* name;
    int32_t (*clear)();
};

int32_t clearCoverageCache() {
    IN2_Clear_Cv_Cache();
    return 1;
}

// One row per cache.
constexpr std::array kCaches = {
    CacheRow{"memory", &IN1_Clear_Mem_Cache},
    CacheRow{"trace records", &IN2_Clear_rtt_cache},
    CacheRow{"coverage", &clearCoverageCache},
};

}  // namespace

void clearTargetCaches() {
    for (const CacheRow& row : kCaches) row.clear();
}

}  // namespace korvo::engine
