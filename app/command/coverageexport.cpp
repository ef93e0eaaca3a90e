// `coverageexport`: writes the emulator's coverage of the loaded program as an lcov tracefile
// (or, with "--cobertura" before the file name, as Cobertura XML), by source line from the
// symbol file's line tables and by code label.
//
// A source line's code is the words from its address up to the next line's address, at most
// two (the longest instruction); it counts as hit when any of them ran. A label is hit when
// the word at its address ran. Executed words that belong to no source line are counted in
// the summary the command prints.

#include <korvoeng/korvoeng.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/coverage.h"
#include "command/document.h"
#include "command/eventstate.h"
#include "command/handlers.h"
#include "command/memorycommon.h"
#include "command/session.h"
#include "command/stagedfile.h"
#include "command/xmltext.h"

namespace korvo::command {

namespace {

constexpr int32_t kServiceCoverage = 301;
// Caps the span in the count of words: a line at 100H whose next line starts at 108H owns only
// 100H and 101H, so an executed word in 102H to 107H is owned by no line and counts in
// wordsWithoutLine.
constexpr uint32_t kMaxLineWords = 2;
// Matched as a prefix of argument 1, which then also holds the file name; a space or tab must
// follow it there.
constexpr std::string_view kCoberturaOption = "--cobertura";

// One per line start whose address carries a label; its hit comes from that single word, not from
// the line's whole span.
struct FunctionCoverage {
    int32_t line;
    std::string name;
    bool hit;
};

// Before mergeLines a line number may appear once per piece of code it owns; afterwards each
// number appears once.
struct LineCoverage {
    int32_t line;
    bool hit;
};

struct FileCoverage {
    std::string path;                 // as genhtml finds it: absolute when the search path knows it
    std::vector<LineCoverage> lines;  // by line number, each line once
    std::vector<FunctionCoverage> functions;
    // Counted by mergeLines only; it stays zero until that has run.
    std::size_t linesHit = 0;
};

struct Report {
    std::vector<FileCoverage> files;  // in order of the lowest address
    uint32_t wordsWithoutLine = 0;    // executed words no source line owns
    // Meaningful only when wordsWithoutLine is not zero: it holds the address of the lowest such
    // word.
    uint32_t firstWithoutLine = 0;
};

// Gives genhtml and Cobertura readers a path they can open. The engine's error cell is saved and
// restored around the lookup so that a name it cannot find leaves xdb_err as the caller had it.
// When making the path absolute fails, the raw name is returned; otherwise lexically_normal folds
// "." and ".." without touching the disk.
std::string sourcePath(const char* name) {
    const int32_t saved = xdb_err;
    const char* found = LOAD_GetFullPath(name);
    xdb_err = saved;
    std::error_code ec;
    const std::filesystem::path path =
        std::filesystem::absolute(found != nullptr ? found : name, ec);
    return ec ? std::string(name) : path.lexically_normal().string();
}

// Sorts a file's lines by number and merges the entries of a line that owns several pieces of
// code (hit when any of them ran).
void mergeLines(FileCoverage& file) {
    std::vector<LineCoverage>& lines = file.lines;
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LineCoverage& a, const LineCoverage& b) { return a.line < b.line; });
    // Folds runs of equal numbers in place: [3 unhit, 3 hit, 5 unhit] becomes [3 hit, 5 unhit]
    // with kept at 2, and the vector is cut to that length.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (kept != 0 && lines[kept - 1].line == lines[i].line) {
            lines[kept - 1].hit = lines[kept - 1].hit || lines[i].hit;
        } else {
            lines[kept++] = lines[i];
        }
    }
    lines.resize(kept);
    file.linesHit = static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [](const LineCoverage& l) { return l.hit; }));
}

