/*
 * Holds the constant table of debug window kinds with their tool bars, and converts placement
 * values and the WindowID list between text and numbers. It also keeps WindowRegistry's list of
 * open windows in the order they were added. request reads that list to choose between creating,
 * activating, refusing or beeping, and added and removed keep it current. instanceNumber fixes a
 * window's number on first use from the open windows with the same key stem, and resumeKey joins
 * it to the stem. A handle must be added first, or instanceNumber returns 0 and resumeKey an empty
 * string.
 */
#include "windows/model/windowregistry.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace korvo::windows {

namespace {

// Tool bar buttons of each kind's frame (0 is a separator).
constexpr int32_t kCodeTools[] = {2006, 0, 0, 2100, 2101};
constexpr int32_t kMemoryTools[] = {32831, 32832, 0, 2303, 2304, 2305};
constexpr int32_t kDumpTools[] = {32831, 32832};
constexpr int32_t kWatchTools[] = {2500, 2501, 0, 0, 2502, 2503, 2504, 0, 0, 2305, 2304, 2303};
constexpr int32_t kScriptTools[] = {2801, 2803, 0, 2800, 2804, 0, 2806, 2807, 0, 2805, 2308, 0, 0};
constexpr int32_t kTraceTools[] = {32799, 2101, 2100, 0,     0, 0, 32802, 32803,
                                   0,     0,    0,    32804, 0, 0, 0,     32805};
constexpr int32_t kCoverageTools[] = {4000, 4001, 0, 0, 4002, 4003};

// clang-format off
constexpr std::array kKinds = {
    //            kind                   name        key stem                  frame title               instances                limit trace  conn.  Window menu
    WindowKindRow{kProgramWindow,        "Program",  "PrgWindow",              "Program Window",         Instances::Code,         11, false, false, "&Program Window", kCodeTools},
    WindowKindRow{kSourceWindow,         "Source",   "SrcWindow",              "Source Window",          Instances::CodeLimited,  11, false, false, "&Source Window", kCodeTools},
    WindowKindRow{kRegisterWindow,       "Register", "RegisterWindow",         "Register Window",        Instances::Single,       1,  false, true,  "&Register Window", {}},
    WindowKindRow{kMemoryWindow,         "Memory",   "MemoryWindow",           "Memory Window",          Instances::Limited,      10, false, false, "&Memory Window", kMemoryTools},
    WindowKindRow{kDumpWindow,           "Dump",     "DumpWindow",             "Dump Window",            Instances::Limited,      10, false, false, "&Dump Window", kDumpTools},
    WindowKindRow{kWatchWindow,          "Watch",    "WatchWindow",            "Watch Window",           Instances::Single,       1,  false, false, "&ASM Watch Window", kWatchTools},
    WindowKindRow{kScriptWindow,         "Script",   "ScriptWindow",           "Script Window",          Instances::Single,       1,  false, false, "S&cript Window", kScriptTools},
    WindowKindRow{kTraceWindow,          "Trace",    "Trace Window",           "Trace Window",           Instances::Single,       1,  true,  true,  "&Trace Window", kTraceTools},
    WindowKindRow{kCoverageWindow,       "Coverage", "CoverageWindow",         "Coverage Window",        Instances::Single,       1,  false, true,  "C&overage Window", kCoverageTools},
    WindowKindRow{kCoverageSourceWindow, "Coverage", "Coverage Source Window", "Coverage Source Window", Instances::Single,       1,  false, true,  "Coverage Source Window", {}},
};
// clang-format on

bool isCode(int32_t kind) { return kind == kProgramWindow || kind == kSourceWindow; }

// Decimal integers separated by commas; `count` of them, then (trailingComma) one more
// comma, then the end.
bool parseIntegers(std::string_view text, std::span<int32_t> out, bool trailingComma) {
    // pos is the offset in text where the next value must start; from_chars takes a leading '-',
    // so the -1 positions parse, but no spaces or '+'.
    std::size_t pos = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char* first = text.data() + pos;
        const char* last = text.data() + text.size();
        const auto [ptr, ec] = std::from_chars(first, last, out[i]);
        // A value too large for int32_t also fails here, through result_out_of_range.
        if (ec != std::errc() || ptr == first) return false;
        pos = static_cast<std::size_t>(ptr - text.data());
        const bool lastValue = i + 1 == out.size();
        // Without the trailing comma the last value must end the text: for three values, "1,2,3"
        // passes and "1,2,3," or "1,2,3x" fails.
        if (lastValue && !trailingComma) return pos == text.size();
        // Every value but the last, and the last too when trailingComma, must be followed directly
        // by a comma.
        if (pos >= text.size() || text[pos] != ',') return false;
        ++pos;
    }
    // Reached only with trailingComma (or no values): the comma after the last value must be the
    // final character, so "1,2,3," passes for three values.
    return pos == text.size();
}

}  // namespace

