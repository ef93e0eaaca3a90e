/*
 * Holds the debugger side's fixed table of emulator wire commands and answers lookups over it.
 * Each row pairs a two-character code with the exchange it uses, the protocol header whose
 * functions send it and a short purpose. wireCommands hands out the whole table as a read-only
 * span, and findWireCommand scans it row by row for an exact code match. Nothing changes the table
 * at run time, so pointers and spans into it stay valid for the whole program.
 */
#include "protocol/wirecommands.h"

#include <array>

namespace korvo::engine::protocol {
namespace {

using X = WireExchange;

// code, exchange, family, purpose
constexpr std::array kWireCommands{
    WireCommand{"00", X::Streamed, "connection.h", "identify the emulator"},
    WireCommand{"02", X::Both, "memorycmds.h", "ROM hex read-back / MCU option words"},
    WireCommand{"03", X::Streamed, "downloadcmds.h", "program text download"},
    WireCommand{"04", X::Streamed, "connection.h", "monitor firmware download"},
    WireCommand{"05", X::Streamed, "debugdatacmds.h", "MCU debug data"},
    WireCommand{"06", X::Streamed, "execcmds.h", "reset the target"},
    WireCommand{"0B", X::Buffered, "downloadcmds.h", "code download"},
    WireCommand{"0D", X::Buffered, "connection.h", "LAN settings"},
    WireCommand{"10", X::Streamed, "eventcmds.h", "break address and trigger events"},
    WireCommand{"11", X::Streamed, "eventcmds.h", "break event combination"},
    WireCommand{"12", X::Streamed, "eventcmds.h", "break mode"},
    WireCommand{"13", X::Streamed, "eventcmds.h", "break count source"},
    WireCommand{"20", X::Streamed, "execcmds.h", "go, go-break"},
    WireCommand{"21", X::Streamed, "execcmds.h", "go mode"},
    WireCommand{"22", X::Streamed, "execcmds.h", "execution status"},
    WireCommand{"23", X::Streamed, "execcmds.h", "stop"},
    WireCommand{"24", X::Streamed, "execcmds.h", "step"},
    WireCommand{"25", X::Streamed, "execcmds.h", "step kind"},
    WireCommand{"26", X::Streamed, "memorycmds.h", "registers"},
    WireCommand{"30", X::Streamed, "memorycmds.h", "ROM read"},
    WireCommand{"31", X::Streamed, "memorycmds.h", "ROM fill"},
    WireCommand{"32", X::Streamed, "memorycmds.h", "ROM copy"},
    WireCommand{"40", X::Streamed, "memorycmds.h", "RAM read"},
    WireCommand{"41", X::Streamed, "memorycmds.h", "RAM fill"},
    WireCommand{"42", X::Streamed, "memorycmds.h", "RAM copy"},
    WireCommand{"50", X::Streamed, "eventcmds.h", "trace point address and trigger events"},
    WireCommand{"51", X::Streamed, "eventcmds.h", "trace point combination"},
    WireCommand{"52", X::Streamed, "eventcmds.h", "trace timer mode and range"},
    WireCommand{"53", X::Streamed, "eventcmds.h", "trace point count source"},
    WireCommand{"54", X::Streamed, "tracecmds.h", "trace records"},
    WireCommand{"55", X::Streamed, "execcmds.h", "trace area bounds"},
    WireCommand{"59", X::Streamed, "execcmds.h", "start-of-run preparation"},
    WireCommand{"60", X::Streamed, "measurecmds.h", "measurement point"},
    WireCommand{"62", X::Streamed, "measurecmds.h", "measurement mode"},
    WireCommand{"63", X::Streamed, "measurecmds.h", "measurement count source"},
    WireCommand{"64", X::Streamed, "measurecmds.h", "measurement counter"},
    WireCommand{"72", X::Streamed, "eventcmds.h", "trace start-up"},
    WireCommand{"74", X::Streamed, "coveragecmds.h", "coverage read"},
    WireCommand{"75", X::Buffered, "tracecmds.h", "trigger position"},
    WireCommand{"79", X::Streamed, "coveragecmds.h", "coverage clear"},
    WireCommand{"7A", X::Streamed, "coveragecmds.h", "coverage count"},
    WireCommand{"D0", X::Buffered, "debugdatacmds.h", "clock change and read"},
};

}  // namespace

// The span views the constexpr array itself, so callers see the rows in the order written above,
// which is ascending by code string.
std::span<const WireCommand> wireCommands() {
    return kWireCommands;
}

// Linear scan with an exact, case-sensitive compare: "0B" finds the code download row while "0b"
// finds nothing and returns nullptr.
const WireCommand* findWireCommand(std::string_view code) {
    for (const auto& row : kWireCommands)
        if (row.code == code) return &row;
    // Reached only when no row matched, so callers must check for nullptr before reading the row's
    // exchange or family.
    return nullptr;
}

}  // namespace korvo::engine::protocol
