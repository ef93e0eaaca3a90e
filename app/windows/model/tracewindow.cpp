/*
 * Models the trace window over the engine's recorded trace from cycle m_first to m_last, shown as
 * bus cycles, as disassembled instructions, or as source lines. readArea takes the range from the
 * engine; loadRecords then reads every cycle once into m_cycles and lists in m_starts the cycles
 * flagged IN_RTT_FLAG_START, and the disassembly list, source lookup, steps, jumps and searches
 * all work on these sorted starts. m_current is the shared position: setCurrent clamps it and
 * refreshes m_currentAddress, while each presentation keeps its own top row that rows(), scrollTo
 * and the status panes read. clear and readArea raise m_generation so a search polled through a
 * StopCheck sees its records replaced. Look-ups whose failure is an ordinary answer run under
 * KeepError, and fail sets xdb_err for the caller.
 */
#include "windows/model/tracewindow.h"

#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "command/document.h"
#include "windows/model/coveragewindows.h"

namespace korvo::windows {

namespace {

constexpr int kMaxOffset = kTraceMaxOffset;
constexpr int kStopPollSteps = 100;

int romDigits() {
    const int digits = LOAD_Get_McuInfo(MCU_INFO_ROM_DIGITS);
    // An engine answer outside 1..8 falls back to 4 hex digits for the address column.
    return digits > 0 && digits <= 8 ? digits : 4;
}

std::string shifted(const std::string& text, int offset) {
    // Drops the first offset characters for horizontal scrolling, after clamping offset to
    // 0..kMaxOffset; an offset past the end gives an empty string.
    const auto skip = static_cast<std::size_t>(std::clamp(offset, 0, kMaxOffset));
    return skip >= text.size() ? std::string() : text.substr(skip);
}

// Restores xdb_err on leaving, for look-ups whose failure is an answer, not an error.
class KeepError {
public:
    KeepError() : m_saved(xdb_err) {}
    ~KeepError() { xdb_err = m_saved; }
    // Copying is disabled so each saved value is restored exactly once.
    KeepError(const KeepError&) = delete;
    KeepError& operator=(const KeepError&) = delete;

private:
    int32_t m_saved;
};

// Returning false lets a caller set the error code and fail in one statement.
bool fail(int32_t code) {
    xdb_err = code;
    return false;
}

}  // namespace

std::string traceCycleText(int32_t cycle) {
    char text[24];
    const long value = std::labs(static_cast<long>(cycle));
    // A sign column and at least four digits: -12 gives "-0012", 345 gives " 0345".
    std::snprintf(text, sizeof text, "%s%04ld", cycle < 0 ? "-" : " ", value);
    return text;
}

TraceModel::TraceModel(command::Document& document) : m_document(document) {
    // Only the low two bits of the stored value are kept; toggleLayout flips one of them.
    m_layoutSrc = platform::settings().getInt("Tracewin", "LayoutSrc", 1) & 3;
}

void TraceModel::toggleLayout(int bit) {
    // bit & 1 maps any argument onto bit 0 or 1, and the new value is written to the settings at
    // once.
    m_layoutSrc ^= 1 << (bit & 1);
    platform::settings().writeInt("Tracewin", "LayoutSrc", m_layoutSrc);
}

// Six comma-separated integers: presentation, the three offsets, label shown as 0 or 1, and label
// width, the form applyViewSettings reads back.
std::string TraceModel::viewSettings() const {
    char text[96];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d", static_cast<int>(m_presentation),
                  offsets[0], offsets[1], offsets[2], labelShown ? 1 : 0, labelWidth);
    return text;
}