// The span views the constant table itself, so rows keep the Window menu order of kKinds.
std::span<const WindowKindRow> windowKinds() { return kKinds; }

// A linear search; the first row with the kind wins.
const WindowKindRow* findKind(int32_t kind) {
    for (const WindowKindRow& row : kKinds)
        if (row.kind == kind) return &row;
    return nullptr;
}

std::optional<Placement> parsePlacement(std::string_view text) {
    std::array<int32_t, 11> v{};
    // Either form is accepted: the main window's ends with a comma, a debug window's not.
    const bool trailing = !text.empty() && text.back() == ',';
    if (!parseIntegers(text, v, trailing)) return std::nullopt;
    Placement p;
    p.length = v[0];
    p.flags = v[1];
    p.showCmd = v[2];
    p.minX = v[3];
    p.minY = v[4];
    p.maxX = v[5];
    p.maxY = v[6];
    // The text holds the rectangle as left, right, top, bottom, not in the field order of
    // Placement.
    p.left = v[7];
    p.right = v[8];
    p.top = v[9];
    p.bottom = v[10];
    return p;
}

// Writes the values in the order parsePlacement reads them, so the two round-trip: the default
// placement gives "44,0,9,-1,-1,-1,-1,0,0,0,0", plus a comma for the main window.
std::string formatPlacement(const Placement& p, bool mainWindow) {
    const int32_t values[] = {p.length, p.flags, p.showCmd, p.minX,  p.minY, p.maxX,
                              p.maxY,   p.left,  p.right,   p.top,   p.bottom};
    std::string text;
    for (std::size_t i = 0; i < std::size(values); ++i) {
        if (i) text += ',';
        text += std::to_string(values[i]);
    }
    if (mainWindow) text += ',';
    return text;
}

// Example: "1506,,12x,1500" gives {1506, 0, 12}; the empty piece counts as 0, "12x" keeps its
// leading digits and "1500" has no comma after it, so it is dropped. An overflowing piece also
// counts as 0.
std::vector<int32_t> parseWindowIds(std::string_view text) {
    std::vector<int32_t> ids;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) break;  // a last piece without a comma
        const std::string_view piece = text.substr(start, comma - start);
        int32_t value = 0;
        const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // The profile reader's integer rule: leading digits count, no digits is 0.
        ids.push_back(ec == std::errc() ? value : 0);
        (void)ptr;
        start = comma + 1;
    }
    return ids;
}

// Each id ends with its comma, so parseWindowIds reads every appended kind back in order.
void appendWindowId(std::string& list, int32_t kind) {
    list += std::to_string(kind);
    list += ',';
}

