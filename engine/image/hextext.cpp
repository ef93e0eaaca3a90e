#include "image/hextext.h"

#include <algorithm>

namespace korvo::engine::image {

LineReader::LineReader(std::string_view text) {
    const std::size_t end = std::min(text.find('\x1A'), text.size());
    m_text.reserve(end);
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\r' && i + 1 < end && text[i + 1] == '\n') continue;
        m_text.push_back(text[i]);
    }
}

LineReader::Result LineReader::next(std::string_view& line) {
    if (m_pos >= m_text.size()) return Result::End;
    const std::string_view rest = std::string_view(m_text).substr(m_pos);
    const std::size_t lf = rest.find('\n');
    const bool hasEnd = lf != std::string_view::npos;
    const std::size_t length = hasEnd ? lf : rest.size();
    // The line end takes one place in the buffer; a last line without one may
    // use that place.
    if (length + 1 > kMaxLineWithEnd && (hasEnd || length > kMaxLineWithEnd))
        return Result::TooLong;
    line = rest.substr(0, length);
    m_pos += hasEnd ? length + 1 : length;
    return Result::Line;
}

std::size_t LineReader::countLines() const {
    std::size_t lines = static_cast<std::size_t>(std::count(m_text.begin(), m_text.end(), '\n'));
    if (!m_text.empty() && m_text.back() != '\n') ++lines;
    return lines;
}

bool HexRecord::checksumHolds() const {
    uint32_t sum = length + (address >> 8) + (address & 0xFF) + type;
    for (std::size_t i = 0; i < length; ++i) sum += data[i];
    return ((0x100 - (sum & 0xFF)) & 0xFF) == checksum;
}

RecordUse recordUse(const HexRecord& record) {
    switch (record.type) {
        case 0x00:
            return RecordUse::Data;
        case 0x03:
        case 0x05:
            return RecordUse::Skip;
        case 0x02:
        case 0x04:
            for (std::size_t i = 0; i < record.length; ++i)
                if (record.data[i] != 0) return RecordUse::FarAddress;
            return RecordUse::Skip;
        default:
            return RecordUse::Unknown;
    }
}

namespace {

bool byteAt(std::string_view line, std::size_t pos, uint8_t& out) {
    if (pos + 2 > line.size()) return false;
    const int high = hexDigit(line[pos]);
    const int low = hexDigit(line[pos + 1]);
    if (high < 0 || low < 0) return false;
    out = static_cast<uint8_t>(high << 4 | low);
    return true;
}

}  // namespace

std::optional<HexRecord> parseHexRecord(std::string_view line) {
    if (line.empty() || line[0] != ':') return std::nullopt;
    HexRecord r;
    uint8_t high = 0, low = 0;
    if (!byteAt(line, 1, r.length) || !byteAt(line, 3, high) || !byteAt(line, 5, low) ||
        !byteAt(line, 7, r.type))
        return std::nullopt;
    if (r.length > kMaxRecordData) return std::nullopt;
    r.address = static_cast<uint16_t>(high << 8 | low);
    r.firstAddressDigit = line[3];
    r.typeSecondDigit = line[8];
    std::size_t pos = 9;
    for (std::size_t i = 0; i < r.length; ++i, pos += 2) {
        if (!byteAt(line, pos, r.data[i])) return std::nullopt;
    }
    if (!byteAt(line, pos, r.checksum)) return std::nullopt;
    for (pos += 2; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c != ' ' && c != '\t' && c != '\r') return std::nullopt;
    }
    return r;
}

}  // namespace korvo::engine::image