void TraceModel::applyViewSettings(const std::string& value) {
    int v[6] = {};
    // A string without all six numbers leaves every setting unchanged.
    if (std::sscanf(value.c_str(), "%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) !=
        6)
        return;
    // An unknown presentation is ignored while the other five values still apply, each clamped to
    // its range.
    if (v[0] == kTraceBus || v[0] == kTraceDisasm || v[0] == kTraceSource) m_presentation = v[0];
    for (std::size_t i = 0; i < 3; ++i) offsets[i] = std::clamp(v[i + 1], 0, kMaxOffset);
    labelShown = v[4] != 0;
    labelWidth = std::clamp(v[5], kLabelWidthMin, kLabelWidthMax);
}

void TraceModel::setLabelPixels(int pixels, int charWidth) {
    if (charWidth <= 0) return;
    // 130 pixels at 8 per character give 16 characters before the clamp; a zero or negative
    // character width changes nothing.
    labelWidth = std::clamp(std::max(pixels, 0) / charWidth, kLabelWidthMin, kLabelWidthMax);
}

void TraceModel::clear(bool resetSource) {
    // The raised generation tells a search in pollStop that the records it walks are gone.
    ++m_generation;
    m_present = false;
    m_recordsLoaded = false;
    m_cycles.clear();
    m_starts.clear();
    m_disasmLoaded = false;
    m_disasmLines.clear();
    m_disasmTop = 0;
    IN2_Clear_rtt_cache();
    // A run start passes false and keeps the file, top line and cursor; a load end passes true and
    // resets them.
    if (resetSource) {
        m_file.clear();
        m_lines.clear();
        m_topLine = 1;
        setCursorLine(0);
    }
}

void TraceModel::readArea() {
    // KeepError makes a failed area or mode query a "no trace" answer rather than an error left in
    // xdb_err.
    KeepError keep;
    ++m_generation;
    m_recordsLoaded = false;
    m_cycles.clear();
    m_starts.clear();
    m_disasmLoaded = false;
    m_disasmLines.clear();
    m_disasmTop = 0;
    int32_t first = 0;
    int32_t last = 0;
    int32_t range = 0;
    // The trace counts as present only when both the area and the range mode are answered.
    m_present = IN2_Get_rtt_area(&first, &last) == 1 && IN2_Get_rp_mode(&range) == 1;
    if (!m_present) return;
    m_first = first;
    m_last = last;
    m_range = range;
    // A freshly read trace opens at its end.
    showEnd();
}

void TraceModel::showEnd() {
    if (m_presentation == kTraceBus) {
        // The last page fills the view: cycles 0..499 with 20 rows put the top at 480.
        setCurrent(std::max(m_first, m_last - pageRows + 1));
    } else if (m_presentation == kTraceDisasm) {
        // From the first instruction forward, instruction by instruction, to the first one
        // on the last page.
        loadDisasmLines();
        if (m_disasmLines.empty()) {
            setCurrent(m_first);
            return;
        }
        const std::size_t count = m_disasmLines.size();
        const std::size_t page = static_cast<std::size_t>(std::max(pageRows, 1));
        // top is the first line of the last page; a second line there moves the page one line down
        // so that it does not start with it.
        std::size_t top = count > page ? count - page : 0;
        if (m_disasmLines[top].second) ++top;
        setCurrent(m_disasmLines[top].cycle);
    } else {
        if (!loadRecords() || m_starts.empty()) {
            setCurrent(m_first);
            return;
        }
        const std::size_t count = m_starts.size();
        const std::size_t page = static_cast<std::size_t>(std::max(pageRows, 1));
        // The source view starts at the start cycle one page before the last, and
        // selectPresentation then places its source line.
        setCurrent(m_starts[count > page ? count - page : 0]);
    }
    selectPresentation(m_presentation);
}

bool TraceModel::onUpdate(int32_t code) {
    // true for the codes this model acts on; kUpdateTracePointPassed changes nothing but is still
    // answered true.
    switch (code) {
        case command::kUpdateRunStarted:
            clear(false);
            return true;
        case command::kUpdateLoadEnded:
            clear(true);
            return true;
        case command::kUpdateRunStopped:
        case command::kUpdateTraceEnded:
            readArea();
            return true;
        case command::kUpdateTracePointPassed:
            return true;
        default:
            return false;
    }
}

bool TraceModel::sourceAvailable() const {
    KeepError keep;
    // Source needs a present trace and the loader's source information.
    return m_present && LOAD_ChkSrcInfo() == 1;
}

void TraceModel::selectPresentation(int32_t presentation) {
    // Asking for source without source information falls back to disassembly.
    if (presentation == kTraceSource && !sourceAvailable()) presentation = kTraceDisasm;
    m_presentation = presentation;
    if (!m_present) return;
    if (presentation == kTraceBus) {
        setCurrent(m_current);
        return;
    }
    if (!loadRecords() || m_starts.empty()) return;
    if (presentation == kTraceDisasm) {
        placeDisasm(m_current);
        return;
    }
    // The position moves to the first start at or after it, or to the last start when none
    // follows, before its source line is looked up.
    std::size_t i = startAtOrAfter(m_current);
    if (i == m_starts.size()) i = m_starts.size() - 1;
    setCurrent(m_starts[i]);
    findSource();
}

void TraceModel::loadDisasmLines() {
    // Built once per trace; clear and readArea reset m_disasmLoaded.
    if (m_disasmLoaded) return;
    m_disasmLines.clear();
    m_disasmTop = 0;
    // Marked loaded before reading, so a trace without starts is not retried on every call.
    m_disasmLoaded = true;
    if (!loadRecords() || m_starts.empty()) return;
    KeepError keep;
    // Walks the engine's instruction chain from the first start, each answer naming the next
    // cycle; an instruction with two lines adds a second entry with the same cycle.
    for (int32_t cycle = m_starts.front(); cycle <= m_last;) {
        int32_t next = 0;
        const char* line = nullptr;
        const char* second = nullptr;
        int32_t count = 0;
        if (IN2_Get_rtt_dasm(cycle, &next, &line, &second, &count) != 1) break;
        m_disasmLines.push_back({cycle, false});
        if (count == 2) m_disasmLines.push_back({cycle, true});
        // A next cycle that does not advance ends the walk, as does the end-of-data mark.
        if (next <= cycle || next == IN_RTT_END_OF_DATA) break;
        cycle = next;
    }
}

void TraceModel::placeDisasm(int32_t cycle) {
    loadDisasmLines();
    if (m_disasmLines.empty()) return;
    // The lines are in cycle order, so lower_bound finds the first line at or after cycle; past
    // the end the last line is used, and a second line gives way to the line before it.
    auto it = std::lower_bound(m_disasmLines.begin(), m_disasmLines.end(), cycle,
                               [](const DisasmLine& l, int32_t c) { return l.cycle < c; });
    std::size_t k = static_cast<std::size_t>(it - m_disasmLines.begin());
    if (k == m_disasmLines.size()) k = m_disasmLines.size() - 1;
    if (m_disasmLines[k].second && k > 0) --k;
    m_disasmTop = k;
    setCurrent(m_disasmLines[k].cycle);
}

bool TraceModel::pollStop(const StopCheck& stop, int steps, int32_t cycle) {
    // The callback runs only at steps 100, 200 and so on, and never when none is given.
    if (!stop || steps % kStopPollSteps != 0) return false;
    const uint64_t generation = m_generation;
    const Cycle* c = cycleAt(cycle);
    // A cycle without a loaded record is passed with address -1.
    const bool stopNow = stop(cycle, c != nullptr ? c->address : -1);
    // The records searched are gone when the area was read again or cleared meanwhile.
    if (stopNow || generation != m_generation) {
        m_stopped = true;
        return true;
    }
    return false;
}

bool TraceModel::loadRecords() {
    if (m_recordsLoaded) return true;
    if (!m_present) return false;
    // One slot per cycle, indexed by cycle - m_first; a cycle whose record can't be read keeps a
    // default slot.
    m_cycles.assign(static_cast<std::size_t>(m_last - m_first + 1), Cycle{});
    m_starts.clear();
    KeepError keep;
    // Starts are pushed in rising cycle order, so m_starts stays sorted for lower_bound.
    for (int32_t cycle = m_first; cycle <= m_last; ++cycle) {
        TraceRecord record{};
        ++m_recordReads;
        if (IN2_Get_rtt_data(cycle, &record) != 1) continue;
        Cycle& c = m_cycles[static_cast<std::size_t>(cycle - m_first)];
        c.address = record.address;
        c.start = (record.flags & IN_RTT_FLAG_START) != 0;
        if (c.start) m_starts.push_back(cycle);
    }
    // Stays true until clear or readArea resets it, so later calls return at once.
    m_recordsLoaded = true;
    return true;
}

const TraceModel::Cycle* TraceModel::cycleAt(int32_t cycle) const {
    // nullptr before loadRecords or outside the range, which callers treat as no address.
    if (!m_recordsLoaded || cycle < m_first || cycle > m_last) return nullptr;
    return &m_cycles[static_cast<std::size_t>(cycle - m_first)];
}

std::size_t TraceModel::startAtOrAfter(int32_t cycle) const {
    // Index of the first start at or after cycle; m_starts.size() when none follows, which callers
    // clamp to the last start.
    return static_cast<std::size_t>(std::lower_bound(m_starts.begin(), m_starts.end(), cycle) -
                                    m_starts.begin());
}

void TraceModel::setCurrent(int32_t cycle) {
    // Clamped into the trace range; the bus view also makes it its top row.
    m_current = std::clamp(cycle, m_first, m_last);
    if (m_presentation == kTraceBus) m_busTop = m_current;
    if (const Cycle* c = cycleAt(m_current)) {
        m_currentAddress = c->address;
        return;
    }
    // Without a loaded record the address comes from the engine's fetch check; if that fails,
    // m_currentAddress keeps its old value.
    KeepError keep;
    int32_t address = 0;
    int32_t next = 0;
    int32_t words = 0;
    int32_t start = 0;
    if (IN2_Check_rtt_isfetch(m_current, &address, &next, &words, &start) == 1)
        m_currentAddress = address;
}

bool TraceModel::hasSourceLine(int32_t address, int32_t* line, std::string* file) const {
    KeepError keep;
    int32_t n = 0;
    const char* name = nullptr;
    // A negative address never has a source line; null line or file pointers mean the caller only
    // asks whether one exists.
    if (address < 0 || LOAD_AddrToLine(address, &n, &name) != 1 || name == nullptr) return false;
    if (line) *line = n;
    if (file) *file = name;
    return true;
}

bool TraceModel::loadFile(const std::string& table) {
    // The same table with lines already loaded is kept without reading again.
    if (table == m_file && !m_lines.empty()) return true;
    // An empty path means the file was not found from the table name and the document's last
    // loaded file.
    const std::string path = findSourceFile(table, m_document.lastLoadedFile());
    if (path.empty()) return false;
    auto lines = readSourceLines(path);
    if (!lines) return false;
    // m_file and m_lines change only on success, so a failed load keeps the old file.
    m_file = table;
    m_lines = std::move(*lines);
    setCursorLine(0);  // the selection belongs to the file shown before
    return true;
}

bool TraceModel::showSourceFile(const std::string& name, int32_t line) {
    if (!loadFile(name)) return false;
    m_topLine =
        std::clamp<int32_t>(line, 1, std::max<int32_t>(1, static_cast<int32_t>(m_lines.size())));
    return true;
}

void TraceModel::placeLine(int32_t line, int rowFromTop) {
    m_topLine = std::max<int32_t>(1, line - rowFromTop);
}

bool TraceModel::findSource() {
    if (!loadRecords() || m_starts.empty()) return false;
    // From the current cycle's start, the search goes forward and then backward for a start whose
    // address has a source line in a file that loads.
    const std::size_t from = std::min(startAtOrAfter(m_current), m_starts.size() - 1);
    const auto tryAt = [this](std::size_t i) {
        int32_t line = 0;
        std::string file;
        const Cycle* c = cycleAt(m_starts[i]);
        if (!c || !hasSourceLine(c->address, &line, &file) || !loadFile(file)) return false;
        setCurrent(m_starts[i]);
        // The found line is placed half a page down.
        placeLine(line, pageRows / 2);
        return true;
    };
    for (std::size_t i = from; i < m_starts.size(); ++i)
        if (tryAt(i)) return true;
    // i-- > 0 counts from from - 1 down to 0 without wrapping the unsigned index.
    for (std::size_t i = from; i-- > 0;)
        if (tryAt(i)) return true;
    // Without any source line the file is dropped, so the source view has no rows.
    m_file.clear();
    m_lines.clear();
    return false;
}

std::size_t TraceModel::rowCount() const {
    if (!m_present) return 0;
    // The disassembly count is 0 until loadDisasmLines has run.
    switch (m_presentation) {
        case kTraceBus:
            return static_cast<std::size_t>(m_last - m_first + 1);
        case kTraceDisasm:
            return m_disasmLines.size();
        default:
            return m_lines.size();
    }
}

std::size_t TraceModel::topRow() const {
    if (!m_present) return 0;
    switch (m_presentation) {
        case kTraceBus:
            return static_cast<std::size_t>(m_busTop - m_first);
        case kTraceDisasm:
            return m_disasmTop;
        default:
            // m_topLine is 1-based, the row 0-based.
            return static_cast<std::size_t>(std::max(m_topLine, 1) - 1);
    }
}

void TraceModel::scrollTo(std::size_t row) {
    const std::size_t count = rowCount();
    if (count == 0) return;
    const std::size_t page = static_cast<std::size_t>(std::max(pageRows, 1));
    // The row is clamped so the last page stays full: 100 rows with a 20-row page allow tops
    // 0..80.
    row = std::min(row, count > page ? count - page : 0);
    switch (m_presentation) {
        case kTraceBus: {
            setCurrent(m_first + static_cast<int32_t>(row));
            // The page's last record comes into the engine's cache as the page is placed (its
            // first one did with the current cycle), so painting a page that spans two of the
            // cache's blocks reads nothing either.
            KeepError keep;
            TraceRecord record{};
            IN2_Get_rtt_data(std::min(m_busTop + static_cast<int32_t>(page) - 1, m_last), &record);
            break;
        }
        case kTraceDisasm:
            m_disasmTop = row;
            // Scrolling the disassembly moves the current cycle to the top line's instruction.
            setCurrent(m_disasmLines[row].cycle);
            break;
        default:
            m_topLine = static_cast<int32_t>(row) + 1;
            break;
    }
}

void TraceModel::scrollBy(long rows) {
    // A negative result stops at row 0; scrollTo clamps the other end.
    const long row = static_cast<long>(topRow()) + rows;
    scrollTo(row < 0 ? 0 : static_cast<std::size_t>(row));
}

std::vector<TraceRow> TraceModel::rows() const {
    std::vector<TraceRow> out;
    if (!m_present) return out;
    KeepError keep;
    // A negative page size gives no rows.
    const std::size_t page = static_cast<std::size_t>(std::max(pageRows, 0));
    if (m_presentation == kTraceBus) {
        for (int32_t cycle = m_busTop; cycle <= m_last && out.size() < page; ++cycle) {
            TraceRow row;
            int32_t address = 0;
            const char* label = nullptr;
            const char* line = nullptr;
            // A cycle the engine can't format still takes a row, left empty, so rows stay in step
            // with cycles.
            if (IN2_Get_rtt_bus(cycle, &address, &label, &line) == 1) {
                row.cycle = traceCycleText(cycle);
                row.label = label != nullptr ? label : "";
                row.text = shifted(line != nullptr ? line : "", offsets[0]);
            }
            out.push_back(std::move(row));
        }
        return out;
    }
    if (m_presentation == kTraceDisasm) {
        // An instruction's interrupt line is formatted with it; the top row may be one.
        for (std::size_t k = m_disasmTop; k < m_disasmLines.size() && out.size() < page; ++k) {
            const DisasmLine& entry = m_disasmLines[k];
            int32_t next = 0;
            const char* line = nullptr;
            const char* second = nullptr;
            int32_t count = 0;
            if (IN2_Get_rtt_dasm(entry.cycle, &next, &line, &second, &count) != 1) break;
            const char* text = entry.second ? second : line;
            out.push_back({{}, {}, {}, shifted(text != nullptr ? text : "", offsets[1])});
            // A first line whose instruction has two lines brings its second line from the same
            // answer, and its own entry is skipped.
            if (!entry.second && count == 2 && k + 1 < m_disasmLines.size() &&
                m_disasmLines[k + 1].second && out.size() < page) {
                out.push_back({{}, {}, {}, shifted(second != nullptr ? second : "", offsets[1])});
                ++k;
            }
        }
        return out;
    }
    const int digits = romDigits();
    for (int32_t n = m_topLine;
         n >= 1 && static_cast<std::size_t>(n) <= m_lines.size() && out.size() < page; ++n) {
        TraceRow row;
        char text[32];
        // Five-digit line numbers, such as 00042.
        std::snprintf(text, sizeof text, "%05ld", static_cast<long>(n));
        row.cycle = text;
        int32_t address = -1;
        // A line with code shows its address in romDigits hex digits, and " >>" when that address
        // is the current one.
        if (LOAD_LineToAddr(m_file.c_str(), n, &address) == 1 && address >= 0) {
            std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(address));
            row.label = text;
            row.nowInverted = address == m_currentAddress;
            row.now = row.nowInverted ? " >>" : " -";
        }
        row.text =
            shifted(expandTabs(m_lines[static_cast<std::size_t>(n - 1)], tabWidth), offsets[2]);
        if (n - 1 == m_selection.line && m_selection.length > 0) {
            // The part of the selection right of the horizontal offset.
            const int start = std::max(m_selection.column - offsets[2], 0);
            // Selection at column 10, length 5, offset 12: start 0 and end 3, so the three visible
            // selected columns are highlighted.
            const int end = m_selection.column + m_selection.length - offsets[2];
            if (end > start) {
                row.selectionStart = start;
                row.selectionLength = end - start;
            }
        }
        out.push_back(std::move(row));
    }
    return out;
}

