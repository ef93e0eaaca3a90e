/*
 * Declares the entry point of each command of the command language, grouped under the source file
 * that defines it. Every handler has the same shape and takes only the CommandSession. In the
 * shown handlers, that session carries the arguments, the document, the output, the per-command
 * state and the failure helper. What a command remembers between lines lives in state objects
 * reached through the session, such as the memory and event state, not in this header.
 */
#pragma once
// The command handlers, declared by the file that defines them. Each returns true on
// success, or false with the number in xdb_err. A new command is its handler and its row
// in the command table (commandtable.cpp).

namespace korvo::command {

// A forward declaration is enough because every handler takes the session by reference.
class CommandSession;

// script.cpp
bool cmdScript(CommandSession& session);
bool cmdExit(CommandSession& session);
bool cmdEcho(CommandSession& session);
bool cmdPause(CommandSession& session);
bool cmdSleep(CommandSession& session);
bool cmdWait(CommandSession& session);

// alias.cpp
bool cmdAlias(CommandSession& session);
bool cmdUnalias(CommandSession& session);
bool cmdUnaliasAll(CommandSession& session);

// logging.cpp
bool cmdLogon(CommandSession& session);
// Closes only the newest open log file; a later logon without a name can open it again.
bool cmdLogoff(CommandSession& session);

// memorycommands.cpp
bool cmdDump(CommandSession& session);
// Each memory command comes in two forms: the plain one works on program memory in words, and the
// Nibble one on data memory in nibbles, both through one shared implementation.
bool cmdDumpNibble(CommandSession& session);
bool cmdSet(CommandSession& session);
bool cmdSetNibble(CommandSession& session);
bool cmdFill(CommandSession& session);
bool cmdFillNibble(CommandSession& session);
bool cmdMove(CommandSession& session);
bool cmdMoveNibble(CommandSession& session);

// asmcommands.cpp
bool cmdAssemble(CommandSession& session);
bool cmdDisassemble(CommandSession& session);

// loadcommands.cpp
bool cmdLoad(CommandSession& session);
// Loads again the file and load kind recorded in the settings; with none recorded it succeeds
// without doing anything.
bool cmdReload(CommandSession& session);
bool cmdUpload(CommandSession& session);

// execcommands.cpp
bool cmdGo(CommandSession& session);
bool cmdGoBreak(CommandSession& session);
bool cmdStop(CommandSession& session);
bool cmdReset(CommandSession& session);
bool cmdStatus(CommandSession& session);
bool cmdStep(CommandSession& session);
bool cmdStepInstruction(CommandSession& session);
bool cmdOverstep(CommandSession& session);
bool cmdOverstepInstruction(CommandSession& session);
bool cmdReturn(CommandSession& session);
bool cmdReturnInstruction(CommandSession& session);
bool cmdRegister(CommandSession& session);

// softbreakcommands.cpp
bool cmdSoftwareBreak(CommandSession& session);
bool cmdSoftwareBreakClear(CommandSession& session);
bool cmdSoftwareBreakClearAll(CommandSession& session);
bool cmdSoftwareBreakDisable(CommandSession& session);
bool cmdSoftwareBreakDisableAll(CommandSession& session);
bool cmdSoftwareBreakEnable(CommandSession& session);
bool cmdSoftwareBreakEnableAll(CommandSession& session);
bool cmdBreakAt(CommandSession& session);

// utilitycommands.cpp
bool cmdRadix(CommandSession& session);
bool cmdVersion(CommandSession& session);
bool cmdBit(CommandSession& session);
bool cmdFile(CommandSession& session);
bool cmdPath(CommandSession& session);
bool cmdDate(CommandSession& session);
bool cmdHelp(CommandSession& session);
bool cmdExpress(CommandSession& session);
bool cmdAssert(CommandSession& session);
bool cmdQuit(CommandSession& session);
bool cmdCd(CommandSession& session);

// breakcommands.cpp
bool cmdHardwareBreak(CommandSession& session);
bool cmdHardwareBreakArea(CommandSession& session);
bool cmdTracePoint(CommandSession& session);
bool cmdTracePointArea(CommandSession& session);
bool cmdBreakMode(CommandSession& session);

// tracecommands.cpp
bool cmdTraceData(CommandSession& session);
bool cmdTraceList(CommandSession& session);
bool cmdTraceRange(CommandSession& session);

// traceexport.cpp
bool cmdTraceExport(CommandSession& session);

// coveragecommands.cpp
bool cmdCoverage(CommandSession& session);

// coverageexport.cpp
bool cmdCoverageExport(CommandSession& session);

// measurecommands.cpp
bool cmdMeasurementPoint(CommandSession& session);
// Only switches a flag and prints it; the measured time itself is printed by the event state when
// a run stops.
bool cmdTime(CommandSession& session);

}  // namespace korvo::command
