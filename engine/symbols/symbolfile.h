// Reading a symbol file: a byte reader over the engine's P_ file layer and the
// tokenizer of the symbol file format, shared by the loader and the lazy line
// table reads.
//
// Format rules kept here: white space is blank, tab, CR and LF; a token is a
// run of characters up to white space, ")" or the end of the file, at most 255
// characters, and a "#" ends a token and belongs to it; a byte 0x1A ends the
// file. Positions are byte offsets from the start of the file.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvo::symbols {

class SymbolFileReader {
public:
    static constexpr int kEnd = -1;
    static constexpr std::size_t kMaxToken = 255;

    // Reads of several blocks: the file layer reads them in one system
    // transfer (it opens the file once per transfer).
    static constexpr std::size_t kLoadBuffer = 262144;
    // Enough for a line table read after a seek.
    static constexpr std::size_t kSeekBuffer = 4096;

    // Opens path for reading through a buffer of bufferSize bytes; nullopt
    // when it cannot be opened.
    static std::optional<SymbolFileReader> open(const std::string& path,
                                                std::size_t bufferSize = kLoadBuffer);

    SymbolFileReader(SymbolFileReader&& other) noexcept;
    SymbolFileReader& operator=(SymbolFileReader&&) = delete;
    SymbolFileReader(const SymbolFileReader&) = delete;
    SymbolFileReader& operator=(const SymbolFileReader&) = delete;
    ~SymbolFileReader();

    // Size of the file in bytes at open; -1 when it could not be measured.
    int64_t size() const noexcept { return m_size; }

    // Moves to a byte offset; false when that fails.
    bool seek(uint32_t position);

    // Offset of the next byte.
    uint32_t position() const noexcept { return m_base + static_cast<uint32_t>(m_pos); }

    // The next byte (0..255) without taking it, or kEnd.
    int peek() {
        if (m_pos == m_fill && !refill()) {
            return kEnd;
        }
        return static_cast<unsigned char>(m_buffer[m_pos]);
    }

    int get() {
        const int c = peek();
        if (c != kEnd) {
            ++m_pos;
        }
        return c;
    }

    static bool isSpace(int c) noexcept {
        return c >= 0 && (kCharClass[static_cast<unsigned char>(c)] & kSpace) != 0;
    }

    void skipSpace() {
        for (;;) {
            // The stop byte after the data ends this scan.
            while (hasClass(m_buffer[m_pos], kSpace)) {
                ++m_pos;
            }
            if (m_pos < m_fill || !refill()) {
                return;
            }
        }
    }

    // Skips white space, then reads one token. An empty token means the end of
    // the file; a ")" where a token starts is read as the token ")". nullopt
    // when the token is longer than kMaxToken. The view is valid until the
    // next call on the reader.
    std::optional<std::string_view> readToken();

    // Character classes of the format.
    static constexpr uint8_t kSpace = 1;     // blank, tab, CR, LF
    static constexpr uint8_t kTokenEnd = 2;  // white space and ")": not part of a token
    static constexpr uint8_t kRecord = 4;    // "#": the last character of a token
    static const std::array<uint8_t, 256> kCharClass;
    // Digit values of the characters (hex, either case); 0xFF for no digit.
    static const std::array<uint8_t, 256> kDigitValue;

    // Reads a plain line pair "decimal blanks hex" that lies wholly in the
    // buffer, the reader standing on its first digit. False, with nothing
    // taken, for anything else: the caller then reads it token by token.
    bool readPlainPair(uint16_t& line, uint32_t& address) {
        const char* p = m_buffer.get() + m_pos;
        uint32_t l = 0;
        uint32_t a = 0;
        if (!readPlainLine(p, l)) {
            return false;
        }
        while (hasClass(*p, kSpace)) ++p;
        if (!readPlainHex(p, a)) {
            return false;
        }
        line = static_cast<uint16_t>(l);
        address = a;
        m_pos = static_cast<std::size_t>(p - m_buffer.get());
        return true;
    }

