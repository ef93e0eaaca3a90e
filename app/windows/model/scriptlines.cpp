/*
 * Holds the Script window's text without any toolkit: expandTabs turns tabs into blanks at
 * 8-column stops and caps a line at kMaxLineLength. OutputLines builds on it by splitting appended
 * output at line feeds and continuing an open last line, and it drops its oldest line past
 * kMaxOutputLines. CommandHistory keeps a bounded list in which an equal entry can move to the
 * newest place, and loadListing reads a file into tab-expanded lines.
 */
#include "windows/model/scriptlines.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace korvo::windows {

std::string expandTabs(std::string_view text, std::size_t column) {
    std::string out;
    out.reserve(std::min(text.size(), kMaxLineLength));
    for (const char c : text) {
        if (out.size() >= kMaxLineLength) break;
        if (c == '\t') {
            // The column counts from the line's start, not from text's: with column 5 and 1
            // character already out, a tab lands at 6 and gets 8 - 6 % 8 = 2 blanks, reaching
            // column 8.
            const std::size_t at = column + out.size();
            const std::size_t blanks = kTabWidth - at % kTabWidth;
            // The blank run is cut so out never grows past kMaxLineLength.
            out.append(std::min(blanks, kMaxLineLength - out.size()), ' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void OutputLines::add(std::string line) {
    // Dropping from the front keeps at most kMaxOutputLines, and the newest line always goes in.
    if (m_lines.size() >= kMaxOutputLines) m_lines.pop_front();
    m_lines.push_back(std::move(line));
}

void OutputLines::append(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        const bool completes = lf != std::string_view::npos;
        const std::string_view piece =
            text.substr(start, completes ? lf - start : std::string_view::npos);
        std::string line;
        // An open last line is taken out and rebuilt with the new piece, so it goes back in at the
        // end through add.
        if (!m_complete && !m_lines.empty()) {
            line = std::move(m_lines.back());
            m_lines.pop_back();
        }
        // The open line's text is already expanded; the piece continues at its column.
        line += expandTabs(piece, line.size());
        // expandTabs caps only the piece, so the joined line is cut here.
        if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
        add(std::move(line));
        m_complete = completes;
        // A trailing piece without a line feed stays open for the next append; text that ends in a
        // line feed leaves the loop with start at its end, so no empty open line is added.
        if (!completes) break;
        start = lf + 1;
    }
}

void OutputLines::clear() {
    m_lines.clear();
    m_complete = true;
}

std::size_t OutputLines::widest() const {
    std::size_t w = 0;
    for (const std::string& l : m_lines) w = std::max(w, l.size());
    return w;
}

void CommandHistory::add(const std::string& text, bool addSame) {
    if (!addSame) {
        const auto it = std::find(m_entries.rbegin(), m_entries.rend(), text);
        // std::next(it).base() is the forward iterator to the element the reverse iterator points
        // at, the newest equal entry.
        if (it != m_entries.rend()) m_entries.erase(std::next(it).base());
    }
    if (m_entries.size() >= kMaxHistory) m_entries.pop_front();
    m_entries.push_back(text);
}

bool loadListing(const std::string& path, std::vector<std::string>& lines) {
    lines.clear();
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "r"));
    if (!file) return false;
    std::string line;
    bool inLine = false;
    int c = 0;
    while ((c = std::fgetc(file.get())) != EOF) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(expandTabs(line));
            line.clear();
            inLine = false;
            continue;
        }
        inLine = true;
        // A longer line keeps its first 4096 characters; the rest up to the line feed goes.
        if (line.size() < kMaxLineLength) line.push_back(static_cast<char>(c));
    }
    // A last line without a line feed still counts; a file that ends in a line feed adds nothing
    // here.
    if (inLine) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(expandTabs(line));
    }
    // One empty line always ends the listing, so an empty file gives a single empty line.
    lines.emplace_back();
    return true;
}

}  // namespace korvo::windows
