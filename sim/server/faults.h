// Fault injection: rules that change how the emulator answers, and the text
// commands that set them (from --fault options and the control socket).
//
//   status CODE CHAR [N]   answer CODE with status CHAR (no payload, not executed)
//   drop CODE [N]          execute CODE but send no reply
//   delay CODE MS [N]      execute CODE and send the reply MS milliseconds later
//   nak CODE [N]           answer "!" (not executed); the debugger's "!" is swallowed
//   abort CODE [N]         execute, then send the reply's first half and "!"
//   disconnect CODE [N]    execute, send the reply's first half, close the connection
//   target normal|reset|hold|noclock|nopower
//   firmware VERSION | firmware missing | firmware present | firmware state DIGIT
//   trigger 0|1|low|high   level on the external trigger input (1 = high)
//   probe DIGIT            levels of the four probe inputs (hex, bits 0-3)
//   clear                  remove every rule (target, firmware, trigger, probes stay)
//
// CODE is a two-character command code or "*" for any command; N is how many
// requests the rule applies to (default: all). The first matching rule wins.
// Thread-safe: rules may be changed from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::sim {

class Ice;

enum class FaultAction { Status, Drop, Delay, Nak, Abort, Disconnect };

struct FaultRule {
    FaultAction action = FaultAction::Status;
    std::string code;  // "*" = any
    char status = '0';
    int delayMs = 0;
    int remaining = -1;  // -1 = unlimited
};

class Faults {
public:
    void add(FaultRule rule);
    void clear();
    // The rule for a request of this code, counted as used; nullopt when none.
    // Every request passes here, so it is also tallied by code.
    std::optional<FaultRule> take(std::string_view code);
    bool empty() const;

    // Requests seen since the last resetTally(), of one code or ("*") of all codes: the one
    // count tests use for the frames a debugger sends for an operation.
    uint64_t requests(std::string_view code) const;
    void resetTally();

private:
    mutable std::mutex m_mutex;
    std::vector<FaultRule> m_rules;
    std::map<std::string, uint64_t, std::less<>> m_tally;
};

// Carries out one fault command line; false with a message in *error.
bool applyFaultCommand(Ice& ice, Faults& faults, std::string_view line, std::string* error);

}  // namespace korvo::sim
