#include "image/hextext.h"

#include <algorithm>

namespace korvo::engine::image {

LineReader::LineReader(std::string_view text)
    : m_text(text.substr(0, std::min(text.find('\x1A'), text.size()))) {}

LineReader::Result LineReader::next(std::string_view& line) {
    if (m_pos >= m_text.size()) return Result::End;
    const std::string_view rest = m_text.substr(m_pos);
    const std::size_t lf = rest.find('\n');
    const bool hasEnd = lf != std::string_view::npos;
    const std::size_t span = hasEnd ? lf : rest.size();
    // Only a carriage return right before the line feed belongs to the line end.
    const std::size_t length = hasEnd && span > 0 && rest[span - 1] == '\r' ? span - 1 : span;
    // The line end takes one place in the buffer; a last line without one may
    // use that place.
    if (length + 1 > kMaxLineWithEnd && (hasEnd || length > kMaxLineWithEnd))
        return Result::TooLong;
    line = rest.substr(0, length);
    m_pos += hasEnd ? span + 1 : span;
    return Result::Line;
}

std::size_t LineReader::remainingLines() const {
    if (m_pos >= m_text.size()) return 0;
    std::size_t lines = 0;
    for (std::size_t at = m_text.find('\n', m_pos); at != std::string_view::npos;
         at = m_text.find('\n', at + 1))
        ++lines;
    if (m_text.back() != '\n') ++lines;
    return lines;
}

bool HexRecord::checksumHolds() const {
    uint32_t sum = length + (address >> 8) + (address & 0xFF) + type;
    // A fixed count of steps, each adding the byte only below length, keeps
    // the loop short and free of branches.
    for (std::size_t i = 0; i < data.size(); ++i) sum += i < length ? data[i] : 0u;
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

// Records reserved at most before reading: both chunk halves of 16K words.
constexpr std::size_t kReserveRecords = 2 * 0x4000 / 16 + 8;

// The byte of the two hex digits at p, false when either is not one.
inline bool pairAt(const char* p, uint8_t& out) {
    const uint32_t high = detail::kHexValue[static_cast<unsigned char>(p[0])];
    const uint32_t low = detail::kHexValue[static_cast<unsigned char>(p[1])];
    if ((high | low) > 0xF) return false;
    out = static_cast<uint8_t>(high << 4 | low);
    return true;
}

// Parses a record line into r; false for a broken line.
bool parseRecord(std::string_view line, HexRecord& r) {
    // ":" LL AAAA TT CC at the least.
    if (line.size() < 11 || line[0] != ':') return false;
    const char* p = line.data();
    uint8_t high = 0, low = 0;
    if (!pairAt(p + 1, r.length) || !pairAt(p + 3, high) || !pairAt(p + 5, low) ||
        !pairAt(p + 7, r.type))
        return false;
    if (r.length > kMaxRecordData) return false;
    const std::size_t checkAt = 9 + 2 * std::size_t{r.length};
    if (checkAt + 2 > line.size()) return false;
    r.address = static_cast<uint16_t>(high << 8 | low);
    r.firstAddressDigit = line[3];
    r.typeSecondDigit = line[8];
    for (std::size_t i = 0; i < r.length; ++i)
        if (!pairAt(p + 9 + 2 * i, r.data[i])) return false;
    if (!pairAt(p + checkAt, r.checksum)) return false;
    for (std::size_t pos = checkAt + 2; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c != ' ' && c != '\t' && c != '\r') return false;
    }
    return true;
}

}  // namespace

std::optional<HexRecord> parseHexRecord(std::string_view line) {
    HexRecord r;
    if (!parseRecord(line, r)) return std::nullopt;
    return r;
}

HexRecords::HexRecords(std::string_view text) {
    // Room for the records of a usual image up front (a full record line
    // takes 44 characters); larger texts grow as they are read.
    m_records.reserve(std::min<std::size_t>(text.size() / 40 + 1, kReserveRecords));
    LineReader reader(text);
    std::string_view line;
    for (;;) {
        const LineReader::Result read = reader.next(line);
        if (read == LineReader::Result::End) break;
        if (read == LineReader::Result::TooLong) {
            m_broken = true;
            break;
        }
        ++m_lines;
        HexRecord& parsed = m_records.emplace_back();
        if (!parseRecord(line, parsed)) {
            m_records.pop_back();
            m_broken = true;
            break;
        }
    }
    // The lines a broken one cut off still count.
    if (m_broken) m_lines += reader.remainingLines();
}

HexRecords::Next HexRecords::next(HexRecord& record) {
    if (m_at < m_records.size()) {
        record = m_records[m_at++];
        return Next::Record;
    }
    return m_broken ? Next::Broken : Next::End;
}

}  // namespace korvo::engine::image
