/*
 * Keeps the watch list: each point watches either a memory expression or one bit, given by a bit
 * symbol or by an address with a bit number. resolve turns a point into an address and a valid
 * flag. readRows fetches the values of unread rows with as few RAM reads as it can and formats
 * them. onUpdate and sample clear the read flags so that rows are fetched again. Points are saved
 * as one settings key each, in reverse order, and load rebuilds them in the same order.
 */
#include "windows/model/watchlist.h"

#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <algorithm>
#include <cstdio>

namespace korvo::windows {

namespace {

constexpr int32_t kServiceBitWatch = 275;
constexpr int32_t kMcuEightBit = 267;
// "MEM " (4), a six-character size tag and a four-character radix tag come to 14 characters, so a
// memory value needs at least one more character for its expression.
constexpr std::size_t kShortestMemoryValue = 15;
// "BIT BITSYM_ " is 12 characters, so a symbol value needs at least one more character for the
// symbol.
constexpr std::size_t kShortestSymbolValue = 13;
// This separator stands between the bit text and the address expression in a BITADDR setting;
// parsePointSetting splits on its first occurrence.
constexpr const char* kBitAddressSeparator = " ++++ ";
// Nibbles between two needed addresses that one read may still span.
constexpr uint32_t kJoinGap = 16;

// Zero-pads to `digits` in uppercase hex; for example hex(0x3A, 4) gives "003A".
std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// substr clamps when `text` is shorter than `prefix`, so a short text simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

WatchList::WatchList(command::Document& document) : m_doc(document) {
    m_bitWatch = m_doc.GetServiceInfo(kServiceBitWatch) == 1;
    m_eightBit = m_doc.GetMcuInfo(kMcuEightBit) != 0;
}

// Returns null for any row outside the points, including negative rows, so callers can pass the
// selection or a clicked row unchecked.
const WatchPoint* WatchList::point(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= m_points.size()) return nullptr;
    return &m_points[static_cast<std::size_t>(row)];
}

void WatchList::select(int row) {
    m_selected = std::clamp(row, 0, rowCount() - 1);
}

bool WatchList::selectedValid() const {
    const WatchPoint* p = point(m_selected);
    return p && p->valid;
}

bool WatchList::selectedRadixable() const {
    const WatchPoint* p = point(m_selected);
    return p && p->valid && p->kind == WatchPoint::Kind::Memory;
}

// An address is usable only up to the MCU's last RAM address and only inside one of the MCU data
// record's RAM ranges, both ends inclusive; a missing record rejects every address.
bool WatchList::validAddress(uint32_t address) const {
    if (address > static_cast<uint32_t>(LOAD_Get_McuInfo(MCU_INFO_RAM_LAST))) return false;
    McuDatRecord* record = nullptr;
    LOAD_Get_DatPtr(&record);
    if (!record) return false;
    for (uint16_t i = 0; i < record->ramRowCount && i < MCUDAT_RAM_ROWS; ++i) {
        if (address >= record->ramRows[i].first && address <= record->ramRows[i].last) return true;
    }
    return false;
}

// Clears `read` so the next readRows fetches the point again. A bit must be 0..3, one bit of a
// nibble. The bit text is evaluated in radix 10 and addresses in radix 16.
void WatchList::resolve(WatchPoint& p) const {
    p.valid = false;
    p.read = false;
    const int32_t savedError = xdb_err;
    uint32_t address = 0;
    if (p.kind == WatchPoint::Kind::Memory) {
        p.valid = m_doc.EvalExpression(p.expression.c_str(), 16, EXP_CONTEXT_RAM, &address) == 1 &&
                  validAddress(address);
        p.bit = 0;
    } else if (p.bySymbol) {
        int32_t bit = 0, value = 0;
        p.valid = LOAD_BitToVal(p.symbol.c_str(), &bit, &value) == 1 && bit >= 0 && bit <= 3;
        p.bit = bit;
        address = static_cast<uint32_t>(value);
    } else {
        uint32_t bit = 0;
        p.valid = m_doc.EvalExpression(p.bitText.c_str(), 10, EXP_CONTEXT_SYMBOL, &bit) == 1 &&
                  bit <= 3 &&
                  m_doc.EvalExpression(p.expression.c_str(), 16, EXP_CONTEXT_RAM, &address) == 1 &&
                  validAddress(address);
        p.bit = static_cast<int32_t>(bit);
    }
    // Failing to resolve is shown in the row, not as an error.
    xdb_err = savedError;
    // An invalid point keeps address 0, so cellText and readRows never use a stale address.
    p.address = p.valid ? address : 0;
}

// A new point goes in at the selected index, clamped to 0..size(), so it lands before the selected
// point, or at the end when the selection lies past the last point.
bool WatchList::insert(WatchPoint p) {
    if (m_points.size() >= kMaxWatchPoints) {
        m_doc.ShowErrorValue(kErrWatchLimit, static_cast<int32_t>(kMaxWatchPoints));
        return false;
    }
    resolve(p);
    const auto at = static_cast<std::size_t>(std::clamp(m_selected, 0, static_cast<int>(size())));
    m_points.insert(m_points.begin() + static_cast<std::ptrdiff_t>(at), std::move(p));
    return true;
}

bool WatchList::addMemory(std::string_view expression, int32_t size, int32_t radix) {
    WatchPoint p;
    p.kind = WatchPoint::Kind::Memory;
    p.expression = std::string(expression);
    p.size = size;
    // Out-of-range radices are clamped into the three values 0..2 that cycleRadix also rotates
    // through.
    p.radix = std::clamp(radix, 0, 2);
    return insert(std::move(p));
}

bool WatchList::addBitSymbol(std::string_view symbol) {
    WatchPoint p;
    p.kind = WatchPoint::Kind::Bit;
    p.bySymbol = true;
    p.symbol = std::string(symbol);
    return insert(std::move(p));
}

bool WatchList::addBitAddress(std::string_view address, std::string_view bit) {
    WatchPoint p;
    p.kind = WatchPoint::Kind::Bit;
    p.expression = std::string(address);
    p.bitText = std::string(bit);
    return insert(std::move(p));
}

bool WatchList::removeSelected() {
    if (!selectedIsPoint()) return false;
    m_points.erase(m_points.begin() + m_selected);
    // This re-clamps the selection, so removing the last point leaves the row above it selected.
    select(m_selected);
    return true;
}

void WatchList::removeAll() {
    m_points.clear();
    m_selected = 0;
}

bool WatchList::setRadix(int32_t radix) {
    if (!selectedRadixable() || radix < kWatchHex || radix > kWatchBin) return false;
    WatchPoint& p = m_points[static_cast<std::size_t>(m_selected)];
    p.radix = radix;
    // Only the text is rebuilt from the stored value; no RAM is read.
    p.valueText = formatValue(p);
    return true;
}

bool WatchList::cycleRadix(int row) {
    select(row);
    const WatchPoint* p = point(row);
    // The row is selected even when the radix cannot change. The radix wraps around: 2 becomes 0.
    return p && setRadix((p->radix + 1) % 3);
}

// This is the radix used to parse a typed value. It is 10 only for memory points shown in decimal;
// bit points and hex or binary points parse as hex.
uint32_t WatchList::setRadixOf(int row) const {
    const WatchPoint* p = point(row);
    return p && p->kind == WatchPoint::Kind::Memory && p->radix == kWatchDec ? 10 : 16;
}

bool WatchList::setValue(int row, std::string_view text) {
    const WatchPoint* found = point(row);
    if (!found || !found->valid) {
        m_doc.Beep();
        return false;
    }
    WatchPoint& p = m_points[static_cast<std::size_t>(row)];
    const std::string s(text);
    uint32_t value = 0;
    if (m_doc.EvalExpression(s.c_str(), setRadixOf(row), EXP_CONTEXT_SYMBOL, &value) != 1) {
        m_doc.ShowError();
        return false;
    }
    const uint32_t nibbleMax = static_cast<uint32_t>(LOAD_Get_McuInfo(MCU_INFO_NIBBLE_MAX));
    // The limits are 1 for a bit, the MCU's nibble maximum for one nibble, and 16*15+15 = 255
    // otherwise.
    const uint32_t largest = p.kind == WatchPoint::Kind::Bit ? 1
                             : p.nibbles() == 1              ? nibbleMax
                                                             : 16 * 15 + 15;
    if (static_cast<int32_t>(value) < 0 || value > largest) {
        m_doc.ShowErrorCode(kErrWatchData);
        return false;
    }
    // `read` is cleared before the write, so the row is fetched again even when the write fails.
    p.read = false;
    const auto address = static_cast<int32_t>(p.address);
    // The low nibble goes to the lower address; for example 0xA7 is written as 7 at `address` and
    // A at `address`+1.
    uint8_t nibbles[2] = {static_cast<uint8_t>(value & 0xF),
                          static_cast<uint8_t>(value >> 4 & 0xF)};
    int32_t count = p.nibbles();
    if (p.kind == WatchPoint::Kind::Bit) {
        uint8_t nibble = 0;
        if (m_doc.GetRamNoCache(address, 1, &nibble) != 1) {
            m_doc.Beep();
            return false;
        }
        // This is a read-modify-write of one nibble. With nibble 0101, bit 1 and value 1 it writes
        // 0111; with value 0 it writes 0101 with bit 1 cleared.
        const auto mask = static_cast<uint8_t>(1u << p.bit);
        nibbles[0] = static_cast<uint8_t>(value ? (nibble | mask) : (nibble & ~mask));
        count = 1;
    }
    if (m_doc.PutRam(address, count, nibbles) != 1) {
        m_doc.Beep();
        m_doc.ShowError();
        return false;
    }
    return true;
}

void WatchList::readRows(int first, int count) {
    // The nibbles the rows need, then one read per run of them.
    std::vector<std::size_t> rows;
    std::vector<uint32_t> addresses;
    // Valid points that were already read are skipped. Invalid points get the not-active text
    // without any RAM access.
    for (int row = std::max(0, first); row < first + count; ++row) {
        if (static_cast<std::size_t>(row) >= m_points.size()) break;
        WatchPoint& p = m_points[static_cast<std::size_t>(row)];
        if (p.read) continue;
        if (!p.valid) {
            p.read = true;
            p.valueText = kNotActive;
            continue;
        }
        rows.push_back(static_cast<std::size_t>(row));
        const int n = p.kind == WatchPoint::Kind::Bit ? 1 : p.nibbles();
        for (int k = 0; k < n; ++k) addresses.push_back(p.address + static_cast<uint32_t>(k));
    }
    if (rows.empty()) return;
    // Sorting and removing duplicates lets points that share nibbles share one fetch.
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    struct Run {
        uint32_t first, last;
        std::vector<uint8_t> nibbles;
        bool ok;
    };
    std::vector<Run> runs;
    // A run grows while the next address is at most kJoinGap past its end and the run's span stays
    // under IN_MAX_RAM_READ. For example, 0x10, 0x11, 0x20 and 0x40 give the runs 0x10..0x20 (17
    // nibbles) and 0x40. Sorted input keeps the unsigned differences from wrapping.
    for (const uint32_t a : addresses) {
        if (!runs.empty() && a - runs.back().last <= kJoinGap &&
            a - runs.back().first < IN_MAX_RAM_READ) {
            runs.back().last = a;
        } else {
            runs.push_back({a, a, {}, false});
        }
    }
    for (Run& run : runs) {
        run.nibbles.assign(run.last - run.first + 1, 0);
        run.ok =
            m_doc.GetRamNoCache(static_cast<int32_t>(run.first),
                                static_cast<int32_t>(run.nibbles.size()), run.nibbles.data()) == 1;
    }
    // This reports the run's read result, so a nibble from a failed read counts as missing even
    // though `out` is set.
    const auto nibbleAt = [&runs](uint32_t a, uint8_t& out) {
        for (const Run& run : runs) {
            if (a >= run.first && a <= run.last) {
                out = run.nibbles[a - run.first];
                return run.ok;
            }
        }
        return false;
    };
    for (const std::size_t row : rows) {
        WatchPoint& p = m_points[row];
        p.read = true;
        bool ok = true;
        uint32_t value = 0;
        const int n = p.kind == WatchPoint::Kind::Bit ? 1 : p.nibbles();
        for (int k = 0; k < n && ok; ++k) {
            uint8_t nibble = 0;
            ok = nibbleAt(p.address + static_cast<uint32_t>(k), nibble);
            // Nibble k is shifted by 4k, so the lowest address is the least significant: 7 at
            // `address` and A at `address`+1 give 0xA7.
            value |= static_cast<uint32_t>(nibble) << (4 * k);
        }
        if (!ok) {
            p.valueText = kNotActive;
            continue;
        }
        p.value = p.kind == WatchPoint::Kind::Bit ? (value >> p.bit & 1) : value;
        p.valueText = formatValue(p);
    }
}

// Stops, resets and steps retry only the invalid points. A memory change just forces a re-read. A
// finished load resolves every point again. Other codes change nothing and return false. Each
// handled code marks every row unread and asks for a repaint.
bool WatchList::onUpdate(int32_t code) {
    switch (code) {
        case command::kUpdateRunStopped:
        case command::kUpdateReset:
        case command::kUpdateStepped:
        case command::kUpdateSteppedOver:
        case command::kUpdateReturned:
            for (WatchPoint& p : m_points) {
                if (!p.valid) resolve(p);
            }
            break;
        case command::kUpdateMemory:
            break;
        case command::kUpdateLoadEnded:
            for (WatchPoint& p : m_points) resolve(p);
            break;
        default:
            return false;
    }
    for (WatchPoint& p : m_points) p.read = false;
    return true;
}

// Compares each visible row's text before and after a forced re-read. It returns true as soon as
// one row's text differs, which tells the caller to repaint. Invalid rows are not marked unread,
// so they keep their text.
bool WatchList::sample(int first, int count) {
    if (!samplingOn) return false;
    const int begin = std::max(0, first);
    const int end = std::min(first + count, static_cast<int>(m_points.size()));
    std::vector<std::string> before;
    for (int row = begin; row < end; ++row) {
        WatchPoint& p = m_points[static_cast<std::size_t>(row)];
        before.push_back(p.valueText);
        if (p.valid) p.read = false;
    }
    readRows(first, count);
    for (int row = begin; row < end; ++row) {
        if (m_points[static_cast<std::size_t>(row)].valueText !=
            before[static_cast<std::size_t>(row - begin)])
            return true;
    }
    return false;
}

// Binary shows four bits per nibble, high nibble first, joined by ':'; for example 0xA7 over two
// nibbles gives "1010:0111". Hex is uppercase without padding, so 7 gives "7".
std::string WatchList::formatValue(const WatchPoint& p) {
    if (!p.valid) return kNotActive;
    if (p.kind == WatchPoint::Kind::Bit) return p.value & 1 ? "1" : "0";
    char text[32];
    switch (p.radix) {
        case kWatchDec:
            std::snprintf(text, sizeof text, "%ld", static_cast<long>(p.value));
            return text;
        case kWatchBin: {
            std::string bin;
            for (int k = p.nibbles() - 1; k >= 0; --k) {
                if (!bin.empty()) bin += ':';
                for (int b = 3; b >= 0; --b) bin += (p.value >> (4 * k + b) & 1) ? '1' : '0';
            }
            return bin;
        }
        default:
            std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(p.value));
            return text;
    }
}

