/*
 * Holds the fixed table of console commands, each with its full name, optional abbreviation,
 * handler and a numeric flag, and resolves a typed word to its row. findCommand compares exactly
 * and returns the first row whose name or abbreviation matches. AliasTable relies on it both to
 * reject alias names that collide with commands and to resolve alias targets.
 */
#include "command/commandtable.h"

#include "command/handlers.h"

#include <array>

namespace korvo::command {
namespace {

// The array size must match the number of rows. Names and abbreviations must not repeat across
// rows, since findCommand stops at the first match. "qd" and "ql" are extra names sharing the
// handlers of tracedata and tracelist. An empty abbreviation means the command has none.
constexpr std::array<CommandEntry, 69> kCommands{{
    {"dump", "d", cmdDump, 1},
    {"dumpnibble", "di", cmdDumpNibble, 1},
    {"set", "s", cmdSet, 1},
    {"setnibble", "si", cmdSetNibble, 1},
    {"fill", "f", cmdFill, 1},
    {"fillnibble", "fi", cmdFillNibble, 1},
    {"move", "m", cmdMove, 1},
    {"movenibble", "mi", cmdMoveNibble, 1},
    {"assemble", "a", cmdAssemble, 1},
    {"disassemble", "l", cmdDisassemble, 1},
    {"load", "i", cmdLoad, 0},
    {"upload", "o", cmdUpload, 0},
    {"go", "g", cmdGo, 0},
    {"gobreak", "gb", cmdGoBreak, 0},
    {"stop", "", cmdStop, 1},
    {"reset", "z", cmdReset, 0},
    {"status", "", cmdStatus, 1},
    {"step", "t", cmdStep, 0},
    {"stepinstruction", "", cmdStepInstruction, 0},
    {"overstep", "tm", cmdOverstep, 0},
    {"overstepinstruction", "", cmdOverstepInstruction, 0},
    {"return", "", cmdReturn, 0},
    {"returninstruction", "", cmdReturnInstruction, 0},
    {"softwarebreak", "sb", cmdSoftwareBreak, 1},
    {"softwarebreakclear", "sbc", cmdSoftwareBreakClear, 1},
    {"softwarebreakclearall", "sbca", cmdSoftwareBreakClearAll, 1},
    {"softwarebreakdisable", "sbd", cmdSoftwareBreakDisable, 1},
    {"softwarebreakdisableall", "sbda", cmdSoftwareBreakDisableAll, 1},
    {"softwarebreakenable", "sbe", cmdSoftwareBreakEnable, 1},
    {"softwarebreakenableall", "sbea", cmdSoftwareBreakEnableAll, 1},
    {"script", "", cmdScript, 1},
    {"exit", "", cmdExit, 1},
    {"echo", "", cmdEcho, 1},
    {"pause", "", cmdPause, 1},
    {"logon", "", cmdLogon, 1},
    {"logoff", "", cmdLogoff, 1},
    {"radix", "", cmdRadix, 1},
    {"alias", "", cmdAlias, 1},
    {"unalias", "", cmdUnalias, 1},
    {"unaliasall", "", cmdUnaliasAll, 1},
    {"version", "ver", cmdVersion, 1},
    {"breakat", "", cmdBreakAt, 0},
    {"bit", "", cmdBit, 1},
    {"file", "", cmdFile, 1},
    {"path", "", cmdPath, 1},
    {"date", "", cmdDate, 1},
    {"help", "h", cmdHelp, 1},
    {"express", "exp", cmdExpress, 1},
    {"sleep", "", cmdSleep, 1},
    {"quit", "", cmdQuit, 1},
    {"cd", "", cmdCd, 1},
    {"register", "x", cmdRegister, 0},
    {"hardwarebreak", "hb", cmdHardwareBreak, 0},
    {"hardwarebreakarea", "hba", cmdHardwareBreakArea, 0},
    {"breakmode", "bm", cmdBreakMode, 0},
    {"wait", "", cmdWait, 1},
    {"tracepoint", "rp", cmdTracePoint, 0},
    {"tracepointarea", "rpa", cmdTracePointArea, 0},
    {"tracedata", "rd", cmdTraceData, 1},
    {"tracelist", "rl", cmdTraceList, 1},
    {"qd", "", cmdTraceData, 1},
    {"ql", "", cmdTraceList, 1},
    {"tracerange", "rr", cmdTraceRange, 1},
    {"coverage", "cv", cmdCoverage, 0},
    {"measurementpoint", "mp", cmdMeasurementPoint, 0},
    {"time", "mtd", cmdTime, 0},
    {"assert", "", cmdAssert, 1},
    {"coverageexport", "cvx", cmdCoverageExport, 0},
    // The File menu's Reload for the console.
    {"reload", "", cmdReload, 0},
}};

}  // namespace

// Returns a view of the static table, valid for the whole run.
std::span<const CommandEntry> commandTable() { return kCommands; }

// The search is linear and case-sensitive, so callers lower-case the word first. For example,
// "sbc" finds softwarebreakclear. Empty abbreviations are skipped, so an empty word never matches
// and returns nullptr.
const CommandEntry* findCommand(std::string_view word) {
    for (const auto& entry : kCommands) {
        if (word == entry.name) return &entry;
        if (entry.abbreviation[0] != '\0' && word == entry.abbreviation) return &entry;
    }
    return nullptr;
}

}  // namespace korvo::command
