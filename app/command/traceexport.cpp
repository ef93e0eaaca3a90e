// `traceexport`: the recorded trace as a value change dump or as CSV (traceexport.h).

#include "command/traceexport.h"

#include <korvoeng/korvoeng.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/document.h"
#include "command/errorstate.h"
#include "command/eventstate.h"
#include "command/handlers.h"
#include "command/memorycommon.h"
#include "command/progressbox.h"
#include "command/session.h"
#include "command/stagedfile.h"

namespace korvo::command {

namespace {

constexpr int32_t kServiceTrace = 278;
// The cycle loop works in blocks of this many records, and between blocks it flushes, shows
// progress and checks for a stop.
constexpr int32_t kBlockCycles = IN_RTT_BLOCK_RECORDS;
// Pumping after a block stops after this many messages so a busy host cannot hold it.
constexpr int kMaxDispatchPerBlock = 64;
// The text is handed to the file in pieces of about this size.
constexpr std::size_t kFlushBytes = 64 * 1024;

// Clears the number of the first error-info entry, stores the code and text through setErrorText
// and always returns false, so callers can write `return failWith(...)`.
bool failWith(int32_t code, std::string_view text = {}) {
    xdb_err_info[0].number = 0;
    setErrorText(code, text);
    return false;
}

bool failToWrite(const std::string& path, int error) {
    // An errno of 0 is reported as EIO, so the message always carries a reason, such as
    // "trace.vcd: No space left on device".
    return failWith(CMD_ERR_EXPORT_WRITE, path + ": " + std::strerror(error != 0 ? error : EIO));
}

// The text of the export, handed to the file whenever enough has gathered.
class Output {
public:
    explicit Output(std::FILE* file) : m_file(file) { m_text.reserve(kFlushBytes + 4096); }

