// The log file commands: logon and logoff.
#include "command/handlers.h"
#include "command/logfiles.h"
#include "command/session.h"

#include <korvoeng/errors.h>
#include <string>

namespace korvo::command {
// With no argument the name stays empty and LogOn chooses the file.
bool cmdLogon(CommandSession& session) {
    std::string name;
    if (session.argCount() == 2) {
        if (session.arg(1) == nullptr) return CommandSession::fail(CMD_ERR_SYNTAX);
        name = session.arg(1);
        // One pair of surrounding quotes is removed; a quoted empty name is a syntax error.
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
            name = name.substr(1, name.size() - 2);
        }
        if (name.empty()) return CommandSession::fail(CMD_ERR_SYNTAX);
    } else if (session.argCount() != 1) {
        return CommandSession::fail(CMD_ERR_SYNTAX);
    }
    return session.logs().LogOn(name) == 0;
}

// logoff takes no arguments and closes only the newest file.
bool cmdLogoff(CommandSession& session) {
    if (session.argCount() != 1) return CommandSession::fail(CMD_ERR_SYNTAX);
    return session.logs().LogOff() == 0;
}

}  // namespace korvo::command
