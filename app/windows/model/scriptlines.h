#pragma once
// The Script window's text rules without any window toolkit: the output pane's line list
// (at most 1000 lines, tabs expanded to 8 columns, at most 4096 characters per line, an
// open last line that the next output continues), the command history (at most 100
// entries, a repeated command moved to the newest position unless "AddSameCommand"), and
// the script listing read from a script file.
//
// Threading: the user-interface thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::windows {

inline constexpr std::size_t kMaxOutputLines = 1000;
inline constexpr std::size_t kMaxLineLength = 4096;
inline constexpr std::size_t kMaxHistory = 100;
inline constexpr std::size_t kTabWidth = 8;
inline constexpr int32_t kErrOpenScriptListing = 5900;  // "Can't open Script File (%s)."

// Tabs become blanks up to the next multiple of 8 columns; the result holds at most
// kMaxLineLength characters (the rest is dropped). `column` is where text starts.
std::string expandTabs(std::string_view text, std::size_t column = 0);

class OutputLines {
public:
    // Appends output: pieces ending with a line feed complete a line, a last piece
    // without one is an open line that the next append continues.
    void append(std::string_view text);
    // Empties the list; the last line counts as complete.
    void clear();
    // The last line counts as complete, so the next output starts a new line (a listing
    // that ended early).
    void completeLastLine() { m_complete = true; }

    const std::deque<std::string>& lines() const { return m_lines; }
    std::size_t size() const { return m_lines.size(); }
    bool lastComplete() const { return m_complete; }
    // The width of the longest line, in characters.
    std::size_t widest() const;

private:
    void add(std::string line);
    std::deque<std::string> m_lines;
    bool m_complete = true;
};

class CommandHistory {
public:
    // Adds text as the newest entry. Unless addSame, an equal entry (the newest such)
    // is removed first; a full history loses its oldest entry.
    void add(const std::string& text, bool addSame);
    const std::deque<std::string>& entries() const { return m_entries; }
    std::size_t size() const { return m_entries.size(); }

private:
    std::deque<std::string> m_entries;
};

// Reads the script at path as the history pane lists it: lines cut to kMaxLineLength
// characters, line ends removed (also a CR before them), tabs expanded, and one empty
// line appended. false (with nothing in lines) when the file cannot be opened.
bool loadListing(const std::string& path, std::vector<std::string>& lines);

}  // namespace korvo::windows
