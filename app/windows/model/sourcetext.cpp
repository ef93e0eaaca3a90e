/*
 * Reads source files within the view's limits and searches their text for the Find dialog.
 * readSourceLines streams the file in 64 KiB blocks and splits at line feeds, counting each line's
 * full length so that an overlong line is cut without mistaking a kept character for its CR. The
 * lines reach the caller only when the whole file fits. findInLines runs findForward or
 * findBackward on the lines after expandSourceTabs has expanded them, so found columns are view
 * columns. Both finders try each start position through matchAt, which compares plainly or runs
 * the recursive wildcard matcher.
 */
#include "windows/model/sourcetext.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

namespace korvo::windows {

SourceRead readSourceLines(const std::string& path, std::vector<std::string>& lines) {
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    const std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) return SourceRead::CannotOpen;
    std::vector<std::string> read;
    std::string line;
    std::size_t seen = 0;  // characters of the current line, also those cut off
    bool open = false;     // a line has begun that no line feed has ended yet
    // endLine stores the line and resets the state; the CR is dropped only when nothing was cut
    // (seen equals the kept length), so for a 300-character line the extra kept 256th character is
    // removed by the resize instead.
    const auto endLine = [&] {
        // A carriage return before the line feed belongs to the line end, not the text.
        if (seen <= kMaxSourceLineLength + 1 && !line.empty() && line.back() == '\r' &&
            seen == line.size())
            line.pop_back();
        if (line.size() > kMaxSourceLineLength) line.resize(kMaxSourceLineLength);
        // At the limit the line is not stored and false makes the caller answer TooManyLines;
        // lines is untouched because read is moved into it only at the end.
        if (read.size() == kMaxSourceLines) return false;
        read.push_back(std::move(line));
        line.clear();
        seen = 0;
        open = false;
        return true;
    };
    // A line may span blocks, so line, seen and open carry over from one read to the next.
    std::vector<char> buffer(1 << 16);
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
        const char* p = buffer.data();
        const char* const end = p + got;
        while (p < end) {
            const char* feed = static_cast<const char*>(std::memchr(p, '\n', end - p));
            const char* stop = feed ? feed : end;
            const std::size_t length = static_cast<std::size_t>(stop - p);
            // One character beyond the limit is kept for a moment: it may be the CR.
            const std::size_t room =
                kMaxSourceLineLength + 1 - std::min(line.size(), kMaxSourceLineLength + 1);
            // room is what line can still take up to 256 characters; once it is full, further text
            // is only counted in seen.
            line.append(p, std::min(room, length));
            seen += length;
            open = true;
            // No line feed remains in this block, so the line continues in the next read.
            if (!feed) break;
            if (!endLine()) return SourceRead::TooManyLines;
            p = feed + 1;
        }
    }
    // A last line without a line feed is ended here; a file that ends in a line feed leaves open
    // false and adds no empty line.
    if (open && !endLine()) return SourceRead::TooManyLines;
    lines = std::move(read);
    return SourceRead::Ok;
}