    std::string& text() { return m_text; }
    // Below 65536 bytes nothing is written and the result is true.
    bool flushIfFull() { return m_text.size() < kFlushBytes || flush(); }
    bool flush() {
        // A short write returns false, and the caller then reads errno; the text is cleared either
        // way, so unwritten data is dropped.
        const bool ok = std::fwrite(m_text.data(), 1, m_text.size(), m_file) == m_text.size();
        m_text.clear();
        return ok;
    }

private:
    std::FILE* m_file;
    std::string m_text;
};

void appendDecimal(std::string& s, int64_t v) {
    char digits[24];
    // n is the number of characters written, and 24 bytes hold any 64-bit decimal with its sign.
    const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(v));
    s.append(digits, static_cast<std::size_t>(n));
}

// ---- VCD ----------------------------------------------------------------------------------

struct Signal {
    const char* type;
    int width;
    const char* name;
    const char* range;  // "" for one bit
};

enum SignalIndex {
    kPc,
    kData,
    kAux,
    kProbe,
    kFetch,
    kSkip,
    kInt,
    kStackError,
    kKind,
    kCycle,
    kTrigger,
    kBreak,
    kSignalCount
};

// The order must match SignalIndex, because each signal's VCD identifier and its slot in Values
// come from its position here.
constexpr std::array<Signal, kSignalCount> kSignals{{
    {"wire", 14, "pc", " [13:0]"},
    {"wire", 10, "data", " [9:0]"},
    {"wire", 4, "aux", " [3:0]"},
    {"wire", 4, "probe", " [3:0]"},
    {"wire", 1, "fetch", ""},
    {"wire", 1, "skip", ""},
    {"wire", 1, "int", ""},
    {"wire", 1, "stack_error", ""},
    {"wire", 2, "kind", " [1:0]"},
    {"integer", 32, "cycle", ""},
    {"event", 1, "trigger", ""},
    {"event", 1, "break", ""},
}};

// Identifiers are single printable characters from '!' on.
constexpr char idOf(int signal) {
    // Index 0 is '!', and index 11 (break) is ','.
    return static_cast<char>('!' + signal);
}

using Values = std::array<uint32_t, kCycle + 1>;

Values valuesOf(const TraceRecord& r, int32_t cycle) {
    Values v{};
    // Each field is masked to its declared width: an address of 0x4123 becomes pc 0x0123.
    v[kPc] = static_cast<uint32_t>(r.address) & 0x3FFF;
    v[kData] = r.data & 0x3FFu;
    v[kAux] = r.auxiliary & 0xFu;
    v[kProbe] = r.probe & 0xFu;
    v[kFetch] = (r.flags & IN_RTT_FLAG_START) ? 1 : 0;
    v[kSkip] = (r.flags & IN_RTT_FLAG_SKIP) ? 1 : 0;
    v[kInt] = (r.flags & IN_RTT_FLAG_INT) ? 1 : 0;
    v[kStackError] = (r.flags & IN_RTT_FLAG_SO) ? 0 : 1;  // the line is active low
    v[kKind] = static_cast<uint32_t>(traceCycleKind(r.flags));
    v[kCycle] = static_cast<uint32_t>(cycle);
    return v;
}

// A one-bit wire is written as "1%" (fetch); a vector is written in binary without leading zeros,
// so data 5 becomes "b101 \"" and 0 becomes "b0 \"".
void appendValue(std::string& s, int signal, uint32_t value) {
    if (kSignals[static_cast<std::size_t>(signal)].width == 1) {
        s += value != 0 ? '1' : '0';
    } else {
        // Leading zeros may be left out: a vector is extended with 0 on the left.
        s += 'b';
        // The scan stops at bit 0, so a zero value still writes one digit.
        int bit = 31;
        while (bit > 0 && ((value >> bit) & 1u) == 0) --bit;
        for (; bit >= 0; --bit) s += ((value >> bit) & 1u) ? '1' : '0';
        s += ' ';
    }
    s += idOf(signal);
    s += '\n';
}

void appendVcdHeader(std::string& s, const TraceExportInfo& info) {
    s += "$version korvo trace export $end\n$comment\n  trace cycles ";
    appendDecimal(s, info.first);
    s += " to ";
    appendDecimal(s, info.last);
    s += ", ";
    appendDecimal(s, info.cycleNanoseconds);
    s += " ns per cycle\n"
         "  kind: 0 execute, 1 fetch, 2 skipped, 3 interrupt\n"
         "$end\n"
         "$timescale 1ns $end\n"
         "$scope module q90 $end\n";
    // Each signal becomes a line such as "$var wire 14 ! pc [13:0] $end"; the two events are
    // declared as well, even though Values does not hold them.
    for (int i = 0; i < kSignalCount; ++i) {
        const Signal& signal = kSignals[static_cast<std::size_t>(i)];
        s += "$var ";
        s += signal.type;
        s += ' ';
        appendDecimal(s, signal.width);
        s += ' ';
        s += idOf(i);
        s += ' ';
        s += signal.name;
        s += signal.range;
        s += " $end\n";
    }
    s += "$upscope $end\n$enddefinitions $end\n";
}

// ---- CSV ----------------------------------------------------------------------------------

// A column of the bus listing: its heading and where its text starts in a listing line; the
// text runs to the start of the next column.
struct Column {
    std::string heading;
    std::size_t start;
};

// The columns the bus listing's title names: each word is a column, except that a word of
// digits (the probe inputs "0123") is one column per digit.
std::vector<Column> columnsOf(std::string_view title) {
    std::vector<Column> columns;
    std::size_t i = 0;
    while (i < title.size()) {
        if (title[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < title.size() && title[end] != ' ') ++end;
        const std::string_view word = title.substr(i, end - i);
        if (std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            for (std::size_t k = 0; k < word.size(); ++k)
                columns.push_back({std::string(1, word[k]), i + k});
        } else {
            columns.push_back({std::string(word), i});
        }
        i = end;
    }
    return columns;
}

// A field is quoted only when it contains a comma, quote, CR or LF, and quotes inside it are
// doubled: a"b becomes "a""b".
void appendCsvField(std::string& s, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        s.append(field);
        return;
    }
    s += '"';
    for (char c : field) {
        if (c == '"') s += '"';
        s += c;
    }
    s += '"';
}

// Only spaces are removed, not tabs.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// ---- the export ---------------------------------------------------------------------------

class Exporter {
public:
    Exporter(TraceExportFormat format, TraceExportInfo& info, Output& out)
        : m_format(format), m_info(info), m_out(out) {}

    // CSV starts with "TCNT,LABEL" and one heading per column of the engine's bus title, and a
    // failed title read fails the export; VCD starts with the header built from the area and the
    // cycle time.
    bool begin() {
        if (m_format == TraceExportFormat::Csv) {
            const char* title = nullptr;
            if (IN2_Get_rtt_title(&title) != 1) return false;
            m_columns = columnsOf(title != nullptr ? title : "");
            std::string& s = m_out.text();
            s += "TCNT,LABEL";
            for (const Column& c : m_columns) {
                s += ',';
                appendCsvField(s, c.heading);
            }
            s += '\n';
            return true;
        }
        appendVcdHeader(m_out.text(), m_info);
        return true;
    }

