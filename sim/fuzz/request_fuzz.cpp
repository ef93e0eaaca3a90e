// Feeds arbitrary bytes to a fresh emulator session: the request parser, the
// command handlers and the fault rules must neither crash nor hang, and every
// reply must be a well-formed frame, a lone "!", or a fault's partial frame.
// The target is the Q90 CPU core with the shipped Q90A20, so programs that
// requests download are executed by steps and by the run thread.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "faults.h"
#include "ice.h"
#include "mcufile.h"
#include "session.h"

namespace {

const korvo::mcudata::McuData& fuzzMcu() {
    static const korvo::mcudata::McuData mcu = [] {
        setenv("Q90DAT", KORVO_DATA_DIR, 1);
        korvo::mcudata::McuData data;
        std::string error;
        // The shipped data are part of the build: nothing to fuzz without them.
        if (!korvo::sim::loadMcuFile(korvo::sim::findMcuFile("Q90A20"), data, &error)) std::abort();
        return data;
    }();
    return mcu;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace korvo::sim;
    Ice ice(fuzzMcu(), IceIdentity{}, FirmwareState{});
    Faults faults;
    Session session(ice, faults);
    // The first byte, when it is a digit, installs one fault rule so that
    // the fault paths are explored too.
    const bool faulty = size > 0 && data[0] >= '0' && data[0] <= '5';
    if (faulty) {
        static constexpr const char* kRules[] = {"nak *",   "abort 30",     "delay * 1",
                                                 "drop 22", "disconnect *", "status 26 2"};
        applyFaultCommand(ice, faults, kRules[data[0] - '0'], nullptr);
    }
    // Feed in two pieces so that frames split across reads are exercised.
    const std::size_t half = size / 2;
    session.receive(std::span<const uint8_t>(data, half), 0);
    session.receive(std::span<const uint8_t>(data + half, size - half), 0);
    for (const auto& out : session.takeDue(1 << 30)) {
        const auto& b = out.bytes;
        if (b.empty()) std::abort();
        // Without a fault rule every reply is a whole frame with a status, or "!".
        const bool frame = b.size() >= 3 && b.front() == '(' && b.back() == ')';
        const bool bang = b.size() == 1 && b[0] == '!';
        if (!faulty && !frame && !bang) std::abort();
    }
    {
        auto lock = ice.lock();
        ice.stop();
    }
    return 0;
}
