/*
 * Parses the text of an MCU data file into McuData, then fills in the RAM and ROM items that
 * follow from its values. LineReader splits the text into pieces, and Cursor reads hex fields from
 * each piece. parseMcuData checks the header line, then reads the positional value lines in a
 * fixed order. It then reads three tables, each ending at a '*' line, in order: registers,
 * instructions, ranges. derive runs last. Every failure returns a LoadResult with a code, the
 * number of the line where it happened, and a reason.
 */
#include "korvo/mcudata/mcudata.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace korvo::mcudata {

namespace {

// Tests the six ASCII white-space characters directly, so no locale is consulted.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Gives the value of one hex digit in either case, or -1 for any other character; atHex and hex
// rely on that -1 to stop.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Goes through unsigned char because std::toupper is undefined for negative values other than EOF.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Reads the text in the pieces a 255-byte line buffer would give: up to and including the next
// line feed, but never more than kMaxLine characters.
class LineReader {
public:
    explicit LineReader(std::string_view text) : m_text(text) {}

    // A line longer than kMaxLine arrives as several pieces, and each piece counts as its own line
    // number. A final line without a line feed comes out without one.
    bool next(std::string_view& line) {
        if (m_pos >= m_text.size()) return false;
        std::size_t end = m_pos;
        // The line feed is kept in the piece, so parsers meet it as trailing white space.
        while (end < m_text.size() && end - m_pos < kMaxLine) {
            if (m_text[end++] == '\n') break;
        }
        line = m_text.substr(m_pos, end - m_pos);
        m_pos = end;
        ++m_number;
        return true;
    }
    int number() const { return m_number; }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_number = 0;
};

// A cursor over one line: hex numbers end at the first non-hex character and wrap at 16 bits.
struct Cursor {
    std::string_view s;
    std::size_t i = 0;