std::string TraceModel::busTitle() const {
    KeepError keep;
    const char* title = nullptr;
    // No title from the engine gives an empty one; the title scrolls with the bus offset.
    if (IN2_Get_rtt_title(&title) != 1 || title == nullptr) return {};
    return shifted(title, offsets[0]);
}

const char* TraceModel::disasmTitle() {
    return "    Cycle  Address  Obj-code   Label        Mnemonic";
}

std::array<std::string, 12> TraceModel::statusPanes() const {
    // Twelve panes in label and value pairs; the values stay empty while no trace is present.
    std::array<std::string, 12> panes = {"Range:", "", ",",      "", "Area:",    "",
                                         "File:",  "", "Cycle:", "", "Address:", ""};
    if (!m_present) return panes;
    panes[1] = traceCycleText(m_first);
    panes[3] = traceCycleText(m_last);
    static constexpr std::array<const char*, 4> kWords = {"Before", "After", "About", "Break"};
    // kWords is indexed by m_range - IN_RP_BEFORE; any other mode leaves the area value empty.
    if (m_range >= IN_RP_BEFORE && m_range <= IN_RP_BREAK)
        panes[5] = kWords[static_cast<std::size_t>(m_range - IN_RP_BEFORE)];
    if (m_presentation == kTraceSource && !m_file.empty()) {
        // Only the name after the last slash or backslash is shown, and only in the source view.
        const std::size_t slash = m_file.find_last_of("/\\");
        panes[7] = slash == std::string::npos ? m_file : m_file.substr(slash + 1);
    }
    panes[9] = traceCycleText(m_current);
    char address[16];
    // At least four hex digits.
    std::snprintf(address, sizeof address, "%04X", static_cast<unsigned>(m_currentAddress));
    panes[11] = address;
    return panes;
}

