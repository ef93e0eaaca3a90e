#pragma once
// The Trace window without any window toolkit: the bus cycles the emulator recorded in the
// last run, shown as a bus listing, as the disassembly of the executed instructions or as
// the program's source with a mark on the line of the current cycle, and the walk through
// the recorded execution (trace step and come by source line, jump to a cycle, search an
// address).
//
// Records come from the engine's trace cache (IN2_Get_rtt_data); the walks read the area's
// records once into memory and search there. Only the rows asked for are formatted, except
// that the disassembly presentation lists the area's instruction lines once per area (an
// instruction followed by an interrupt takes two rows), so that it scrolls by line.
//
// Threading: the user-interface thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "windows/model/sourcetext.h"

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

// The horizontal offsets run from 0 to this many characters.
inline constexpr int kTraceMaxOffset = 256;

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
    // The selection on the cursor line, in columns of `text` (-1: none on this row).
    int selectionStart = -1;
    int selectionLength = 0;
};

class TraceModel {
public:
    explicit TraceModel(command::Document& document);

    // --- view state -----------------------------------------------------------------
    int32_t presentation() const { return m_presentation; }
    int pageRows = 20;             // whole rows in the view
    std::array<int, 3> offsets{};  // horizontal offsets: bus, disassembly, source
    bool labelShown = true;
    int labelWidth = 12;  // characters, kLabelWidthMin..kLabelWidthMax
    static constexpr int kLabelWidthMin = 1;
    static constexpr int kLabelWidthMax = 80;
    // The Label column's right edge dragged to `pixels` from its left edge.
    void setLabelPixels(int pixels, int charWidth);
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
    void setCursorLine(int32_t line);
    // A button press on source line `line` (1-based) at shown text column `column` makes it
    // the cursor line and starts a selection there; moving with the button down extends the
    // selection along that line.
    void pressSource(int32_t line, int column);
    void dragSource(int32_t line, int column);
    // The selection (0-based line) and its text, tabs expanded; empty without one.
    const LineSelection& selection() const { return m_selection; }
    std::string selectedText() const;
    // Shows a source file (View: Source...) by its line-table name with `line` as the top
    // line; false when unreadable.
    bool showSourceFile(const std::string& name, int32_t line = 1);

    // --- walking: 1 or 0 with the code in xdb_err; nothing changes on failure ---------------
    // Polled every 100 steps of the long searches with the cycle and address reached, so
    // that the window can show them and pump its messages; true stops the search, which
    // then answers 1 with nothing changed and stopped() set. A poll during which the area
    // was read again or cleared (a run started meanwhile) ends the search the same way.
    using StopCheck = std::function<bool(int32_t cycle, int32_t address)>;
    bool stopped() const { return m_stopped; }
    bool step();
    bool come(const StopCheck& stop = {});
    bool gotoCycle(const std::string& text);
    bool searchAddress(const std::string& text, bool searchForward, const StopCheck& stop = {});
    // Find Next of the Find dialog in the shown file, from the selection as the code windows
    // search: the match becomes the selection and the cursor line, scrolled into view when
    // outside the window; 10023 when there is none (nothing changes).
    bool findNext(const std::string& what, bool down, const FindOptions& options);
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
    // The disassembly presentation's rows: each instruction line of the area, in the order
    // IN2_Get_rtt_dasm chains them from the first instruction.
    struct DisasmLine {
        int32_t cycle = 0;
        bool second = false;  // the interrupt line after the instruction
    };
    void loadDisasmLines();
    // The top row becomes the first line of the instruction at or after cycle.
    void placeDisasm(int32_t cycle);
    // Asks stop (every kStopPollSteps steps); true when the search must end unchanged.
    bool pollStop(const StopCheck& stop, int steps, int32_t cycle);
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
    uint64_t m_generation = 0;  // counts area reads and clears
    bool m_stopped = false;
    // Disassembly presentation.
    bool m_disasmLoaded = false;
    std::vector<DisasmLine> m_disasmLines;
    std::size_t m_disasmTop = 0;
    // Source presentation.
    std::string m_file;  // line-table name; empty: none shown
    std::vector<std::string> m_lines;
    int32_t m_topLine = 1;
    int32_t m_cursorLine = 0;
    LineSelection m_selection;
    int m_dragAnchor = -1;
};

}  // namespace korvo::windows
