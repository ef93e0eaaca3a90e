/*
 * Chooses the machine behind the emulator at build time: the CPU core when Q90ICE_HAVE_CORE is
 * defined, else a BareMachine built from the MCU file's geometry.
 */
#include "machine.h"
#include "mcufile.h"

namespace korvo::sim {

#if defined(Q90ICE_HAVE_CORE)
std::unique_ptr<Machine> createCoreMachine(const std::string& mcuFile, std::string* error);
#endif

std::unique_ptr<Machine> createMachine(const std::string& mcuFile, std::string* error) {
#if defined(Q90ICE_HAVE_CORE)
    return createCoreMachine(mcuFile, error);
#else
    auto geometry = readMcuGeometry(mcuFile, error);
    if (!geometry) return nullptr;
    return createBareMachine(*geometry);
#endif
}

}  // namespace korvo::sim