bool TraceModel::cursorHasAddress() const {
    KeepError keep;
    int32_t address = 0;
    // The cursor has an address when the loaded file maps its 1-based line to one.
    return !m_file.empty() && m_cursorLine > 0 &&
           LOAD_LineToAddr(m_file.c_str(), m_cursorLine, &address) == 1;
}

void TraceModel::setCursorLine(int32_t line) {
    m_cursorLine = line;
    // A line of 0 or less clears the selection; otherwise there is a caret at column 0 of the
    // 0-based line, and any drag ends.
    m_selection = line > 0 ? LineSelection{line - 1, 0, 0} : LineSelection{};
    m_dragAnchor = -1;
}

void TraceModel::pressSource(int32_t line, int column) {
    if (line < 1 || static_cast<std::size_t>(line) > m_lines.size()) return;
    // The clicked column plus the horizontal offset becomes a text column in 0..255, the drag
    // anchor of an empty selection.
    const int at = std::clamp(column + offsets[2], 0, kSourceColumns - 1);
    m_cursorLine = line;
    m_selection = LineSelection{line - 1, at, 0};
    m_dragAnchor = at;
}

void TraceModel::dragSource(int32_t line, int column) {
    // Only a drag after a press on the same line counts; the selection spans anchor and pointer in
    // either direction, and column 256 reaches past the last character.
    if (m_dragAnchor < 0 || line - 1 != m_selection.line) return;
    const int at = std::clamp(column + offsets[2], 0, kSourceColumns);
    m_selection.column = std::min(at, m_dragAnchor);
    m_selection.length = std::abs(at - m_dragAnchor);
}

