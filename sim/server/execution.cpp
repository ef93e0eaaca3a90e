// Execution commands: go, go-break, go mode, status, stop and steps.
#include "commands.h"
#include "hex.h"

namespace korvo::sim::handlers {

// "20": "1" start " " (go), "1" start " " break pass (go to a temporary break
// address, stopping at its pass-th arrival), "0" start " " (go-break: the
// event unit breaks). A plain go does not break on the event unit.
void go(CommandContext& ctx) {
    FieldReader f(ctx.request.payload);
    const auto form = f.character();
    const auto start = f.hex(4);
    if (!form || (*form != '0' && *form != '1') || !start || !f.literal(' ')) return ctx.illegal();
    std::optional<uint16_t> tempBreak;
    uint16_t pass = 1;
    if (!f.atEnd()) {
        const auto brk = f.hex(4), count = f.hex(4);
        if (*form != '1' || !brk || !count || !f.atEnd()) return ctx.illegal();
        if (*brk > ctx.ice.mcu().romLast) return ctx.illegal();
        tempBreak = static_cast<uint16_t>(*brk);
        pass = static_cast<uint16_t>(*count);
    }
    if (ctx.ice.running() || *start > ctx.ice.mcu().romLast) return ctx.illegal();
    ctx.ice.go(static_cast<uint16_t>(*start), *form == '0', tempBreak, pass);
}

// "21": go mode, one hex digit; kept and reported by nothing else.
void goMode(CommandContext& ctx) {
    const auto mode = parseHex(ctx.request.payload);
    if (!mode || ctx.request.payload.size() != 1) return ctx.illegal();
    ctx.ice.goMode = static_cast<uint8_t>(*mode);
}

// "22": the execution status byte, 2 hex: bit 3 stopped, bit 4 power off,
// bit 7 a run has completed its measurement.
void executionStatus(CommandContext& ctx) {
    if (!ctx.request.payload.empty()) return ctx.illegal();
    appendHex(ctx.reply.payload, ctx.ice.statusByte(), 2);
}

// "23": stop; also accepted when the target has stopped already. The stop after a
// run that a stack fault broke answers "C" (once), as a step into the fault does.
void stop(CommandContext& ctx) {
    if (!ctx.request.payload.empty()) return ctx.illegal();
    ctx.ice.stop();
    if (ctx.ice.takeStackFault()) ctx.reply.status = 'C';
}

// "24": step once, or the 4-hex count of instructions, of the kind that "25"
// chose. A stack over- or underflow ends the steps with status "C".
void stepCount(CommandContext& ctx) {
    uint32_t count = 1;
    if (!ctx.request.payload.empty()) {
        const auto n = ctx.request.payload.size() == 4 ? parseHex(ctx.request.payload) : std::nullopt;
        if (!n) return ctx.illegal();
        count = *n;
    }
    if (ctx.ice.running()) return ctx.illegal();
    if (ctx.ice.step(count).stackFault) ctx.reply.status = 'C';
    if (ctx.ice.outOfControl()) ctx.reply.status = 'P';
}

// "25": "0" step into, "1" step over.
void stepKind(CommandContext& ctx) {
    const std::string& p = ctx.request.payload;
    if (p != "0" && p != "1") return ctx.illegal();
    ctx.ice.stepOver = p == "1";
}

}  // namespace korvo::sim::handlers
