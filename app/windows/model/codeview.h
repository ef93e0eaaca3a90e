#pragma once
// The code view of the Program and Source windows without any window toolkit. It holds the
// view's state (mode, columns, the disassembly line cache, the top row, the shown source
// file, the PC, the cursor line, the selection and the horizontal positions), computes the
// rows the widget paints (texts, breakpoint marks, colour roles), carries out the view's
// commands and reacts to the document's update codes.
//
// Painting reads only the cache (disassembly) or the file's lines (source) plus one
// breakpoint query per visible row; disassembly is made only for lines not yet cached, and a
// source file is read only when a different file is to be shown.
//
// Threading: the user-interface thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "command/document.h"
#include "windows/model/sourcetext.h"

namespace korvo::windows {

enum class CodeMode : int32_t { Source = 1, Disasm = 2 };

enum class CodeColumn : int { Line, Address, Break, Object, Label, Text };

inline constexpr int32_t kErrChangeViewMode = 200;     // "Can't change view mode."
inline constexpr int32_t kErrSourceNotFound = 201;     // "Can't find source file (%s)."
inline constexpr int32_t kErrSearchNotFound = 202;     // "Can't find search string (%s)."
inline constexpr int32_t kErrSourceTooLong = 203;      // "Line number of Source File ..."
inline constexpr int32_t kErrAddressRange = 2400;      // "Address value is out of range."
inline constexpr int32_t kErrDataRange = 2404;         // "Data value is out of range."
inline constexpr int kDefaultBackScroll = 256;
inline constexpr int kDefaultTabWidth = 8;
inline constexpr int kMaxTabWidth = 32;

// Colours of the PC row (0xRRGGBB).
inline constexpr uint32_t kPcTextColour = 0x040000;
inline constexpr uint32_t kPcBackColour = 0xFFFF00;

// How a row (disassembly) or its text cell (source) is coloured.
enum class RowRole { Normal, Pc, Cursor };

struct CodeRow {
    bool present = false;  // a cache entry (disassembly) or a file line (source)
    int32_t address = -1;  // -1: none
    int32_t line = 0;      // 1-based source line (source mode)
    std::string lineText;  // "%05lu"
    std::string addressText;
    std::string breakText;  // "B", "-" or empty
    std::string object;
    std::string label;
    std::string text;  // already shifted by the horizontal position
    RowRole role = RowRole::Normal;
    int selectionStart = -1;  // in columns of `text`; -1: none on this row
    int selectionLength = 0;
};

struct CacheLine {
    int32_t address = 0;
    std::string object;
    std::string mnemonic;
    std::string label;
};

// A visible column: its left and right pixel edges.
struct ColumnSpan {
    CodeColumn column;
    int left = 0;
    int right = 0;
};

struct ScrollRange {
    int maximum = 0;
    int position = 0;
};

// What the view tells the window around it.
class CodeViewEvents {
public:
    virtual ~CodeViewEvents() = default;
    virtual void beep() {}
    // Something shown changed (rows, title, scroll bars).
    virtual void changed() {}
    // A Program window's mode change: stepping goes by source line (true) or instruction.
    virtual void stepBySource(bool /*bySource*/) {}
    // A Source window that a program load closes.
    virtual void closeRequested() {}
    // The Program window after a load: the main window shows the loaded file's name.
    virtual void loadedFileChanged() {}
};

class CodeView : public command::UpdateListener {
public:
    // sourceWindow: a Source window (no program-wide side effects). The layout keys, the
    // cache size and the tab width are read from the settings now.
    CodeView(command::Document& document, bool sourceWindow, CodeViewEvents* events = nullptr);

    bool isSourceWindow() const { return m_sourceWindow; }
    CodeMode mode() const { return m_mode; }

    // --- geometry ---------------------------------------------------------------------
    // Program rows below the header (client height / row height − 1).
    void setRowCount(int rows);
    int rowCount() const { return m_rows; }
    int pageSize() const { return std::max(m_rows - 1, 1); }
    // Columns of the current mode from left to right; the text column takes the rest.
    std::vector<ColumnSpan> columns(int charWidth, int clientWidth) const;
    std::string_view header(CodeColumn column) const;
    bool columnVisible(CodeColumn column) const;
    // A dragged Object code or Label edge (pixels, for the window's life).
    void setColumnPixels(CodeColumn column, int pixels, int charWidth);

    // --- rows ---------------------------------------------------------------------------
    std::vector<CodeRow> rows();
    CodeRow row(int index);

    // --- state --------------------------------------------------------------------------
    int32_t pc() const { return m_pc; }
    int32_t topAddress() const { return m_topAddress; }
    int topLine() const { return m_topLine; }  // 0 is line 1
    const std::string& fileName() const { return m_fileName; }
    const std::vector<std::string>& lines() const { return m_lines; }
    std::size_t cacheSize() const { return m_cache.size(); }
    bool cached(int32_t address) const { return m_index.count(address) != 0; }
    const std::deque<CacheLine>& cache() const { return m_cache; }
    // How many instructions were disassembled since the view was made.
    uint64_t disassembled() const { return m_disassembled; }
    std::optional<int32_t> cursorLine() const;
    int tabWidth() const { return m_tabWidth; }
    void setTabWidth(int width);
    int horizontal() const { return m_horizontal[index(m_mode)]; }
    int addressDigits() const { return m_digits; }
    std::string formatAddress(int32_t address) const;
    // "Program Window" / "Source Window", with " [file]" while a file is shown.
    std::string title() const;

