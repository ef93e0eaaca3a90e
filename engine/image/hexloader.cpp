#include "image/hexloader.h"

#include <korvoeng/image.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "image/hextext.h"

namespace korvo::engine::image {
namespace {

constexpr uint8_t kLowerChunk = 0x40;
constexpr uint8_t kUpperChunk = 0x80;
constexpr uint32_t kNoAddress = 0xFFFF;
constexpr int32_t kDownloadTimeOut = 6;
constexpr int32_t kChunkEndTimeOut = 4;
constexpr int32_t kHalfEndTimeOut = 4;
constexpr std::size_t kPages = kHalfWords / kPageWords;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Sets the link time-out for the download and the loader's final value on
// every way out, so that a failed download does not leave the long one.
class TimeOutScope {
public:
    TimeOutScope(DownloadLink& link, int32_t endValue) : m_link(link), m_end(endValue) {
        m_link.setTimeOut(kDownloadTimeOut);
    }
    ~TimeOutScope() { m_link.setTimeOut(m_end); }
    TimeOutScope(const TimeOutScope&) = delete;
    TimeOutScope& operator=(const TimeOutScope&) = delete;

private:
    DownloadLink& m_link;
    int32_t m_end;
};

// Percentage of the lines read, reported when it changes.
class Percent {
public:
    Percent(std::size_t lines, DownloadLink& link) : m_lines(lines), m_link(link) {}
    void lineDone() {
        ++m_done;
        // Lines below the next step cannot change the figure: no division for them.
        if (m_done < m_nextStep) return;
        const auto percent = static_cast<int32_t>(
            m_lines == 0 ? 100 : std::min<std::size_t>(m_done * 100 / m_lines, 100));
        // The first count of lines done that reaches percent + 1.
        m_nextStep = percent >= 100 ? SIZE_MAX
                                    : (static_cast<std::size_t>(percent + 1) * m_lines + 99) / 100;
        if (percent != m_last) {
            m_last = percent;
            m_link.progress(percent);
        }
    }

private:
    std::size_t m_lines;
    std::size_t m_done = 0;
    std::size_t m_nextStep = 0;
    int32_t m_last = -1;
    DownloadLink& m_link;
};

// One "03" frame's payload with its running character sum.
class Frame {
public:
    void put(uint8_t c) {
        m_text.push_back(static_cast<char>(c));
        m_sum += c;
    }
    // Appends base + bits 0-4 of each byte (a record's chunk characters).
    void putChunks(uint8_t base, std::span<const uint8_t> bytes) {
        std::array<char, kMaxRecordData> out{};
        const std::size_t n = std::min(bytes.size(), out.size());
        uint32_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto c = static_cast<uint8_t>(base + (bytes[i] & 0x1F));
            out[i] = static_cast<char>(c);
            sum += c;
        }
        m_text.append(out.data(), n);
        m_sum += sum;
    }
    void marker(uint32_t address, int digits) {
        put(' ');
        put(':');
        if (digits == 3) put('0');
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            put(static_cast<uint8_t>(kHexDigits[(address >> shift) & 0xF]));
    }
    std::size_t size() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }
    // Appends the closing blank and the check digits (the blank counted).
    const std::string& closed() {
        put(' ');
        const uint32_t check = (0x100 - (m_sum & 0xFF)) & 0xFF;
        m_text.push_back(kHexDigits[check >> 4]);
        m_text.push_back(kHexDigits[check & 0xF]);
        return m_text;
    }
    void clear() {
        m_text.clear();
        m_sum = 0;
    }

private:
    std::string m_text;
    uint32_t m_sum = 0;
};

// The checks of the byte layout and the half files. Validation (the check
// digits) ends at the first record of length 0; the half digit and the ROM
// range are always checked, since a record that fails them has no place in
// the emulator's memory.
class Validator {
public:
    explicit Validator(uint32_t romLast) : m_romLast(romLast) {}
    int32_t check(const HexRecord& r) {
        if (r.length == 0) m_on = false;
        if (r.length == 0) return 0;
        if (r.firstAddressDigit != '0' && r.firstAddressDigit != '1') return HEX_ERR_BROKEN;
        const uint32_t word = r.address & 0xFFFu;
        if (word + r.length - 1 > m_romLast) return HEX_ERR_ROM_SIZE;
        if (m_on && !r.checksumHolds()) return HEX_ERR_BROKEN;
        return 0;
    }

private:
    uint32_t m_romLast;
    bool m_on = true;
};

