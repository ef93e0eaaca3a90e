/*
 * Keeps the Coverage window's area list and builds the Coverage Source window's rows. The areas
 * live in one function-local static vector that every CoverageWindowModel shares. add,
 * removeSelected, clear and restore each end by calling recompute, which refreshes the labels and,
 * unless percentagesComputed is set, the percentages. onUpdate clears percentagesValid or
 * percentagesComputed depending on the update code. CoverageSourceModel turns an address into a
 * file and line, loads that file's lines, and rows() numbers them and colours them from a single
 * coverage read. Engine calls that can leave an error are bracketed by saving and restoring
 * xdb_err.
 */
#include "windows/model/coveragewindows.h"

#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "command/coverage.h"
#include "command/document.h"

namespace korvo::windows {

namespace {

// Written after the last saved area; restore stops when it parses this pair.
constexpr const char* kEndMark = "ffff,ffff";

// The engine's digit count is used only when it is 1 to 8, which is what a uint32_t fills in hex;
// anything else gives 4.
int romDigits() {
    const int digits = LOAD_Get_McuInfo(MCU_INFO_ROM_DIGITS);
    return digits > 0 && digits <= 8 ? digits : 4;
}

// A non-positive engine value becomes 0, so add then accepts only the area 0 to 0.
uint32_t romLast() {
    const int32_t last = LOAD_Get_McuInfo(MCU_INFO_ROM_LAST);
    return last > 0 ? static_cast<uint32_t>(last) : 0;
}

std::string programAddress(uint32_t address) {
    char text[16];
    // Zero-padded to the ROM's digit count: with 4 digits, 0x7FF gives "07FF".
    std::snprintf(text, sizeof text, "%0*X", romDigits(), address);
    return text;
}

// Pads with spaces or cuts to exactly width characters: fit("Start", 10) is "Start" followed by
// five spaces.
std::string fit(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// Parses "%lx,%lx".
bool parseArea(const std::string& text, uint32_t& start, uint32_t& end) {
    unsigned long a = 0;
    unsigned long b = 0;
    char tail = 0;
    // A result of exactly 2 means both numbers were read and nothing follows them. Any trailing
    // character fills tail and makes the count 3, and an empty string gives EOF, so both are
    // rejected.
    if (std::sscanf(text.c_str(), "%lx,%lx%c", &a, &b, &tail) != 2) return false;
    start = static_cast<uint32_t>(a);
    end = static_cast<uint32_t>(b);
    return true;
}

}  // namespace

// Constructed on first use and shared by every model, so all Coverage windows see the same list.
std::vector<CoverageArea>& coverageAreas() {
    static std::vector<CoverageArea> areas;
    return areas;
}

// Starts at -1, the repaint-only value.
int32_t& coverageAreaHint() {
    static int32_t hint = -1;
    return hint;
}

bool& CoverageWindowModel::addressColumn() {
    static bool shown = true;
    return shown;
}

std::string CoverageWindowModel::headerLine() const {
    char text[64];
    std::snprintf(text, sizeof text, "Coverage Base Address : %04X - %04X", 0u, romLast());
    return text;
}

std::string CoverageWindowModel::titleLine() const {
    // Padded to labelWidth so that the title's columns line up with the label column of areaLine.
    std::string line = fit("Label   ", labelWidth);
    if (addressColumn()) line += fit("Start", 10) + fit("End", 10);
    return line + "Coverage";
}

std::string CoverageWindowModel::areaLine(std::size_t index) const {
    const std::vector<CoverageArea>& areas = coverageAreas();
    if (index >= areas.size()) return {};
    const CoverageArea& a = areas[index];
    char values[96];
    if (addressColumn()) {
        // While percentagesValid is false, a "-" stands in for each number; the widths match the
        // numeric format, so the columns stay aligned.
        if (percentagesValid) {
            std::snprintf(values, sizeof values, "    %04X      %04X   %6.2f %%", a.start, a.end,
                          a.percent);
        } else {
            std::snprintf(values, sizeof values, "    %04X      %04X        - %%", a.start, a.end);
        }
    } else if (percentagesValid) {
        std::snprintf(values, sizeof values, " %6.2f %%", a.percent);
    } else {
        std::snprintf(values, sizeof values, "      - %%");
    }
    return fit(a.label, labelWidth) + values;
}

void CoverageWindowModel::recompute() {
    std::vector<CoverageArea>& areas = coverageAreas();
    // Saved so that the label and coverage lookups below leave the caller's error code as it was.
    const int32_t saved = xdb_err;
    for (std::size_t i = 0; i < areas.size() && i < kMaxCoverageAreas; ++i) {
        CoverageArea& a = areas[i];
        const char* label = LOAD_AddrToLab(static_cast<int32_t>(a.start));
        a.label = label != nullptr ? label : "";
        // Once computed, the percentages are kept and only the labels are refreshed.
        if (percentagesComputed) continue;
        double percent = 0.0;
        if (IN2_Get_cv_average(static_cast<int32_t>(a.start), static_cast<int32_t>(a.end),
                               &percent) == 1) {
            a.percent = percent;
            // Each area's result sets the flag, so after the loop it holds the outcome of the last
            // area read.
            percentagesValid = true;
        } else {
            a.percent = 0.0;
            percentagesValid = false;
        }
    }
    xdb_err = saved;
    percentagesComputed = true;
    // The first recompute on a non-empty list and any later change in the count scroll back to the
    // first area.
    if (areas.size() != m_lastCount) {
        m_lastCount = areas.size();
        top = 0;
    }
}

bool CoverageWindowModel::onUpdate(int32_t code) {
    // Run start, reset and the step codes only mark the percentages stale (shown as "-"). Run stop
    // and coverage clear force a new read. Load end refreshes the labels and reads percentages
    // only if none are computed yet.
    switch (code) {
        case command::kUpdateRunStarted:
        case command::kUpdateReset:
        case command::kUpdateStepped:
        case command::kUpdateSteppedOver:
        case command::kUpdateReturned:
            percentagesValid = false;
            return true;
        case command::kUpdateRunStopped:
        case command::kUpdateCoverageCleared:
            percentagesComputed = false;
            recompute();
            return true;
        case command::kUpdateLoadEnded:
            recompute();
            return true;
        default:
            return false;
    }
}

bool CoverageWindowModel::canAdd() const {
    if (coverageAreas().size() < kMaxCoverageAreas) return true;
    xdb_err = kErrCoverageAreasFull;
    return false;
}

std::string CoverageWindowModel::addStartText() const {
    return programAddress(0);
}

std::string CoverageWindowModel::addEndText() const {
    return programAddress(romLast());
}

int CoverageWindowModel::add(const std::string& startText, const std::string& endText) {
    const int32_t saved = xdb_err;
    uint32_t start = 0;
    uint32_t end = 0;
    // Both fields are evaluated as hex expressions that may use labels; the end is evaluated only
    // after the start succeeded.
    const bool startOk =
        m_document.EvalExpression(startText.c_str(), 16, EXP_CONTEXT_LABEL, &start) == 1;
    const bool endOk =
        startOk && m_document.EvalExpression(endText.c_str(), 16, EXP_CONTEXT_LABEL, &end) == 1;
    xdb_err = saved;  // an input error only beeps
    // The return value names the field that gets the focus: with a ROM ending at 0x7FF, a start of
    // 800 gives 1, and a start of 100 with an end of 50 gives 2.
    if (!startOk || start > romLast()) return 1;
    if (!endOk || end > romLast() || start > end) return 2;
    // A full list is reported on the start field, after both fields have been checked.
    if (coverageAreas().size() >= kMaxCoverageAreas) return 1;
    CoverageArea area;
    area.start = start;
    area.end = end;
    // Read here because recompute skips percentages once they are computed, so this value is what
    // the new area shows until the next full read.
    if (IN2_Get_cv_average(static_cast<int32_t>(start), static_cast<int32_t>(end), &area.percent) !=
        1)
        area.percent = 0.0;
    xdb_err = saved;
    coverageAreas().push_back(area);
    recompute();
    return 0;
}

bool CoverageWindowModel::removeSelected() {
    std::vector<CoverageArea>& areas = coverageAreas();
    // The selection is cleared after removal, since the index would now point at a different area.
    if (selected < 0 || static_cast<std::size_t>(selected) >= areas.size()) return false;
    areas.erase(areas.begin() + selected);
    selected = -1;
    recompute();
    return true;
}

bool CoverageWindowModel::clear() {
    // Nothing changes when the engine's clear fails. On success, the percentages are reread and
    // the hint is reset so that the broadcast only repaints.
    if (m_document.ClearCoverage() != 1) return false;
    percentagesComputed = false;
    recompute();
    coverageAreaHint() = -1;
    m_document.Broadcast(command::kUpdateCoverageArea);
    return true;
}

void CoverageWindowModel::save(const std::string& keyStem, int instance) const {
    platform::ProfileFile settings = platform::settings();
    // Keys are numbered from instance: with stem "Cov", instance 1 and two areas, the keys are
    // Cov1View, Cov2View, and Cov3View holding the end mark.
    int number = instance;
    for (const CoverageArea& a : coverageAreas()) {
        char value[40];
        std::snprintf(value, sizeof value, "%x,%x", a.start, a.end);
        settings.writeString("Resume", keyStem + std::to_string(number++) + "View", value);
    }
    settings.writeString("Resume", keyStem + std::to_string(number) + "View", kEndMark);
}

void CoverageWindowModel::restore(const std::string& keyStem, int instance) {
    const platform::ProfileFile settings = platform::settings();
    std::vector<CoverageArea>& areas = coverageAreas();
    areas.clear();
    // Stops at the end mark, at a missing or malformed key (whose "" default fails to parse), or
    // at 512 areas; recompute then fills in labels and percentages.
    for (int number = instance; areas.size() < kMaxCoverageAreas; ++number) {
        uint32_t start = 0;
        uint32_t end = 0;
        const std::string value =
            settings.getString("Resume", keyStem + std::to_string(number) + "View", "");
        if (!parseArea(value, start, end) || (start == 0xFFFF && end == 0xFFFF)) break;
        areas.push_back({start, end, {}, 0.0});
    }
    percentagesComputed = false;
    recompute();
}

// --- Coverage Source ---------------------------------------------------------------------

std::optional<std::vector<std::string>> readSourceLines(const std::string& path) {
    // Opened in binary mode, so a CRLF file keeps its '\r', which the loop strips. An empty file
    // gives an empty vector rather than nullopt.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string expandTabs(const std::string& text, int tab) {
    const std::size_t width = tab > 0 ? static_cast<std::size_t>(tab) : 8;
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\t') {
            // Stops are counted on the expanded output: with a width of 8, "ab\tc" becomes "ab",
            // six spaces, then "c".
            out.append(width - out.size() % width, ' ');
        } else {
            out += c;
        }
    }
    return out;
}

