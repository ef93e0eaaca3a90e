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
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvo::symbols {

class SymbolFileReader {
public:
    static constexpr int kEnd = -1;
    static constexpr std::size_t kMaxToken = 255;

    static constexpr std::size_t kLoadBuffer = 65536;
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
            while (m_pos < m_fill &&
                   (kCharClass[static_cast<unsigned char>(m_buffer[m_pos])] & kSpace) != 0) {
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

    // Reads a plain line pair "decimal blanks hex" that lies wholly in the
    // buffer, the reader standing on its first digit. False, with nothing
    // taken, for anything else: the caller then reads it token by token.
    bool readPlainPair(uint16_t& line, uint32_t& address);

private:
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
