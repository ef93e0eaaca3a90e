// The alias commands: alias, unalias and unaliasall.
#include "command/aliastable.h"
#include "command/commandtable.h"
#include "command/handlers.h"
#include "command/session.h"

#include <korvoeng/errors.h>
#include <cctype>
#include <string>

namespace korvo::command {
// With no arguments, each alias is listed. The table is sorted in place first, so its stored
// order, and the order a later save writes, becomes name order. PollOutputBreak can end the
// listing early.
bool cmdAlias(CommandSession& session) {
    AliasTable& aliases = session.aliases();
    if (session.argCount() == 1) {
        aliases.sort();
        for (const auto& row : aliases.entries()) {
            session.print("%10s   %s\n", row.alias.c_str(), row.command->name);
            if (session.PollOutputBreak()) break;
        }
        return true;
    }
    // Exactly a name and a command are required. AddAlias lower-cases both and returns 0 or an
    // error number, which is handed to fail.
    if (session.argCount() != 3 || session.arg(1) == nullptr || session.arg(2) == nullptr) {
        return CommandSession::fail(CMD_ERR_SYNTAX);
    }
    const int32_t error = aliases.AddAlias(session.arg(1), session.arg(2));
    return error == 0 ? true : CommandSession::fail(error);
}

bool cmdUnalias(CommandSession& session) {
    if (session.argCount() != 2 || session.arg(1) == nullptr) {
        return CommandSession::fail(CMD_ERR_SYNTAX);
    }
    // Stored names are lower case and RemoveAlias compares exactly, so "Foo" removes "foo". A name
    // that is not in the table is no error.
    std::string name(session.arg(1));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    session.aliases().RemoveAlias(name);
    return true;
}

bool cmdUnaliasAll(CommandSession& session) {
    if (session.argCount() != 1) return CommandSession::fail(CMD_ERR_SYNTAX);
    // Rows are removed one at a time, oldest first, so a break keeps the newer aliases that are
    // not yet removed.
    while (session.aliases().removeFirst()) {
        if (session.PollOutputBreak()) break;
    }
    return true;
}

}  // namespace korvo::command
