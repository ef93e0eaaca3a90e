#include "services/engineservices.h"

#include <korvo/platform/host.h>

namespace korvo::engine {

std::int32_t EngineServices::eventLoop() {
    while (platform::host().dispatchOne()) {
        if (m_cancel.exchange(false)) return 1;
    }
    return 0;
}

EngineServices& services() {
    static EngineServices instance;
    return instance;
}

}  // namespace korvo::engine
