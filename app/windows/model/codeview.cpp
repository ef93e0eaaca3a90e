/*
 * Supplies the rows for the Program and Source windows, switching between a source file's lines
 * and a cache of disassembled instructions. Disassembly fills a bounded deque forward from the top
 * address. A map from address to absolute sequence number turns any cached address into a deque
 * position, even after older lines have been dropped. Source files are located through several
 * directories and read once. Each line's address is looked up only when first needed. Mode
 * switches, PC tracking, breakpoints, mouse selection, scrolling, find and document broadcasts all
 * change this shared state, then call changed() to have the events sink repaint. Loader lookups
 * run under KeepError so a pending xdb_err survives them.
 */
#include "windows/model/codeview.h"

#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <strings.h>

namespace korvo::windows {

namespace {

// Widths in characters of the fixed columns; the Object and Label widths are held per view instead
// and can be resized.
constexpr int kLineChars = 7;
constexpr int kAddressChars = 10;
constexpr int kBreakChars = 4;
// When the source scroll range is larger than this, scroll positions are divided by a factor so
// the thumb range stays at or below it.
constexpr int kThumbLimit = 32768;

// Case-insensitive match that requires equal lengths, so "Main.c" matches "MAIN.C" but never
// "Main.cpp".
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Horizontal scrolling for one row: shifting "abcdef" by 3 gives "def", and any shift at or past
// the length gives an empty row.
std::string shifted(const std::string& text, int by) {
    if (by <= 0) return text;
    if (static_cast<std::size_t>(by) >= text.size()) return {};
    return text.substr(by);
}

// Needs both a regular file and a successful open for reading; the error_code overload keeps the
// filesystem check from throwing on bad paths.
bool readable(const std::string& path) {
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

// "a/b/c.c" gives "a/b"; a bare name gives an empty string, which callers treat as "no directory
// to try".
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Also splits at ':', so a drive-style prefix as in "C:x.c" yields "x.c".
std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Avoids a doubled slash when the directory already ends in '/'.
std::string join(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::string slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The dot counts as part of a word, so a double click selects "obj.field" as one word.
bool isWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.';
}

// Painting and lookups must not disturb an error that is about to be shown.
class KeepError {
public:
    // Saves xdb_err on construction and writes it back on destruction, so the lookups in the
    // enclosing scope leave it unchanged; copying is disabled so the restore happens exactly once.
    KeepError() : m_code(xdb_err) {}
    ~KeepError() { xdb_err = m_code; }
    KeepError(const KeepError&) = delete;
    KeepError& operator=(const KeepError&) = delete;

private:
    int32_t m_code;
};

}  // namespace

// A null events pointer is replaced by the member m_nullEvents, so changed() and beep() never need
// a null check.
CodeView::CodeView(command::Document& document, bool sourceWindow, CodeViewEvents* events)
    : m_document(document),
      m_sourceWindow(sourceWindow),
      m_events(events ? *events : m_nullEvents) {
    const platform::ProfileFile settings = platform::settings();
    const int32_t layoutSrc = settings.getInt("Program", "LayoutSrc", 1);
    const int32_t layoutDisasm = settings.getInt("Program", "LayoutDisasm", 6);
    // Bit 1 of LayoutSrc shows the line column and bit 2 the source address; in LayoutDisasm bit 2
    // is the address and bit 4 the object code. With the defaults 1 and 6, source shows line
    // numbers without addresses, and disassembly shows both addresses and object code.
    m_lineShown = (layoutSrc & 1) != 0;
    m_sourceAddressShown = (layoutSrc & 2) != 0;
    m_disasmAddressShown = (layoutDisasm & 2) != 0;
    m_objectShown = (layoutDisasm & 4) != 0;
    // The capacity is at least one line, so the cache can always hold the top row.
    m_capacity = static_cast<std::size_t>(
        std::max<int32_t>(settings.getInt("Program", "BackScrollSize", kDefaultBackScroll), 1));
    const int32_t tab = settings.getInt("INIT", "TAB", kDefaultTabWidth);
    // A tab width outside 1..kMaxTabWidth falls back to the default instead of being clamped.
    m_tabWidth = tab >= 1 && tab <= kMaxTabWidth ? tab : kDefaultTabWidth;
    const int32_t digits = LOAD_Get_McuInfo(MCU_INFO_ROM_DIGITS);
    // Digit counts outside 1..8, and non-positive ROM limits, leave the member defaults in place.
    if (digits > 0 && digits <= 8) m_digits = digits;
    const int32_t last = LOAD_Get_McuInfo(MCU_INFO_ROM_LAST);
    if (last > 0) m_romLast = last;
}

bool CodeView::running() const { return m_document.runState() == KORVO_RUNNING; }
void CodeView::changed() { m_events.changed(); }
void CodeView::beep() { m_events.beep(); }

std::string CodeView::formatAddress(int32_t address) const {
    char text[16];
    // Zero-padded upper-case hex at m_digits width: with 6 digits, 0x1A2B becomes "001A2B".
    std::snprintf(text, sizeof text, "%0*X", m_digits, static_cast<unsigned>(address));
    return text;
}

std::string CodeView::title() const {
    std::string title = m_sourceWindow ? "Source Window" : "Program Window";
    // The file name is added only in source mode, and only when it is longer than one character.
    if (m_mode == CodeMode::Source && m_fileName.size() > 1) title += " [" + m_fileName + "]";
    return title;
}

std::optional<int32_t> CodeView::cursorLine() const {
    if (!m_cursorValid) return std::nullopt;
    return m_cursor;
}

void CodeView::setTabWidth(int width) {
    // Invalid widths and the current width are ignored, so no needless repaint follows.
    if (width < 1 || width > kMaxTabWidth || width == m_tabWidth) return;
    m_tabWidth = width;
    changed();
}

void CodeView::readTabSetting() {
    const int32_t tab = platform::settings().getInt("INIT", "TAB", kDefaultTabWidth);
    const int width = tab >= 1 && tab <= kMaxTabWidth ? tab : kDefaultTabWidth;
    if (width == m_tabWidth) return;
    m_tabWidth = width;
    // Only source rows expand tabs, so disassembly needs no repaint when the width changes.
    if (m_mode == CodeMode::Source) changed();
}

// --- columns ---------------------------------------------------------------------------

bool CodeView::columnVisible(CodeColumn column) const {
    // Break and Text columns are always shown; Line appears only for source, and Object and Label
    // only for disassembly.
    const bool source = m_mode == CodeMode::Source;
    switch (column) {
        case CodeColumn::Line: return source && m_lineShown;
        case CodeColumn::Address: return source ? m_sourceAddressShown : m_disasmAddressShown;
        case CodeColumn::Break: return true;
        case CodeColumn::Object: return !source && m_objectShown;
        case CodeColumn::Label: return !source;
        case CodeColumn::Text: return true;
    }
    return false;
}

std::string_view CodeView::header(CodeColumn column) const {
    switch (column) {
        case CodeColumn::Line: return "Line";
        case CodeColumn::Address: return "Address";
        case CodeColumn::Break: return "BRK";
        case CodeColumn::Object: return "Objcode";
        case CodeColumn::Label: return "Label";
        case CodeColumn::Text: return m_mode == CodeMode::Source ? "Source" : "Mnemonic";
    }
    return {};
}

std::vector<ColumnSpan> CodeView::columns(int charWidth, int clientWidth) const {
    std::vector<ColumnSpan> spans;
    int x = 0;
    const auto add = [&](CodeColumn column, int pixels) {
        if (!columnVisible(column)) return;
        spans.push_back({column, x, x + pixels});
        x += pixels;
    };
    add(CodeColumn::Line, kLineChars * charWidth);
    add(CodeColumn::Address, kAddressChars * charWidth);
    add(CodeColumn::Break, kBreakChars * charWidth);
    // A negative pixel width means none has been set, so the width comes from the character count.
    add(CodeColumn::Object, m_objectPixels >= 0 ? m_objectPixels : m_objectChars * charWidth);
    add(CodeColumn::Label, m_labelPixels >= 0 ? m_labelPixels : m_labelChars * charWidth);
    spans.push_back({CodeColumn::Text, x, std::max(x, clientWidth)});
    return spans;
}

void CodeView::setColumnPixels(CodeColumn column, int pixels, int charWidth) {
    pixels = std::max(pixels, 0);
    // The character count is kept in step, so 100 pixels at 8 per character stores 12. Columns
    // other than Object and Label change nothing but still repaint.
    const int chars = charWidth > 0 ? pixels / charWidth : 0;
    if (column == CodeColumn::Object) {
        m_objectPixels = pixels;
        m_objectChars = chars;
    } else if (column == CodeColumn::Label) {
        m_labelPixels = pixels;
        m_labelChars = chars;
    }
    changed();
}

void CodeView::writeLayout() {
    // Only the Program window persists its layout, using the same bit encoding the constructor
    // reads.
    if (m_sourceWindow) return;
    platform::ProfileFile settings = platform::settings();
    settings.writeInt("Program", "LayoutSrc",
                      (m_lineShown ? 1 : 0) + 2 * (m_sourceAddressShown ? 1 : 0));
    settings.writeInt("Program", "LayoutDisasm",
                      2 * (m_disasmAddressShown ? 1 : 0) + 4 * (m_objectShown ? 1 : 0));
}

void CodeView::toggleLineArea() {
    // Line numbers exist only in source mode, so the toggle is ignored in disassembly;
    // toggleCodeArea likewise acts only in disassembly.
    if (m_mode != CodeMode::Source) return;
    m_lineShown = !m_lineShown;
    writeLayout();
    changed();
}

void CodeView::toggleAddressArea() {
    bool& flag = m_mode == CodeMode::Source ? m_sourceAddressShown : m_disasmAddressShown;
    flag = !flag;
    writeLayout();
    changed();
}

void CodeView::toggleCodeArea() {
    if (m_mode != CodeMode::Disasm) return;
    m_objectShown = !m_objectShown;
    writeLayout();
    changed();
}

// --- the line cache ------------------------------------------------------------------------

void CodeView::setRowCount(int rows) {
    // At least one row. Disassembly refills so new rows have lines; source rows read m_lines
    // directly.
    rows = std::max(rows, 1);
    if (rows == m_rows) return;
    m_rows = rows;
    if (m_mode == CodeMode::Disasm) fill();
}

void CodeView::clearCache() {
    m_cache.clear();
    m_index.clear();
    // Sequence numbers restart at zero along with the empty cache, so positions and sequences
    // coincide again.
    m_firstSequence = 0;
    m_nextValid = false;
}

// Positions are relative to the current front of the deque. If three lines have been evicted
// (m_firstSequence 3), an address stored with sequence 5 is at position 2. Returns -1 for
// addresses not in the cache.
int32_t CodeView::cachePosition(int32_t address) const {
    const auto it = m_index.find(address);
    if (it == m_index.end()) return -1;
    return static_cast<int32_t>(it->second - m_firstSequence);
}

// Appends up to count instructions, starting at the top address when the cache is empty, otherwise
// at m_next. Returns whether anything was added.
bool CodeView::disassembleMore(int count) {
    // Once the chain has ended (out of range, wrap, failed disassembly or an already cached
    // address), nothing more is appended until the cache is cleared.
    if (!m_cache.empty() && !m_nextValid) return false;
    int32_t address = m_cache.empty() ? m_topAddress : m_next;
    bool added = false;
    for (int i = 0; i < count; ++i) {
        // Stopping at an already cached address keeps the deque free of duplicates and keeps the
        // index one-to-one.
        if (address < 0 || address > m_romLast || m_index.count(address) != 0) {
            m_nextValid = false;
            break;
        }
        // Evicting from the front while advancing m_firstSequence keeps every remaining line's
        // position correct.
        if (m_cache.size() >= m_capacity) {
            // The top row's line stays: without it the window shows nothing.
            if (m_cache.front().address == m_topAddress) break;
            m_index.erase(m_cache.front().address);
            m_cache.pop_front();
            ++m_firstSequence;
        }
        int32_t next = address;
        const char* addressText = nullptr;
        const char* objectText = nullptr;
        const char* instructionText = nullptr;
        // ASM_MakeUnAsm moves next past the instruction; any result other than 1 ends the chain.
        if (ASM_MakeUnAsm(&next, &addressText, &objectText, &instructionText) != 1) {
            m_nextValid = false;
            break;
        }
        ++m_disassembled;
        const char* label = LOAD_ValToSym(LOAD_KIND_LABEL, address);
        // The sequence before the push, m_firstSequence plus the old size, is the new line's
        // absolute number.
        m_index[address] = m_firstSequence + m_cache.size();
        m_cache.push_back(CacheLine{address, objectText ? objectText : "",
                                    instructionText ? instructionText : "", label ? label : ""});
        added = true;
        if (next <= address) {  // wrapped round
            m_nextValid = false;
            break;
        }
        address = next;
        m_next = next;
        m_nextValid = true;
    }
    return added;
}

// Makes sure m_rows lines are cached from the top address on. If the top is not cached,
// disassembly restarts there. Example: with 20 rows, the top at position 5 and 15 cached lines,
// have is 10, so 10 more are disassembled.
void CodeView::fill() {
    KeepError keep;
    if (!cached(m_topAddress)) clearCache();
    const int32_t position = m_cache.empty() ? 0 : cachePosition(m_topAddress);
    const int have = static_cast<int>(m_cache.size()) - position;
    if (have < m_rows) disassembleMore(m_rows - have);
}

void CodeView::setTopAddress(int32_t address) {
    m_topAddress = address;
    fill();
    changed();
}

// --- rows ------------------------------------------------------------------------------------

int32_t CodeView::lineAddress(int line) {
    // Lines are 1-based. The value -2 marks "not yet asked"; the loader's answer, or -1 for a line
    // without code, is stored so each line is looked up once.
    if (line < 1 || static_cast<std::size_t>(line) > m_lines.size()) return -1;
    int32_t& known = m_lineAddresses[line - 1];
    if (known == -2) {
        int32_t address = 0;
        known = LOAD_LineToAddr(m_fileName.c_str(), line, &address) == 1 ? address : -1;
    }
    return known;
}

std::vector<CodeRow> CodeView::rows() {
    std::vector<CodeRow> out;
    out.reserve(m_rows);
    for (int i = 0; i < m_rows; ++i) out.push_back(row(i));
    return out;
}

// Rows past the available data come back with present left false.
CodeRow CodeView::row(int index) {
    KeepError keep;
    CodeRow row;
    const auto breakMark = [this](int32_t address) -> std::string {
        int32_t state = 0;
        // "B" when a breakpoint is found at the address, "-" for any other state, and an empty
        // mark when the search itself fails.
        if (m_document.SearchBP(address, &state) != 1) return {};
        return state == IN_BP_FOUND ? "B" : "-";
    };
    const int h = horizontal();
    if (m_mode == CodeMode::Disasm) {
        const int32_t top = cachePosition(m_topAddress);
        if (top < 0 || index < 0 || static_cast<std::size_t>(top + index) >= m_cache.size())
            return row;
        const CacheLine& entry = m_cache[top + index];
        row.present = true;
        row.address = entry.address;
        row.addressText = formatAddress(entry.address);
        row.breakText = breakMark(entry.address);
        row.object = entry.object;
        row.label = entry.label;
        row.text = shifted(entry.mnemonic, h);
        // The cursor role takes precedence over the PC role on the same address.
        if (m_cursorValid && entry.address == m_cursor) {
            row.role = RowRole::Cursor;
        } else if (entry.address == m_pc) {
            row.role = RowRole::Pc;
        }
        return row;
    }
    // m_topLine is 0-based, while row line numbers and lineAddress are 1-based.
    const int line = m_topLine + index + 1;
    if (index < 0 || line < 1 || static_cast<std::size_t>(line) > m_lines.size()) return row;
    row.present = true;
    row.line = line;
    char number[16];
    std::snprintf(number, sizeof number, "%05lu", static_cast<unsigned long>(line));
    row.lineText = number;
    row.address = lineAddress(line);
    if (row.address >= 0) {
        row.addressText = formatAddress(row.address);
        row.breakText = breakMark(row.address);
    }
    row.text = shifted(expandSourceTabs(m_lines[line - 1], m_tabWidth), h);
    row.role = sourceRole(line);
    // Selection columns refer to the tab-expanded line, so they are shifted by the horizontal
    // offset and clipped at the left. Example: column 3 and length 5 with offset 5 gives start -2
    // and end 3, so the row shows a selection from 0 with length 3.
    if (m_selection.line == line - 1 && m_selection.length > 0) {
        const int start = m_selection.column - h;
        const int end = start + m_selection.length;
        if (end > 0) {
            row.selectionStart = std::max(start, 0);
            row.selectionLength = end - row.selectionStart;
        }
    }
    return row;
}

RowRole CodeView::sourceRole(int line) {
    return m_pcLine == line && sameName(m_pcFile, m_fileName) ? RowRole::Pc : RowRole::Normal;
}

// --- showing -------------------------------------------------------------------------------

void CodeView::readPc() {
    // If GetPC fails, the previous PC is kept. If the loader has no source line for the PC, the
    // line and file are cleared, so no source row is marked as the PC.
    int32_t pc = 0;
    if (m_document.GetPC(&pc) == 1) m_pc = pc;
    KeepError keep;
    int32_t line = 0;
    const char* file = nullptr;
    if (LOAD_AddrToLine(m_pc, &line, &file) == 1 && file) {
        m_pcLine = line;
        m_pcFile = file;
    } else {
        m_pcLine = 0;
        m_pcFile.clear();
    }
}

void CodeView::afterModeChange() {
    // Only the Program window tells the loader its current source and reports through the events
    // sink whether stepping goes by source; it also drops the cursor, since cursor addresses came
    // from the other mode.
    if (m_sourceWindow) return;
    m_cursorValid = false;
    LOAD_SetNowSrc(m_fileName.c_str());
    m_events.stepBySource(m_mode == CodeMode::Source);
}

void CodeView::enterDisasm(int32_t address) {
    const bool change = m_mode != CodeMode::Disasm;
    m_mode = CodeMode::Disasm;
    if (change) afterModeChange();
    setTopAddress(address);
}

void CodeView::fallBackToDisasm() {
    // The PC's page in disassembly, as View PC shows it there.
    const bool change = m_mode != CodeMode::Disasm;
    m_mode = CodeMode::Disasm;
    if (change) afterModeChange();
    viewPc();
}

void CodeView::viewPc() {
    if (m_mode == CodeMode::Source) {
        int32_t line = 0;
        const char* file = nullptr;
        bool shown = false;
        {
            KeepError keep;
            if (LOAD_AddrToLine(m_pc, &line, &file) == 1 && file) {
                const int top = line <= 2 ? 0 : line - 2;
                if (!m_lines.empty() && sameName(file, m_fileName) && top > m_topLine &&
                    top < m_topLine + m_rows - 1) {
                    changed();
                    return;
                }
                shown = showFile(file, top);
            }
        }
        // A PC without a showable source line sends the window to disassembly at the PC.
        if (!shown) fallBackToDisasm();
        return;
    }
    // In disassembly, a PC already cached within the visible rows is only repainted; otherwise the
    // PC becomes the new top address.
    const int32_t top = cachePosition(m_topAddress);
    const int32_t pc = cachePosition(m_pc);
    if (top >= 0 && pc >= 0 && pc >= top && pc < top + m_rows) {
        changed();
        return;
    }
    setTopAddress(m_pc);
}

void CodeView::goToAddress(int32_t address) {
    // Addresses outside 0..ROM end are ignored. In source mode, the nearest source line is put on
    // the first row (top line-1) when its file can be shown; otherwise the address is shown
    // disassembled.
    if (address < 0 || address > m_romLast) return;
    if (m_mode == CodeMode::Source) {
        int32_t line = 0;
        const char* file = nullptr;
        KeepError keep;
        if (LOAD_NearAddrToLine(address, &line, &file) == 1 && file &&
            showFile(file, line - 1))
            return;
    }
    enterDisasm(address);
}

// Tries, in order: the name as given; the name joined to the settings' load-file directory; the
// name joined to the last loaded file's directory; the base name in each loader search path entry;
// and finally the base name in the load-file directory. Returns an empty string if none is
// readable.
std::string CodeView::locateSource(const std::string& name) const {
    if (name.empty()) return {};
    const std::string given = slashes(name);
    if (readable(given)) return given;
    const std::string loadDirectory =
        directoryOf(slashes(platform::settings().getString("OTHER", "LOADFILE", "")));
    if (!loadDirectory.empty() && readable(join(loadDirectory, given)))
        return join(loadDirectory, given);
    const std::string lastDirectory = directoryOf(slashes(m_document.lastLoadedFile()));
    if (!lastDirectory.empty() && readable(join(lastDirectory, given)))
        return join(lastDirectory, given);
    const std::string base = baseName(given);
    const char* path = nullptr;
    if (LOAD_GetSearchPath(&path) == 1 && path) {
        // The search path is split at semicolons, and each entry is trimmed of spaces and tabs; "
        // src ; ;inc" tries "src" and then "inc".
        std::string_view rest = path;
        while (!rest.empty()) {
            const std::size_t semicolon = rest.find(';');
            std::string_view entry = rest.substr(0, semicolon);
            rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
            while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t'))
                entry.remove_prefix(1);
            while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t'))
                entry.remove_suffix(1);
            if (entry.empty()) continue;
            const std::string candidate = join(slashes(std::string(entry)), base);
            if (readable(candidate)) return candidate;
        }
    }
    if (!loadDirectory.empty() && readable(join(loadDirectory, base)))
        return join(loadDirectory, base);
    return {};
}

bool CodeView::showFile(const std::string& name, int topLine) {
    // The file is read again only when none is loaded or the name differs without regard to case.
    // On failure the document's error text is set and the view state stays as it was.
    if (m_lines.empty() || !sameName(name, m_fileName)) {
        const std::string path = locateSource(name);
        std::vector<std::string> lines;
        const SourceRead read = path.empty() ? SourceRead::CannotOpen : readSourceLines(path, lines);
        if (read == SourceRead::CannotOpen) {
            m_document.SetErrorText(kErrSourceNotFound, name);
            return false;
        }
        if (read == SourceRead::TooManyLines) {
            m_document.SetErrorTextLine(kErrSourceTooLong, name,
                                        static_cast<int32_t>(kMaxSourceLines));
            // A file that is too long also leaves source mode for disassembly at the PC.
            if (m_mode == CodeMode::Source) fallBackToDisasm();
            return false;
        }
        m_fileName = name;
        m_lines = std::move(lines);
        m_lineAddresses.assign(m_lines.size(), -2);
        if (!m_sourceWindow) LOAD_SetNowSrc(m_fileName.c_str());
    }
    const bool change = m_mode != CodeMode::Source;
    m_mode = CodeMode::Source;
    // The top line is clamped into the file; an empty file gives 0.
    const int last = std::max(static_cast<int>(m_lines.size()) - 1, 0);
    m_topLine = std::clamp(topLine, 0, last);
    m_selection = Selection{};
    if (change) afterModeChange();
    changed();
    return true;
}

void CodeView::sourceMode() {
    if (m_mode == CodeMode::Source) return;
    int32_t line = 0;
    const char* file = nullptr;
    // Maps the top address to its line and shows it two rows down. An address without a line
    // reports an error; a file that cannot be shown beeps.
    if (LOAD_AddrToLine(m_topAddress, &line, &file) != 1 || !file) {
        m_document.ShowErrorCode(kErrChangeViewMode);
        return;
    }
    const std::string name = file;
    if (!showFile(name, std::max(line - 2, 0))) beep();
}

void CodeView::disasmMode() {
    if (m_mode == CodeMode::Disasm) return;
    KeepError keep;
    // Starts at the second visible row (1-based m_topLine+2) and uses the first following line
    // that has code. If none has code, the mode stays source without any message.
    for (int line = m_topLine + 2; static_cast<std::size_t>(line) <= m_lines.size(); ++line) {
        const int32_t address = lineAddress(line);
        if (address >= 0) {
            enterDisasm(address);
            return;
        }
    }
}

void CodeView::switchMode() {
    if (m_mode == CodeMode::Source) {
        disasmMode();
    } else {
        sourceMode();
    }
}

// --- breakpoints and Come ------------------------------------------------------------------

bool CodeView::toggleBreak(int32_t address) {
    int32_t state = 0;
    if (m_document.SearchBP(address, &state) != 1) {
        m_document.ShowError();
        return false;
    }
    const int32_t result =
        state == IN_BP_FOUND ? m_document.ResetBP(address) : m_document.SetBP(address);
    if (result != 1) {
        m_document.ShowError();
        return false;
    }
    return true;
}

bool CodeView::breakAtCursor() {
    if (!m_cursorValid) {
        beep();
        return false;
    }
    return toggleBreak(m_cursor);
}

bool CodeView::come() {
    if (!m_cursorValid) return false;
    int32_t pc = 0;
    // Runs from the current PC up to the cursor address; without a cursor it returns false
    // silently.
    if (m_document.GetPC(&pc) != 1 || m_document.GoToAddress(pc, m_cursor) != 1) {
        m_document.ShowError();
        return false;
    }
    return true;
}

// --- mouse -----------------------------------------------------------------------------------

void CodeView::press(int rowIndex, CodeColumn column, int textColumn) {
    // In disassembly, a click on object, label or mnemonic moves the cursor to that row's address,
    // or invalidates it below the last line.
    if (m_mode == CodeMode::Disasm) {
        if (column != CodeColumn::Object && column != CodeColumn::Label &&
            column != CodeColumn::Text)
            return;
        const CodeRow r = row(rowIndex);
        m_cursorValid = r.present;
        if (r.present) m_cursor = r.address;
        changed();
        return;
    }
    // In source mode only the text column reacts. It starts an empty selection and a drag anchor
    // at the clicked column; line here is 0-based. The cursor moves only when the line has code.
    if (column != CodeColumn::Text) return;
    const int line = m_topLine + rowIndex;
    if (rowIndex < 0 || line < 0 || static_cast<std::size_t>(line) >= m_lines.size()) return;
    const int at = std::clamp(textColumn + horizontal(), 0, kSourceColumns - 1);
    m_selection = Selection{line, at, 0};
    m_dragAnchor = at;
    KeepError keep;
    const int32_t address = lineAddress(line + 1);
    if (address >= 0) {
        m_cursor = address;
        m_cursorValid = true;
    }
    changed();
}

void CodeView::drag(int rowIndex, int textColumn) {
    // A drag extends the selection only on the line where the press happened. Example: anchor 4
    // dragged to 1 gives column 1 and length 3; a length of at least 1 always results.
    if (m_mode != CodeMode::Source || m_selection.line < 0 || m_dragAnchor < 0) return;
    if (m_topLine + rowIndex != m_selection.line) return;
    // Clamped to kSourceColumns rather than one less, so a drag can reach the last column.
    const int at = std::clamp(textColumn + horizontal(), 0, kSourceColumns);
    const int start = std::min(at, m_dragAnchor);
    m_selection.column = start;
    m_selection.length = std::max(std::abs(at - m_dragAnchor), 1);
    changed();
}

void CodeView::doubleClickBreak(int rowIndex) {
    // Breakpoints cannot be toggled while the target runs; rows without an address are ignored.
    if (running()) {
        beep();
        return;
    }
    const CodeRow r = row(rowIndex);
    if (!r.present || r.address < 0) return;
    toggleBreak(r.address);
}

void CodeView::selectWord(int rowIndex, int textColumn) {
    if (m_mode != CodeMode::Source) return;
    const int line = m_topLine + rowIndex;
    if (rowIndex < 0 || static_cast<std::size_t>(line) >= m_lines.size()) return;
    const std::string text = expandSourceTabs(m_lines[line], m_tabWidth);
    const int at = textColumn + horizontal();
    if (at < 0 || static_cast<std::size_t>(at) >= text.size() || !isWordChar(text[at])) return;
    int start = at;
    int end = at;
    while (start > 0 && isWordChar(text[start - 1])) --start;
    while (static_cast<std::size_t>(end) < text.size() && isWordChar(text[end])) ++end;
    m_selection = Selection{line, start, end - start};
    changed();
}

std::string CodeView::selectedText() const {
    if (m_selection.line < 0 || m_selection.length <= 0 ||
        static_cast<std::size_t>(m_selection.line) >= m_lines.size())
        return {};
    const std::string text = expandSourceTabs(m_lines[m_selection.line], m_tabWidth);
    if (static_cast<std::size_t>(m_selection.column) >= text.size()) return {};
    // substr clips a length that runs past the end of the line.
    return text.substr(m_selection.column, m_selection.length);
}

// --- scrolling --------------------------------------------------------------------------------

ScrollRange CodeView::verticalRange() const {
    // Disassembly reports a maximum of at least 1 and a second value of 0; an uncached top gives a
    // default range.
    if (m_mode == CodeMode::Disasm) {
        const int32_t top = cachePosition(m_topAddress);
        if (top < 0) return {};
        return {std::max(static_cast<int>(m_cache.size()) - m_rows, 1), 0};
    }
    const int range =
        static_cast<int>(m_lines.size()) > m_rows ? static_cast<int>(m_lines.size()) - m_rows : 0;
    // Large source files are scaled: 100000 lines with 40 rows gives range 99960 and factor 4, so
    // the maximum is 24990 and the position is top/4.
    if (range > kThumbLimit) {
        const int factor = range / kThumbLimit + 1;
        return {range / factor, m_topLine / factor};
    }
    return {range, m_topLine};
}

void CodeView::clampTop() {
    const int range =
        static_cast<int>(m_lines.size()) > m_rows ? static_cast<int>(m_lines.size()) - m_rows : 0;
    m_topLine = std::clamp(m_topLine, 0, range);
}

// Source scrolling moves m_topLine, then clamps it. The thumb value is multiplied by the same
// factor verticalRange divided by.
void CodeView::scrollVertical(Scroll request, int thumb) {
    const int page = pageSize();
    if (m_mode == CodeMode::Source) {
        const int count = static_cast<int>(m_lines.size());
        switch (request) {
            case Scroll::LineUp: m_topLine = std::max(m_topLine - 1, 0); break;
            case Scroll::LineDown: ++m_topLine; break;
            case Scroll::PageUp: m_topLine = m_topLine < page ? 0 : m_topLine - page; break;
            case Scroll::PageDown: m_topLine += page; break;
            case Scroll::Top: m_topLine = 0; break;
            case Scroll::Bottom: m_topLine = std::max(count - m_rows, 0); break;
            case Scroll::Thumb: {
                const int range = count > m_rows ? count - m_rows : 0;
                const int factor = range > kThumbLimit ? range / kThumbLimit + 1 : 1;
                m_topLine = thumb * factor;
                break;
            }
        }
        clampTop();
        changed();
        return;
    }
    // Disassembly scrolling beeps while the target runs. It picks a target position in the cache
    // and disassembles at most one page more when the window would run past the cached lines.
    if (running()) {
        beep();
        return;
    }
    if (!cached(m_topAddress)) fill();
    const int32_t top = cachePosition(m_topAddress);
    if (top < 0) return;
    const int size = static_cast<int>(m_cache.size());
    int target = top;
    switch (request) {
        case Scroll::LineUp: target = top - 1; break;
        case Scroll::LineDown: target = top + 1; break;
        case Scroll::PageUp: target = top - page; break;
        case Scroll::PageDown: target = top + page; break;
        case Scroll::Top: target = 0; break;
        case Scroll::Bottom: target = size - m_rows; break;
        case Scroll::Thumb: target = thumb; break;
    }
    target = std::max(target, 0);
    uint64_t sequence = m_firstSequence + static_cast<uint64_t>(target);
    if (target + m_rows > size) disassembleMore(std::min(target + m_rows - size, page));
    // The position is clamped into the cache, so a target beyond the last disassembled line lands
    // on that line, whose address becomes the new top.
    const int64_t position = std::clamp<int64_t>(static_cast<int64_t>(sequence - m_firstSequence),
                                                 0, static_cast<int64_t>(m_cache.size()) - 1);
    (void)sequence;
    m_topAddress = m_cache[static_cast<std::size_t>(position)].address;
    fill();
    changed();
}

ScrollRange CodeView::horizontalRange(int textColumns) const {
    // The maximum is the source width minus the visible text columns; the position is the current
    // offset.
    const int fit = std::clamp(textColumns, 0, kSourceColumns - 1);
    return {kSourceColumns - fit, horizontal()};
}

void CodeView::scrollHorizontal(Scroll request, int thumb, int textColumns) {
    // Each mode keeps its own offset. Page requests move one column, like line requests, and the
    // result is clamped to the range.
    int& h = m_horizontal[index(m_mode)];
    const int maximum = horizontalRange(textColumns).maximum;
    switch (request) {
        case Scroll::LineUp:
        case Scroll::PageUp: --h; break;
        case Scroll::LineDown:
        case Scroll::PageDown: ++h; break;
        case Scroll::Top: h = 0; break;
        case Scroll::Bottom: h = maximum; break;
        case Scroll::Thumb: h = thumb; break;
    }
    h = std::clamp(h, 0, std::min(maximum, kSourceColumns - 1));
    changed();
}

// --- find -------------------------------------------------------------------------------------

bool CodeView::findNext(const std::string& what, bool down, const FindOptions& options) {
    const auto notFound = [&] {
        m_document.ShowErrorText(kErrSearchNotFound, what);
        return false;
    };
    // Searching works only in source mode and starts from the current selection. A match off
    // screen becomes the top line; a failed search shows the document's error.
    if (m_mode != CodeMode::Source) return notFound();
    const std::optional<LineSelection> match =
        findInLines(m_lines, m_tabWidth, {m_selection.line, m_selection.column, m_selection.length},
                    m_topLine, what, down, options);
    if (!match) return notFound();
    const int line = match->line;
    m_selection = Selection{line, match->column, match->length};
    if (line < m_topLine || line >= m_topLine + m_rows) m_topLine = line;
    changed();
    return true;
}

// --- updates ----------------------------------------------------------------------------------

void CodeView::reloaded() {
    // After a load, all file and cache state is dropped and the view returns to source mode. If
    // the PC has a source line it is shown. Otherwise the startup symbol from the settings is
    // shown at its nearest line, or disassembled, and failing that viewPc falls back to
    // disassembly.
    clearCache();
    m_fileName.clear();
    m_lines.clear();
    m_lineAddresses.clear();
    m_selection = Selection{};
    m_events.loadedFileChanged();
    const bool change = m_mode != CodeMode::Source;
    m_mode = CodeMode::Source;
    if (change) afterModeChange();
    m_document.Reset();  // broadcasts 1003, which shows the PC once already
    readPc();
    int32_t line = 0;
    const char* file = nullptr;
    KeepError keep;
    if (LOAD_AddrToLine(m_pc, &line, &file) == 1) {
        viewPc();
        return;
    }
    const std::string symbol = platform::settings().getString("INIT", "StartupSymbol", "");
    int32_t value = 0;
    if (!symbol.empty() && LOAD_SymToVal(LOAD_KIND_LABEL, symbol.c_str(), &value) == 1 &&
        LOAD_NearAddrToLine(value, &line, &file) == 1 && file) {
        const std::string name = file;
        if (!showFile(name, std::max(line - 2, 0))) enterDisasm(value);
        return;
    }
    viewPc();
}

void CodeView::showRequest() {
    // Shows the requested line two rows below the top. If the file cannot be shown, disassembly
    // starts at the line's address, or at the request's long value when the loader has none.
    const command::SourceViewRequest request = m_document.sourceViewRequest();
    if (request.file.empty()) return;
    const int line = request.shortValue;
    KeepError keep;
    if (showFile(request.file, std::max(line - 2, 0))) return;
    int32_t address = request.longValue;
    int32_t found = 0;
    if (LOAD_LineToAddr(request.file.c_str(), line, &found) == 1) address = found;
    enterDisasm(address);
}

void CodeView::onUpdate(int32_t code) {
    switch (code) {
        // Stop, reset and step broadcasts drop the cursor and re-read the PC. The Source window
        // only repaints, while the Program window sets the loader's scope to the PC and brings the
        // PC into view.
        case command::kUpdateRunStopped:
        case command::kUpdateReset:
        case command::kUpdateStepped:
        case command::kUpdateSteppedOver:
        case command::kUpdateReturned:
            m_cursorValid = false;
            readPc();
            if (m_sourceWindow) {
                changed();
            } else {
                {
                    KeepError keep;
                    LOAD_SetAddrScope(m_pc);
                }
                viewPc();
            }
            break;
        case command::kUpdatePc:
            readPc();
            changed();
            break;
        case command::kUpdateMemory:
        case 1021:
            // Changed memory invalidates every disassembled line, so the cache is rebuilt from the
            // top address.
            clearCache();
            if (m_mode == CodeMode::Disasm) fill();
            changed();
            break;
        case command::kUpdateLoadEnded:
            // The end of a load closes a Source window but reloads a Program window.
            if (m_sourceWindow) {
                m_events.closeRequested();
            } else {
                reloaded();
            }
            break;
        case command::kUpdateSoftBreaks: changed(); break;
        case command::kUpdateShowSource:
            if (!m_sourceWindow) showRequest();
            break;
        case command::kUpdateFont: changed(); break;
        case command::kUpdateTabWidth: readTabSetting(); break;
        default: break;
    }
}

}  // namespace korvo::windows