std::string findSourceFile(const std::string& name, const std::string& lastLoadedFile) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (name.empty()) return {};
    if (fs::is_regular_file(name, ec)) return name;
    if (!lastLoadedFile.empty()) {
        const fs::path candidate =
            fs::path(lastLoadedFile).parent_path() / fs::path(name).filename();
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    const int32_t saved = xdb_err;
    // The search-path lookup runs last, and the caller's error code is put back afterwards.
    const char* found = LOAD_GetFullPath(name.c_str());
    xdb_err = saved;
    return found != nullptr ? std::string(found) : std::string();
}

CoverageSourceModel::Shown CoverageSourceModel::showAddress(int32_t address) {
    const int32_t saved = xdb_err;
    int32_t line = 0;
    const char* file = nullptr;
    if (LOAD_AddrToLine(address, &line, &file) != 1 || file == nullptr) {
        xdb_err = saved;
        return Shown::NoLine;
    }
    const std::string table = file;
    const std::string path = findSourceFile(table, m_document.lastLoadedFile());
    std::optional<std::vector<std::string>> lines;
    if (!path.empty()) lines = readSourceLines(path);
    // The model's file, lines and focus change only on success, so a failure leaves the previous
    // file shown.
    if (!lines) return Shown::Unreadable;
    m_table = table;
    m_lines = std::move(*lines);
    m_focusLine = line;
    return Shown::File;
}