// Builds the report from the line tables; false with the engine's number when a line table
// cannot be read.
bool buildReport(uint32_t first, uint32_t last, const std::vector<bool>& executed, Report& report) {
    struct LineStart {
        uint32_t address;
        int32_t line;
        std::size_t file;  // index in report.files
    };
    std::vector<LineStart> starts;
    // Consecutive lines nearly always share their file: the last one found is tried first.
    std::string lastFile;
    // SIZE_MAX means no file has been seen yet, so the first line always goes through the map.
    std::size_t lastIndex = SIZE_MAX;
    std::map<std::string, std::size_t, std::less<>> index;
    // Addresses with no source line fail with LOAD_ERR_NO_SOURCE_LINE; these are expected and the
    // cell is restored after the scan. Any other failure returns at once with the engine's number
    // left in xdb_err.
    const int32_t saved = xdb_err;
    for (uint32_t address = first; address <= last; ++address) {
        int32_t line = 0;
        const char* file = nullptr;
        if (LOAD_AddrToLine(static_cast<int32_t>(address), &line, &file) == 1 && file) {
            if (lastIndex == SIZE_MAX || lastFile != file) {
                // The new index is the size before push_back, so it equals the position the file
                // gets in report.files; files thus stand in the order their lowest address was
                // met.
                auto [it, added] = index.try_emplace(file, report.files.size());
                if (added) report.files.push_back({sourcePath(file), {}, {}, 0});
                lastFile = file;
                lastIndex = it->second;
            }
            starts.push_back({address, line, lastIndex});
        } else if (xdb_err != LOAD_ERR_NO_SOURCE_LINE) {
            return false;
        }
        // Without this, ++address would wrap to zero when last is UINT32_MAX and the loop would
        // never end.
        if (address == UINT32_MAX) break;
    }
    xdb_err = saved;

    // Indexed like executed (address minus first); marks every word that some line's span covers.
    std::vector<bool> owned(executed.size(), false);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const LineStart& start = starts[i];
        FileCoverage& file = report.files[start.file];
        uint32_t end = i + 1 < starts.size() ? starts[i + 1].address : last + 1;
        // Computed in 64 bits so that start.address + kMaxLineWords cannot wrap near the top of
        // the address space.
        end = std::min<uint64_t>(end, uint64_t{start.address} + kMaxLineWords);
        bool hit = false;
        for (uint32_t a = start.address; a < end; ++a) {
            owned[a - first] = true;
            hit = hit || executed[a - first];
        }
        file.lines.push_back({start.line, hit});
        // A label gives the line a function entry whose name is the label text, copied into the
        // std::string.
        if (const char* label = LOAD_AddrToLab(static_cast<int32_t>(start.address))) {
            file.functions.push_back({start.line, label, executed[start.address - first]});
        }
    }
    // Merging waits until all starts are seen because one line's pieces may lie far apart in
    // memory.
    for (FileCoverage& file : report.files) mergeLines(file);
    for (std::size_t i = 0; i < executed.size(); ++i) {
        if (executed[i] && !owned[i]) {
            // The post-increment test is true only for the first executed unowned word, so its
            // address is the lowest one.
            if (report.wordsWithoutLine++ == 0) report.firstWithoutLine = first + uint32_t(i);
        }
    }
    return true;
}

// Appends to a report's text without building a string per piece.
class Text {
public:
    Text& operator<<(std::string_view text) {
        m_out.append(text);
        return *this;
    }
    // Keeps a char such as '1' a character; without it the value would pick a numeric overload.
    Text& operator<<(char c) {
        m_out.push_back(c);
        return *this;
    }
    Text& operator<<(std::size_t value) {
        // 24 bytes hold the 20 digits of the largest 64-bit value; 16 below hold a signed 32-bit
        // value with its sign.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        m_out.append(digits, end);
        return *this;
    }
    Text& operator<<(int32_t value) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        m_out.append(digits, end);
        return *this;
    }
    // A share as Cobertura writes it: four decimals.
    Text& rate(std::size_t hit, std::size_t total) {
        char text[32];
        const int n = std::snprintf(text, sizeof text, "%.4f",
                                    total == 0 ? 1.0 : double(hit) / double(total));
        // A negative snprintf result appends nothing.
        m_out.append(text, static_cast<std::size_t>(std::max(n, 0)));
        return *this;
    }
    void reserve(std::size_t size) { m_out.reserve(size); }
    const std::string& str() const { return m_out; }