// The trace check comes before the instance rule, so a trace-needing kind beeps even when one is
// already open. Activate returns the first match in m_open, which is the oldest, since added
// appends.
WindowRegistry::Decision WindowRegistry::request(int32_t kind, bool traceAvailable) const {
    const WindowKindRow* row = findKind(kind);
    if (!row) return {Action::Unknown, 0};
    if (row->needsTrace && !traceAvailable) return {Action::Beep, 0};
    switch (row->instances) {
        case Instances::Single:
            for (const Open& o : m_open)
                if (o.kind == kind) return {Action::Activate, o.window};
            return {Action::Create, 0};
        case Instances::Code:
            for (const Open& o : m_open)
                if (isCode(o.kind)) return {Action::Activate, o.window};
            return {Action::Create, 0};
        // Program and Source windows count together against the Source row's limit.
        case Instances::CodeLimited:
            return countCode() < static_cast<std::size_t>(row->limit)
                       ? Decision{Action::Create, 0}
                       : Decision{Action::TooMany, 0};
        case Instances::Limited:
            return count(kind) < static_cast<std::size_t>(row->limit)
                       ? Decision{Action::Create, 0}
                       : Decision{Action::TooMany, 0};
    }
    // Reached only for an instances value outside the enum.
    return {Action::Unknown, 0};
}

// A handle already known is ignored, and it keeps its first kind and instance number.
void WindowRegistry::added(WindowHandle window, int32_t kind) {
    if (find(window)) return;
    m_open.push_back({window, kind, 0});
}

// Dropping the entry also drops its instance number; later numbers come from the windows still
// open.
void WindowRegistry::removed(WindowHandle window) {
    std::erase_if(m_open, [window](const Open& o) { return o.window == window; });
}

WindowRegistry::Open* WindowRegistry::find(WindowHandle window) {
    for (Open& o : m_open)
        if (o.window == window) return &o;
    return nullptr;
}

// Stems are compared by text, so the two "Coverage" rows with different stems are counted apart.
std::size_t WindowRegistry::countStem(const char* stem) const {
    return static_cast<std::size_t>(std::count_if(m_open.begin(), m_open.end(), [stem](const Open& o) {
        const WindowKindRow* row = findKind(o.kind);
        return row && std::strcmp(row->keyStem, stem) == 0;
    }));
}

std::size_t WindowRegistry::countCode() const {
    return static_cast<std::size_t>(
        std::count_if(m_open.begin(), m_open.end(), [](const Open& o) { return isCode(o.kind); }));
}

// Example: a Memory window asked right after it is added, with one other Memory window open,
// counts 2 (itself included) and keeps 2 from then on.
int WindowRegistry::instanceNumber(WindowHandle window) {
    Open* o = find(window);
    if (!o) return 0;
    if (o->instance == 0) {
        const WindowKindRow* row = findKind(o->kind);
        // A kind missing from the table gets 1.
        o->instance = row ? static_cast<int>(countStem(row->keyStem)) : 1;
    }
    return o->instance;
}

// Example: "MemoryWindow2", or "Trace Window1" since that stem has a space; this may fix the
// instance number as a side effect.
std::string WindowRegistry::resumeKey(WindowHandle window) {
    Open* o = find(window);
    if (!o) return {};
    const WindowKindRow* row = findKind(o->kind);
    if (!row) return {};
    return std::string(row->keyStem) + std::to_string(instanceNumber(window));
}

// 0 for an unknown handle; 0 is not a kind in the table.
int32_t WindowRegistry::kindOf(WindowHandle window) const {
    for (const Open& o : m_open)
        if (o.window == window) return o.kind;
    return 0;
}

std::size_t WindowRegistry::count(int32_t kind) const {
    return static_cast<std::size_t>(
        std::count_if(m_open.begin(), m_open.end(), [kind](const Open& o) { return o.kind == kind; }));
}

// Added order, since added appends and erase_if keeps the order of the rest.
std::vector<WindowHandle> WindowRegistry::windows() const {
    std::vector<WindowHandle> out;
    for (const Open& o : m_open) out.push_back(o.window);
    return out;
}

}  // namespace korvo::windows