std::vector<CoverageSourceRow> CoverageSourceModel::rows(std::size_t first,
                                                         std::size_t count) const {
    std::vector<CoverageSourceRow> rows;
    if (first == 0) first = 1;
    const int32_t saved = xdb_err;
    std::vector<int32_t> addresses;
    int32_t low = -1;
    int32_t high = -1;
    for (std::size_t n = first; n < first + count && n <= m_lines.size(); ++n) {
        CoverageSourceRow row;
        char number[32];
        std::snprintf(number, sizeof number, "%05lu", static_cast<unsigned long>(n));
        row.line = number;
        row.text = expandTabs(m_lines[n - 1], tabWidth);
        int32_t address = -1;
        // Lines without an address get a blank address and -1, which keeps them out of the range
        // and out of the colouring.
        if (LOAD_LineToAddr(m_table.c_str(), static_cast<int32_t>(n), &address) == 1 &&
            address >= 0) {
            row.address = programAddress(static_cast<uint32_t>(address));
            low = low < 0 ? address : std::min(low, address);
            high = std::max(high, address);
        } else {
            address = -1;
        }
        addresses.push_back(address);
        rows.push_back(std::move(row));
    }
    // One read for every line shown; a failed read leaves the lines in the window colours.
    std::vector<bool> executed;
    if (low >= 0 &&
        command::readCoverage(static_cast<uint32_t>(low), static_cast<uint32_t>(high), executed)) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (addresses[i] < 0) continue;
            // executed is indexed from low: with low 0x100, a line at 0x104 reads executed[4].
            rows[i].colour = executed[static_cast<std::size_t>(addresses[i] - low)]
                                 ? CoverageColour::Executed
                                 : CoverageColour::NotExecuted;
        }
    }
    xdb_err = saved;
    return rows;
}

}  // namespace korvo::windows
