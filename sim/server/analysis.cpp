// Trace, coverage and measurement commands: the trace memory of the last run
// read in planes, the coverage memory in digits of four words, and the
// measurement counter. The settings of the trace point itself ("50", "51",
// "53") are parsed with the break events in events.cpp.
#include <cmath>

#include "commands.h"
#include "hex.h"

namespace korvo::sim::handlers {

namespace {

constexpr uint32_t kMaxCoverageDigits = 1540;  // within the debugger's reply room
constexpr uint32_t kMaxMeasureMode = 7;
// Records per "54": six planes of this many characters fill the debugger's
// 1555-byte reply buffer exactly.
constexpr uint32_t kMaxTraceRead = 256;
constexpr uint32_t kMaxTracePosition = 0x3FFF;
constexpr uint64_t kCounterLimit = uint64_t{1} << 40;

bool exactDigit(std::string_view p, char low, char high) {
    return p.size() == 1 && p[0] >= low && p[0] <= high;
}

// Two digits: the two's complement of the sum of the characters.
void appendCheck(std::string& out, uint32_t sum) { appendHex(out, (0x100 - (sum & 0xFF)) & 0xFF, 2); }

}  // namespace

// "52": timer mode digit 0-3, range digit 0-3 (BREAK, BEFORE, ABOUT, AFTER);
// the range brings its usual trigger position.
void traceMode(CommandContext& ctx) {
    const std::string& p = ctx.request.payload;
    if (p.size() != 2 || p[0] < '0' || p[0] > '3' || p[1] < '0' || p[1] > '3') return ctx.illegal();
    ctx.ice.traceTimerMode = static_cast<uint8_t>(p[0] - '0');
    ctx.ice.traceRange = static_cast<uint8_t>(p[1] - '0');
    ctx.ice.tracePosition = defaultTracePosition(ctx.ice.traceRange);
}

// "54": first cycle 4 (16-bit two's complement), count 4 (1-256). Reply: four
// header characters, then six planes of count characters, each followed by
// its two check digits:
//   0: address bits 0-6             1: address bits 7-13
//   2: data bits 0-6                3: data bits 7-9 | aux << 3
//   4: the probe bits               5: the status flags
// The characters are the bits as they are: "(", ")" and "!" among them are
// data (the debugger reads the reply by its length). "B": no trace data.
void traceRead(CommandContext& ctx) {
    FieldReader f(ctx.request.payload);
    const auto first = f.hex(4), count = f.hex(4);
    if (!first || !count || !f.atEnd() || *count == 0 || *count > kMaxTraceRead) return ctx.illegal();
    const auto area = ctx.ice.traceArea();
    if (!area) {
        ctx.reply = Reply{'B', "0000"};
        return;
    }
    const int32_t start = static_cast<int16_t>(static_cast<uint16_t>(*first));
    if (start < area->first || start + static_cast<int32_t>(*count) - 1 > area->last)
        return ctx.illegal();
    std::string& p = ctx.reply.payload;
    p = "0000";
    p.reserve(4 + 6 * (*count + 2));
    for (int plane = 0; plane < 6; ++plane) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < *count; ++i) {
            const q90::BusCycle c = ctx.ice.traceCycle(start + static_cast<int32_t>(i));
            uint8_t ch = 0;
            switch (plane) {
            case 0: ch = static_cast<uint8_t>(c.address & 0x7F); break;
            case 1: ch = static_cast<uint8_t>((c.address >> 7) & 0x7F); break;
            case 2: ch = static_cast<uint8_t>(c.data & 0x7F); break;
            case 3: ch = static_cast<uint8_t>(((c.data >> 7) & 7) | (c.aux & 0xF) << 3); break;
            case 4: ch = c.probe & 0xF; break;
            default: ch = c.flags & 0xF; break;
            }
            p.push_back(static_cast<char>(ch));
            sum += ch;
        }
        appendCheck(p, sum);
    }
}

// "55": the trace area, first and last cycle as 4 hex each (16-bit two's
// complement); "B" = no trace data.
void traceArea(CommandContext& ctx) {
    if (!ctx.request.payload.empty()) return ctx.illegal();
    const auto area = ctx.ice.traceArea();
    if (!area) {
        ctx.reply.status = 'B';
        return;
    }
    appendHex(ctx.reply.payload, static_cast<uint32_t>(area->first) & 0xFFFF, 4);
    appendHex(ctx.reply.payload, static_cast<uint32_t>(area->last) & 0xFFFF, 4);
}

