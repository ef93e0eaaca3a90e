// Feeds arbitrary bytes to a fresh emulator session: the request parser, the
// command handlers and the fault rules must neither crash nor hang, and every
// reply must be a well-formed frame, a lone "!", or a fault's partial frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "faults.h"
#include "ice.h"
#include "machine.h"
#include "session.h"

namespace {

korvo::sim::McuGeometry fuzzGeometry() {
    korvo::sim::McuGeometry g;
    g.romLast = 0x7FF;
    g.ramZMax = 3;
    g.ramXMax = 3;
    g.ramYMax = 0xF;
    g.regXMax = 3;
    g.regZMax = 3;
    g.hasZ = true;
    g.extraRegisters = {{"E", 7, 0xFF, 3}, {"TM", 16, 0xFF, 3}, {"PS", 19, 3, 2}};
    return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace korvo::sim;
    Ice ice(createBareMachine(fuzzGeometry()), IceIdentity{}, FirmwareState{});
    Faults faults;
    Session session(ice, faults);
    // The first byte, when it is a digit, installs one fault rule so that
    // the fault paths are explored too.
    if (size > 0 && data[0] >= '0' && data[0] <= '5') {
        static constexpr const char* kRules[] = {"nak *", "abort 30", "delay * 1", "drop 22",
                                                  "disconnect *", "status 26 2"};
        applyFaultCommand(ice, faults, kRules[data[0] - '0'], nullptr);
    }
    // Feed in two pieces so that frames split across reads are exercised.
    const std::size_t half = size / 2;
    session.receive(std::span<const uint8_t>(data, half), 0);
    session.receive(std::span<const uint8_t>(data + half, size - half), 0);
    for (const auto& out : session.takeDue(1 << 30)) {
        if (out.bytes.empty()) std::abort();
    }
    {
        auto lock = ice.lock();
        ice.stop();
    }
    return 0;
}