std::string TraceModel::selectedText() const {
    if (m_selection.line < 0 || m_selection.length <= 0 ||
        static_cast<std::size_t>(m_selection.line) >= m_lines.size())
        return {};
    const std::string text =
        expandSourceTabs(m_lines[static_cast<std::size_t>(m_selection.line)], tabWidth);
    // Columns refer to the tab-expanded line, as in findInLines and pressSource; a selection past
    // the end gives nothing, and substr cuts one that reaches beyond it.
    if (static_cast<std::size_t>(m_selection.column) >= text.size()) return {};
    return text.substr(static_cast<std::size_t>(m_selection.column),
                       static_cast<std::size_t>(m_selection.length));
}

bool TraceModel::findNext(const std::string& what, bool down, const FindOptions& options) {
    const std::optional<LineSelection> match =
        findInLines(m_lines, tabWidth, m_selection, m_topLine - 1, what, down, options);
    if (!match) return fail(kErrNoString);
    m_selection = *match;
    m_dragAnchor = -1;
    m_cursorLine = match->line + 1;
    // The view moves only when the match is off the page, and then shows it on the top row.
    if (m_cursorLine < m_topLine || m_cursorLine >= m_topLine + pageRows) m_topLine = m_cursorLine;
    return true;
}

bool TraceModel::step() {
    if (!m_present) return fail(IN_ERR_NO_TRACE);
    if (!loadRecords() || m_starts.empty()) return fail(kErrTraceAbnormal);
    // From the current cycle's start (or the last one) the loop moves one start at a time, passing
    // over starts without a source line.
    std::size_t i = std::min(startAtOrAfter(m_current), m_starts.size() - 1);
    int32_t line = 0;
    std::string file;
    while (true) {
        if (forward) {
            if (++i >= m_starts.size()) return fail(kErrNoMoreStep);
        } else {
            if (i == 0) return fail(kErrNoMoreStep);
            --i;
        }
        const Cycle* c = cycleAt(m_starts[i]);
        if (c && hasSourceLine(c->address, &line, &file)) break;
    }
    const int32_t previous = m_current;
    const bool sameFile = file == m_file;
    // If the file can't be loaded, the position is set again to its old cycle and false is
    // returned without setting xdb_err here.
    if (!loadFile(file)) {
        setCurrent(previous);
        return false;
    }
    setCurrent(m_starts[i]);
    // Forward steps put the line a third down the page and backward steps two thirds; the page
    // moves only when the file changed or the line is off the page.
    const int rowFromTop = forward ? pageRows / 3 : 2 * pageRows / 3;
    if (!sameFile || line < m_topLine || line >= m_topLine + pageRows) placeLine(line, rowFromTop);
    return true;
}

