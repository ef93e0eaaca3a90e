/*
 * Turns the engine's RAM nibbles or ROM words into the rows of the Memory and Dump windows. Each
 * area keeps its own top, scroll area and radix in an AreaState. The row arithmetic (rowBase,
 * rowCount, topRow, setTopRow) works on the current area. refresh reads the visible units into one
 * cache, which rows and unit then read from. The dialog methods evaluate their texts through
 * evalIn, check the range and call the document's Put, Fill or Move, showing the first error.
 * viewSetting and applyViewSetting write and parse the same comma-separated field order, so the
 * two must change together.
 */
#include "windows/model/memoryview.h"

#include <korvoeng/korvoeng.h>

#include <algorithm>
#include <cstdio>

namespace korvo::windows {

namespace {

constexpr int32_t kDumpLayout[3] = {90, 1, 3};
// The Memory window's column layout: address, symbol and data widths in characters.
constexpr int32_t kMemoryLayout[6] = {8, 16, 12, 0, 0, 0};

// Zero-padded uppercase hexadecimal with a given digit count, e.g. hex(0x2A, 3) gives "02A"; a
// wider value keeps all its digits.
std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Writes the lowest `digits` bits from the highest down, e.g. binary(5, 4) gives "0101"; higher
// bits are dropped.
std::string binary(uint32_t value, int digits) {
    std::string text;
    for (int bit = digits - 1; bit >= 0; --bit) text += (value >> bit & 1) ? '1' : '0';
    return text;
}

// Only these three codes are accepted, so a stray number from a dialog or a settings value leaves
// the radix as it was.
bool validRadix(int32_t radix) {
    return radix == kRadixBin || radix == kRadixDec || radix == kRadixHex;
}

}  // namespace

// The Dump window takes three layout numbers and the Memory window six; the rest of m_layout keeps
// its initial values.
MemoryView::MemoryView(command::Document& document, Kind kind) : m_doc(document), m_kind(kind) {
    if (kind == Kind::Dump) {
        std::copy(std::begin(kDumpLayout), std::end(kDumpLayout), m_layout);
    } else {
        std::copy(std::begin(kMemoryLayout), std::end(kMemoryLayout), m_layout);
    }
    readLimits();
}

// A negative MCU value is read as 0. An end of 0 counts as an unset area and is widened to the
// last address. For example, with a RAM last of 0x27F, an area 0..0 becomes 0..0x27F with its top
// at 0. An area ending inside the new range is kept.
void MemoryView::readLimits() {
    m_ramLast = static_cast<uint32_t>(std::max(0, LOAD_Get_McuInfo(MCU_INFO_RAM_LAST)));
    m_romLast = static_cast<uint32_t>(std::max(0, LOAD_Get_McuInfo(MCU_INFO_ROM_LAST)));
    for (AreaState* s : {&m_ram, &m_rom}) {
        const uint32_t last = s == &m_rom ? m_romLast : m_ramLast;
        if (s->end == 0 || s->end > last) {
            s->end = last;
            s->start = std::min(s->start, last);
            s->top = s->start;
        }
    }
    // The cached units may belong to the old MCU's addresses, so they are dropped until the next
    // refresh.
    m_cache.clear();
}

void MemoryView::setArea(int32_t area) {
    if (area != kAreaRam && area != kAreaRom) return;
    m_area = area;
}

void MemoryView::setRadix(int32_t radix) {
    if (validRadix(radix)) mutableState().radix = radix;
}

// Rounds down to the first unit of the row: in the Dump window 0x1A3 gives 0x1A0; in the Memory
// window, with one unit per row, the address itself.
uint32_t MemoryView::rowBase(uint32_t address) const {
    return address - address % static_cast<uint32_t>(unitsPerRow());
}

int MemoryView::rowCount() const {
    const AreaState& s = current();
    const auto units = static_cast<uint32_t>(unitsPerRow());
    // Counts rows between the row bases, so partial first and last rows count fully. Dump example:
    // area 0x005..0x03F gives bases 0x000 and 0x030, so (0x30 / 16) + 1 = 4 rows.
    return static_cast<int>((rowBase(s.end) - rowBase(s.start)) / units + 1);
}

uint32_t MemoryView::rowAddress(int row) const {
    return rowBase(current().start) +
           static_cast<uint32_t>(row) * static_cast<uint32_t>(unitsPerRow());
}

int MemoryView::topRow() const {
    const AreaState& s = current();
    return static_cast<int>((rowBase(s.top) - rowBase(s.start)) /
                            static_cast<uint32_t>(unitsPerRow()));
}

void MemoryView::setVisibleRows(int rows) {
    // At least one row, so the row arithmetic never divides a page into nothing. The top is
    // clamped again because more rows may push the last row past the end.
    m_visibleRows = std::max(1, rows);
    setTopRow(topRow());
}

bool MemoryView::setTopRow(int row) {
    // The largest top row still fills the window. With 4 rows and 10 visible, last is 0, so the
    // view cannot scroll.
    const int last = std::max(0, rowCount() - m_visibleRows);
    row = std::clamp(row, 0, last);
    AreaState& s = mutableState();
    // Row 0 of the Dump window can begin before the scroll area's start, e.g. at 0x000 for a start
    // of 0x005, so the top is raised to the start.
    const uint32_t top = std::max(rowAddress(row), s.start);
    // False tells the caller nothing moved and no new read is needed.
    if (top == s.top) return false;
    s.top = top;
    return true;
}

bool MemoryView::mapped(uint32_t address) const {
    McuDatRecord* record = nullptr;
    LOAD_Get_DatPtr(&record);
    if (!record) return false;
    // Walks the RAM row ranges of the MCU record, bounded both by the record's count and by the
    // array size; without a record no RAM address counts as present.
    for (uint16_t i = 0; i < record->ramRowCount && i < MCUDAT_RAM_ROWS; ++i) {
        if (address >= record->ramRows[i].first && address <= record->ramRows[i].last) return true;
    }
    return false;
}

bool MemoryView::refresh() {
    const AreaState& s = current();
    // The range runs from the top row's first unit (not before the start) through the last visible
    // unit (not after the end).
    const uint32_t first = std::max(rowBase(s.top), s.start);
    const uint32_t units = static_cast<uint32_t>(m_visibleRows * unitsPerRow());
    const uint32_t last = std::min(rowBase(s.top) + units - 1, s.end);
    // A range with nothing in it is a successful empty read.
    if (last < first) {
        m_cache.clear();
        return true;
    }
    std::vector<uint16_t> values(last - first + 1);
    const bool rom = m_area == kAreaRom;
    const uint32_t piece = rom ? IN_MAX_ROM_READ : IN_MAX_RAM_READ;
    std::vector<uint8_t> nibbles;
    // Reads in pieces no larger than the engine's limit for the area. Were the limit 64, 160 units
    // would be read as 64, 64 and 32, each written at its offset in values.
    for (uint32_t at = first; at <= last; at += piece) {
        const uint32_t count = std::min(piece, last - at + 1);
        const auto offset = static_cast<std::ptrdiff_t>(at - first);
        int32_t ok = 0;
        if (rom) {
            ok = m_doc.GetRom(static_cast<int32_t>(at), static_cast<int32_t>(count),
                              values.data() + offset);
        } else {
            // RAM comes back as bytes, so each piece is read into nibbles and then widened into
            // the 16-bit values buffer.
            nibbles.assign(count, 0);
            ok =
                m_doc.GetRam(static_cast<int32_t>(at), static_cast<int32_t>(count), nibbles.data());
            std::copy(nibbles.begin(), nibbles.end(), values.begin() + offset);
        }
        // Returning before the cache is replaced keeps the values shown before the failed read.
        if (ok != 1) {
            m_doc.ShowError();
            return false;
        }
    }
    // The area is stored with the cache so that unit() ignores it after setArea switches to the
    // other area.
    m_cacheArea = m_area;
    m_cacheFirst = first;
    m_cache = std::move(values);
    return true;
}

// Other update codes leave the cached values as they are.
bool MemoryView::refreshOn(int32_t code) {
    switch (code) {
        case command::kUpdateRunStopped:
        case command::kUpdateReset:
        case command::kUpdateStepped:
        case command::kUpdateSteppedOver:
        case command::kUpdateReturned:
        case command::kUpdateMemory:
        case command::kUpdateLoadEnded:
            return true;
        default:
            return false;
    }
}

std::optional<uint32_t> MemoryView::unit(uint32_t address) const {
    // Testing address >= m_cacheFirst first keeps the unsigned subtraction from wrapping.
    if (m_cacheArea != m_area || address < m_cacheFirst || address - m_cacheFirst >= m_cache.size())
        return std::nullopt;
    return m_cache[address - m_cacheFirst];
}

std::string MemoryView::addressText(uint32_t address) const {
    const int digits =
        LOAD_Get_McuInfo(m_area == kAreaRom ? MCU_INFO_ROM_DIGITS : MCU_INFO_RAM_DIGITS);
    // The MCU's digit count is used when positive; otherwise ROM addresses get 4 digits and RAM
    // addresses 3.
    return hex(address, digits > 0 ? digits : (m_area == kAreaRom ? 4 : 3));
}

std::string MemoryView::valueText(uint32_t value) const {
    const bool rom = m_area == kAreaRom;
    // The Dump window ignores the radix. Its cells are always hexadecimal, padded to four
    // characters for ROM (" 3FF") and three for RAM ("  F"), to line up under header().
    if (m_kind == Kind::Dump) return rom ? " " + hex(value, 3) : "  " + hex(value, 1);
    char text[16];
    switch (radix()) {
        case kRadixDec:
            // Decimal pads ROM to 4 digits and RAM to 2; binary shows 10 bits for ROM and 4 for
            // RAM, so ROM 5 becomes "0000000101".
            std::snprintf(text, sizeof text, rom ? "%04u" : "%02u", value);
            return text;
        case kRadixBin:
            return binary(value, rom ? 10 : 4);
        default:
            return hex(value, rom ? 3 : 1);
    }
}

std::string MemoryView::symbolOf(uint32_t address) const {
    // ROM addresses are looked up as labels and RAM addresses as bit symbols; no symbol gives an
    // empty text.
    const char* name = m_area == kAreaRom ? LOAD_ValToSym(0, static_cast<int32_t>(address))
                                          : LOAD_ValToBitSym(static_cast<int32_t>(address));
    return name ? name : "";
}

std::vector<MemoryView::Row> MemoryView::rows() const {
    std::vector<Row> out;
    const AreaState& s = current();
    const auto units = static_cast<uint32_t>(unitsPerRow());
    // Rows start at the top's row base and stop at the first row beginning after the scroll area's
    // end, so the last page may hold fewer rows than are visible.
    for (int i = 0; i < m_visibleRows; ++i) {
        const uint32_t address = rowBase(s.top) + static_cast<uint32_t>(i) * units;
        if (address > s.end) break;
        Row row;
        row.address = address;
        row.addressText = addressText(address);
        if (m_kind == Kind::Dump) {
            for (uint32_t u = 0; u < units; ++u) {
                const uint32_t a = address + u;
                const std::optional<uint32_t> v =
                    a >= s.start && a <= s.end ? unit(a) : std::nullopt;
                row.cells.push_back(v ? valueText(*v) : std::string());
            }
        } else {
            row.symbol = symbolOf(address);
            const std::optional<uint32_t> v = unit(address);
            row.value = v ? valueText(*v) : std::string();
        }
        out.push_back(std::move(row));
    }
    return out;
}

std::string MemoryView::header() const {
    if (m_kind == Kind::Memory) return "Address Symbol DATA";
    std::string text;
    // Sixteen titles 0 to F, each as wide as a cell from valueText: three spaces and a digit for
    // ROM, two for RAM.
    for (int i = 0; i < 16; ++i)
        text += (m_area == kAreaRom ? "   " : "  ") + hex(static_cast<uint32_t>(i), 1);
    return text;
}

bool MemoryView::evalIn(std::string_view text, int32_t context, uint32_t& out) const {
    const std::string s(text);
    // Fields are always evaluated in radix 16; an evaluator failure shows the document's own
    // error.
    if (m_doc.EvalExpression(s.c_str(), 16, context, &out) != 1) {
        m_doc.ShowError();
        return false;
    }
    return true;
}

bool MemoryView::evalAddress(std::string_view text, uint32_t& out) const {
    // ROM addresses are evaluated as labels and RAM addresses as RAM names. Only the upper bound
    // is checked, since the result is unsigned.
    const int32_t context = m_area == kAreaRom ? EXP_CONTEXT_LABEL : EXP_CONTEXT_RAM;
    if (!evalIn(text, context, out)) return false;
    if (out > lastAddress(m_area)) {
        m_doc.ShowErrorCode(kErrMemoryAddress);
        return false;
    }
    return true;
}

bool MemoryView::evalData(std::string_view text, uint32_t& out) const {
    if (!evalIn(text, EXP_CONTEXT_SYMBOL, out)) return false;
    // One unit at most: 0xF for RAM and 0x3FF for ROM, so the narrowing casts in set() lose
    // nothing.
    if (out > (m_area == kAreaRom ? kLargestRomData : kLargestRamData)) {
        m_doc.ShowErrorCode(kErrMemoryData);
        return false;
    }
    return true;
}

bool MemoryView::set(std::string_view addressText, std::string_view dataText) {
    uint32_t address = 0, data = 0;
    // The short-circuit evaluates data only after the address passed, so only the first error is
    // shown.
    if (!evalAddress(addressText, address) || !evalData(dataText, data)) return false;
    int32_t ok = 0;
    if (m_area == kAreaRom) {
        const auto word = static_cast<uint16_t>(data);
        ok = m_doc.PutRom(static_cast<int32_t>(address), 1, &word);
    } else {
        const auto nibble = static_cast<uint8_t>(data);
        ok = m_doc.PutRam(static_cast<int32_t>(address), 1, &nibble);
    }
    if (ok != 1) {
        m_doc.ShowError();
        return false;
    }
    return true;
}

bool MemoryView::fill(std::string_view startText, std::string_view endText,
                      std::string_view dataText) {
    uint32_t start = 0, end = 0, data = 0;
    // Fields are checked in order start, end and data; the range goes to the engine as evaluated,
    // and any failure it reports is shown through ShowError.
    if (!evalAddress(startText, start) || !evalAddress(endText, end) || !evalData(dataText, data))
        return false;
    const int32_t ok = m_area == kAreaRom
                           ? m_doc.FillRom(static_cast<int32_t>(start), static_cast<int32_t>(end),
                                           static_cast<int32_t>(data))
                           : m_doc.FillRam(static_cast<int32_t>(start), static_cast<int32_t>(end),
                                           static_cast<int32_t>(data));
    if (ok != 1) {
        m_doc.ShowError();
        return false;
    }
    return true;
}

bool MemoryView::move(std::string_view startText, std::string_view endText,
                      std::string_view destinationText) {
    uint32_t start = 0, end = 0, destination = 0;
    // All three fields are addresses of the current area, including the destination.
    if (!evalAddress(startText, start) || !evalAddress(endText, end) ||
        !evalAddress(destinationText, destination))
        return false;
    const auto s = static_cast<int32_t>(start);
    const auto e = static_cast<int32_t>(end);
    const auto d = static_cast<int32_t>(destination);
    const int32_t ok = m_area == kAreaRom ? m_doc.MoveRom(s, e, d) : m_doc.MoveRam(s, e, d);
    if (ok != 1) {
        m_doc.ShowError();
        return false;
    }
    return true;
}

bool MemoryView::setScrollArea(std::string_view startText, std::string_view endText) {
    const int32_t context = m_area == kAreaRom ? EXP_CONTEXT_LABEL : EXP_CONTEXT_RAM;
    uint32_t start = 0, end = 0;
    if (!evalIn(startText, context, start)) return false;
    // Each field has its own error: the start 2402, the end 2400, and an end before the start 2400
    // again.
    if (start > lastAddress(m_area)) {
        m_doc.ShowErrorCode(kErrStartRange);
        return false;
    }
    if (!evalIn(endText, context, end)) return false;
    if (end > lastAddress(m_area)) {
        m_doc.ShowErrorCode(kErrMemoryAddress);
        return false;
    }
    if (end < start) {
        // An empty area cannot be shown.
        m_doc.ShowErrorCode(kErrMemoryAddress);
        return false;
    }
    // The state is written only after every check passed, so a rejected dialog changes nothing.
    AreaState& s = mutableState();
    s.start = start;
    s.end = end;
    // The old top is pulled into the new area; setTopRow then keeps the last row inside it.
    s.top = std::clamp(s.top, start, end);
    setTopRow(topRow());
    return true;
}

bool MemoryView::showAddressValue(uint32_t address) {
    const AreaState& s = current();
    if (address < s.start || address > s.end) {
        m_doc.ShowErrorCode(kErrScrollAreaAddress);
        return false;
    }
    // The address's row becomes the top row. In a Memory window over 0..0x3F with 8 visible rows,
    // 0x3E is then pulled back so the top is 0x38.
    mutableState().top = std::max(rowBase(address), s.start);
    // The last row never lies after the end.
    setTopRow(topRow());
    return true;
}

bool MemoryView::showAddress(std::string_view text) {
    uint32_t address = 0;
    const int32_t context = m_area == kAreaRom ? EXP_CONTEXT_LABEL : EXP_CONTEXT_RAM;
    if (!evalIn(text, context, address)) return false;
    return showAddressValue(address);
}

bool MemoryView::showDataPointer() {
    int32_t z = 0, x = 0, y = 0;
    // The three registers combine as z*256 + x*16 + y, so values 1, 2 and 3 give RAM address
    // 0x123.
    if (m_doc.GetReg(4, nullptr, &z, nullptr) != 1 || m_doc.GetReg(5, nullptr, &x, nullptr) != 1 ||
        m_doc.GetReg(6, nullptr, &y, nullptr) != 1) {
        m_doc.ShowError();
        return false;
    }
    const int32_t previous = m_area;
    // The RAM area is needed before showAddressValue checks the scroll area. On failure the
    // previous area comes back, so nothing changes; on success the window stays on RAM.
    m_area = kAreaRam;
    if (!showAddressValue(static_cast<uint32_t>(z * 256 + x * 16 + y))) {
        m_area = previous;
        return false;
    }
    return true;
}

std::optional<uint32_t> MemoryView::readUnit(uint32_t address) {
    if (address > lastAddress(m_area)) {
        m_doc.ShowErrorCode(kErrMemoryAddress);
        return std::nullopt;
    }
    // ROM needs only the range check; RAM must also lie in one of the MCU's RAM row ranges, else
    // 1406.
    if (m_area == kAreaRom) {
        uint16_t word = 0;
        if (m_doc.GetRom(static_cast<int32_t>(address), 1, &word) != 1) {
            m_doc.ShowError();
            return std::nullopt;
        }
        return word;
    }
    if (!mapped(address)) {
        m_doc.ShowErrorCode(kErrNoMemory);
        return std::nullopt;
    }
    uint8_t nibble = 0;
    if (m_doc.GetRam(static_cast<int32_t>(address), 1, &nibble) != 1) {
        m_doc.ShowError();
        return std::nullopt;
    }
    return nibble;
}

std::string MemoryView::viewSetting() const {
    char text[256];
    if (m_kind == Kind::Dump) {
        // The Dump value writes 0 and kDumpDataLength before the area, and then its three layout
        // numbers. The Memory value writes the area, both radixes and six layout numbers. Both
        // start with the six addresses in hexadecimal.
        std::snprintf(text, sizeof text, "%x,%x,%x,%x,%x,%x,%d,%d,%d,%d,%d,%d", m_ram.top,
                      m_rom.top, m_ram.start, m_rom.start, m_ram.end, m_rom.end, 0, kDumpDataLength,
                      m_area, m_layout[0], m_layout[1], m_layout[2]);
    } else {
        std::snprintf(text, sizeof text, "%x,%x,%x,%x,%x,%x,%d,%d,%d,%d,%d,%d,%d,%d,%d", m_ram.top,
                      m_rom.top, m_ram.start, m_rom.start, m_ram.end, m_rom.end, m_area,
                      m_ram.radix, m_rom.radix, m_layout[0], m_layout[1], m_layout[2], m_layout[3],
                      m_layout[4], m_layout[5]);
    }
    return text;
}

bool MemoryView::applyViewSetting(std::string_view value) {
    const std::string text(value);
    unsigned hexes[6] = {};
    int n[9] = {};
    int used = 0;
    bool ok = false;
    if (m_kind == Kind::Dump) {
        // %n stores how many characters were consumed and is not counted in the return value, so
        // 12 or 15 means that every field parsed.
        ok = std::sscanf(text.c_str(), "%x,%x,%x,%x,%x,%x,%d,%d,%d,%d,%d,%d%n", &hexes[0],
                         &hexes[1], &hexes[2], &hexes[3], &hexes[4], &hexes[5], &n[0], &n[1], &n[2],
                         &n[3], &n[4], &n[5], &used) == 12;
    } else {
        ok = std::sscanf(text.c_str(), "%x,%x,%x,%x,%x,%x,%d,%d,%d,%d,%d,%d,%d,%d,%d%n", &hexes[0],
                         &hexes[1], &hexes[2], &hexes[3], &hexes[4], &hexes[5], &n[0], &n[1], &n[2],
                         &n[3], &n[4], &n[5], &n[6], &n[7], &n[8], &used) == 15;
    }
    // A value with trailing text is refused like one that does not parse.
    if (!ok || static_cast<std::size_t>(used) != text.size()) return false;
    // The area sits at a different place in the two formats; the Dump value's first two numbers
    // are not read back.
    const int32_t area = m_kind == Kind::Dump ? n[2] : n[0];
    if (area != kAreaRam && area != kAreaRom) return false;
    AreaState ram{hexes[0], hexes[2], hexes[4], m_ram.radix};
    AreaState rom{hexes[1], hexes[3], hexes[5], m_rom.radix};
    if (m_kind == Kind::Memory) {
        // An invalid saved radix keeps the area's current one; the layout numbers are copied as
        // they are.
        if (validRadix(n[1])) ram.radix = n[1];
        if (validRadix(n[2])) rom.radix = n[2];
        std::copy(n + 3, n + 9, m_layout);
    } else {
        std::copy(n + 3, n + 6, m_layout);
    }
    // A scroll area saved for another MCU ends at this MCU's last address, from the top.
    for (auto [s, last] : {std::pair{&ram, m_ramLast}, std::pair{&rom, m_romLast}}) {
        // For example, a RAM area saved as 0..0x7F on an MCU whose last address is 0xFF becomes
        // 0..0xFF with its top at 0.
        if (s->end != last) {
            s->end = last;
            s->top = 0;
        }
        // The start is kept no later than the end and the top inside the area, so the row
        // arithmetic stays in range.
        s->start = std::min(s->start, s->end);
        s->top = std::clamp(s->top, s->start, s->end);
    }
    // The new states replace the old ones only once the whole value parsed and its area was valid.
    m_ram = ram;
    m_rom = rom;
    m_area = area;
    m_cache.clear();
    setTopRow(topRow());
    return true;
}

}  // namespace korvo::windows