    // Reads at most room plain line pairs (see readPlainPair), with the white
    // space before each, while they lie wholly in the buffer and each is in
    // order after (lastLine, lastAddress), which follow the pairs taken.
    // Returns how many were taken; stops before anything else, the reader
    // standing after the last pair taken. The caller reads what stopped the run.
    std::size_t readOrderedPairs(std::size_t room, uint16_t& lastLine, uint32_t& lastAddress) {
        const char* const buffer = m_buffer.get();
        const char* p = buffer + m_pos;
        uint32_t previousLine = lastLine;
        uint32_t previousAddress = lastAddress;
        std::size_t taken = 0;
        while (taken < room) {
            const char* q = p;
            while (hasClass(*q, kSpace)) ++q;
            uint32_t l = 0;
            if (!readFourDecimals(q, l) && !readDecimalWord(q, l)) {
                break;
            }
            while (hasClass(*q, kSpace)) ++q;
            uint32_t a = 0;
            if (!readShortHex(q, a) && !readHexWord(q, a)) {
                break;
            }
            if ((l < previousLine) | (a < previousAddress)) {
                break;
            }
            previousLine = l;
            previousAddress = a;
            p = q;
            ++taken;
        }
        m_pos = static_cast<std::size_t>(p - buffer);
        lastLine = static_cast<uint16_t>(previousLine);
        lastAddress = previousAddress;
        return taken;
    }

    // One entry of a symbol record, "name blanks [marker blanks] hex", that
    // lies wholly in the buffer and needs none of the token rules' corner
    // cases (a "#" or ")" inside it, a long name, a long number, a marker other
    // than a digit, "*" or "**"). The reader stands on the name's first
    // character. Nothing is taken: length receives the entry's length for
    // skip(). The views point into the buffer and stay valid until the next
    // reading call. False for anything else: the caller then reads the entry
    // token by token.
    bool readPlainEntry(bool withMarker, std::string_view& name, std::string_view& marker,
                        uint32_t& value, std::size_t& length) const {
        const char* const begin = m_buffer.get() + m_pos;
        const char* p = begin;
        if (!scanPlainWord(p) || p - begin > static_cast<std::ptrdiff_t>(kMaxToken)) {
            return false;
        }
        const char* const nameEnd = p;
        do ++p; while (hasClass(*p, kSpace));  // the scan ended at white space
        if (withMarker) {
            const char* const markerBegin = p;
            if (!scanPlainWord(p)) {
                return false;
            }
            const bool known =
                p - markerBegin == 1
                    ? *markerBegin == '*' || isDecimal(*markerBegin)
                    : p - markerBegin == 2 && markerBegin[0] == '*' && markerBegin[1] == '*';
            if (!known) {
                return false;
            }
            marker = std::string_view(markerBegin, static_cast<std::size_t>(p - markerBegin));
            do ++p; while (hasClass(*p, kSpace));  // the scan ended at white space
        }
        if (!readPlainHex(p, value)) {
            return false;
        }
        name = std::string_view(begin, static_cast<std::size_t>(nameEnd - begin));
        length = static_cast<std::size_t>(p - begin);
        return true;
    }

    // Takes n bytes that readPlainEntry has looked at in the buffer.
    void skip(std::size_t n) noexcept { m_pos += n; }

    // Reads plain entries (see readPlainEntry), with the white space before
    // each, for as long as they lie wholly in the buffer, and hands each to
    // take(name, marker, value, length) with the reader already past it.
    // Stops before anything else or when take returns false.
    template <class Take>
    void readPlainEntries(bool withMarker, Take&& take) {
        std::string_view name;
        std::string_view marker;
        uint32_t value = 0;
        std::size_t length = 0;
        for (;;) {
            const char* p = m_buffer.get() + m_pos;
            while (hasClass(*p, kSpace)) ++p;
            m_pos = static_cast<std::size_t>(p - m_buffer.get());
            if (!readPlainEntry(withMarker, name, marker, value, length)) {
                return;
            }
            m_pos += length;
            if (!take(name, marker, value, length)) {
                return;
            }
        }
    }

    // Gives back the last n bytes taken, all still in the buffer.
    void unread(std::size_t n) noexcept { m_pos -= n; }

private:
    // Written after the last byte of every fill. It is no digit, no white
    // space and no name character, so each scan of the buffer stops at it
    // without a bounds check of its own.
    static constexpr char kStop = '#';

    static bool hasClass(char c, uint8_t cls) noexcept {
        return (kCharClass[static_cast<unsigned char>(c)] & cls) != 0;
    }

    static bool isDecimal(char c) noexcept {
        return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0' <= 9u;
    }

    bool inBuffer(const char* p) const noexcept { return p < m_buffer.get() + m_fill; }

    static uint8_t classOf(char c) noexcept { return kCharClass[static_cast<unsigned char>(c)]; }

    static uint32_t digitValue(char c) noexcept {
        return kDigitValue[static_cast<unsigned char>(c)];
    }

