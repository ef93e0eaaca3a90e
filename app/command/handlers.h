#pragma once
// The command handlers, one family per file:
//   script.cpp, alias.cpp, logging.cpp        script control, aliases, log files
//   memorycommands.cpp ... utilitycommands.cpp memory, load, execution, utilities
//   breakcommands.cpp ... measurecommands.cpp  break, trace, coverage, measurement
// Each returns true on success, or false with the number in xdb_err.

namespace korvo::command {

class CommandSession;

#define KORVO_COMMAND_HANDLERS(X)                                                             \
    X(Dump) X(DumpNibble) X(Set) X(SetNibble) X(Fill) X(FillNibble) X(Move) X(MoveNibble)       \
    X(Assemble) X(Disassemble) X(Load) X(Upload) X(Go) X(GoBreak) X(Stop) X(Reset) X(Status)    \
    X(Step) X(StepInstruction) X(Overstep) X(OverstepInstruction) X(Return)                     \
    X(ReturnInstruction) X(SoftwareBreak) X(SoftwareBreakClear) X(SoftwareBreakClearAll)        \
    X(SoftwareBreakDisable) X(SoftwareBreakDisableAll) X(SoftwareBreakEnable)                   \
    X(SoftwareBreakEnableAll) X(Script) X(Exit) X(Echo) X(Pause) X(Logon) X(Logoff) X(Radix)    \
    X(Alias) X(Unalias) X(UnaliasAll) X(Version) X(BreakAt) X(Bit) X(File) X(Path) X(Date)      \
    X(Help) X(Express) X(Sleep) X(Quit) X(Cd) X(Register) X(HardwareBreak)                      \
    X(HardwareBreakArea) X(BreakMode) X(Wait) X(TracePoint) X(TracePointArea) X(TraceData)      \
    X(TraceList) X(TraceRange) X(Coverage) X(MeasurementPoint) X(Time) X(Assert)        \
    X(CoverageExport) X(Reload)

#define KORVO_DECLARE_HANDLER(name) bool cmd##name(CommandSession& session);
KORVO_COMMAND_HANDLERS(KORVO_DECLARE_HANDLER)
#undef KORVO_DECLARE_HANDLER

}  // namespace korvo::command