bool TraceModel::come(const StopCheck& stop) {
    m_stopped = false;
    if (!m_present) return fail(IN_ERR_NO_TRACE);
    int32_t target = 0;
    {
        // A failed address look-up is answered with kErrNoMoreCome, so its own error code is
        // restored first.
        const int32_t saved = xdb_err;
        if (m_file.empty() || m_cursorLine <= 0 ||
            LOAD_LineToAddr(m_file.c_str(), m_cursorLine, &target) != 1) {
            xdb_err = saved;
            return fail(kErrNoMoreCome);
        }
    }
    if (!loadRecords() || m_starts.empty()) return fail(kErrTraceAbnormal);
    std::size_t i = std::min(startAtOrAfter(m_current), m_starts.size() - 1);
    // steps starts at 1, so pollStop calls the callback at the 100th, 200th and later start.
    for (int steps = 1;; ++steps) {
        if (forward) {
            if (++i >= m_starts.size()) return fail(kErrNoMoreCome);
        } else {
            if (i == 0) return fail(kErrNoMoreCome);
            --i;
        }
        // A stop or a replaced trace returns true with m_stopped set and the position unchanged.
        if (pollStop(stop, steps, m_starts[i])) return true;
        const Cycle* c = cycleAt(m_starts[i]);
        if (c && c->address == target) break;
    }
    setCurrent(m_starts[i]);
    selectPresentation(m_presentation);
    return true;
}