std::string expandSourceTabs(std::string_view line, int tabWidth) {
    // A width below 1 is taken as 1, which also keeps the division below from dividing by zero.
    if (tabWidth < 1) tabWidth = 1;
    std::string out;
    out.reserve(line.size());
    for (const char c : line) {
        if (out.size() >= static_cast<std::size_t>(kSourceColumns)) break;
        if (c == '\t') {
            // next is the following multiple of tabWidth: with width 4 and 5 columns out, (5 / 4 +
            // 1) * 4 = 8, so three blanks.
            const std::size_t next = (out.size() / tabWidth + 1) * tabWidth;
            // Cut at kSourceColumns, so with the break above the result never passes 256 columns.
            out.resize(std::min<std::size_t>(next, kSourceColumns), ' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

namespace {

bool same(char a, char b, bool matchCase) {
    // tolower gets the unsigned value because passing a negative char is undefined.
    if (matchCase) return a == b;
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

// Length of the match of pattern at text's start, or -1; "*" takes the shortest run.
int matchHere(std::string_view text, std::string_view pattern, bool matchCase, int depth = 0) {
    std::size_t t = 0;
    for (std::size_t p = 0; p < pattern.size(); ++p) {
        const char c = pattern[p];
        if (c == '*') {
            if (depth > 64) return -1;  // bounds the work of patterns with many stars
            // Each star tries the shortest skip first, so the first success uses the shortest run:
            // "a*c" on "abcbc" gives length 3.
            for (std::size_t skip = t; skip <= text.size(); ++skip) {
                const int rest =
                    matchHere(text.substr(skip), pattern.substr(p + 1), matchCase, depth + 1);
                if (rest >= 0) return static_cast<int>(skip) + rest;
            }
            return -1;
        }
        // Running out of text fails for "?" and literals; only a star may match an empty
        // remainder.
        if (t >= text.size()) return -1;
        if (c == '?') {
            ++t;
            continue;
        }
        char literal = c;
        // A trailing backslash has nothing to escape and is matched as itself.
        if (c == '\\' && p + 1 < pattern.size()) literal = pattern[++p];
        if (!same(text[t], literal, matchCase)) return -1;
        ++t;
    }
    return static_cast<int>(t);
}

int matchAt(std::string_view text, std::string_view what, const FindOptions& options) {
    // A pattern of only stars matches zero characters, and the finders take only lengths above 0.
    if (options.wildCard) return matchHere(text, what, options.matchCase);
    if (text.size() < what.size()) return -1;
    for (std::size_t i = 0; i < what.size(); ++i)
        if (!same(text[i], what[i], options.matchCase)) return -1;
    return static_cast<int>(what.size());
}

}  // namespace

std::optional<TextMatch> findForward(std::string_view text, std::string_view what,
                                     const FindOptions& options, int from) {
    // from counts characters of text; a from at or past the end finds nothing.
    if (what.empty() || from < 0) return std::nullopt;
    for (std::size_t start = from; start < text.size(); ++start) {
        const int length = matchAt(text.substr(start), what, options);
        if (length > 0) return TextMatch{static_cast<int>(start), length};
    }
    return std::nullopt;
}

std::optional<TextMatch> findBackward(std::string_view text, std::string_view what,
                                      const FindOptions& options, int end) {
    if (what.empty() || end <= 0) return std::nullopt;
    // Only the first end characters are searched, so no match runs past end: "bc" in "abcabc" with
    // end 5 searches "abcab" and finds column 1.
    const std::string_view part = text.substr(0, std::min<std::size_t>(end, text.size()));
    for (int start = static_cast<int>(part.size()) - 1; start >= 0; --start) {
        const int length = matchAt(part.substr(start), what, options);
        if (length > 0) return TextMatch{start, length};
    }
    return std::nullopt;
}

std::optional<LineSelection> findInLines(const std::vector<std::string>& lines, int tabWidth,
                                         const LineSelection& selection, int from,
                                         std::string_view what, bool down,
                                         const FindOptions& options) {
    const int count = static_cast<int>(lines.size());
    if (count == 0 || what.empty()) return std::nullopt;
    // A selection on a line outside the list counts as none.
    const bool selected = selection.line >= 0 && selection.line < count;
    const int first = selected ? selection.line : std::clamp(from, 0, count - 1);
    if (down) {
        for (int line = first; line < count; ++line) {
            // On the selection's line the search starts one column after its start, so the same
            // match is not found again, while one overlapping it further right still can be.
            const int start = line == first && selected ? selection.column + 1 : 0;
            if (const auto match =
                    findForward(expandSourceTabs(lines[static_cast<std::size_t>(line)], tabWidth),
                                what, options, start))
                return LineSelection{line, match->column, match->length};
        }
        return std::nullopt;
    }
    for (int line = first; line >= 0; --line) {
        // Lines other than the selection's are searched over all columns.
        int end = kSourceColumns;
        if (line == first && selected) {
            const int selectionEnd = selection.column + selection.length;
            // With a non-empty selection the limit is one short of its end, so the selected match
            // no longer fits: a selection at column 4 with length 3 gives end 6; a caret uses its
            // own column.
            end = selection.length > 0 ? selectionEnd - 1 : selectionEnd;
        }
        if (const auto match =
                findBackward(expandSourceTabs(lines[static_cast<std::size_t>(line)], tabWidth),
                             what, options, end))
            return LineSelection{line, match->column, match->length};
    }
    return std::nullopt;
}

}  // namespace korvo::windows