    // Bytes after the stop byte that a scan may look at; see setStop(). A
    // scan looks past the stop byte only together with it, so their values
    // do not matter, but they are set.
    static constexpr std::size_t kLookAhead = 7;

    void setStop() noexcept {
        m_buffer[m_fill] = kStop;
        for (std::size_t i = 1; i <= kLookAhead; ++i) m_buffer[m_fill + i] = '\0';
    }

    // A word of at least one character ending at white space inside the
    // buffer, with no ")" or "#" in it.
    bool scanPlainWord(const char*& p) const {
        const char* const begin = p;
        if constexpr (std::endian::native == std::endian::little) {
            // Eight characters per step while none is below 0x2A, which takes
            // in every byte that ends a word and the stop byte (so the eight
            // bytes lie within its look-ahead). The step is fixed, so that the
            // next one does not wait for this one's bytes.
            while (((loadWord(p) - 0x2A * kEachByte) & ~loadWord(p) & kTopBits) == 0) p += 8;
        }
        while (classOf(*p) == 0) ++p;
        return p != begin && inBuffer(p) && hasClass(*p, kSpace);
    }

    // Readers of the common forms of numbers. A number starts at most at the
    // stop byte, so bytes up to the end of its look-ahead may be loaded; a
    // byte after digits, which are data, is at most the stop byte. Each
    // returns false, with nothing taken, for anything it does not take (the
    // caller then tries a more general reader); the word readers work on
    // little-endian machines only. The common forms advance by fixed steps,
    // so that reading the next number does not wait for these bytes.
    static constexpr uint64_t kEachByte = 0x0101010101010101u;
    static constexpr uint64_t kTopBits = 0x80 * kEachByte;

    static uint64_t loadWord(const char* q) noexcept {
        uint64_t word = 0;
        std::memcpy(&word, q, 8);
        return word;
    }

    // The most common line number: exactly four decimal digits followed by
    // white space, checked and converted four bytes at a time.
    static bool readFourDecimals(const char*& q, uint32_t& value) noexcept {
        if constexpr (std::endian::native != std::endian::little) {
            return false;
        }
        uint32_t word = 0;
        std::memcpy(&word, q, 4);
        const uint32_t digits = word - 0x30303030u;
        // A byte below "0" sets its top bit, one above "9" does after adding
        // 0x76; a borrow only follows a byte flagged already.
        if (((digits | (digits + 0x76767676u)) & 0x80808080u) != 0 || !hasClass(q[4], kSpace)) {
            return false;
        }
        const uint32_t pairs = (digits * 10 + (digits >> 8)) & 0x00FF00FFu;
        value = (pairs & 0xFFu) * 100 + (pairs >> 16);
        q += 4;
        return true;
    }

    // One to five decimal digits, at most 0xFFFF, followed by white space.
    static bool readDecimalWord(const char*& q, uint32_t& value) noexcept {
        if constexpr (std::endian::native != std::endian::little) {
            return false;
        }
        const uint64_t digits = loadWord(q) - 0x30 * kEachByte;
        // A byte below "0" sets its top bit, one above "9" does after adding
        // 0x76; a borrow or carry only follows a byte flagged already, so the
        // lowest flag marks the first non-digit.
        const uint64_t flags = (digits | (digits + 0x76 * kEachByte)) & kTopBits;
        if (flags == 0) {
            return false;
        }
        const unsigned n = static_cast<unsigned>(std::countr_zero(flags)) >> 3;
        if (n == 0 || n > 5 || !hasClass(q[n], kSpace)) {
            return false;
        }
        // The n digits to the top bytes (zeros before them), the first digit
        // in the lowest of them; then pairs, quads and the whole are combined.
        uint64_t v = digits << (64 - 8 * n);
        v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
        v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
        v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFu;
        if (v > 0xFFFF) {
            return false;
        }
        value = static_cast<uint32_t>(v);
        q += n;
        return true;
    }

    // The most common addresses and values: three to five hex digits ending
    // at white space or ")" inside the buffer (the stop byte is neither). q[3]
    // is within the stop byte's look-ahead, q[4] and q[5] are read after
    // digits.
    static bool readShortHex(const char*& q, uint32_t& value) noexcept {
        const uint32_t d0 = digitValue(q[0]);
        const uint32_t d1 = digitValue(q[1]);
        const uint32_t d2 = digitValue(q[2]);
        if ((d0 | d1 | d2) >= 16) {
            return false;
        }
        uint32_t v = d0 << 8 | d1 << 4 | d2;
        std::size_t n = 3;
        if (const uint32_t d3 = digitValue(q[3]); d3 < 16) {
            v = v << 4 | d3;
            n = 4;
            if (const uint32_t d4 = digitValue(q[4]); d4 < 16) {
                v = v << 4 | d4;
                n = 5;
            }
        }
        if (!hasClass(q[n], kTokenEnd)) {
            return false;
        }
        value = v;
        q += n;
        return true;
    }

