// Execution exports: go, go-break, stop, reset, go and break modes, the run
// state, and stepping by instruction and by source line.
#include <korvoeng/execution.h>

#include <korvoeng/memory.h>
#include <korvoeng/services.h>
#include <korvoeng/symbols.h>

#include <array>

#include <korvo/isa/instructions.h>

#include "protocol/execcmds.h"
#include "protocol/memorycmds.h"
#include "protocol/statusmap.h"
#include "core/errorcell.h"
#include "symbols/symboltable.h"
#include "target/target.h"
#include "target/targetstate.h"

namespace korvo::engine {
namespace {

namespace proto = protocol;
using proto::StepKind;

constexpr int32_t kMaxSteps = 65535;

int32_t fail(int32_t code) {
    setError(code);
    return 0;
}

bool romAddress(int64_t a) {
    return a >= 0 && a <= static_cast<int64_t>(romLast());
}

// Clears the stepping flag on every way out of a step sequence.
class SteppingScope {
public:
    SteppingScope() = default;
    ~SteppingScope() {
        // Never throws: the end of a sequence is allowed in every phase.
        targetState().run.apply(RunEvent::StepEnd);
    }
    void set() { targetState().run.apply(RunEvent::StepBegin); }
    void clear() { targetState().run.apply(RunEvent::StepEnd); }
    SteppingScope(const SteppingScope&) = delete;
    SteppingScope& operator=(const SteppingScope&) = delete;
};

// Pumps the program's messages; true when the user cancelled (1411 set).
bool cancelledWhilePumping() {
    if (XDB_EventLoop() != 1) return false;
    setError(IN_ERR_STEP_CANCELLED);
    return true;
}

enum class Unit { Done, Skipped, Failed };

// One "25"/"24" exchange of count steps followed by the PC read. Skipped
// (nothing sent) when the target turns out to be running.
Unit stepUnit(StepKind kind, uint32_t count, int32_t* pc) {
    const auto state = runState();
    if (!state) return Unit::Failed;
    if (*state == KORVO_RUNNING) return Unit::Skipped;
    if (!proto::sendStep(targetState().codec(), kind, count) || !readPc()) return Unit::Failed;
    if (pc != nullptr) *pc = Register[0].value;
    return Unit::Done;
}

int32_t stepInstructions(int32_t* pc, int32_t count, StepKind kind) {
    const auto state = runState();
    if (!state) return 0;
    if (*state == KORVO_RUNNING || count == 0) return 1;
    if (count > kMaxSteps) return fail(IN_ERR_STEP_COUNT);
    if (count < 0) return fail(IN_ERR_PARAMETER);

    const auto n = static_cast<uint32_t>(count);
    const uint32_t chunks = n / proto::kStepChunk;
    const uint32_t units = chunks + n % proto::kStepChunk;
    SteppingScope stepping;
    for (uint32_t i = 0; i < units; ++i) {
        stepping.set();
        const uint32_t size = i < chunks ? proto::kStepChunk : 1;
        if (stepUnit(kind, size, pc) == Unit::Failed) return 0;
        if (cancelledWhilePumping()) return 1;
    }
    return 1;
}

bool isReturn(uint16_t word) {
    return isa::isReturnWord(word);
}

// Steps over instructions until one of the returns is at the PC, then steps
// it. Cancelled: 1 with 1411 in xdb_err and *cancelled set.
int32_t returnFromSubroutine(int32_t* pc, bool* cancelled) {
    if (!readPc()) return 0;
    if (pc != nullptr) *pc = Register[0].value;
    auto& c = targetState().codec();
    SteppingScope stepping;
    for (;;) {
        stepping.set();
        if (cancelledWhilePumping()) {
            if (cancelled != nullptr) *cancelled = true;
            return 1;
        }
        std::array<uint16_t, 1> word{};
        if (!proto::readRom(c, static_cast<uint32_t>(Register[0].value), word)) return 0;
        if (isReturn(word[0])) break;
        stepping.clear();
        if (stepUnit(StepKind::Over, 1, pc) == Unit::Failed) return 0;
    }
    return stepUnit(StepKind::Into, 1, pc) == Unit::Failed ? 0 : 1;
}

// Source-line stepping: steps single instructions until count of them ended
// at the first address of a source line.
int32_t stepLines(int32_t* pc, int32_t count, StepKind kind, int32_t* line, const char** file) {
    const auto state = runState();
    if (!state) return 0;
    if (*state == KORVO_RUNNING) return 1;
    if (count > kMaxSteps) return fail(IN_ERR_STEP_COUNT);
    if (count < 0) return fail(IN_ERR_PARAMETER);
    if (!readPc()) return 0;
    if (pc != nullptr) *pc = Register[0].value;
    SteppingScope stepping;
    while (count > 0) {
        stepping.set();
        if (stepUnit(kind, 1, pc) == Unit::Failed) return 0;
        int32_t foundLine = 0;
        const char* foundFile = nullptr;
        if (symbols::symbolTable().addrToLine(Register[0].value, foundLine, foundFile) == 1) {
            --count;
            if (line != nullptr) *line = foundLine;
            if (file != nullptr) *file = foundFile;
        }
        if (cancelledWhilePumping()) return 1;
    }
    return 1;
}

int32_t goCommon(int32_t start, bool breakEvents, int32_t breakAddress, int32_t passCount) {
    TargetState& t = targetState();
    const auto state = runState();
    if (!state) return 0;
    if (*state == KORVO_RUNNING) return 1;
    if (!romAddress(start)) return fail(IN_ERR_ADDRESS);
    const bool temporaryBreak = !breakEvents && breakAddress != IN_NO_BREAK_ADDRESS;
    if (temporaryBreak) {
        // Wider values would reach the emulator cut to their four digits.
        if (!romAddress(breakAddress)) return fail(IN_ERR_ADDRESS);
        if (passCount < 1 || passCount > 0xFFFF) return fail(IN_ERR_CHECK_PASS);
    }
    auto& c = t.codec();
    if (!proto::sendPrepareRun(c)) return 0;
    auto info = infoBlock();
    for (int word : {KORVO_INFO_TRACE_DATA, KORVO_INFO_TRACE_POINT_PASSED, KORVO_INFO_TRACE_FIRST,
                     KORVO_INFO_TRACE_LAST, KORVO_INFO_STATUS_BIT7})
        info[word] = 0;
    const auto from = static_cast<uint32_t>(start);
    bool sent = false;
    if (breakEvents) {
        sent = proto::sendGoBreak(c, from, t.stopPending);
    } else if (temporaryBreak) {
        sent = proto::sendGoToBreak(c, from, static_cast<uint32_t>(breakAddress),
                                    static_cast<uint32_t>(passCount), t.stopPending);
    } else {
        sent = proto::sendGo(c, from, t.stopPending);
    }
    if (!sent) return 0;
    t.run.apply(RunEvent::Go);
    clearTargetCaches();
    return runState() ? 1 : 0;
}

}  // namespace

// Resets the target, and once more when the PC is not 0 afterwards.
int32_t resetTarget() {
    TargetState& t = targetState();
    struct Guard {
        TargetState& t;
        bool previous;
        ~Guard() { t.resetting = previous; }
    } guard{t, t.resetting};
    t.resetting = true;
    auto& c = t.codec();
    proto::takeStopReport();  // what broke an earlier run no longer matters
    if (!proto::sendReset(c)) return 0;
    int32_t pc = 0;
    if (getPc(&pc) == 0) return 0;
    if (pc != 0 && !proto::sendReset(c)) return 0;
    return 1;
}

void setBreakMode(int32_t mode) {
    targetState().breakMode = mode;
}

}  // namespace korvo::engine