using Next = HexRecords::Next;

// 0 for a data record, -1 for one to skip, else the code that refuses it.
int32_t dataOrSkip(const HexRecord& r, int32_t brokenCode) {
    switch (recordUse(r)) {
        case RecordUse::Data:
            return 0;
        case RecordUse::Skip:
            return -1;
        case RecordUse::FarAddress:
            return HEX_ERR_ROM_SIZE;
        case RecordUse::Unknown:
            break;
    }
    return brokenCode;
}

}  // namespace

bool holdsNoData(HexRecords& records) {
    records.rewind();
    HexRecord r;
    bool empty = true;
    for (;;) {
        const Next n = records.next(r);
        if (n == Next::Broken) {
            empty = false;
            break;
        }
        if (n == Next::End || r.isEnd()) break;
        if (r.length > 0 && recordUse(r) == RecordUse::Data) {
            empty = false;
            break;
        }
    }
    records.rewind();
    return empty;
}

LoadOutcome loadChunkLayout(std::string_view text, uint32_t romLast, DownloadLink& link) {
    HexRecords records(text);
    return loadChunkLayout(records, romLast, link, kChunkEndTimeOut);
}

bool isChunkImage(HexRecords& records) {
    records.rewind();
    bool upper = false;
    HexRecord r;
    while (records.next(r) == Next::Record && !r.isEnd()) {
        if (r.length == 0 || recordUse(r) != RecordUse::Data || r.address < kUpperSpace) continue;
        if (r.address >= 2 * kUpperSpace) return false;
        upper = true;
    }
    return upper;
}

LoadOutcome loadChunkLayout(HexRecords& records, uint32_t romLast, DownloadLink& link,
                            int32_t endTimeOut) {
    // An image without a data byte would load nothing and look like success.
    if (holdsNoData(records)) return LoadOutcome::failed(HEX_ERR_BROKEN);
    Percent percent(records.lines(), link);
    TimeOutScope timeOut(link, endTimeOut);
    Frame frame;
    uint32_t expected = kNoAddress;
    LoadOutcome outcome;
    HexRecord r;
    for (;;) {
        const Next n = records.next(r);
        if (n == Next::End) break;
        if (n == Next::Broken) return LoadOutcome::failed(HEX_ERR_MONITOR_BROKEN);
        if (r.isEnd()) break;
        if (!r.checksumHolds()) return LoadOutcome::failed(HEX_ERR_MONITOR_BROKEN);
        const int32_t use = dataOrSkip(r, HEX_ERR_MONITOR_BROKEN);
        if (use > 0) return LoadOutcome::failed(use);
        if (use == 0 && r.length > 0) {
            const bool upper = r.address >= kUpperSpace;
            const uint32_t word = upper ? r.address - kUpperSpace : r.address;
            // Also keeps a lower record from running into the upper chunks.
            if (word + r.length - 1 > romLast) return LoadOutcome::failed(HEX_ERR_ROM_SIZE);
            if (r.address != expected || expected == kUpperSpace) frame.marker(r.address, 4);
            expected = r.address + r.length;
            const uint8_t base = upper ? kUpperChunk : kLowerChunk;
            frame.putChunks(base, std::span(r.data).first(r.length));
        }
        percent.lineDone();
        if (link.cancelled()) {
            outcome.cancelled = true;
            break;
        }
    }
    // A cancelled download still closes its frame: what was read is sent.
    if (!link.sendFrame(frame.closed(), false)) return {false, 0, outcome.cancelled};
    return outcome;
}

