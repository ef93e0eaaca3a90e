/*
 * Maps each two-character command code to its handler, its default exchange and whether it needs
 * the target, keeping the rows in one constexpr array that lookups scan in order. exchangeOf
 * adjusts the row's exchange for the one code whose framing depends on the request, and
 * conditionStatus turns a target condition into a status character for that exchange. So the
 * exchange has to be settled before the condition status is chosen, because the same condition
 * yields different characters in streamed and buffered replies.
 */
#include "commands.h"

#include <array>

namespace korvo::sim {

namespace {

using E = Exchange;
namespace h = handlers;

// code, handler, exchange, needs the target, purpose
constexpr std::array kCommands{
    CommandRow{"00", h::handshake, E::Streamed, false, "identify the emulator"},
    CommandRow{"02", h::optionsOrReadBack, E::Buffered, true, "MCU option words / ROM hex read-back"},
    CommandRow{"03", h::hexDownload, E::Streamed, true, "hex image download"},
    CommandRow{"04", h::monitorDownload, E::Streamed, false, "monitor firmware download"},
    CommandRow{"05", h::mcuDebugData, E::Streamed, false, "MCU debug data"},
    CommandRow{"06", h::resetTarget, E::Streamed, true, "reset the target"},
    CommandRow{"0B", h::codeDownload, E::Buffered, true, "code download"},
    CommandRow{"0D", h::lanSettings, E::Buffered, false, "LAN settings"},
    CommandRow{"10", h::breakEvent, E::Streamed, false, "break event"},
    CommandRow{"11", h::eventCombination, E::Streamed, false, "event combination"},
    CommandRow{"12", h::breakMode, E::Streamed, false, "break mode"},
    CommandRow{"13", h::countSource, E::Streamed, false, "count source"},
    CommandRow{"20", h::go, E::Streamed, true, "go, go-break"},
    CommandRow{"21", h::goMode, E::Streamed, false, "go mode"},
    CommandRow{"22", h::executionStatus, E::Streamed, false, "execution status"},
    CommandRow{"23", h::stop, E::Streamed, false, "stop"},
    CommandRow{"24", h::stepCount, E::Streamed, true, "step"},
    CommandRow{"25", h::stepKind, E::Streamed, false, "step kind"},
    CommandRow{"26", h::registers, E::Streamed, true, "registers"},
    CommandRow{"30", h::romRead, E::Streamed, true, "ROM read"},
    CommandRow{"31", h::romFill, E::Streamed, true, "ROM fill"},
    CommandRow{"32", h::romCopy, E::Streamed, true, "ROM copy"},
    CommandRow{"40", h::ramRead, E::Streamed, true, "RAM read"},
    CommandRow{"41", h::ramFill, E::Streamed, true, "RAM fill"},
    CommandRow{"42", h::ramCopy, E::Streamed, true, "RAM copy"},
    CommandRow{"50", h::traceEvent, E::Streamed, false, "trace event"},
    CommandRow{"51", h::traceCombination, E::Streamed, false, "trace combination"},
    CommandRow{"52", h::traceMode, E::Streamed, false, "trace timer mode and range"},
    CommandRow{"53", h::traceCountSource, E::Streamed, false, "trace count source"},
    CommandRow{"54", h::traceRead, E::Streamed, false, "trace records"},
    CommandRow{"55", h::traceArea, E::Streamed, false, "trace area"},
    CommandRow{"59", h::startOfRun, E::Streamed, false, "start-of-run preparation"},
    CommandRow{"60", h::measurePoint, E::Streamed, false, "measurement point"},
    CommandRow{"62", h::measureMode, E::Streamed, false, "measurement mode"},
    CommandRow{"63", h::measureClock, E::Streamed, false, "measurement count source"},
    CommandRow{"64", h::measureRead, E::Streamed, false, "measurement read"},
    CommandRow{"72", h::traceStart, E::Streamed, false, "trace start-up"},
    CommandRow{"74", h::coverageRead, E::Streamed, false, "coverage read"},
    CommandRow{"75", h::traceRangeMode, E::Buffered, false, "trace range mode"},
    CommandRow{"79", h::coverageClear, E::Streamed, false, "coverage clear"},
    CommandRow{"7A", h::coverageAverage, E::Streamed, false, "coverage count"},
    CommandRow{"D0", h::clockChange, E::Buffered, false, "clock change and read"},
};

}  // namespace

// A view of the constexpr array, valid for the whole program.
std::span<const CommandRow> commandTable() { return kCommands; }

// Exact, case-sensitive comparison in table order, returning the first match or nullptr; "7a" does
// not find "7A".
const CommandRow* findCommand(std::string_view code) {
    for (const auto& row : kCommands)
        if (row.code == code) return &row;
    return nullptr;
}

Exchange exchangeOf(const CommandRow& row, const Request& request) {
    // Only "02" depends on the request: a payload of exactly 4 characters is streamed, any other
    // length, empty included, is buffered.
    if (row.code == "02") return request.payload.size() == 4 ? Exchange::Streamed : Exchange::Buffered;
    return row.exchange;
}

// Normal forces nothing (0) and Reset always gives '1'; Hold and NoClock give 'D' or 'K' when
// buffered but '1' when streamed, and NoPower gives 'O' buffered and 'D' streamed, so a streamed
// "30" with no power replies 'D'.
char conditionStatus(TargetCondition condition, Exchange exchange) {
    const bool buffered = exchange == Exchange::Buffered;
    switch (condition) {
    case TargetCondition::Normal: return 0;
    case TargetCondition::Reset: return '1';
    case TargetCondition::Hold: return buffered ? 'D' : '1';
    case TargetCondition::NoClock: return buffered ? 'K' : '1';
    case TargetCondition::NoPower: return buffered ? 'O' : 'D';
    }
    // Reached only for a value outside the enumerators, which is treated as a fine target.
    return 0;
}

}  // namespace korvo::sim