using namespace korvo::engine;

extern "C" {

KORVO_API int32_t IN1_Go_exe(int32_t start, int32_t break_address, int32_t pass_count) {
    return guarded([&] { return goCommon(start, false, break_address, pass_count); });
}

KORVO_API int32_t IN1_Gb_exe(int32_t start) {
    return guarded([&] { return goCommon(start, true, IN_NO_BREAK_ADDRESS, 0); });
}

KORVO_API int32_t IN1_Stop_exe(void) {
    return guarded([]() -> int32_t {
        TargetState& t = targetState();
        if (!protocol::sendStop(t.codec(), t.stopPending)) return 0;
        if (protocol::pollExecutionStatus(t.codec(), t.stopPending) == 0) return 0;
        t.run.apply(RunEvent::Stopped);
        // Asked for, the stop succeeded whatever had broken the run before it.
        protocol::takeStopReport();
        return 1;
    });
}

KORVO_API int32_t IN1_Reset(void) {
    return guarded([] { return resetTarget(); });
}

KORVO_API int32_t IN1_Set_GM(int32_t mode) {
    return guarded([&]() -> int32_t {
        if (!runState()) return 0;
        if (mode < 0 || mode > 15) return fail(IN_ERR_PARAMETER);
        if (!protocol::sendGoMode(targetState().codec(), static_cast<uint32_t>(mode))) return 0;
        targetState().goMode = mode;
        return 1;
    });
}

KORVO_API int32_t IN1_Get_GM(int32_t* out) {
    return guarded([&]() -> int32_t {
        if (out == nullptr) return fail(IN_ERR_PARAMETER);
        *out = targetState().goMode;
        return 1;
    });
}

KORVO_API int32_t IN1_Set_BrkMode(int32_t mode) {
    return guarded([&] {
        setBreakMode(mode);
        return 1;
    });
}

KORVO_API int32_t IN1_Get_BrkMode(void) {
    return guarded([] { return targetState().breakMode; });
}

KORVO_API int32_t IN1_Check_run(int32_t* out) {
    return guarded([&]() -> int32_t {
        if (out == nullptr) return fail(IN_ERR_PARAMETER);
        if (targetState().run.stepping()) {
            *out = KORVO_RUNNING;
            return 1;
        }
        const auto state = runState();
        if (!state) {
            targetState().run.apply(RunEvent::Stopped);
            // The code of the failed poll is what the caller gets to see. A link that
            // is lost or silent cannot reset anything: trying would only wait again.
            const int32_t code = xdb_err;
            if (!targetState().codec().linkLost() && code != protocol::kErrTimeOut) resetTarget();
            setError(code);
            return 0;
        }
        *out = *state;
        targetState().run.apply(*state == KORVO_RUNNING ? RunEvent::FoundRunning
                                                        : RunEvent::Stopped);
        // The stop that completed the run reported why it broke (a stack fault): the
        // target is stopped and intact, so it is reported without the reset that a
        // failed poll brings.
        if (*state != KORVO_RUNNING) {
            if (const int32_t report = protocol::takeStopReport()) return fail(report);
        }
        return 1;
    });
}

KORVO_API int32_t IN1_Check_POF_status(int32_t* out) {
    return guarded([&]() -> int32_t {
        if (out == nullptr) return fail(IN_ERR_PARAMETER);
        *out = infoBlock()[KORVO_INFO_POF];
        return 1;
    });
}

KORVO_API int32_t IN2_Go_WD(void) {
    return 1;
}

KORVO_API int32_t IN1_Step_exe(int32_t* pc, int32_t count) {
    return guarded([&] { return stepInstructions(pc, count, protocol::StepKind::Into); });
}

KORVO_API int32_t IN1_Over_exe(int32_t* pc, int32_t count) {
    return guarded([&] { return stepInstructions(pc, count, protocol::StepKind::Over); });
}

KORVO_API int32_t IN1_Return_exe(int32_t* pc) {
    return guarded([&]() -> int32_t {
        const auto state = runState();
        if (!state) return 0;
        if (*state == KORVO_RUNNING) return 1;
        return returnFromSubroutine(pc, nullptr);
    });
}

KORVO_API int32_t IN1_SrcStep_exe(int32_t* pc, int32_t count, int32_t /*ignored*/,
                                  int32_t* result) {
    return guarded([&]() -> int32_t {
        if (result != nullptr) *result = 0;
        return stepLines(pc, count, protocol::StepKind::Into, nullptr, nullptr);
    });
}

KORVO_API int32_t IN1_SrcOver_exe(int32_t* pc, int32_t count, int32_t* line, const char** file) {
    return guarded([&] { return stepLines(pc, count, protocol::StepKind::Over, line, file); });
}

KORVO_API int32_t IN1_SrcReturn_exe(int32_t* pc, int32_t* line, const char** file) {
    return guarded([&]() -> int32_t {
        const auto state = runState();
        if (!state) return 0;
        if (*state == KORVO_RUNNING) return 1;
        bool cancelled = false;
        if (returnFromSubroutine(pc, &cancelled) == 0) return 0;
        if (cancelled) return 1;
        SteppingScope stepping;
        for (;;) {
            int32_t foundLine = 0;
            const char* foundFile = nullptr;
            if (korvo::symbols::symbolTable().addrToLine(Register[0].value, foundLine, foundFile) == 1) {
                if (line != nullptr) *line = foundLine;
                if (file != nullptr) *file = foundFile;
                return 1;
            }
            stepping.set();
            if (stepUnit(protocol::StepKind::Into, 1, pc) == Unit::Failed) return 0;
            if (cancelledWhilePumping()) return 1;
        }
    });
}

}  // extern "C"