// The block loop shared by the byte layout and the half files: every record is read
// and validated, each data record goes to `emit` (which appends to `frame`), and the
// frame is sent whenever it holds a block's worth; `blockSent` runs after each send.
template <typename Emit, typename BlockSent>
LoadOutcome sendInBlocks(HexRecords& records, uint32_t romLast, DownloadLink& link,
                         Percent& percent, Frame& frame, Emit emit, BlockSent blockSent) {
    Validator validator(romLast);
    LoadOutcome outcome;
    HexRecord r;
    for (;;) {
        const Next n = records.next(r);
        if (n == Next::End) break;
        if (n == Next::Broken) return LoadOutcome::failed(HEX_ERR_BROKEN);
        if (const int32_t code = validator.check(r)) return LoadOutcome::failed(code);
        if (r.isEnd()) break;
        const int32_t use = dataOrSkip(r, HEX_ERR_BROKEN);
        if (use > 0) return LoadOutcome::failed(use);
        if (use == 0 && r.length > 0) emit(r);
        percent.lineDone();
        if (link.cancelled()) {
            outcome.cancelled = true;
            break;
        }
        if (frame.size() >= kBlockClose) {
            if (!link.sendFrame(frame.closed(), true)) return {false, 0, false};
            frame.clear();
            blockSent();
        }
    }
    if (!frame.empty() && !link.sendFrame(frame.closed(), true))
        return {false, 0, outcome.cancelled};
    return outcome;
}

LoadOutcome loadByteLayout(std::string_view text, uint32_t romLast, int32_t endTimeOut,
                           DownloadLink& link) {
    HexRecords records(text);
    return loadByteLayout(records, romLast, endTimeOut, link);
}

LoadOutcome loadByteLayout(HexRecords& records, uint32_t romLast, int32_t endTimeOut,
                           DownloadLink& link) {
    if (holdsNoData(records)) return LoadOutcome::failed(HEX_ERR_BROKEN);
    Percent percent(records.lines(), link);
    TimeOutScope timeOut(link, endTimeOut);
    // Bits 5-7 of each word's low byte, completed by its high-byte record.
    std::vector<uint8_t> saved(kHalfWords, 0);
    Frame frame;
    uint32_t expected = kNoAddress;
    char half = 0;
    const auto emit = [&](const HexRecord& r) {
        // Both halves address the same words: the high half starts with a
        // marker even where its address follows the low half's last one.
        if (r.address != expected || expected == kUpperSpace || r.firstAddressDigit != half)
            frame.marker(r.address & 0xFFFu, 3);
        expected = r.address + r.length;
        half = r.firstAddressDigit;
        const uint32_t word = r.address & 0xFFFu;
        for (std::size_t i = 0; i < r.length; ++i) {
            const uint8_t b = r.data[i];
            const std::size_t w = (word + i) & 0xFFFu;
            if (half == '0') {
                saved[w] = (b >> 5) & 7;
                frame.put(static_cast<uint8_t>(kLowerChunk + (b & 0x1F)));
            } else {
                frame.put(static_cast<uint8_t>(kUpperChunk + (((b << 3) | saved[w]) & 0x0F)));
            }
        }
    };
    return sendInBlocks(records, romLast, link, percent, frame, emit,
                        [&] { expected = kNoAddress; });
}

LoadOutcome loadHalfFile(std::string_view text, HalfKind kind, uint32_t romLast,
                         DownloadLink& link) {
    HexRecords records(text);
    if (holdsNoData(records)) return LoadOutcome::failed(HEX_ERR_BROKEN);

    // The emulator's chunk characters of every page the file touches, so that
    // the half the file does not carry goes back unchanged.
    std::vector<char> lower(kHalfWords, static_cast<char>(kLowerChunk));
    std::vector<char> upper(kHalfWords, static_cast<char>(kUpperChunk));
    std::array<bool, kPages> fetched{};
    {
        HexRecord r;
        for (;;) {
            const Next n = records.next(r);
            if (n == Next::End) break;
            if (n == Next::Broken) return LoadOutcome::failed(HEX_ERR_BROKEN);
            if (r.isEnd()) break;
            const uint32_t first = r.address & 0xFFFu;
            const uint32_t last = (first + (r.length > 0 ? r.length - 1u : 0u)) & 0xFFFu;
            for (const uint32_t page : {first / kPageWords, last / kPageWords}) {
                if (fetched[page]) continue;
                fetched[page] = true;
                const std::size_t at = page * kPageWords;
                if (!link.readPage(page, std::span<char, kPageWords>(&lower[at], kPageWords),
                                   std::span<char, kPageWords>(&upper[at], kPageWords)))
                    return {false, 0, false};
            }
        }
    }
    records.rewind();

    Percent percent(records.lines(), link);
    TimeOutScope timeOut(link, kHalfEndTimeOut);
    Frame frame;
    const auto emit = [&](const HexRecord& r) {
        const uint32_t word = r.address & 0xFFFu;
        auto at = [&](std::size_t i) { return (word + i) & 0xFFFu; };
        if (kind == HalfKind::Low) {
            for (std::size_t i = 0; i < r.length; ++i) {
                const uint8_t b = r.data[i];
                auto& lo = reinterpret_cast<uint8_t&>(lower[at(i)]);
                auto& up = reinterpret_cast<uint8_t&>(upper[at(i)]);
                lo = static_cast<uint8_t>((lo & 0xE0) | (b & 0x1F));
                up = static_cast<uint8_t>((up & 0xE8) | ((b >> 5) & 7));
            }
            frame.marker(word, 3);
            for (std::size_t i = 0; i < r.length; ++i)
                frame.put(static_cast<uint8_t>(lower[at(i)]));
            frame.marker(word, 3);
            for (std::size_t i = 0; i < r.length; ++i)
                frame.put(static_cast<uint8_t>(upper[at(i)]));
        } else {
            frame.marker(word, 3);
            for (std::size_t i = 0; i < r.length; ++i) {
                auto& up = reinterpret_cast<uint8_t&>(upper[at(i)]);
                up = static_cast<uint8_t>((up & 0xF7) | ((r.data[i] & 1) << 3));
                frame.put(up);
            }
        }
    };
    return sendInBlocks(records, romLast, link, percent, frame, emit, [] {});
}

