/*
 * Decodes S-record text. SRecordLineReader pulls bytes from a callback into bounded lines, and
 * parseSRecord classifies each line and decodes data records, checking the sum.
 */
#include "protocol/srecord.h"

#include <korvo/platform/text.h>

namespace korvo::engine::protocol {
namespace {

// The byte of the hex pair at pos, or -1.
int hexByte(std::string_view text, std::size_t pos) {
    // The check is phrased as pos + 2 > size so a pair at the end of the line is still read. A
    // missing second digit yields -1.
    if (pos + 2 > text.size()) return -1;
    const int high = text::hexDigitValue(text[pos]);
    const int low = text::hexDigitValue(text[pos + 1]);
    if (high < 0 || low < 0) return -1;
    // For example, "3F" gives 3 * 16 + 15 = 63.
    return high * 16 + low;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

SRecord parseSRecord(std::string_view line) {
    SRecord record;
    std::size_t pos = 0;
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    // A blank or empty line stays SRecordKind::Empty.
    if (pos == line.size()) return record;
    // At least the type letter and digit must be present.
    if (pos + 2 > line.size() || (line[pos] != 'S' && line[pos] != 's')) {
        record.kind = SRecordKind::Other;
        return record;
    }
    std::size_t addressBytes = 0;
    switch (line[pos + 1]) {
        case '0':
            record.kind = SRecordKind::Header;
            return record;
        case '1':
            addressBytes = 2;
            break;
        case '2':
            addressBytes = 3;
            break;
        case '3':
            addressBytes = 4;
            break;
        case '7':
        case '8':
        case '9':
            record.kind = SRecordKind::End;
            return record;
        default:
            record.kind = SRecordKind::Other;
            return record;
    }
    record.kind = SRecordKind::Data;
    pos += 2;
    const int count = hexByte(line, pos);
    // The count must cover the address and the check byte. An S1 with count 03 has no data bytes.
    // Since count is at most 255, dataBytes never exceeds 254, which fits in bytes.
    if (count < 0 || static_cast<std::size_t>(count) < addressBytes + 1) {
        record.fault = SRecordFault::Syntax;
        return record;
    }
    // The sum starts with the count, as the check covers count, address and data.
    unsigned sum = static_cast<unsigned>(count);
    pos += 2;
    uint32_t address = 0;
    for (std::size_t i = 0; i < addressBytes; ++i, pos += 2) {
        const int b = hexByte(line, pos);
        if (b < 0) {
            record.fault = SRecordFault::Syntax;
            return record;
        }
        address = (address << 8) | static_cast<uint32_t>(b);
        sum += static_cast<unsigned>(b);
    }
    const std::size_t dataBytes = static_cast<std::size_t>(count) - addressBytes - 1;
    for (std::size_t i = 0; i < dataBytes; ++i, pos += 2) {
        const int b = hexByte(line, pos);
        if (b < 0) {
            record.fault = SRecordFault::Syntax;
            // The bytes already written stay in the array, but length 0 hides them.
            record.length = 0;
            return record;
        }
        record.bytes[i] = static_cast<uint8_t>(b);
        sum += static_cast<unsigned>(b);
    }
    const int check = hexByte(line, pos);
    pos += 2;
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    // Only blanks may follow the check byte, and a missing check pair is also a syntax fault.
    if (check < 0 || pos != line.size()) {
        record.fault = SRecordFault::Syntax;
        return record;
    }
    // Address and length are set only once the syntax is whole. A check mismatch keeps them.
    record.address = address;
    record.length = dataBytes;
    // For example, count 03 with address 00 00 sums to 3, so the check must be 0xFC.
    if (static_cast<unsigned>(check) != (~sum & 0xFFu)) record.fault = SRecordFault::Check;
    return record;
}

SRecordLineReader::Result SRecordLineReader::readLine(std::string& line) {
    line.clear();
    int c = m_next();
    // End is returned only when the very first byte is missing. A last line without LF still comes
    // back as Line.
    if (c < 0) return Result::End;
    bool tooLong = false;
    for (; c >= 0 && c != '\n'; c = m_next()) {
        // One character beyond the limit is kept so that 519 characters plus a CR fit. The CR is
        // then dropped below. Extra characters are read but discarded, so the whole line is
        // consumed.
        if (line.size() < kMaxSRecordLine + 1) {
            line.push_back(static_cast<char>(c));
        } else {
            tooLong = true;
        }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // 520 real characters leave size 520 after the CR check, which reports TooLong.
    if (tooLong || line.size() > kMaxSRecordLine) return Result::TooLong;
    return Result::Line;
}

}  // namespace korvo::engine::protocol
