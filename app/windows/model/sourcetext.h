#pragma once
// Source text of the code windows without any window toolkit: reading a source file within
// the view's limits (65000 lines of 255 characters), tab expansion to the 256 columns a text
// line is treated as, and the text search of the Find dialog (plain or with "*", "?" and "\"
// as a wild card pattern, with or without regard to case).
//
// Threading: the user-interface thread only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::windows {

inline constexpr std::size_t kMaxSourceLines = 65000;
inline constexpr std::size_t kMaxSourceLineLength = 255;
inline constexpr int kSourceColumns = 256;

enum class SourceRead { Ok, CannotOpen, TooManyLines };

// Reads path line by line (a line feed ends a line, a carriage return before it is
// dropped); a longer line keeps its first 255 characters. More than 65000 lines: nothing is
// kept and TooManyLines is answered.
SourceRead readSourceLines(const std::string& path, std::vector<std::string>& lines);

// Tabs become blanks up to the next multiple of tabWidth; at most kSourceColumns columns.
std::string expandSourceTabs(std::string_view line, int tabWidth);

struct TextMatch {
    int column = 0;
    int length = 0;
};

struct FindOptions {
    bool matchCase = false;
    bool wildCard = false;
};

// The first match in text that starts at or after `from`; with a pattern, "*" matches any
// run of characters (the shortest that lets the rest match), "?" any one character, and "\"
// makes the next character literal.
std::optional<TextMatch> findForward(std::string_view text, std::string_view what,
                                     const FindOptions& options, int from);
// The last match that lies wholly within the first `end` columns of text.
std::optional<TextMatch> findBackward(std::string_view text, std::string_view what,
                                      const FindOptions& options, int end);

// A selection in a source file's tab-expanded lines.
struct LineSelection {
    int line = -1;  // 0-based; -1: none
    int column = 0;
    int length = 0;
};

// Find Next through the tab-expanded lines: downward from the selection's line, one column
// after the selection's start on that line and from column 0 on later lines; upward from
// the selection's line, on that line only left of the selection's end. Without a selection
// the search starts on line `from` (0-based). The match as the new selection; nullopt when
// there is none.
std::optional<LineSelection> findInLines(const std::vector<std::string>& lines, int tabWidth,
                                         const LineSelection& selection, int from,
                                         std::string_view what, bool down,
                                         const FindOptions& options);

}  // namespace korvo::windows
