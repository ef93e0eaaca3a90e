#pragma once
// The recorded trace written to a file: a value change dump (VCD) for waveform viewers, or CSV
// with one row per cycle and the columns of the bus listing (`tracedata`).
//
// VCD: the time is in nanoseconds, cycle c of the area [first, last] at (c - first) times one
// instruction cycle of the chosen system clock (IN2_Get_CycleTime). Signals, in scope "q90":
//   pc [13:0]      the cycle's program address      data [9:0]   the word on the data bus
//   aux [3:0]      the record's auxiliary value     probe [3:0]  the four probe inputs
//   fetch          the first word of an instruction skip         a skipped instruction's word
//   int            interrupt acceptance             stack_error  the stack error line is active
//   kind [1:0]     the bus cycle kind (TraceCycleKind)
//   cycle          the trace cycle number (integer, signed)
//   trigger        event at cycle 0 when the trace point was passed (ranges BEFORE, ABOUT, AFTER)
//   break          event at the last cycle when the trace was written up to a break (range
//                  BREAK, target stopped)
// A last time stamp one cycle after the last cycle closes the dump.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace korvo::command {

enum class TraceExportFormat { Vcd, Csv };

// The bus cycle kinds as the VCD's `kind` signal holds them.
enum class TraceCycleKind : uint8_t {
    Execute = 0,    // a later cycle of an instruction: its second word, a table read, an extra one
    Fetch = 1,      // the first word of an instruction
    Skipped = 2,    // a word of a skipped instruction
    Interrupt = 3,  // interrupt acceptance
};
TraceCycleKind traceCycleKind(uint8_t flags);

// Csv for a name ending in ".csv" (any case), else Vcd.
TraceExportFormat traceExportFormatOf(std::string_view path);

enum class TraceExportResult {
    Written,
    Cancelled,  // the file is unchanged; xdb_err is 1223
    Failed      // the file is unchanged; the reason is in xdb_err (and xdb_err_info)
};

struct TraceExportInfo {
    int32_t first = 0;  // the cycles written
    int32_t last = 0;
    int32_t cycleNanoseconds = 0;
    bool trigger = false;  // a trigger / break event was written
    bool breakEvent = false;
};

// Writes the whole trace area to path in the format given, through a temporary file that
// replaces path only when complete. Shows the host's progress dialog ("Trace Export", with a
// Cancel button) while it works; stopRequested (may be empty), asked after each block of
// cycles, is a second way to cancel. Codes: 1221 without trace data, 1222 with the file name and
// the system's reason when the file cannot be written, 1223 when cancelled, or the engine's code
// of a failed trace read.
TraceExportResult writeTraceExport(const std::string& path, TraceExportFormat format,
                                   TraceExportInfo& info,
                                   const std::function<bool()>& stopRequested = {});

}  // namespace korvo::command