bool cckWarning(std::string_view text, Layout layout, std::span<const uint16_t> codes,
                int32_t count, int32_t selected) {
    HexRecords records(text);
    return cckWarning(records, layout, codes, count, selected);
}

bool cckWarning(HexRecords& records, Layout layout, std::span<const uint16_t> codes, int32_t count,
                int32_t selected) {
    if (count < 0 || count > 4) return true;
    const std::size_t words = layout == Layout::Byte ? kHalfWords : kUpperSpace;
    std::vector<uint16_t> image(words, 0);
    records.rewind();
    HexRecord r;
    while (records.next(r) == Next::Record) {
        if (r.length == 0) continue;
        if (r.isEnd()) break;
        if (recordUse(r) != RecordUse::Data) continue;
        if (layout == Layout::Byte) {
            if (r.firstAddressDigit != '0' && r.firstAddressDigit != '1') return true;
            const uint32_t word = r.address & 0xFFFu;
            for (std::size_t i = 0; i < r.length; ++i) {
                const uint8_t b = r.data[i];
                uint16_t& w = image[(word + i) & 0xFFFu];
                w = r.firstAddressDigit == '0' ? static_cast<uint16_t>((w & 0x100) | b)
                                               : static_cast<uint16_t>((w & 0xFF) | (b & 1) << 8);
            }
        } else {
            const uint32_t first = r.address;
            if (first + r.length - 1 >= 2 * kUpperSpace) return true;
            // Lower chunks below kUpperSpace, upper chunks from there on.
            const std::size_t lowerBytes =
                first < kUpperSpace ? std::min<std::size_t>(r.length, kUpperSpace - first) : 0;
            for (std::size_t i = 0; i < lowerBytes; ++i) {
                uint16_t& w = image[first + i];
                w = static_cast<uint16_t>((w & 0x1E0) | (r.data[i] & 0x1F));
            }
            for (std::size_t i = lowerBytes; i < r.length; ++i) {
                uint16_t& w = image[(first + i) % kUpperSpace];
                w = static_cast<uint16_t>((w & 0x1F) | (r.data[i] & 0xF) << 5);
            }
        }
    }
    // The words that warn: a listed code other than the selected one. Zero
    // never warns, nor does a code equal to the selected one.
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(count), codes.size());
    const bool selectedValid = selected >= 0 && static_cast<std::size_t>(selected) < n;
    // Image words hold 9 bits.
    std::array<bool, 0x200> warns{};
    for (std::size_t i = 0; i < n; ++i) {
        const uint16_t code = codes[i];
        if (static_cast<int32_t>(i) == selected || code == 0 || code >= warns.size()) continue;
        if (selectedValid && codes[static_cast<std::size_t>(selected)] == code) continue;
        warns[code] = true;
    }
    for (const uint16_t w : image)
        if (w < warns.size() && warns[w]) return true;
    return false;
}

}  // namespace korvo::engine::image