bool TraceModel::gotoCycle(const std::string& text) {
    uint32_t value = 0;
    // The cycle is read as a decimal expression; a failed evaluation returns false with whatever
    // error it set.
    if (m_document.EvalExpression(text.c_str(), 10, EXP_CONTEXT_SYMBOL, &value) != 1) return false;
    const auto cycle = static_cast<int32_t>(value);
    if (!m_present || cycle < m_first || cycle > m_last) return fail(kErrCycleRange);
    if (m_presentation == kTraceBus) {
        setCurrent(cycle);
        return true;
    }
    if (!loadRecords() || m_starts.empty()) return fail(kErrTraceAbnormal);
    std::size_t i = startAtOrAfter(cycle);
    if (i == m_starts.size()) i = m_starts.size() - 1;
    if (m_presentation == kTraceSource) {
        const auto withLine = [this](std::size_t k) {
            const Cycle* c = cycleAt(m_starts[k]);
            return c && hasSourceLine(c->address);
        };
        std::size_t found = m_starts.size();
        // The nearest start with a source line is sought forward from i and then backward; if
        // there is none, the position stays and true is returned.
        for (std::size_t k = i; k < m_starts.size() && found == m_starts.size(); ++k)
            if (withLine(k)) found = k;
        for (std::size_t k = i; found == m_starts.size() && k-- > 0;)
            if (withLine(k)) found = k;
        if (found == m_starts.size()) return true;  // no instruction has a source line
        i = found;
    }
    setCurrent(m_starts[i]);
    selectPresentation(m_presentation);
    return true;
}