std::string WatchList::columnTitle(Column column) const {
    switch (column) {
        case kAddressColumn:
            return m_bitWatch ? "Addr:Bit" : "Address";
        case kExprColumn:
            return "Expr";
        case kSizeColumn:
            return "Sz";
        case kRadixColumn:
            return "Rdx";
        case kDataColumn:
            return "Data";
    }
    return {};
}

int WatchList::columnWidth(Column column) const {
    switch (column) {
        case kAddressColumn:
            // The width is the MCU's address digits plus four, to make room for the leading blank
            // and a ":bit" suffix, and never less than 10.
            return std::max(10, LOAD_Get_McuInfo(MCU_INFO_RAM_DIGITS) + 4);
        case kExprColumn:
            return expSize;
        case kSizeColumn:
            return 3;
        case kRadixColumn:
            return 4;
        case kDataColumn:
            return 4;
    }
    return 0;
}

std::string WatchList::cellText(int row, Column column) const {
    const WatchPoint* p = point(row);
    if (!p) return {};
    const bool memory = p->kind == WatchPoint::Kind::Memory;
    switch (column) {
        case kAddressColumn: {
            // With bit watch on, bit points add their bit number, as in " 003A:2".
            if (!p->valid) return " ";
            const int digits = std::max(1, LOAD_Get_McuInfo(MCU_INFO_RAM_DIGITS));
            std::string text = " " + hex(p->address, digits);
            if (!memory && m_bitWatch) text += ":" + std::to_string(p->bit);
            return text;
        }
        case kExprColumn:
            return memory || !p->bySymbol ? p->expression : p->symbol;
        case kSizeColumn:
            if (!memory) return "";
            switch (p->size) {
                case kSize4Bit:
                    return "4";
                case kSize8Bit:
                    return "8";
                case kSizeHalfWord:
                    return "HW";
                case kSizeDoubleWord:
                    return "DW";
                case kSizeLongWord:
                    return "LW";
                default:
                    return "";
            }
        case kRadixColumn:
            if (!memory) return "Bit";
            return p->radix == kWatchDec ? "Dec" : p->radix == kWatchBin ? "Bin" : "Hex";
        case kDataColumn:
            // Data stays empty until readRows has filled the row, even when valueText still holds
            // an older value.
            return p->read ? p->valueText : std::string();
    }
    return {};
}

