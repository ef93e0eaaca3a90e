// Placeholders until the family is written: each fails with 1209
// ("This command is not supported now."). Delete this file when the family lands.
#include "command/handlers.h"
#include <korvoeng/types.h>

namespace korvo::command {

bool cmdScript(CommandSession&) { xdb_err = 1209; return false; }
bool cmdExit(CommandSession&) { xdb_err = 1209; return false; }
bool cmdEcho(CommandSession&) { xdb_err = 1209; return false; }
bool cmdPause(CommandSession&) { xdb_err = 1209; return false; }
bool cmdLogon(CommandSession&) { xdb_err = 1209; return false; }
bool cmdLogoff(CommandSession&) { xdb_err = 1209; return false; }
bool cmdAlias(CommandSession&) { xdb_err = 1209; return false; }
bool cmdUnalias(CommandSession&) { xdb_err = 1209; return false; }
bool cmdUnaliasAll(CommandSession&) { xdb_err = 1209; return false; }
bool cmdSleep(CommandSession&) { xdb_err = 1209; return false; }
bool cmdWait(CommandSession&) { xdb_err = 1209; return false; }

}  // namespace korvo::command