private:
    std::string m_out;
};

std::string lcov(const Report& report) {
    Text out;
    // Only a reservation to limit reallocation; the output does not depend on the estimate.
    std::size_t size = 0;
    for (const FileCoverage& file : report.files)
        size += file.path.size() + 64 + 16 * file.lines.size() + 48 * file.functions.size();
    out.reserve(size);
    for (const FileCoverage& file : report.files) {
        // Each file is one lcov record: empty test name, source file, all FN lines before their
        // FNDA counts, then FNF/FNH, DA per line, LF/LH and end_of_record.
        out << "TN:\nSF:" << file.path << '\n';
        std::size_t functionsHit = 0;
        for (const FunctionCoverage& f : file.functions)
            out << "FN:" << f.line << ',' << f.name << '\n';
        for (const FunctionCoverage& f : file.functions) {
            out << "FNDA:" << (f.hit ? '1' : '0') << ',' << f.name << '\n';
            functionsHit += f.hit ? 1 : 0;
        }
        out << "FNF:" << file.functions.size() << "\nFNH:" << functionsHit << '\n';
        for (const LineCoverage& l : file.lines)
            out << "DA:" << l.line << (l.hit ? ",1\n" : ",0\n");
        out << "LF:" << file.lines.size() << "\nLH:" << file.linesHit << "\nend_of_record\n";
    }
    return out.str();
}

std::string cobertura(const Report& report) {
    std::size_t lines = 0;
    std::size_t hits = 0;
    for (const FileCoverage& file : report.files) {
        lines += file.lines.size();
        hits += file.linesHit;
    }
    Text out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<coverage line-rate=\"";
    out.rate(hits, lines) << "\" branch-rate=\"0\" lines-covered=\"" << hits << "\" lines-valid=\""
                          << lines
                          << "\" branches-covered=\"0\" branches-valid=\"0\" complexity=\"0\" "
                             "version=\"1\" timestamp=\""
                          << std::to_string(std::time(nullptr)) << "\">\n";
    // sourcePath makes paths absolute where it can, so the root as the only source lets readers
    // resolve the filename attributes.
    out << "  <sources><source>/</source></sources>\n  <packages>\n"
        << "    <package name=\"program\" line-rate=\"";
    out.rate(hits, lines) << "\" branch-rate=\"0\" complexity=\"0\">\n      <classes>\n";
    for (const FileCoverage& file : report.files) {
        // The class name is the base name; the full path goes in filename, and both pass through
        // xmlText before they enter an attribute.
        const std::string name = std::filesystem::path(file.path).filename().string();
        out << "        <class name=\"" << xmlText(name) << "\" filename=\"" << xmlText(file.path)
            << "\" line-rate=\"";
        out.rate(file.linesHit, file.lines.size())
            << "\" branch-rate=\"0\" complexity=\"0\">\n          <methods>\n";
        for (const FunctionCoverage& f : file.functions) {
            out << "            <method name=\"" << xmlText(f.name)
                << "\" signature=\"\" line-rate=\"";
            // A method has one line, so its rate is 1.0000 or 0.0000.
            out.rate(f.hit ? 1 : 0, 1)
                << "\" branch-rate=\"0\" complexity=\"0\"><lines><line number=\"" << f.line
                << "\" hits=\"" << (f.hit ? '1' : '0')
                << "\" branch=\"false\"/></lines></method>\n";
        }
        out << "          </methods>\n          <lines>\n";
        for (const LineCoverage& l : file.lines) {
            out << "            <line number=\"" << l.line << "\" hits=\"" << (l.hit ? '1' : '0')
                << "\" branch=\"false\"/>\n";
        }
        out << "          </lines>\n        </class>\n";
    }
    out << "      </classes>\n    </package>\n  </packages>\n</coverage>\n";
    return out.str();
}