    bool cycle(int32_t cycle) {
        return m_format == TraceExportFormat::Csv ? csvRow(cycle) : vcdCycle(cycle);
    }

    void end() {
        if (m_format != TraceExportFormat::Vcd) return;
        // A final timestamp one cycle past the last marks where the last cycle's values end.
        appendTime(m_info.last + 1);
    }

private:
    // Each column runs from its start up to the next column's start, and the last one to the end
    // of the line; a column that starts beyond a short line gives an empty field.
    bool csvRow(int32_t cycle) {
        int32_t address = 0;
        const char* label = nullptr;
        const char* line = nullptr;
        if (IN2_Get_rtt_bus(cycle, &address, &label, &line) != 1) return false;
        const std::string_view text = line != nullptr ? line : "";
        std::string& s = m_out.text();
        appendDecimal(s, cycle);
        s += ',';
        appendCsvField(s, label != nullptr ? label : "");
        for (std::size_t i = 0; i < m_columns.size(); ++i) {
            const std::size_t start = m_columns[i].start;
            const std::size_t end =
                i + 1 < m_columns.size() ? m_columns[i + 1].start : std::string_view::npos;
            s += ',';
            if (start < text.size()) appendCsvField(s, trimmed(text.substr(start, end - start)));
        }
        s += '\n';
        return true;
    }

    void appendTime(int32_t cycle) {
        std::string& s = m_out.text();
        s += '#';
        // Time is counted in nanoseconds from the first cycle, in 64 bits: with first -100 and 50
        // ns, cycle -98 gives "#100".
        appendDecimal(s, int64_t{cycle - m_info.first} * m_info.cycleNanoseconds);
        s += '\n';
    }

    bool vcdCycle(int32_t cycle) {
        TraceRecord record{};
        if (IN2_Get_rtt_data(cycle, &record) != 1) return false;
        const Values values = valuesOf(record, cycle);
        std::string& s = m_out.text();
        appendTime(cycle);
        // The first cycle dumps every value inside $dumpvars, and later cycles write only the
        // values that changed.
        if (!m_previous) {
            s += "$dumpvars\n";
            for (int i = 0; i <= kCycle; ++i)
                appendValue(s, i, values[static_cast<std::size_t>(i)]);
            s += "$end\n";
        } else {
            for (int i = 0; i <= kCycle; ++i) {
                const auto k = static_cast<std::size_t>(i);
                if (values[k] != (*m_previous)[k]) appendValue(s, i, values[k]);
            }
        }
        // The trigger event fires at cycle 0, the trace point, and the break event at the last
        // cycle, each only when findEvents set its flag.
        if (m_info.trigger && cycle == 0) appendValue(s, kTrigger, 1);
        if (m_info.breakEvent && cycle == m_info.last) appendValue(s, kBreak, 1);
        m_previous = values;
        return true;
    }

    TraceExportFormat m_format;
    TraceExportInfo& m_info;
    Output& m_out;
    std::vector<Column> m_columns;
    std::optional<Values> m_previous;
};

// Where the trace point and the break lie in the area, as the trace header tells them.
void findEvents(TraceExportInfo& info) {
    // Any failed query leaves both flags false without leaving an error behind; the trigger needs
    // a passed trace point and cycle 0 inside the area.
    const ErrorKeeper keep;
    int32_t timer = 0;
    int32_t range = IN_TP_RANGE_BREAK;
    if (IN2_Get_tp_Mode(&timer, &range) != 1) return;
    if (range == IN_TP_RANGE_BREAK) {
        info.breakEvent = IN2_check_running() == 1;
    } else {
        int32_t passed = 0;
        info.trigger =
            IN2_Check_rtt_pass(&passed) == 1 && passed == 1 && info.first <= 0 && info.last >= 0;
    }
}

}  // namespace

// Interrupt outranks skip, and skip outranks fetch: flags with both INT and START give Interrupt.
TraceCycleKind traceCycleKind(uint8_t flags) {
    if (flags & IN_RTT_FLAG_INT) return TraceCycleKind::Interrupt;
    if (flags & IN_RTT_FLAG_SKIP) return TraceCycleKind::Skipped;
    if (flags & IN_RTT_FLAG_START) return TraceCycleKind::Fetch;
    return TraceCycleKind::Execute;
}

// Only a ".csv" ending, in any letter case (as in "TRACE.CSV"), selects CSV; every other path,
// including one shorter than four characters, gets VCD.
TraceExportFormat traceExportFormatOf(std::string_view path) {
    constexpr std::string_view kCsv = ".csv";
    if (path.size() < kCsv.size()) return TraceExportFormat::Vcd;
    const std::string_view tail = path.substr(path.size() - kCsv.size());
    for (std::size_t i = 0; i < kCsv.size(); ++i) {
        // Adding 32 turns an ASCII capital into its lower-case letter.
        const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] + 32) : tail[i];
        if (c != kCsv[i]) return TraceExportFormat::Vcd;
    }
    return TraceExportFormat::Csv;
}

