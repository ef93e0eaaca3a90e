#pragma once
// The command table: everything about a command in one row (name, abbreviation, what it
// may do while the target runs, its gate, its handler and its help texts). The rows stand
// in the order the help listing shows them; lookup does not depend on the order, because
// no name or abbreviation is used twice.

#include <cstdint>
#include <span>
#include <string_view>

namespace korvo::command {

class CommandSession;
using CommandHandler = bool (*)(CommandSession&);

// What CheckCommandAllowed answers for the command while the target runs.
inline constexpr int32_t kWhileRunning = 1;
inline constexpr int32_t kStoppedOnly = 0;

// Where the command passes the gate (CommandSession::passGate).
enum class Gate : uint8_t {
    Open,     // never: the command works without asking the target
    First,    // before its handler runs
    Handler,  // its handler passes it itself, after checks of its own
};

// How the help command shows the row.
enum class Listing : uint8_t {
    Listed,          // in the listing, and `help name` shows it
    FormOfPrevious,  // its syntax is a further line of the previous row's entry
    Unlisted,        // not in the listing; `help name` shows it
};

struct CommandHelp {
    std::string_view title;     // mixed case; its lower-case form is the command's name
    std::string_view syntax;    // lines after the first begin with a tab
    std::string_view english;   // the overview
    std::string_view japanese;  // the overview, UTF-8
};

struct CommandEntry {
    const char* name;          // lower case
    const char* abbreviation;  // lower case; "" when the command has none
    CommandHandler handler;
    int32_t allowedWhileRunning;  // kWhileRunning or kStoppedOnly
    Gate gate;
    CommandHelp help;
    Listing listing = Listing::Listed;
};

std::span<const CommandEntry> commandTable();

// Exact match on the name, then on the abbreviation; nullptr if none.
const CommandEntry* findCommand(std::string_view word);

}  // namespace korvo::command