    bool atEnd() const { return i >= s.size(); }
    char peek() const { return atEnd() ? '\0' : s[i]; }
    void skipSpace() {
        while (!atEnd() && isSpace(s[i])) ++i;
    }
    void skipToSpace() {
        while (!atEnd() && !isSpace(s[i])) ++i;
    }
    bool atHex() const { return !atEnd() && hexDigit(s[i]) >= 0; }
    // Stops at the first non-hex character. More than four digits keep only the last four, so
    // "12345" gives 0x2345. With no digit it gives 0 and i stays put.
    uint16_t hex() {
        uint16_t v = 0;
        while (atHex()) v = static_cast<uint16_t>((v << 4) | hexDigit(s[i++]));
        return v;
    }
};

// A table ends at any line whose first character is '*'; the rest of that line is ignored.
bool isEndLine(std::string_view line) { return !line.empty() && line.front() == '*'; }

LoadResult fail(int32_t code, int line, std::string reason) {
    return LoadResult{code, line, std::move(reason)};
}

LoadResult checkHeader(std::string_view line) {
    if (line.empty() || line.front() != 'D') return fail(kErrVersion, 1, "header must begin with D");
    Cursor c{line};
    c.skipToSpace();
    c.skipSpace();
    const std::size_t dash = line.find('-', c.i);
    if (dash == std::string_view::npos) return fail(kErrVersion, 1, "version word without '-'");
    const std::string_view version = line.substr(c.i, dash - c.i);
    if (version.substr(0, 6) != "V.1.10") return fail(kErrVersion, 1, "version differs from V.1.10");
    return {};
}

// Skips the leading word and reads the hex value after it, so "ROM 7FF" gives 0x7FF. A missing
// value reads as 0 instead of failing.
uint16_t numericLine(std::string_view line) {
    Cursor c{line};
    c.skipToSpace();
    c.skipSpace();
    return c.hex();
}

// The line holds a label, a count, then count triples of hex numbers. A count of 0 accepts the
// line whatever follows.
LoadResult operandMapLine(std::string_view line, int number, McuData& out) {
    Cursor c{line};
    c.skipToSpace();
    c.skipSpace();
    const uint16_t count = c.hex();
    if (count > out.operandMap.size()) return fail(kErrContents, number, "more than two operand-map triples");
    if (count > 0 && (c.atEnd() || !isSpace(c.peek())))
        return fail(kErrContents, number, "operand-map count not followed by white space");
    for (uint16_t t = 0; t < count; ++t) {
        std::array<uint16_t, 3> v{};
        for (auto& item : v) {
            c.skipSpace();
            if (!c.atHex()) return fail(kErrContents, number, "operand-map number missing");
            item = c.hex();
            if (c.atEnd()) return fail(kErrContents, number, "operand-map separator missing");
            // Steps over the one character after each number without checking it. Even the last
            // number of the line needs a character after it, such as the line feed.
            ++c.i;  // exactly one separator
        }
        out.operandMap[t] = OperandMapEntry{v[0], v[1], v[2]};
    }
    // The count is set only once every triple has been parsed. On failure it keeps its reset
    // value, although earlier triples are already stored.
    out.operandMapCount = count;
    return {};
}

// Form NAME-max-attr-num: everything before the first '-' becomes the name, even an empty one.
// Three hex fields follow, joined by '-', and text after the third field is ignored.
LoadResult registerLine(std::string_view line, int number, McuData& out) {
    const std::size_t dash = line.find('-');
    if (dash == std::string_view::npos) return fail(kErrContents, number, "register line without '-'");
    RegisterEntry entry;
    entry.name = std::string(line.substr(0, dash));
    Cursor c{line, dash + 1};
    std::array<uint16_t, 3> v{};
    for (std::size_t k = 0; k < v.size(); ++k) {
        if (!c.atHex()) return fail(kErrContents, number, "register field missing");
        v[k] = c.hex();
        if (k + 1 < v.size()) {
            if (c.peek() != '-') return fail(kErrContents, number, "register field without '-'");
            ++c.i;
        }
    }
    entry.maximum = v[0];
    entry.attribute = static_cast<uint8_t>(v[1]);
    // Shifts the file's number up by 16 and keeps 8 bits, so 2 is stored as 18 and 0xF0 wraps to
    // 0.
    entry.number = static_cast<uint8_t>(v[2] + 16);
    out.registers.push_back(std::move(entry));
    return {};
}

// A mnemonic of 1 to kMaxMnemonic characters comes first. Then type, operand class, opcode and an
// optional second word follow, each after white space.
LoadResult instructionLine(std::string_view line, int number, McuData& out) {
    Cursor c{line};
    c.skipToSpace();
    const std::size_t length = c.i;
    if (length == 0) return fail(kErrContents, number, "instruction line without mnemonic");
    if (length > kMaxMnemonic) return fail(kErrContents, number, "mnemonic longer than 7 characters");
    if (c.atEnd()) return fail(kErrContents, number, "instruction line without operands");
    InstructionEntry entry;
    for (std::size_t k = 0; k < length; ++k) entry.mnemonic[k] = line[k];
    std::array<uint16_t, 4> v{0, 0, 0, kNoSecondWord};
    for (std::size_t k = 0; k < v.size(); ++k) {
        const std::size_t before = c.i;
        c.skipSpace();
        if (k == 3 && !c.atHex()) break;  // the second word may be left out
        // At least one white-space character must come before each field. So "LD 1 2 3" parses,
        // but a field glued to the one before it fails.
        if (c.i == before || !c.atHex())
            return fail(kErrContents, number, "instruction field missing or not separated");
        v[k] = c.hex();
    }
    entry.type = v[0];
    entry.operandClass = v[1];
    entry.opcode = v[2];
    entry.secondWord = v[3];
    out.instructions.push_back(entry);
    return {};
}

// Three hex fields; the first may start in column one, later ones need white space before them.
LoadResult rangeLine(std::string_view line, int number, McuData& out) {
    Cursor c{line};
    std::array<uint16_t, 3> v{};
    for (std::size_t k = 0; k < v.size(); ++k) {
        const std::size_t before = c.i;
        c.skipSpace();
        if (!c.atHex() || (k > 0 && c.i == before))
            return fail(kErrContents, number, "range field missing or not separated");
        v[k] = c.hex();
    }
    out.ranges.push_back(OpcodeRange{v[0], v[1], v[2]});
    return {};
}

using LineParser = LoadResult (*)(std::string_view, int, McuData&);

// Reads one table up to and including its "*" line.
LoadResult readTable(LineReader& reader, McuData& out, LineParser parse, std::size_t capacity,
                     const char* what) {
    std::string_view line;
    std::size_t count = 0;
    while (reader.next(line)) {
        if (isEndLine(line)) return {};
        // A data line that arrives when capacity lines are already stored fails. Exactly capacity
        // lines followed by '*' pass.
        if (count == capacity)
            return fail(kErrContents, reader.number(), std::string("too many ") + what + " lines");
        if (auto r = parse(line, reader.number(), out); !r.ok()) return r;
        ++count;
    }
    // Running out of text before the '*' line fails, reporting the number of the last line read.
    return fail(kErrContents, reader.number(), std::string("end of file in the ") + what + " table");
}

LoadResult derive(McuData& out, int line) {
    out.ramRows.clear();
    // Computed in 32 bits, so maxima of 0xFFFF cannot wrap before the limit check.
    const uint32_t rows = (uint32_t{out.ramZMax} + 1) * (uint32_t{out.ramXMax} + 1);
    if (rows > kMaxRamRows) return fail(kErrContents, line, "more than 64 RAM rows");
    for (uint32_t z = 0; z <= out.ramZMax; ++z) {
        for (uint32_t x = 0; x <= out.ramXMax; ++x) {
            // Each (z, x) pair is one row from z*256 + x*16 to ramYMax nibbles further. With
            // ramZMax 0, ramXMax 1 and ramYMax 0xF, the rows are 0x00..0x0F and 0x10..0x1F.
            const uint32_t first = z * 256 + x * 16;
            out.ramRows.push_back(RamRow{static_cast<uint16_t>(first),
                                         static_cast<uint16_t>(first + out.ramYMax)});
        }
    }
    // Masks Z and X to four bits before packing, so the example above gives 0x01F. ramNibbleCount
    // below gives 1*2*16 = 32.
    out.highestRamAddress = static_cast<uint16_t>(((out.ramZMax & 0xF) << 8) |
                                                  ((out.ramXMax & 0xF) << 4) | out.ramYMax);
    // Shifting by 7 divides by 128: romLast 0x3FF gives 7.
    out.highestRomPage = static_cast<uint16_t>(out.romLast >> 7);
    out.ramNibbleCount = static_cast<uint16_t>((uint32_t{out.ramZMax} + 1) *
                                               (uint32_t{out.ramXMax} + 1) *
                                               (uint32_t{out.ramYMax} + 1));
    return {};
}

}  // namespace