// Produces, for example, "MEM BYTE_ HEX expr" or "BIT BITADDR 2 ++++ 3A". Every size other than
// kSize4Bit is written as "WORD_ ", which parsePointSetting reads back as kSize8Bit.
std::string WatchList::pointSetting(const WatchPoint& p) {
    if (p.kind == WatchPoint::Kind::Bit) {
        if (p.bySymbol) return "BIT BITSYM_ " + p.symbol;
        return "BIT BITADDR " + p.bitText + kBitAddressSeparator + p.expression;
    }
    std::string text = "MEM ";
    text += p.size == kSize4Bit ? "BYTE_ " : "WORD_ ";
    text += p.radix == kWatchDec ? "DEC " : p.radix == kWatchBin ? "BIN " : "HEX ";
    return text + p.expression;
}

// The memory form is column-fixed: the size tag is at 4..9, the radix tag at 10..13 and the
// expression from 14. Both bit forms carry a 12-character prefix. Any unknown tag returns false.
bool WatchList::parsePointSetting(std::string_view value, WatchPoint& p) {
    p = WatchPoint{};
    if (startsWith(value, "MEM ")) {
        if (value.size() < kShortestMemoryValue) return false;
        const std::string_view size = value.substr(4, 6);
        if (size == "BYTE_ ")
            p.size = kSize4Bit;
        else if (size == "HWORD ")
            p.size = kSizeHalfWord;
        else if (size == "LWORD ")
            p.size = kSizeLongWord;
        else if (size == "DWORD ")
            p.size = kSizeDoubleWord;
        else if (size == "WORD_ ")
            p.size = kSize8Bit;
        else
            return false;
        const std::string_view radix = value.substr(10, 4);
        if (radix == "HEX ")
            p.radix = kWatchHex;
        else if (radix == "DEC ")
            p.radix = kWatchDec;
        else if (radix == "BIN ")
            p.radix = kWatchBin;
        else
            return false;
        p.kind = WatchPoint::Kind::Memory;
        p.expression = std::string(value.substr(14));
        return true;
    }
    if (startsWith(value, "BIT BITSYM_ ")) {
        if (value.size() < kShortestSymbolValue) return false;
        p.kind = WatchPoint::Kind::Bit;
        p.bySymbol = true;
        p.symbol = std::string(value.substr(12));
        return true;
    }
    if (startsWith(value, "BIT BITADDR ")) {
        const std::string_view rest = value.substr(12);
        const std::size_t sep = rest.find(kBitAddressSeparator);
        if (sep == std::string_view::npos) return false;
        p.kind = WatchPoint::Kind::Bit;
        p.bitText = std::string(rest.substr(0, sep));
        p.expression =
            std::string(rest.substr(sep + std::string_view(kBitAddressSeparator).size()));
        return true;
    }
    return false;
}

