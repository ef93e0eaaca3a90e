#pragma once
// The command table: 69 rows in lookup order.

#include <cstdint>
#include <span>
#include <string_view>

namespace korvo::command {

class CommandSession;
using CommandHandler = bool (*)(CommandSession&);

struct CommandEntry {
    const char* name;          // lower case
    const char* abbreviation;  // lower case; "" when the command has none
    CommandHandler handler;
    int32_t allowedWhileRunning;
};

std::span<const CommandEntry> commandTable();

// Exact match on the name, then on the abbreviation, in table order; nullptr if none.
const CommandEntry* findCommand(std::string_view word);

}  // namespace korvo::command
