#pragma once
// The Coverage and Coverage Source windows without any window toolkit.
//
// The Coverage window keeps the program-wide list of coverage areas (program address
// ranges, at most 512, in insertion order) and shows for each the share of its words that
// ran. The Coverage Source window shows a source file with every line that has code
// coloured by whether the word at its address ran. Both read the emulator's coverage the
// way the `coverage` command does (command/coverage.h): in each group of four words the
// digit's bit 3 is the group's first word.
//
// Threading: the user-interface thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvo::command {
class Document;
}

namespace korvo::windows {

inline constexpr std::size_t kMaxCoverageAreas = 512;
inline constexpr int32_t kErrCoverageAreasFull = 6008;  // "Set number of Coverage area is over. "
inline constexpr int32_t kErrNoSourceLines = 6007;      // "Can't read source line information."

struct CoverageArea {
    uint32_t start = 0;
    uint32_t end = 0;
    std::string label;     // the label at start, empty when none
    double percent = 0.0;  // executed words / words * 100
};

// The program's coverage areas (one list for the whole run of the program).
std::vector<CoverageArea>& coverageAreas();

// The address the Coverage window passes with update 1300 (-1: repaint only).
int32_t& coverageAreaHint();

class CoverageWindowModel {
public:
    explicit CoverageWindowModel(command::Document& document) : m_document(document) {}

    // "Coverage Base Address : %04lX - %04lX" (0 and the ROM's last address).
    std::string headerLine() const;
    // "Label   " over the label column, "Start" and "End" (10 characters each) while the
    // Address column is shown, then "Coverage".
    std::string titleLine() const;
    // The line of area index (label column, then the values).
    std::string areaLine(std::size_t index) const;

    // Labels again, and the percentages unless they are computed already.
    void recompute();
    // The reaction to an update code; true when the window must repaint.
    bool onUpdate(int32_t code);

    // ADD: false with 6008 in xdb_err when the list is full (the dialog is not shown).
    bool canAdd() const;
    // The ADD dialog's initial texts: 0 and the ROM's last address in program digits.
    std::string addStartText() const;
    std::string addEndText() const;
    // OK of ADD: 0 when the area was appended, else 1 for the start field or 2 for the end
    // field (the field that gets the focus; nothing changed).
    int add(const std::string& startText, const std::string& endText);
    // Del: removes the selected area.
    bool removeSelected();
    // Clear: clears the emulator's coverage (the document broadcasts 1103); false with
    // the engine's code.
    bool clear();

    // Resume keys: one per area, stem + (instance + i) + "View" with "%lx,%lx", then the
    // end mark "ffff,ffff".
    void save(const std::string& keyStem, int instance) const;
    void restore(const std::string& keyStem, int instance);

    std::size_t top = 0;
    int selected = -1;
    bool percentagesValid = true;
    bool percentagesComputed = false;
    std::size_t labelWidth = 42;
    // The Start and End columns (program-wide, not saved).
    static bool& addressColumn();

private:
    command::Document& m_document;
    std::size_t m_lastCount = 0;
};

// How a line of the Coverage Source window is coloured.
enum class CoverageColour { Window, Executed, NotExecuted };

struct CoverageSourceRow {
    std::string line;     // "%05lu"
    std::string address;  // program address digits, blank when the line has no code
    std::string text;     // tabs expanded
    CoverageColour colour = CoverageColour::Window;
};

// Lines of a text file; nullopt when it cannot be read.
std::optional<std::vector<std::string>> readSourceLines(const std::string& path);
// Tabs expanded to stops every `tab` columns.
std::string expandTabs(const std::string& text, int tab);
// The file a source table name stands for: the name as given, the directory of the last
// downloaded file, then the source search path; empty when none exists.
std::string findSourceFile(const std::string& name, const std::string& lastLoadedFile);

class CoverageSourceModel {
public:
    explicit CoverageSourceModel(command::Document& document) : m_document(document) {}

    enum class Shown { File, NoLine, Unreadable };
    // Update 1300 with an address: its line's file is shown (NoLine: beep; Unreadable: the
    // window closes).
    Shown showAddress(int32_t address);

    bool hasFile() const { return !m_table.empty(); }
    const std::string& fileName() const { return m_table; }
    std::size_t lineCount() const { return m_lines.size(); }
    // The line of the address last shown (1-based).
    int32_t focusLine() const { return m_focusLine; }
    // Rows for lines first .. first + count - 1 (1-based), coverage read once for them.
    std::vector<CoverageSourceRow> rows(std::size_t first, std::size_t count) const;

    int tabWidth = 8;
    bool showLine = true;
    bool showAddressColumn = true;

private:
    command::Document& m_document;
    std::string m_table;  // the file's name in the line tables
    std::vector<std::string> m_lines;
    int32_t m_focusLine = 0;
};

}  // namespace korvo::windows