TraceExportResult writeTraceExport(const std::string& path, TraceExportFormat format,
                                   TraceExportInfo& info,
                                   const std::function<bool()>& stopRequested) {
    // The info is reset first, so the events and cycle time never carry over from an earlier
    // export.
    info = TraceExportInfo{};
    if (IN2_Get_rtt_area(&info.first, &info.last) != 1) {
        // Only a missing trace gets the command's own error; every other failure keeps the
        // engine's number.
        if (xdb_err == IN_ERR_NO_TRACE) failWith(CMD_ERR_NO_TRACE_TO_EXPORT);
        return TraceExportResult::Failed;
    }
    if (IN2_Get_CycleTime(&info.cycleNanoseconds) != 1) return TraceExportResult::Failed;
    findEvents(info);

    // When outputTarget fails, errno still holds realpath's reason for the message.
    const std::optional<std::string> target = outputTarget(path);
    if (!target) {
        failToWrite(path, errno);
        return TraceExportResult::Failed;
    }
    StagedFile staged(*target);
    if (staged.file() == nullptr) {
        failToWrite(path, errno);
        return TraceExportResult::Failed;
    }
    Output out(staged.file());
    Exporter exporter(format, info, out);
    if (!exporter.begin()) return TraceExportResult::Failed;

    // Computed in 64 bits: an area from -2000 to 47 gives 2048 cycles.
    const int64_t total = int64_t{info.last} - info.first + 1;
    bool cancelled = false;
    {
        ProgressBox progress("Trace Export", &cancelled);
        // Returning from inside the loop leaves the staged file uncommitted, so its destructor
        // drops it and the target stays as it was.
        for (int32_t cycle = info.first; cycle <= info.last && !cancelled;) {
            const int32_t blockEnd = std::min(info.last, cycle + kBlockCycles - 1);
            for (; cycle <= blockEnd; ++cycle) {
                if (!exporter.cycle(cycle)) return TraceExportResult::Failed;
            }
            if (!out.flushIfFull()) {
                failToWrite(path, errno);
                return TraceExportResult::Failed;
            }
            // The percentage counts the cycles done so far against the total; the dispatch limit
            // keeps the box from holding the loop.
            progress.show(
                std::to_string(ProgressBox::percent(int64_t{cycle} - info.first, total)) + " %",
                kMaxDispatchPerBlock);
            if (stopRequested && stopRequested()) cancelled = true;
        }
    }
    // A cancel keeps the target unchanged, since the staged file is discarded when it goes out of
    // scope.
    if (cancelled) {
        failWith(CMD_ERR_EXPORT_CANCELLED);
        return TraceExportResult::Cancelled;
    }
    exporter.end();
    // The last partial buffer is written first, and only a complete write is committed over the
    // target.
    if (!out.flush() || !staged.commit()) {
        failToWrite(path, errno);
        return TraceExportResult::Failed;
    }
    return TraceExportResult::Written;
}

// One path argument, trimmed and unquoted; the command's cancel request is what stops the export
// loop.
bool cmdTraceExport(CommandSession& session) {
    if (session.doc().GetServiceInfo(kServiceTrace) == 0)
        return CommandSession::fail(CMD_ERR_NOT_OFFERED);
    if (session.argCount() != 2 || detail::anyEmptyArgument(session))
        return CommandSession::fail(CMD_ERR_SYNTAX);
    const std::string path = detail::unquote(detail::trimAnswer(session.arg(1)));
    if (path.empty()) return CommandSession::fail(CMD_ERR_SYNTAX);

    TraceExportInfo info;
    const auto stop = [&session] { return session.cancelRequested(); };
    if (writeTraceExport(path, traceExportFormatOf(path), info, stop) != TraceExportResult::Written)
        return false;
    // For example "Trace cycles -2000 to 47 (2048 cycles, 50 ns each) written to "t.vcd"".
    session.print("Trace cycles %ld to %ld (%ld cycles, %ld ns each) written to \"%s\"\n",
                  static_cast<long>(info.first), static_cast<long>(info.last),
                  static_cast<long>(info.last) - info.first + 1,
                  static_cast<long>(info.cycleNanoseconds), path.c_str());
    return true;
}

}  // namespace korvo::command
