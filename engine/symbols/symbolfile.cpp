/*
 * Reads a symbol file through the engine's P_ file layer, one buffered block at a time, and splits
 * it into tokens and numbers. Each fill of the buffer is followed by a stop byte and a few
 * look-ahead bytes, so the fast scans in the header can run without bounds checks. position() is
 * m_base plus m_pos, and seek() empties the buffer so that the next peek() refills from the new
 * offset. The lookup tables are built once at static initialization. parseHex and parseDecimal
 * share parseDigits, and readLinePair tries the in-buffer pair reader before falling back to
 * tokens.
 */
#include "symbols/symbolfile.h"

#include <korvo/platform/text.h>

#include <array>
#include <cstring>
#include <utility>

#include <korvoeng/services.h>

#include "services/engineservices.h"

namespace korvo::symbols {

namespace {

constexpr char kEndOfFileMark = 0x1A;

// Accumulates in 64 bits and checks against maxValue after each digit, so the value never wraps.
// For "1F2" in radix 16 the steps are 1, 31 and 498. For "12a" in radix 10 the result is 12,
// because the digit value of "a" is 10, which is not below the radix.
std::optional<uint32_t> parseDigits(std::string_view text, uint32_t maxValue, uint32_t radix) {
    // A token that swallowed a "#" ran into the next record: not a number.
    if (text.empty() || text.back() == '#') {
        return std::nullopt;
    }
    uint64_t value = 0;
    std::size_t n = 0;
    for (; n < text.size(); ++n) {
        // Non-digits map to 0xFF, which is never below a radix, so they end the number like any
        // out-of-radix digit.
        const uint32_t d = SymbolFileReader::kDigitValue[static_cast<unsigned char>(text[n])];
        if (d >= radix) {
            break;
        }
        value = value * radix + d;
        if (value > maxValue) {
            return std::nullopt;
        }
    }
    // No leading digit at all, as in "x1", gives nullopt rather than zero.
    if (n == 0) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

// Every entry starts as 0xFF and only characters with a non-negative hexDigitValue get a value, so
// both cases of A to F map to 10 to 15.
const std::array<uint8_t, 256> SymbolFileReader::kDigitValue = [] {
    std::array<uint8_t, 256> t{};
    t.fill(0xFF);
    for (int c = 0; c < 256; ++c) {
        const int v = text::hexDigitValue(static_cast<char>(c));
        if (v >= 0) t[static_cast<std::size_t>(c)] = static_cast<uint8_t>(v);
    }
    return t;
}();

// Characters left at class 0 are token characters, and the token and word scans run over them.
// White space carries both kSpace and kTokenEnd, ")" only ends a token, and "#" ends a token while
// belonging to it.
const std::array<uint8_t, 256> SymbolFileReader::kCharClass = [] {
    std::array<uint8_t, 256> t{};
    for (char c : {' ', '\t', '\r', '\n'}) t[static_cast<unsigned char>(c)] = kSpace | kTokenEnd;
    t[')'] = kTokenEnd;
    t['#'] = kRecord;
    return t;
}();

std::optional<uint32_t> parseHex(std::string_view text, uint32_t maxValue) {
    return parseDigits(text, maxValue, 16);
}

std::optional<uint32_t> parseDecimal(std::string_view text, uint32_t maxValue) {
    return parseDigits(text, maxValue, 10);
}

std::optional<SymbolFileReader> SymbolFileReader::open(const std::string& path,
                                                       std::size_t bufferSize) {
    // A handle of zero or below means the open failed.
    const int32_t handle = P_fopen(path.c_str(), "rb");
    if (handle <= 0) {
        return std::nullopt;
    }
    SymbolFileReader reader(handle, bufferSize);
    // The size the file layer measured at open: a seek to the end and back
    // would move its buffer to the last block and back to the first.
    if (const engine::BufferedFile* file = engine::services().files().find(handle)) {
        // When the file layer has no record of the handle, m_size stays -1.
        reader.m_size = file->sizeAtOpen();
    }
    return reader;
}

// The buffer has one extra byte for the stop byte plus kLookAhead bytes, even after a full block.
// setStop() with m_fill at 0 puts the stop at index 0, so the first scan stops at once and the
// first peek() refills.
SymbolFileReader::SymbolFileReader(int32_t handle, std::size_t bufferSize)
    : m_file(handle),
      m_buffer(std::make_unique_for_overwrite<char[]>(bufferSize + 1 + kLookAhead)),
      m_capacity(bufferSize) {
    setStop();
}

// Setting the source handle to 0 keeps the moved-from reader's destructor from closing the file.
// open() depends on this when it returns its local reader.
SymbolFileReader::SymbolFileReader(SymbolFileReader&& other) noexcept
    : m_file(std::exchange(other.m_file, 0)),
      m_size(other.m_size),
      m_buffer(std::move(other.m_buffer)),
      m_capacity(other.m_capacity),
      m_pos(other.m_pos),
      m_fill(other.m_fill),
      m_base(other.m_base),
      m_atEnd(other.m_atEnd),
      m_token(other.m_token) {}

SymbolFileReader::~SymbolFileReader() {
    if (m_file > 0) {
        P_fclose(m_file);
    }
}

bool SymbolFileReader::seek(uint32_t position) {
    // P_fseek takes a signed 32-bit offset, so larger positions are refused before the call.
    if (position > static_cast<uint32_t>(INT32_MAX) ||
        P_fseek(m_file, static_cast<int32_t>(position), P_SEEK_SET) != 0) {
        return false;
    }
    // m_fill set to 0 makes the next peek() read a fresh block at position, and m_base makes
    // position() report the right offset.
    m_base = position;
    m_pos = 0;
    m_fill = 0;
    m_atEnd = false;
    setStop();
    return true;
}

bool SymbolFileReader::refill() {
    if (m_atEnd) {
        return false;
    }
    // m_base must advance by the old fill before m_fill is cleared; otherwise position() would lag
    // by one block.
    m_base += static_cast<uint32_t>(m_fill);
    m_pos = 0;
    m_fill = 0;
    m_buffer[0] = kStop;
    const int32_t got = P_fread(m_buffer.get(), 1, static_cast<int32_t>(m_capacity), m_file);
    if (got <= 0) {
        // At the end of the file the stop byte sits at index 0, and m_atEnd keeps later calls from
        // reading again.
        setStop();
        m_atEnd = true;
        return false;
    }
    m_fill = static_cast<std::size_t>(got);
    // A 0x1A byte ends the file, as in text files of the tool chain.
    if (const void* mark = std::memchr(m_buffer.get(), kEndOfFileMark, m_fill)) {
        // Data from the mark onward is dropped. The call returns true only if bytes came before
        // the mark, so a mark at the very start of a block reads as the end of the file.
        m_fill = static_cast<std::size_t>(static_cast<const char*>(mark) - m_buffer.get());
        setStop();
        m_atEnd = true;
        return m_fill > 0;
    }
    setStop();
    return true;
}

std::optional<std::string_view> SymbolFileReader::readToken() {
    skipSpace();
    // skipSpace() refills until data or the end, so m_pos == m_fill here only at the end of the
    // file.
    if (m_pos == m_fill) {
        return std::string_view();  // the end of the file
    }
    const std::size_t start = m_pos;
    if (m_buffer[start] == ')') {
        ++m_pos;
        return std::string_view(m_buffer.get() + start, 1);
    }
    // Fast path: the token lies in the buffer and is viewed there.
    std::size_t end = start;
    // The bound is m_fill and not the stop byte, because the stop byte is "#" and would otherwise
    // be counted into the token.
    while (end < m_fill) {
        const uint8_t cls = kCharClass[static_cast<unsigned char>(m_buffer[end])];
        if ((cls & kTokenEnd) != 0) {
            break;
        }
        ++end;
        if ((cls & kRecord) != 0) {
            break;
        }
    }
    // A token that reaches the buffer's end may go on in the next block. Only at the end of the
    // file is the buffer's end also the token's end.
    if (end == m_fill && !m_atEnd) {
        return readTokenAcrossBlocks(start);
    }
    // For a 300-character token the reader skips 255 characters and returns nullopt.
    if (end - start > kMaxToken) {
        m_pos = start + kMaxToken;
        return std::nullopt;
    }
    m_pos = end;
    return std::string_view(m_buffer.get() + start, end - start);
}

// A token that runs to the end of the buffer: copied, then continued in the
// next block.
std::optional<std::string_view> SymbolFileReader::readTokenAcrossBlocks(std::size_t start) {
    // The characters are copied into m_token because peek() overwrites the buffer when it refills.
    // Reading restarts from start, whose bytes are still in the current block.
    std::size_t n = 0;
    m_pos = start;
    for (int c = peek(); c != kEnd && c != ')' && !isSpace(c); c = peek()) {
        // A 256th token character gives nullopt and leaves the reader inside the token.
        if (n == kMaxToken) {
            return std::nullopt;
        }
        m_token[n++] = static_cast<char>(c);
        ++m_pos;
        if (c == '#') {
            break;
        }
    }
    // This view points into m_token, which the next call of this method reuses.
    return std::string_view(m_token.data(), n);
}

std::optional<std::pair<uint16_t, uint32_t>> readLinePair(SymbolFileReader& reader) {
    uint16_t plainLine = 0;
    uint32_t plainAddress = 0;
    if (reader.readPlainPair(plainLine, plainAddress)) {
        return std::pair<uint16_t, uint32_t>{plainLine, plainAddress};
    }
    const auto lineToken = reader.readToken();
    if (!lineToken) {
        return std::nullopt;
    }
    const auto line = parseDecimal(*lineToken, 0xFFFF);
    if (!line) {
        return std::nullopt;
    }
    reader.skipSpace();
    const int next = reader.peek();
    // A line number with no address before the next record or the end of the file is malformed.
    if (next == SymbolFileReader::kEnd || next == '#') {
        return std::nullopt;
    }
    const auto addressToken = reader.readToken();
    if (!addressToken) {
        return std::nullopt;
    }
    const auto address = parseHex(*addressToken, 0xFFFFFFFFu);
    if (!address) {
        return std::nullopt;
    }
    return std::pair<uint16_t, uint32_t>{static_cast<uint16_t>(*line), *address};
}

}  // namespace korvo::symbols
