// The debugger side's table of emulator commands: one row per code, naming the
// family file whose functions send it (its header holds the wire format) and the
// exchange it uses. q90ice answers the same codes from its own table
// (sim/server/commands.cpp); a test ties the two. Adding a wire command adds its
// row here, its function to the family file and its handler to q90ice.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "protocol/linkport.h"  // KORVO_ENGINE_INTERNAL

namespace korvo::engine::protocol {

enum class WireExchange : uint8_t {
    Streamed,
    Buffered,
    Both,  // "02": streamed for the hex read-back, buffered for the option words
};

struct WireCommand {
    std::string_view code;
    WireExchange exchange;
    std::string_view family;  // the protocol/ header whose functions send it
    std::string_view purpose;
};

KORVO_ENGINE_INTERNAL std::span<const WireCommand> wireCommands();
// The row of code, or nullptr.
KORVO_ENGINE_INTERNAL const WireCommand* findWireCommand(std::string_view code);

}  // namespace korvo::engine::protocol
