// Motorola S-record text, as the monitor firmware files are written: one bounds-checked line
// reader and one record decoder shared by the firmware version check and the monitor download.
//
// Lines: at most kMaxSRecordLine characters before the line end (LF; a CR before it is
// dropped); a longer line is reported as such, never cut into pieces. Records: leading blanks
// and tabs are skipped; the type letter is "S" or "s"; count, address, data and check are
// hex pairs; count = address bytes + data bytes + 1; check = one's complement of the low byte
// of the sum of count, address and data bytes. Nothing may follow the check but blanks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "linkport.h"

namespace korvo::engine::protocol {

inline constexpr std::size_t kMaxSRecordLine = 519;
inline constexpr std::size_t kMaxSRecordData = 255;

enum class SRecordKind {
    Empty,   // nothing but blanks
    Header,  // S0 (not decoded)
    Data,    // S1, S2, S3
    End,     // S7, S8, S9 (not decoded)
    Other,   // any other line (an unknown type, text, binary junk)
};

enum class SRecordFault {
    None,
    Syntax,  // a data record with a bad hex pair, a wrong count or text after the check
    Check,   // a data record whose check byte does not match
};

struct SRecord {
    SRecordKind kind = SRecordKind::Empty;
    SRecordFault fault = SRecordFault::None;
    uint32_t address = 0;
    std::array<uint8_t, kMaxSRecordData> bytes{};
    std::size_t length = 0;

    std::span<const uint8_t> data() const { return {bytes.data(), length}; }
};

// Classifies one line (without its line end) and decodes a data record.
KORVO_ENGINE_INTERNAL SRecord parseSRecord(std::string_view line);

// Reads lines from a byte source: next() returns 0..255, or -1 at the end of the input.
class KORVO_ENGINE_INTERNAL SRecordLineReader {
public:
    enum class Result { Line, End, TooLong };

    explicit SRecordLineReader(std::function<int()> next) : m_next(std::move(next)) {}

    // Line: line holds the text without its line end. TooLong: the line had more than
    // kMaxSRecordLine characters (the rest of it was consumed). End: no more input.
    Result readLine(std::string& line);

private:
    std::function<int()> m_next;
};

}  // namespace korvo::engine::protocol