    // --- commands ------------------------------------------------------------------------
    void viewPc();
    void readPc();
    // Go to an address (View Address in disassembly mode and wherever an address is shown).
    void goToAddress(int32_t address);
    // Shows file with line topLine (0-based) as top row; false with 201 or 203 recorded.
    bool showFile(const std::string& name, int topLine);
    // The source file as it is found on disk (the lookup order of the view); empty when none.
    std::string locateSource(const std::string& name) const;
    // Source Mode / Disasm Mode / Ctrl+R.
    void sourceMode();
    void disasmMode();
    void switchMode();
    // Toggles the breakpoint at address; false when it failed (shown).
    bool toggleBreak(int32_t address);
    // Break at the cursor line.
    bool breakAtCursor();
    // Come: runs from the PC to the cursor line; false when there is none or it failed.
    bool come();
    // Layout toggles (the Program window writes the layout keys).
    void toggleLineArea();
    void toggleAddressArea();
    void toggleCodeArea();

    // --- mouse --------------------------------------------------------------------------
    // A click on a program row in column `column` at text column `textColumn` (source).
    void press(int rowIndex, CodeColumn column, int textColumn);
    // Moving with the button down extends the selection.
    void drag(int rowIndex, int textColumn);
    // Double click: true when handled here (BRK toggle, word selection).
    void doubleClickBreak(int rowIndex);
    void selectWord(int rowIndex, int textColumn);
    struct Selection {
        int line = -1;  // 0-based; -1: none
        int column = 0;
        int length = 0;
    };
    const Selection& selection() const { return m_selection; }
    void setSelection(const Selection& selection) { m_selection = selection; }
    // The selected columns of the selected line (tabs expanded); empty without a selection.
    std::string selectedText() const;

    // --- scrolling ----------------------------------------------------------------------
    enum class Scroll { LineUp, LineDown, PageUp, PageDown, Top, Bottom, Thumb };
    void scrollVertical(Scroll request, int thumb = 0);
    void scrollHorizontal(Scroll request, int thumb = 0, int textColumns = 0);
    ScrollRange verticalRange() const;
    // textColumns: whole columns between the text column's left edge and the window's right.
    ScrollRange horizontalRange(int textColumns) const;

    // --- find ----------------------------------------------------------------------------
    // Find Next; false (202 shown) when nothing is found or in disassembly mode.
    bool findNext(const std::string& what, bool down, const FindOptions& options);

    // --- updates -------------------------------------------------------------------------
    void onUpdate(int32_t code) override;

    // Settings re-read by updates 1200 and 1201.
    void readTabSetting();

private:
    static int index(CodeMode mode) { return mode == CodeMode::Source ? 0 : 1; }
    bool running() const;
    void changed();
    void beep();
    void clearCache();
    void fill();
    void setTopAddress(int32_t address);
    int32_t cachePosition(int32_t address) const;  // -1 when not cached
    void enterDisasm(int32_t address);
    void fallBackToDisasm();
    void clampTop();
    int32_t lineAddress(int line);  // 1-based; -1 when none
    void afterModeChange();
    void reloaded();
    void showRequest();
    bool disassembleMore(int count);
    void writeLayout();
    RowRole sourceRole(int line);

    command::Document& m_document;
    bool m_sourceWindow;
    CodeViewEvents m_nullEvents;
    CodeViewEvents& m_events;

    CodeMode m_mode = CodeMode::Source;
    int m_rows = 1;
    // Column flags and character widths.
    bool m_lineShown = true;
    bool m_sourceAddressShown = false;
    bool m_disasmAddressShown = true;
    bool m_objectShown = true;
    int m_objectPixels = -1;  // dragged widths; -1: the character width
    int m_labelPixels = -1;
    int m_objectChars = 10;
    int m_labelChars = 12;

    // Disassembly: the cache and its address index (address → sequence number).
    std::deque<CacheLine> m_cache;
    std::unordered_map<int32_t, uint64_t> m_index;
    uint64_t m_firstSequence = 0;
    std::size_t m_capacity = kDefaultBackScroll;
    int32_t m_next = 0;         // the address after the last cached instruction
    bool m_nextValid = false;   // false at the end of the ROM or after a failed disassembly
    uint64_t m_disassembled = 0;
    int32_t m_topAddress = 0;

    // Source.
    std::string m_fileName;  // as the symbols name it
    std::vector<std::string> m_lines;
    std::vector<int32_t> m_lineAddresses;  // -2: not yet asked; -1: none
    int m_topLine = 0;
    int m_tabWidth = kDefaultTabWidth;

    int32_t m_pc = 0;
    int32_t m_pcLine = 0;  // the PC's source line and file; 0: none
    std::string m_pcFile;
    int32_t m_cursor = 0;
    bool m_cursorValid = false;
    Selection m_selection;
    int m_dragAnchor = -1;
    int m_horizontal[2] = {0, 0};
    int m_digits = 4;
    int32_t m_romLast = 0x7FF;
};

}  // namespace korvo::windows