bool TraceModel::searchAddress(const std::string& text, bool searchForward, const StopCheck& stop) {
    m_stopped = false;
    uint32_t value = 0;
    // The address is read as a hexadecimal expression.
    if (m_document.EvalExpression(text.c_str(), 16, EXP_CONTEXT_SYMBOL, &value) != 1) return false;
    if (!m_present) return fail(kErrAddressNotFound);
    const auto address = static_cast<int32_t>(value);
    if (!loadRecords()) return fail(kErrAddressNotFound);
    int32_t found = 0;
    bool hit = false;
    int steps = 0;
    if (m_presentation == kTraceBus) {
        // The bus view tests every cycle from the one next to the current; the other views test
        // only starts. The current position itself is never tested.
        for (int32_t cycle = m_current + (searchForward ? 1 : -1);
             cycle >= m_first && cycle <= m_last; cycle += searchForward ? 1 : -1) {
            if (pollStop(stop, ++steps, cycle)) return true;
            const Cycle* c = cycleAt(cycle);
            if (c && c->address == address) {
                found = cycle;
                hit = true;
                break;
            }
        }
    } else {
        if (m_starts.empty()) return fail(kErrTraceAbnormal);
        std::size_t i = std::min(startAtOrAfter(m_current), m_starts.size() - 1);
        while (!hit) {
            if (searchForward) {
                if (++i >= m_starts.size()) break;
            } else {
                if (i == 0) break;
                --i;
            }
            if (pollStop(stop, ++steps, m_starts[i])) return true;
            const Cycle* c = cycleAt(m_starts[i]);
            if (c && c->address == address) {
                found = m_starts[i];
                hit = true;
            }
        }
    }
    // Reaching either end without a hit fails with kErrAddressNotFound.
    if (!hit) return fail(kErrAddressNotFound);
    setCurrent(found);
    // selectPresentation places the view again, at the disassembly line or the source line for the
    // new cycle.
    selectPresentation(m_presentation);
    return true;
}

}  // namespace korvo::windows