// Keys wp000, wp001 and so on are read until the first one that is missing or does not parse. Each
// point is put at the front, which undoes the reverse order that save writes. A layout flag is
// hidden only by the exact text "FALSE". A sampling period outside 10..10000 and a non-positive
// width keep their current values.
void WatchList::load() {
    platform::ProfileFile settings = platform::settings();
    m_points.clear();
    m_selected = 0;
    for (std::size_t i = 0; i < kMaxWatchPoints; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "wp%03zu", i);
        WatchPoint p;
        if (!parsePointSetting(settings.getString(kWatchSection, key, ""), p)) break;
        resolve(p);
        m_points.insert(m_points.begin(), std::move(p));
    }
    showAddress = settings.getString(kWatchSection, "LayoutAddress", "TRUE") != "FALSE";
    showSize = settings.getString(kWatchSection, "LayoutSize", "TRUE") != "FALSE";
    const int32_t period = settings.getInt(kWatchSection, "RramSampling", sampling);
    if (period >= 10 && period <= 10000) sampling = period;
    const int32_t width = settings.getInt(kWatchSection, "ExpSize", expSize);
    if (width > 0) expSize = width;
}

void WatchList::save() const {
    platform::ProfileFile settings = platform::settings();
    // The section is cleared first. Otherwise keys left over from a longer list would still follow
    // the new ones and be loaded after them.
    settings.deleteSection(kWatchSection);
    std::size_t n = 0;
    for (auto it = m_points.rbegin(); it != m_points.rend(); ++it, ++n) {
        char key[16];
        std::snprintf(key, sizeof key, "wp%03zu", n);
        settings.writeString(kWatchSection, key, pointSetting(*it));
    }
    settings.writeString(kWatchSection, "LayoutAddress", showAddress ? "TRUE" : "FALSE");
    settings.writeString(kWatchSection, "LayoutSize", showSize ? "TRUE" : "FALSE");
    settings.writeString(kWatchSection, "RramSampling", std::to_string(sampling));
    settings.writeString(kWatchSection, "ExpSize", std::to_string(expSize));
}

std::string WatchList::coloursSetting() const {
    char text[96];
    std::snprintf(text, sizeof text, "%x,%x,%x,%x,%x", colours[0], colours[1], colours[2],
                  colours[3], colours[4]);
    return text;
}

// The colours change only when all five hex fields parse; otherwise they keep their values.
void WatchList::applyColoursSetting(std::string_view value) {
    const std::string text(value);
    unsigned c[5] = {};
    if (std::sscanf(text.c_str(), "%x,%x,%x,%x,%x", &c[0], &c[1], &c[2], &c[3], &c[4]) == 5)
        std::copy(std::begin(c), std::end(c), colours);
}

}  // namespace korvo::windows