bool McuData::isRamAddress(uint32_t address) const {
    for (const RamRow& row : ramRows) {
        if (address >= row.first && address <= row.last) return true;
    }
    return false;
}

// Compares without case; the first match wins, and the result is its table index or -1.
int McuData::findMnemonic(std::string_view mnemonic) const {
    for (std::size_t i = 0; i < instructions.size(); ++i) {
        const std::string_view name = instructions[i].name();
        if (name.size() != mnemonic.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) same = upper(name[k]) == upper(mnemonic[k]);
        if (same) return static_cast<int>(i);
    }
    return -1;
}

// Resets out first, so after a failure it holds whatever was parsed before the failing line.
LoadResult parseMcuData(std::string_view text, McuData& out) {
    out = McuData{};
    LineReader reader(text);
    std::string_view line;
    if (!reader.next(line)) return fail(kErrVersion, 1, "empty file");
    if (auto r = checkHeader(line); !r.ok()) return r;

    // Positional lines 2 to 17.
    uint16_t* const numeric[] = {&out.romLast,       &out.xMax,          &out.yMax,
                                 &out.zMax,          &out.reserved1,     &out.ramXMax,
                                 &out.ramYMax,       &out.ramZMax,       &out.groupIndex[0],
                                 &out.groupIndex[1], &out.groupIndex[2], &out.groupIndex[3],
                                 &out.groupIndex[4]};
    // The order of numeric[] fixes which value line fills which field, starting with romLast on
    // the second line of the file. The leading words are never checked.
    for (uint16_t* field : numeric) {
        if (!reader.next(line)) return fail(kErrContents, reader.number(), "end of file in the header");
        *field = numericLine(line);
    }
    if (!reader.next(line)) return fail(kErrContents, reader.number(), "end of file in the header");
    // After the thirteen value lines comes the operand-map line, then two more value lines for
    // reserved2 and traceKind.
    if (auto r = operandMapLine(line, reader.number(), out); !r.ok()) return r;
    for (uint16_t* field : {&out.reserved2, &out.traceKind}) {
        if (!reader.next(line)) return fail(kErrContents, reader.number(), "end of file in the header");
        *field = numericLine(line);
    }

    if (auto r = readTable(reader, out, registerLine, kMaxRegisters, "register"); !r.ok()) return r;
    if (auto r = readTable(reader, out, instructionLine, kMaxInstructions, "instruction"); !r.ok())
        return r;
    // Set between the instruction and range tables, from whether an LZ mnemonic is present.
    out.hasZ = out.findMnemonic("LZ") >= 0;
    if (auto r = readTable(reader, out, rangeLine, kMaxRanges, "range"); !r.ok()) return r;
    // Runs only after all three tables succeed; its errors report the last line read.
    return derive(out, reader.number());
}

LoadResult readMcuDataFile(const std::string& path, McuData& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail(kErrNotFound, 0, "cannot open " + path);
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) return fail(kErrNotFound, 0, "cannot read " + path);
    return parseMcuData(text.str(), out);
}

}  // namespace korvo::mcudata
