#pragma once
// The Trace window without any window toolkit: the bus cycles the emulator recorded in the
// last run, shown as a bus listing, as the disassembly of the executed instructions or as
// the program's source with a mark on the line of the current cycle, and the walk through
// the recorded execution (trace step and come by source line, jump to a cycle, search an
// address).
//
// Records come from the engine's trace cache (IN2_Get_rtt_data); the walks read the area's
// records once into memory and search there. Only the rows asked for are formatted.
//
// Threading: the user-interface thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvo::command {
class Document;
}

namespace korvo::windows {

inline constexpr int32_t kErrTraceAbnormal = 10000;    // "Trace results are abnormal"
inline constexpr int32_t kErrNoMoreCome = 10022;       // "Can't execute more come instruction."
inline constexpr int32_t kErrNoString = 10023;         // "Can't find strings."
inline constexpr int32_t kErrNoMoreStep = 10024;       // "Can't execute more step instruction."
inline constexpr int32_t kErrCycleRange = 10025;       // "Cycle value is out of range."
inline constexpr int32_t kErrAddressNotFound = 10026;  // "Can't find that address."

enum TracePresentation : int32_t { kTraceBus = 1, kTraceDisasm = 2, kTraceSource = 4 };

// "%s%04ld": "-" or a blank, then the absolute value in at least four digits.
std::string traceCycleText(int32_t cycle);

struct TraceRow {
    // Bus: cycle, label and bus text. Disassembly: text only. Source: cycle holds the
    // Line column, label the Address column, now the Now column, text the source.
    std::string cycle;
    std::string label;
    std::string now;
    std::string text;
    bool nowInverted = false;  // the Now cell of the current address
};

class TraceModel {
public:
    explicit TraceModel(command::Document& document);

    // --- view state -----------------------------------------------------------------
    int32_t presentation() const { return m_presentation; }
    int pageRows = 20;             // whole rows in the view
    std::array<int, 3> offsets{};  // horizontal offsets: bus, disassembly, source
    bool labelShown = true;
    int labelWidth = 12;
    int tabWidth = 8;
    bool forward = false;  // the trace direction of Step and Come (backward at creation)
    int layoutSrc() const { return m_layoutSrc; }
    // Toggles bit 0 (Line) or bit 1 (Address) of the source layout and saves it at once
    // under "Tracewin"/"LayoutSrc".
    void toggleLayout(int bit);

    // The "Resume" view value "%d,%d,%d,%d,%d,%d" and its reading.
    std::string viewSettings() const;
    void applyViewSettings(const std::string& value);

    // --- data -----------------------------------------------------------------------
    bool present() const { return m_present; }
    int32_t firstCycle() const { return m_first; }
    int32_t lastCycle() const { return m_last; }
    int32_t rangeCode() const { return m_range; }
    int32_t currentCycle() const { return m_current; }
    int32_t currentAddress() const { return m_currentAddress; }

    // Update 1002/1015: reads the area and shows the end of the trace.
    void readArea();
    // Update 1001 (and 1010 with resetSource): no data, the engine's cache emptied.
    void clear(bool resetSource);
    // The reaction to an update code; true when the view must repaint.
    bool onUpdate(int32_t code);

    // Mode: Source is offered while source lines exist and trace data are present.
    bool sourceAvailable() const;
    // Selects a presentation (source falls back to disassembly without source lines).
    void selectPresentation(int32_t presentation);

    // --- rows -----------------------------------------------------------------------
    // The scroll range and the top row within it.
    std::size_t rowCount() const;
    std::size_t topRow() const;
    void scrollTo(std::size_t row);
    void scrollBy(long rows);
    // The visible rows from the top (at most pageRows).
    std::vector<TraceRow> rows() const;
    // Column titles: bus: the bus listing title; disassembly: its one title.
    std::string busTitle() const;
    static const char* disasmTitle();
    // The twelve panes of the trace status bar.
    std::array<std::string, 12> statusPanes() const;

    // --- source state ---------------------------------------------------------------
    const std::string& sourceFile() const { return m_file; }
    int32_t topLine() const { return m_topLine; }
    int32_t cursorLine() const { return m_cursorLine; }
    void setCursorLine(int32_t line) { m_cursorLine = line; }
    // Shows a source file (View: Source...) by its line-table name; false when unreadable.
    bool showSourceFile(const std::string& name);

    // --- walking: 1 or 0 with the code in xdb_err; nothing changes on failure ---------------
    // Polled every 100 steps of the long searches: true stops the search (no change).
    using StopCheck = std::function<bool()>;
    bool step();
    bool come(const StopCheck& stop = {});
    bool gotoCycle(const std::string& text);
    bool searchAddress(const std::string& text, bool searchForward, const StopCheck& stop = {});
    // Find: the next line after the cursor line (from the top without one) that holds text
    // becomes the cursor line and is scrolled into view; 10023 when none does.
    bool find(const std::string& text);
    // Trace Come is offered when the cursor line has an address.
    bool cursorHasAddress() const;

    // Records read from the engine for the walks (for tests: they are read once).
    std::size_t recordReads() const { return m_recordReads; }

private:
    struct Cycle {
        int32_t address = -1;
        bool start = false;
    };
    bool loadRecords();
    const Cycle* cycleAt(int32_t cycle) const;
    // Index into m_starts of the first instruction at or after cycle (size() when none).
    std::size_t startAtOrAfter(int32_t cycle) const;
    bool hasSourceLine(int32_t address, int32_t* line = nullptr, std::string* file = nullptr) const;
    bool loadFile(const std::string& table);
    // The source of the current cycle (forward, then backward); false when none.
    bool findSource();
    void setCurrent(int32_t cycle);
    void placeLine(int32_t line, int rowFromTop);
    void showEnd();

    command::Document& m_document;
    int32_t m_presentation = kTraceBus;
    int m_layoutSrc = 1;
    bool m_present = false;
    int32_t m_first = 0;
    int32_t m_last = 0;
    int32_t m_range = 0;
    int32_t m_current = 0;
    int32_t m_currentAddress = 0;
    int32_t m_busTop = 0;
    // The area's records, read once per area.
    bool m_recordsLoaded = false;
    std::vector<Cycle> m_cycles;
    std::vector<int32_t> m_starts;
    std::size_t m_recordReads = 0;
    // Source presentation.
    std::string m_file;  // line-table name; empty: none shown
    std::vector<std::string> m_lines;
    int32_t m_topLine = 1;
    int32_t m_cursorLine = 0;
};

}  // namespace korvo::windows
