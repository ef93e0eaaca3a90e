/*
 * Pumps host messages until the queue empties or a cancel arrives, and reaches the current
 * engine's services.
 */
#include "services/engineservices.h"

#include <korvo/platform/host.h>

#include "core/engine.h"

namespace korvo::engine {

std::int32_t EngineServices::eventLoop() {
    while (platform::host().dispatchOne()) {
        if (m_cancel.exchange(false)) return 1;
    }
    return 0;
}

EngineServices& services() {
    return currentEngine().services();
}

}  // namespace korvo::engine