// "60": point digit, "0", "0001", address 4.
void measurePoint(CommandContext& ctx) {
    FieldReader f(ctx.request.payload);
    const auto point = f.hex(1);
    if (!point || !f.literal('0') || f.hex(4) != 1u) return ctx.illegal();
    const auto address = f.hex(4);
    if (!address || !f.atEnd() || *address > ctx.ice.mcu().romLast) return ctx.illegal();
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
// Time counts in units of 100 ns (an oscillator period of 8 MHz is 1.25 of
// them). "9": not completed; "E": the 40-bit counter overflowed.
void measureRead(CommandContext& ctx) {
    if (!ctx.request.payload.empty()) return ctx.illegal();
    if (!ctx.ice.measurementComplete()) {
        ctx.reply.status = '9';
        return;
    }
    uint64_t count = ctx.ice.measuredCycles();
    if (ctx.ice.measureClock == 0) {
        const uint64_t periods = ctx.ice.measuredPeriods();
        count = periods >= kCounterLimit ? kCounterLimit : (periods * 5 + 2) / 4;
    }
    if (count >= kCounterLimit) {
        ctx.reply.status = 'E';
        return;
    }
    std::string& p = ctx.reply.payload;
    p.push_back('0');
    for (int i = 0; i < 10; ++i) appendHex(p, static_cast<uint32_t>(count >> (4 * i)), 1);
}

// "72": "1", sent once at connection start; the trace memory records every
// run anyway.
void traceStart(CommandContext& ctx) {
    if (ctx.request.payload != "1") ctx.illegal();
}

// "74": aligned first 4, word count 4 (a multiple of 8) → four header
// characters, one digit per four words, 2 check digits. Bit 3 - i of digit k
// is set when word first + 4k + i was fetched (bit 3 the lowest address), the
// order in which the debugger's coverage maps read it.
void coverageRead(CommandContext& ctx) {
    FieldReader f(ctx.request.payload);
    const auto first = f.hex(4), count = f.hex(4);
    if (!first || !count || !f.atEnd() || *count == 0 || *count % 4 != 0 ||
        *count / 4 > kMaxCoverageDigits)
        return ctx.illegal();
    if (*first + *count > uint32_t{ctx.ice.mcu().romLast} + 1) return ctx.illegal();
    const auto coverage = ctx.ice.coverage();
    std::string& p = ctx.reply.payload;
    p = "0000";
    uint32_t sum = 0;
    for (uint32_t i = 0; i < *count; i += 4) {
        uint32_t digit = 0;
        for (uint32_t b = 0; b < 4; ++b) {
            const uint32_t a = *first + i + b;
            if (a < coverage.size() && coverage[a]) digit |= 8u >> b;
        }
        appendHex(p, digit, 1);
        sum += static_cast<uint8_t>(p.back());
    }
    appendCheck(p, sum);
}

// "75" (buffered): "0" + "03" + trigger position 4 hex (cycles kept after the
// trace point, at most 3FFF), or "0" + "2" (trace up to the break).
void traceRangeMode(CommandContext& ctx) {
    FieldReader f(ctx.request.payload);
    if (!f.literal('0')) return ctx.garbled();
    if (f.literal('2')) {
        if (!f.atEnd()) return ctx.garbled();
        ctx.ice.traceRange = kRangeBreak;
        ctx.ice.tracePosition = 0;
        return;
    }
    if (!f.literal('0') || !f.literal('3')) return ctx.garbled();
    const auto position = f.hex(4);
    if (!position || !f.atEnd()) return ctx.garbled();
    if (*position > kMaxTracePosition) return ctx.illegal();
    ctx.ice.tracePosition = static_cast<uint16_t>(*position);
    if (ctx.ice.traceRange == kRangeBreak) {
        ctx.ice.traceRange = *position == defaultTracePosition(kRangeBefore)  ? kRangeBefore
                             : *position == defaultTracePosition(kRangeAfter) ? kRangeAfter
                                                                              : kRangeAbout;
    }
}

// "79": clear the coverage memory.
void coverageClear(CommandContext& ctx) {
    if (!ctx.request.payload.empty()) return ctx.illegal();
    ctx.ice.clearCoverage();
}

// "7A": first 4, last 4 → the number of executed words in first..last, 4 hex.
void coverageAverage(CommandContext& ctx) {
    FieldReader f(ctx.request.payload);
    const auto first = f.hex(4), last = f.hex(4);
    if (!first || !last || !f.atEnd() || *first > *last || *last > ctx.ice.mcu().romLast)
        return ctx.illegal();
    const auto coverage = ctx.ice.coverage();
    uint32_t executed = 0;
    for (uint32_t a = *first; a <= *last && a < coverage.size(); ++a) executed += coverage[a] ? 1 : 0;
    appendHex(ctx.reply.payload, executed, 4);
}

}  // namespace korvo::sim::handlers
