// Intel HEX text: the bounded line reader and the record parser the program
// image loaders share. Nothing here talks to the emulator.
#pragma once

#include <korvo/platform/text.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/linkport.h"

namespace korvo::engine::image {

// A record line, line end included, fits in 49 characters (a 50-character
// buffer with its terminator): 16 data bytes per record fit, 18 at most.
inline constexpr std::size_t kMaxLineWithEnd = 49;
inline constexpr std::size_t kMaxRecordData = (kMaxLineWithEnd - 1 - 11) / 2;

// Lines of a file read in text mode: a carriage return before a line feed is
// dropped, a byte 0x1A ends the text. The reader works on the caller's text,
// which must outlive it.
class KORVO_ENGINE_INTERNAL LineReader {
public:
    enum class Result { Line, End, TooLong };

    explicit LineReader(std::string_view text);
    // The next line without its line end. TooLong when the line with its end
    // does not fit kMaxLineWithEnd (the reader stays there: a broken file).
    Result next(std::string_view& line);
    // Number of lines the text holds (a last line without line end counts).
    std::size_t countLines() const {
        LineReader all(*this);
        all.rewind();
        return all.remainingLines();
    }
    // Number of lines from the reader's place on.
    std::size_t remainingLines() const;
    void rewind() { m_pos = 0; }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

struct KORVO_ENGINE_INTERNAL HexRecord {
    uint8_t length = 0;
    uint16_t address = 0;
    uint8_t type = 0;
    // The address's four characters as written and the type's second digit.
    char firstAddressDigit = '0';
    char typeSecondDigit = '0';
    uint8_t checksum = 0;
    std::array<uint8_t, kMaxRecordData> data{};

    // Type "x1" ends the file (recognised by the second type digit).
    bool isEnd() const { return typeSecondDigit == '1'; }
    // The Intel HEX check: the two's complement of the byte sum of the fields.
    bool checksumHolds() const;
};

// What a record that does not end the file is: data (type 00); nothing for
// the program (a start address, types 03 and 05, or an extended address of 0,
// types 02 and 04); an extended address beyond the first 64K; or no Intel HEX
// record type at all.
enum class RecordUse { Data, Skip, FarAddress, Unknown };
KORVO_ENGINE_INTERNAL RecordUse recordUse(const HexRecord& record);

// Parses ":" LL AAAA TT data CC. Every field must be hex digits, LL data bytes
// must be there, and only blanks, tabs or carriage returns may follow the
// check digits. nullopt for anything else (a broken line).
KORVO_ENGINE_INTERNAL std::optional<HexRecord> parseHexRecord(std::string_view line);

namespace detail {
// Hex digit values by character; 0xFF for a character that is not one.
inline constexpr std::array<uint8_t, 256> kHexValue = [] {
    std::array<uint8_t, 256> table{};
    table.fill(0xFF);
    for (int c = 0; c < 256; ++c) {
        const int v = text::hexDigitValue(static_cast<char>(c));
        if (v >= 0) table[static_cast<std::size_t>(c)] = static_cast<uint8_t>(v);
    }
    return table;
}();
}  // namespace detail

// Value of one hex digit, or -1.
inline int hexDigit(char c) {
    const uint8_t v = detail::kHexValue[static_cast<unsigned char>(c)];
    return v == 0xFF ? -1 : v;
}

// The records of a text, parsed in one pass up to its end or its first broken
// line; every reading (a download, the half files' page pass, the CCK check
// after a download) replays them. The records are copies: the text need not
// outlive this.
class KORVO_ENGINE_INTERNAL HexRecords {
public:
    enum class Next { Record, End, Broken };

    explicit HexRecords(std::string_view text);
    // The next record; End after the last line; Broken at a line that is too
    // long or not a record (and at every call after it).
    Next next(HexRecord& record);
    // Number of lines the text holds (see LineReader::countLines).
    std::size_t lines() const { return m_lines; }
    // Reads again from the first line.
    void rewind() { m_at = 0; }

private:
    std::vector<HexRecord> m_records;
    std::size_t m_lines = 0;
    std::size_t m_at = 0;
    bool m_broken = false;
};

}  // namespace korvo::engine::image
