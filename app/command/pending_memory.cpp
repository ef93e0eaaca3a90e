// Placeholders until the family is written: each fails with 1209
// ("This command is not supported now."). Delete this file when the family lands.
#include "command/handlers.h"
#include "command/session.h"
#include <korvoeng/types.h>

namespace korvo::command {

// Each handler here has the same shape: it writes 1209 into the global xdb_err and then returns
// false, so whatever reads xdb_err after a false result finds that number. No argument of the
// session is looked at, so every command line that reaches one of them fails the same way.
bool cmdDump(CommandSession&) { xdb_err = 1209; return false; }
bool cmdDumpNibble(CommandSession&) { xdb_err = 1209; return false; }
bool cmdSet(CommandSession&) { xdb_err = 1209; return false; }
bool cmdSetNibble(CommandSession&) { xdb_err = 1209; return false; }
bool cmdFill(CommandSession&) { xdb_err = 1209; return false; }
bool cmdFillNibble(CommandSession&) { xdb_err = 1209; return false; }
bool cmdMove(CommandSession&) { xdb_err = 1209; return false; }
bool cmdMoveNibble(CommandSession&) { xdb_err = 1209; return false; }
// assemble and disassemble leave nextAssemble and nextDisassemble unset, so no start address is
// carried from one line to the next for them.
bool cmdAssemble(CommandSession&) { xdb_err = 1209; return false; }
bool cmdDisassemble(CommandSession&) { xdb_err = 1209; return false; }
// load and upload return before anything is read or written, so no ProgressBox is opened and no
// file is touched.
bool cmdLoad(CommandSession&) { xdb_err = 1209; return false; }
bool cmdUpload(CommandSession&) { xdb_err = 1209; return false; }
bool cmdGo(CommandSession&) { xdb_err = 1209; return false; }
bool cmdGoBreak(CommandSession&) { xdb_err = 1209; return false; }
bool cmdStop(CommandSession&) { xdb_err = 1209; return false; }
bool cmdReset(CommandSession&) { xdb_err = 1209; return false; }
bool cmdStatus(CommandSession&) { xdb_err = 1209; return false; }
// The step and overstep handlers neither read nor change the counts held in MemoryCommandState, so
// those counts keep their initial value of 1.
bool cmdStep(CommandSession&) { xdb_err = 1209; return false; }
bool cmdStepInstruction(CommandSession&) { xdb_err = 1209; return false; }
bool cmdOverstep(CommandSession&) { xdb_err = 1209; return false; }
bool cmdOverstepInstruction(CommandSession&) { xdb_err = 1209; return false; }
bool cmdReturn(CommandSession&) { xdb_err = 1209; return false; }
bool cmdReturnInstruction(CommandSession&) { xdb_err = 1209; return false; }
bool cmdSoftwareBreak(CommandSession&) { xdb_err = 1209; return false; }
bool cmdSoftwareBreakClear(CommandSession&) { xdb_err = 1209; return false; }
bool cmdSoftwareBreakClearAll(CommandSession&) { xdb_err = 1209; return false; }
bool cmdSoftwareBreakDisable(CommandSession&) { xdb_err = 1209; return false; }
bool cmdSoftwareBreakDisableAll(CommandSession&) { xdb_err = 1209; return false; }
bool cmdSoftwareBreakEnable(CommandSession&) { xdb_err = 1209; return false; }
bool cmdSoftwareBreakEnableAll(CommandSession&) { xdb_err = 1209; return false; }
bool cmdRadix(CommandSession&) { xdb_err = 1209; return false; }
bool cmdVersion(CommandSession&) { xdb_err = 1209; return false; }
bool cmdBreakAt(CommandSession&) { xdb_err = 1209; return false; }
bool cmdBit(CommandSession&) { xdb_err = 1209; return false; }
bool cmdFile(CommandSession&) { xdb_err = 1209; return false; }
bool cmdPath(CommandSession&) { xdb_err = 1209; return false; }
bool cmdDate(CommandSession&) { xdb_err = 1209; return false; }
bool cmdHelp(CommandSession&) { xdb_err = 1209; return false; }
bool cmdExpress(CommandSession&) { xdb_err = 1209; return false; }
bool cmdQuit(CommandSession&) { xdb_err = 1209; return false; }
bool cmdCd(CommandSession&) { xdb_err = 1209; return false; }
bool cmdRegister(CommandSession&) { xdb_err = 1209; return false; }

// Ignores both the update code and the session. The handlers above never write MemoryCommandState,
// so its next addresses stay at 0 or unset and its step counts stay at 1 whatever update arrives.
void MemoryCommandState::onUpdate(int32_t, CommandSession&) {}

}  // namespace korvo::command
