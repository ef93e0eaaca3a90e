// Trace, coverage and measurement commands. The settings are kept and
// answered in the debugger's layouts. The CPU core records trace and coverage
// while it runs, but these commands do not report them yet (the trace reads
// report "no trace data", coverage reads report nothing executed). The
// measurement counts from go to the stop.
#include <cmath>

#include "commands.h"
#include "hex.h"

namespace korvo::sim::handlers {

namespace {

constexpr uint32_t kMaxCoverageDigits = 1540;  // within the debugger's reply room
constexpr uint32_t kMaxMeasureMode = 7;

bool exactDigit(std::string_view p, char low, char high) {
    return p.size() == 1 && p[0] >= low && p[0] <= high;
}

}  // namespace

// "52": timer mode digit 0-3, range digit 0-3.
void traceMode(CommandContext& ctx) {
    const std::string& p = ctx.request.payload;
    if (p.size() != 2 || p[0] < '0' || p[0] > '3' || p[1] < '0' || p[1] > '3') return ctx.illegal();
    ctx.ice.traceTimerMode = static_cast<uint8_t>(p[0] - '0');
    ctx.ice.traceRange = static_cast<uint8_t>(p[1] - '0');
}

// "54": first cycle 4, count 4 → "B" (no trace data) with the header's
// four further characters.
void traceRead(CommandContext& ctx) {
    FieldReader f(ctx.request.payload);
    if (!f.hex(4) || !f.hex(4) || !f.atEnd()) return ctx.illegal();
    ctx.reply = Reply{'B', "0000"};
}

// "55": the trace area; "B" = no trace data.
void traceArea(CommandContext& ctx) {
    if (!ctx.request.payload.empty()) return ctx.illegal();
    ctx.reply.status = 'B';
}

// "60": point digit, "0", "0001", address 4.
void measurePoint(CommandContext& ctx) {
    FieldReader f(ctx.request.payload);
    const auto point = f.hex(1);
    if (!point || !f.literal('0') || f.hex(4) != 1u) return ctx.illegal();
    const auto address = f.hex(4);
    if (!address || !f.atEnd() || *address > ctx.ice.geometry().romLast) return ctx.illegal();
    ctx.ice.measurePoints[*point == 0 ? 0 : 1] = static_cast<uint16_t>(*address);
}

// "62": measurement mode 0-7.
void measureMode(CommandContext& ctx) {
    if (!exactDigit(ctx.request.payload, '0', static_cast<char>('0' + kMaxMeasureMode)))
        return ctx.illegal();
    ctx.ice.measureMode = static_cast<uint8_t>(ctx.request.payload[0] - '0');
}

// "63": the measurement's count source: "0" time, "1" instruction cycles.
void measureClock(CommandContext& ctx) {
    if (!exactDigit(ctx.request.payload, '0', '1')) return ctx.illegal();
    ctx.ice.measureClock = static_cast<uint8_t>(ctx.request.payload[0] - '0');
}

// "64": one unused character, the low 32 bits as 8 hex digits least
// significant first, the high 8 bits as 2 digits least significant first.
// Time counts in units of 100 ns. "9": no completed run; "E": overflow.
void measureRead(CommandContext& ctx) {
    if (!ctx.request.payload.empty()) return ctx.illegal();
    if (!ctx.ice.measurementComplete()) {
        ctx.reply.status = '9';
        return;
    }
    const uint64_t cycles = ctx.ice.measuredCycles();
    uint64_t count = cycles;
    if (ctx.ice.measureClock == 0) {
        const double units = static_cast<double>(cycles) * 1.0e7 / ctx.ice.machine().clockHz();
        count = units >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(std::llround(units));
    }
    if (count >> 40) {
        ctx.reply.status = 'E';
        return;
    }
    std::string& p = ctx.reply.payload;
    p.push_back('0');
    for (int i = 0; i < 8; ++i) appendHex(p, static_cast<uint32_t>(count >> (4 * i)), 1);
    for (int i = 8; i < 10; ++i) appendHex(p, static_cast<uint32_t>(count >> (4 * i)), 1);
}

// "72": "1", sent once at connection start.
void traceStart(CommandContext& ctx) {
    if (ctx.request.payload != "1") ctx.illegal();
}

// "74": aligned first 4, word count 4 → four header characters, one digit
// per four words, 2 check digits.
void coverageRead(CommandContext& ctx) {
    FieldReader f(ctx.request.payload);
    const auto first = f.hex(4), count = f.hex(4);
    if (!first || !count || !f.atEnd() || *count % 4 != 0 || *count / 4 > kMaxCoverageDigits)
        return ctx.illegal();
    if (*first + *count > uint32_t{ctx.ice.geometry().romLast} + 1) return ctx.illegal();
    std::string& p = ctx.reply.payload;
    p = "0000";
    uint32_t sum = 0;
    for (uint32_t i = 0; i < *count / 4; ++i) {
        p.push_back('0');
        sum += '0';
    }
    appendHex(p, (0x100 - (sum & 0xFF)) & 0xFF, 2);
}

// "75" (buffered): "0" + "03" + position 4 hex, or "0" + "2".
void traceRangeMode(CommandContext& ctx) {
    FieldReader f(ctx.request.payload);
    if (!f.literal('0')) return ctx.garbled();
    if (f.literal('2')) {
        if (!f.atEnd()) return ctx.garbled();
        return;
    }
    if (!f.literal('0') || !f.literal('3') || !f.hex(4) || !f.atEnd()) return ctx.garbled();
}

// "79": clear the coverage memory.
void coverageClear(CommandContext& ctx) {
    if (!ctx.request.payload.empty()) ctx.illegal();
}

// "7A": first 4, last 4 → executed words as 4 hex.
void coverageAverage(CommandContext& ctx) {
    FieldReader f(ctx.request.payload);
    const auto first = f.hex(4), last = f.hex(4);
    if (!first || !last || !f.atEnd() || *first > *last) return ctx.illegal();
    ctx.reply.payload = "0000";
}

}  // namespace korvo::sim::handlers
