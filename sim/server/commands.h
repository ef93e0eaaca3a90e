// The command table: one row per command code, pointing at its handler. The
// handlers live in one file per command family (connection.cpp, memory.cpp,
// execution.cpp, events.cpp, analysis.cpp); adding a command means adding its
// handler there and one row to the table in commands.cpp.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ice.h"
#include "requestparser.h"

namespace korvo::sim {

enum class Exchange : uint8_t {
    Streamed,  // status characters of streamed replies
    Buffered,  // status characters of buffered replies
};

// The reply frame "(" + status + payload + ")".
struct Reply {
    char status = '0';
    std::string payload;
};

struct CommandContext {
    Ice& ice;  // locked by the dispatcher for the handler's whole run
    const Request& request;
    Exchange exchange;
    Reply& reply;

    // A well-formed request whose values the emulator refuses.
    void illegal() { reply = Reply{'8', {}}; }
    // A request whose characters are not what the command's fields allow:
    // a buffered request is asked for again ("2"), a streamed one refused.
    void garbled() { reply = Reply{exchange == Exchange::Buffered ? '2' : '8', {}}; }
    // Data whose checksum did not match.
    void checksumError() { reply = Reply{exchange == Exchange::Buffered ? '3' : '2', {}}; }
};

using CommandHandler = void (*)(CommandContext&);

struct CommandRow {
    std::string_view code;
    CommandHandler handler;
    Exchange exchange;
    bool needsTarget;  // refused while the target board reports a bad condition
    std::string_view purpose;
};

std::span<const CommandRow> commandTable();
const CommandRow* findCommand(std::string_view code);
// The exchange a request uses: "02" is streamed with a 4-character payload
// (hex read-back) and buffered otherwise (option words).
Exchange exchangeOf(const CommandRow& row, const Request& request);
// The status that a target condition forces on a command needing the target,
// or 0 when the target is fine.
char conditionStatus(TargetCondition condition, Exchange exchange);

// Handlers, by family.
namespace handlers {
// connection.cpp
void handshake(CommandContext&);         // "00"
void monitorDownload(CommandContext&);   // "04"
void mcuDebugData(CommandContext&);      // "05"
void resetTarget(CommandContext&);       // "06"
void lanSettings(CommandContext&);       // "0D"
void startOfRun(CommandContext&);        // "59"
void clockChange(CommandContext&);       // "D0"
// memory.cpp
void optionsOrReadBack(CommandContext&); // "02"
void hexDownload(CommandContext&);       // "03"
void codeDownload(CommandContext&);      // "0B"
void registers(CommandContext&);         // "26"
void romRead(CommandContext&);           // "30"
void romFill(CommandContext&);           // "31"
void romCopy(CommandContext&);           // "32"
void ramRead(CommandContext&);           // "40"
void ramFill(CommandContext&);           // "41"
void ramCopy(CommandContext&);           // "42"
// execution.cpp
void go(CommandContext&);                // "20"
void goMode(CommandContext&);            // "21"
void executionStatus(CommandContext&);   // "22"
void stop(CommandContext&);              // "23"
void stepCount(CommandContext&);         // "24"
void stepKind(CommandContext&);          // "25"
// events.cpp
void breakEvent(CommandContext&);        // "10"
void eventCombination(CommandContext&);  // "11"
void breakMode(CommandContext&);         // "12"
void countSource(CommandContext&);       // "13"
// analysis.cpp: trace, coverage and measurement
void traceEvent(CommandContext&);        // "50"
void traceCombination(CommandContext&);  // "51"
void traceMode(CommandContext&);         // "52"
void traceCountSource(CommandContext&);  // "53"
void traceRead(CommandContext&);         // "54"
void traceArea(CommandContext&);         // "55"
void measurePoint(CommandContext&);      // "60"
void measureMode(CommandContext&);       // "62"
void measureClock(CommandContext&);      // "63"
void measureRead(CommandContext&);       // "64"
void traceStart(CommandContext&);        // "72"
void coverageRead(CommandContext&);      // "74"
void traceRangeMode(CommandContext&);    // "75"
void coverageClear(CommandContext&);     // "79"
void coverageAverage(CommandContext&);   // "7A"
}  // namespace handlers

}  // namespace korvo::sim