// Writes the report whole or not at all: a failed export leaves the previous file as it was.
bool writeReport(const std::string& path, const std::string& text) {
    // A target that outputTarget rejects and a staged file that cannot be opened both fail with
    // IN_ERR_OPEN_FILE, naming the path as the user gave it; a short write or failed commit
    // reports IN_ERR_DISK_FULL.
    const std::optional<std::string> target = outputTarget(path);
    std::optional<StagedFile> staged;
    if (target) staged.emplace(*target);
    if (!staged || staged->file() == nullptr) {
        xdb_err = IN_ERR_OPEN_FILE;
        std::snprintf(xdb_err_info[0].text, sizeof xdb_err_info[0].text, "%s", path.c_str());
        return false;
    }
    if (std::fwrite(text.data(), 1, text.size(), staged->file()) != text.size() ||
        !staged->commit()) {
        return CommandSession::fail(IN_ERR_DISK_FULL);
    }
    return true;
}

}  // namespace

// Steps run in this order: service check, gate, syntax, option and path, range, coverage read,
// report, write, summary. Without a range the whole program memory from 0 to its last address is
// exported; with one, both ends are checked as in `coverage`.
bool cmdCoverageExport(CommandSession& session) {
    if (session.doc().GetServiceInfo(kServiceCoverage) == 0) {
        return CommandSession::fail(CMD_ERR_NOT_OFFERED);
    }
    if (!session.passGate()) return false;
    const std::size_t count = session.argCount();
    if ((count != 2 && count != 4) || detail::anyEmptyArgument(session)) {
        return CommandSession::fail(CMD_ERR_SYNTAX);
    }
    std::string_view target = session.arg(1);
    bool xml = false;
    // "--coberturax f" fails on the character test, and "--cobertura" alone leaves nothing and
    // fails as well.
    if (target.substr(0, kCoberturaOption.size()) == kCoberturaOption) {
        target.remove_prefix(kCoberturaOption.size());
        if (target.empty() || (target.front() != ' ' && target.front() != '\t')) {
            return CommandSession::fail(CMD_ERR_SYNTAX);
        }
        xml = true;
    }
    const std::string path = detail::unquote(detail::trimAnswer(target));
    if (path.empty()) return CommandSession::fail(CMD_ERR_SYNTAX);

    const uint32_t romLast = static_cast<uint32_t>(LOAD_Get_McuInfo(MCU_INFO_ROM_LAST));
    uint32_t first = 0;
    uint32_t last = romLast;
    if (count == 4) {
        if (!session.evalProgramAddress(session.arg(2), first)) return false;
        if (!session.evalProgramAddress(session.arg(3), last)) return false;
        if (first > last) return CommandSession::fail(CMD_ERR_START_AFTER_END);
        if (last > romLast) return CommandSession::fail(IN_ERR_CHECK_ADDRESS);
    }

    std::vector<bool> executed;
    // A failed read leaves the engine's number in xdb_err for the caller.
    if (!readCoverage(first, last, executed)) return false;
    Report report;
    if (!buildReport(first, last, executed, report)) return false;
    // The whole text is built in memory before the file is touched, so a failure in building
    // writes nothing.
    if (!writeReport(path, xml ? cobertura(report) : lcov(report))) return false;

    // The same totals cobertura computes, recounted here for the summary.
    std::size_t lines = 0;
    std::size_t hits = 0;
    for (const FileCoverage& file : report.files) {
        lines += file.lines.size();
        hits += file.linesHit;
    }
    session.print("%zu source lines in %zu files, %zu hit\n", lines, report.files.size(), hits);
    if (report.wordsWithoutLine != 0) {
        session.print("%u executed words without a source line, the first at %XH\n",
                      report.wordsWithoutLine, report.firstWithoutLine);
    } else {
        session.print("0 executed words without a source line\n");
    }
    return true;
}

}  // namespace korvo::command