    // One to eight hex digits (either case) followed by white space or ")".
    static bool readHexWord(const char*& q, uint32_t& value) noexcept {
        if constexpr (std::endian::native != std::endian::little) {
            return false;
        }
        const uint64_t word = loadWord(q);
        // Range checks on the low seven bits of each byte cannot carry into
        // the next byte; bytes with the top bit set are no digits.
        const uint64_t low = word & ~kTopBits;
        const uint64_t folded = (word | 0x20 * kEachByte) & ~kTopBits;
        const uint64_t isDigit = (low + (0x80 - '0') * kEachByte) & ~(low + (0x7F - '9') * kEachByte);
        const uint64_t isLetter =
            (folded + (0x80 - 'a') * kEachByte) & ~(folded + (0x7F - 'f') * kEachByte);
        const uint64_t isHex = (isDigit | isLetter) & ~word & kTopBits;
        const uint64_t flags = ~isHex & kTopBits;
        const unsigned n =
            flags == 0 ? 8u : static_cast<unsigned>(std::countr_zero(flags)) >> 3;
        if (n == 0 || !hasClass(q[n], kTokenEnd)) {
            return false;
        }
        // Digit values ("A" to "F" and "a" to "f" have bit 6 set), moved to
        // the top bytes, then combined pairwise, the first digit the highest.
        uint64_t v = (word & 0x0F * kEachByte) + ((word >> 6) & kEachByte) * 9;
        v <<= 64 - 8 * n;  // n is at least 1
        v = ((v << 4) + (v >> 8)) & 0x00FF00FF00FF00FFu;
        v = ((v << 8) + (v >> 16)) & 0x0000FFFF0000FFFFu;
        value = static_cast<uint32_t>((v << 16) + (v >> 32));
        q += n;
        return true;
    }

    // A line number: one to five decimal digits, at most 0xFFFF, followed by
    // white space.
    bool readPlainLine(const char*& p, uint32_t& value) const {
        if (readFourDecimals(p, value)) {
            return true;
        }
        const char* q = p;
        uint32_t v = 0;
        while (isDecimal(*q)) {
            v = v * 10 + static_cast<uint32_t>(*q++ - '0');
        }
        // At most five digits, so that v cannot have wrapped.
        if (q == p || q - p > 5 || v > 0xFFFF || !hasClass(*q, kSpace)) {
            return false;
        }
        value = v;
        p = q;
        return true;
    }

    // One to eight hex digits ending at white space or ")" inside the buffer,
    // or at the very end of the file.
    bool readPlainHex(const char*& p, uint32_t& value) const {
        if (readShortHex(p, value)) {
            return true;
        }
        const char* const digits = p;
        uint32_t v = 0;
        for (uint32_t d; (d = digitValue(*p)) < 16; ++p) {
            v = v * 16 + d;
        }
        const auto n = p - digits;
        const bool ended = inBuffer(p) ? hasClass(*p, kTokenEnd) : m_atEnd;
        if (n == 0 || n > 8 || !ended) {
            return false;
        }
        value = v;
        return true;
    }

    SymbolFileReader(int32_t handle, std::size_t bufferSize);
    bool refill();
    std::optional<std::string_view> readTokenAcrossBlocks(std::size_t start);

    int32_t m_file = 0;
    int64_t m_size = -1;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    std::size_t m_pos = 0;
    std::size_t m_fill = 0;
    uint32_t m_base = 0;
    bool m_atEnd = false;
    std::array<char, kMaxToken + 1> m_token{};
};

// Leading hex digits of text, at least one, as a value of at most maxValue;
// nullopt when there is no digit or the value is larger. Later characters are
// ignored: a number ends at the first other character.
std::optional<uint32_t> parseHex(std::string_view text, uint32_t maxValue);
// The same for decimal digits.
std::optional<uint32_t> parseDecimal(std::string_view text, uint32_t maxValue);

// Reads one line pair (decimal line, hex address) at the reader's position.
// nullopt for a malformed pair; the caller has checked that a pair follows.
std::optional<std::pair<uint16_t, uint32_t>> readLinePair(SymbolFileReader& reader);

}  // namespace korvo::symbols
