/*
 * Parses a line-oriented text description of a microcontroller into McuData, stopping at the first
 * bad line with an error code, a line number and a reason. readMcuDataFile loads the whole file
 * and hands it to parseMcuData. That checks the version header and reads the fixed header lines
 * through numericLine and operandMapLine. It then reads three star-terminated tables (registers,
 * instructions, opcode ranges) through readTable, and derive finally computes the RAM layout.
 * Every line is tokenized by a Cursor with a sticky overflow flag. Range lines and group indexes
 * refer to instruction positions, so the instruction table must be read before they are checked.
 */
#include "korvo/isa/mcudata.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <korvo/platform/text.h>

namespace korvo::mcudata {

namespace {

// Matches exactly the six ASCII white-space characters, including CR and LF, so the line
// terminators that LineReader leaves on each piece are skipped like blanks.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the text in the pieces a 255-byte line buffer would give: up to and including the next
// line feed, but never more than kMaxLine characters.
class LineReader {
public:
    explicit LineReader(std::string_view text) : m_text(text) {}

    // Hands out the next piece with its line feed still attached, so parsers see the terminator
    // and treat it as white space. A line longer than kMaxLine is split, and each piece counts as
    // a line, so later error line numbers run ahead of the file's own. A last line without a line
    // feed is returned as it stands.
    bool next(std::string_view& line) {
        if (m_pos >= m_text.size()) return false;
        std::size_t end = m_pos;
        // The length bound ends a piece after kMaxLine characters even without a line feed; the
        // post-increment keeps the line feed inside the piece.
        while (end < m_text.size() && end - m_pos < kMaxLine) {
            if (m_text[end++] == '\n') break;
        }
        line = m_text.substr(m_pos, end - m_pos);
        m_pos = end;
        ++m_number;
        return true;
    }
    // One-based number of the last piece returned; 0 before the first call.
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
    // A negative hexDigitValue marks a non-hex character, which ends the number.
    bool atHex() const { return !atEnd() && korvo::text::hexDigitValue(s[i]) >= 0; }
    // Reads a hex number; wide is set when its value does not fit 16 bits (the value
    // wraps). Leading zeros never make a number wide.
    uint16_t hex() {
        // Accumulates in 32 bits so that overflow past 16 bits shows before masking. For 1FFFF the
        // fifth digit makes 0x1FFFF, which sets wide and keeps 0xFFFF; 00012 stays 0x12 and is not
        // wide.
        uint32_t v = 0;
        while (atHex()) {
            v = (v << 4) | static_cast<uint32_t>(korvo::text::hexDigitValue(s[i++]));
            if (v > 0xFFFF) {
                wide = true;
                v &= 0xFFFF;
            }
        }
        return static_cast<uint16_t>(v);
    }
    // Never cleared: once any number on the line overflows it stays set, so callers may check it
    // once after reading several numbers.
    bool wide = false;
};

// A table ends at the first piece starting with '*'; anything after the star is ignored.
bool isEndLine(std::string_view line) { return !line.empty() && line.front() == '*'; }

LoadResult fail(int32_t code, int line, std::string reason) {
    return LoadResult{code, line, std::move(reason)};
}

LoadResult checkHeader(std::string_view line) {
    if (line.empty() || line.front() != 'D')
        return fail(LOAD_ERR_DAT_VERSION, 1, "header must begin with D");
    Cursor c{line};
    c.skipToSpace();
    c.skipSpace();
    const std::size_t dash = line.find('-', c.i);
    if (dash == std::string_view::npos)
        return fail(LOAD_ERR_DAT_VERSION, 1, "version word without '-'");
    const std::string_view version = line.substr(c.i, dash - c.i);
    if (version.substr(0, 6) != "V.1.10")
        return fail(LOAD_ERR_DAT_VERSION, 1, "version differs from V.1.10");
    return {};
}

// A numeric header line: its label, white space and a hex number of at most 16 bits.
LoadResult numericLine(std::string_view line, int number, uint16_t& value) {
    // The label is whatever comes before the first white space and is not checked; text after the
    // number is ignored.
    Cursor c{line};
    c.skipToSpace();
    c.skipSpace();
    if (!c.atHex()) return fail(LOAD_ERR_DAT_CONTENTS, number, "no hex number after the label");
    value = c.hex();
    if (c.wide) return fail(LOAD_ERR_DAT_CONTENTS, number, "number wider than 16 bits");
    return {};
}

// The limits of the values the rest of the system relies on (table sizes, address widths,
// 4-bit registers and nibbles, 9-bit instruction words).
constexpr uint16_t kMaxWord = 0x1FF;
constexpr uint16_t kMaxNibble = 0xF;
constexpr uint16_t kMaxRegisterValue = 0xFFF;  // shown with at most three digits
constexpr uint16_t kMaxEncodingType = 10;
constexpr uint16_t kMaxOperandClass = 6;
constexpr std::size_t kMaxRegisterName = 15;

// ROM of 1 to 32 whole pages of 128 words: program addresses, the half files and the
// upload address at most 4096 words (12 bits).
bool validRomLast(uint16_t romLast) {
    // Widened before adding one, so 0xFFFF gives 65536 and fails instead of wrapping to 0 and
    // passing the page test. 0x7FF gives 2048, sixteen pages; 0x800 gives 2049 and fails.
    const uint32_t size = uint32_t{romLast} + 1;
    return size % 128 == 0 && size <= 4096;
}

// Upper-case hex without prefix or padding; a 32-bit value needs at most 8 of the 16 bytes.
std::string hexText(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
    return text;
}

// After the label comes a count, then that many triples of first, last and code. Each number is
// followed by exactly one character of any kind, so the final number still needs a trailing
// character such as the line feed. A triple maps first..last onto codes starting at the third
// number: with 10, 1F, 1F0 the last code is 1FF and fits, while 1F1 would reach 200 and fail.
// operandMapCount is written only after every triple passed.
LoadResult operandMapLine(std::string_view line, int number, McuData& out) {
    Cursor c{line};
    c.skipToSpace();
    c.skipSpace();
    if (!c.atHex()) return fail(LOAD_ERR_DAT_CONTENTS, number, "no operand-map count");
    const uint16_t count = c.hex();
    if (count > out.operandMap.size())
        return fail(LOAD_ERR_DAT_CONTENTS, number, "more than two operand-map triples");
    if (count == 0)
        return fail(LOAD_ERR_DAT_CONTENTS, number, "operand-map count 0 (1 or 2 expected)");
    if (count > 0 && (c.atEnd() || !isSpace(c.peek())))
        return fail(LOAD_ERR_DAT_CONTENTS, number, "operand-map count not followed by white space");
    for (uint16_t t = 0; t < count; ++t) {
        std::array<uint16_t, 3> v{};
        for (auto& item : v) {
            c.skipSpace();
            if (!c.atHex())
                return fail(LOAD_ERR_DAT_CONTENTS, number, "operand-map number missing");
            item = c.hex();
            if (c.atEnd())
                return fail(LOAD_ERR_DAT_CONTENTS, number, "operand-map separator missing");
            ++c.i;  // exactly one separator
        }
        // Checked once per triple because wide is sticky across every number read so far on the
        // line.
        if (c.wide)
            return fail(LOAD_ERR_DAT_CONTENTS, number, "operand-map number wider than 16 bits");
        if (v[0] > v[1])
            return fail(LOAD_ERR_DAT_CONTENTS, number, "operand-map range ends before it starts");
        if (uint32_t{v[2]} + (v[1] - v[0]) > kMaxWord)
            return fail(LOAD_ERR_DAT_CONTENTS, number, "operand-map codes beyond the 9-bit word");
        out.operandMap[t] = OperandMapEntry{v[0], v[1], v[2]};
    }
    out.operandMapCount = count;
    return {};
}

// Layout is NAME-MAX-ATTR-NUM with single dashes and no spaces. The name runs to the first dash,
// so it cannot contain one, and text after the fourth field is not examined. The name is checked
// after the fields, so a line with both kinds of fault reports the field error.
LoadResult registerLine(std::string_view line, int number, McuData& out) {
    const std::size_t dash = line.find('-');
    if (dash == std::string_view::npos)
        return fail(LOAD_ERR_DAT_CONTENTS, number, "register line without '-'");
    RegisterEntry entry;
    entry.name = std::string(line.substr(0, dash));
    Cursor c{line, dash + 1};
    std::array<uint16_t, 3> v{};
    for (std::size_t k = 0; k < v.size(); ++k) {
        if (!c.atHex()) return fail(LOAD_ERR_DAT_CONTENTS, number, "register field missing");
        v[k] = c.hex();
        if (k + 1 < v.size()) {
            if (c.peek() != '-')
                return fail(LOAD_ERR_DAT_CONTENTS, number, "register field without '-'");
            ++c.i;
        }
    }
    if (entry.name.empty() || entry.name.size() > kMaxRegisterName)
        return fail(LOAD_ERR_DAT_CONTENTS, number,
                    "register name empty or longer than 15 characters");
    // Bytes 0x80 and above pass because of the unsigned cast; only blanks, control characters and
    // DEL are refused.
    for (const char ch : entry.name) {
        if (isSpace(ch) || static_cast<unsigned char>(ch) < 0x21 || ch == 0x7F)
            return fail(LOAD_ERR_DAT_CONTENTS, number,
                        "register name with a blank or a control character");
    }
    if (c.wide || v[0] > kMaxRegisterValue)
        return fail(LOAD_ERR_DAT_CONTENTS, number, "register maximum above FFF");
    if (v[1] > 0xFF || v[2] > 0xFF)
        return fail(LOAD_ERR_DAT_CONTENTS, number, "register attribute or number above FF");
    entry.maximum = v[0];
    entry.attribute = static_cast<uint8_t>(v[1]);
    // The stored number is the field plus 16, so field 5 becomes 21 (0x15).
    entry.number = static_cast<uint8_t>(v[2] + 16);
    out.registers.push_back(std::move(entry));
    return {};
}

// Layout is a mnemonic of 1 to kMaxMnemonic characters at the very start, then type, operand
// class, opcode and an optional second word, each preceded by white space. An omitted second word
// keeps kNoSecondWord, and that same value written out is accepted as omitted.
LoadResult instructionLine(std::string_view line, int number, McuData& out) {
    Cursor c{line};
    c.skipToSpace();
    const std::size_t length = c.i;
    if (length == 0)
        return fail(LOAD_ERR_DAT_CONTENTS, number, "instruction line without mnemonic");
    if (length > kMaxMnemonic)
        return fail(LOAD_ERR_DAT_CONTENTS, number, "mnemonic longer than 7 characters");
    // Only a mnemonic at the very end of the text is refused here; one followed by just a line
    // feed fails later in the field loop.
    if (c.atEnd()) return fail(LOAD_ERR_DAT_CONTENTS, number, "instruction line without operands");
    InstructionEntry entry;
    for (std::size_t k = 0; k < length; ++k) entry.mnemonic[k] = line[k];
    std::array<uint16_t, 4> v{0, 0, 0, kNoSecondWord};
    for (std::size_t k = 0; k < v.size(); ++k) {
        const std::size_t before = c.i;
        c.skipSpace();
        // Only the fourth field may be missing; leaving here skips its separator check.
        if (k == 3 && !c.atHex()) break;  // the second word may be left out
        // c.i == before means no white space separated this field from the previous one or from
        // the mnemonic.
        if (c.i == before || !c.atHex())
            return fail(LOAD_ERR_DAT_CONTENTS, number,
                        "instruction field missing or not separated");
        v[k] = c.hex();
    }
    if (c.wide) return fail(LOAD_ERR_DAT_CONTENTS, number, "instruction number wider than 16 bits");
    if (v[0] > kMaxEncodingType)
        return fail(LOAD_ERR_DAT_CONTENTS, number, "encoding type above 10");
    if (v[1] > kMaxOperandClass)
        return fail(LOAD_ERR_DAT_CONTENTS, number, "operand class above 6");
    if (v[2] > kMaxWord || (v[3] > kMaxWord && v[3] != kNoSecondWord))
        return fail(LOAD_ERR_DAT_CONTENTS, number, "instruction word above 1FF");
    entry.type = v[0];
    entry.operandClass = v[1];
    entry.opcode = v[2];
    entry.secondWord = v[3];
    out.instructions.push_back(entry);
    return {};
}

// Fields are first, last and instruction index; white space may come before the first and is
// required before the others. First must be at least 1 and no greater than last, which must fit 9
// bits. The index must name an instruction already loaded, so this table must follow the
// instruction table.
LoadResult rangeLine(std::string_view line, int number, McuData& out) {
    Cursor c{line};
    std::array<uint16_t, 3> v{};
    for (std::size_t k = 0; k < v.size(); ++k) {
        const std::size_t before = c.i;
        c.skipSpace();
        if (!c.atHex() || (k > 0 && c.i == before))
            return fail(LOAD_ERR_DAT_CONTENTS, number, "range field missing or not separated");
        v[k] = c.hex();
    }
    if (c.wide || v[0] == 0 || v[0] > v[1] || v[1] > kMaxWord)
        return fail(LOAD_ERR_DAT_CONTENTS, number, "opcode range not within 1 to 1FF in order");
    if (v[2] >= out.instructions.size())
        return fail(LOAD_ERR_DAT_CONTENTS, number, "opcode range names no instruction");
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
        // Capacity is exceeded only by a further non-star line, so exactly capacity entries
        // followed by '*' load, and an immediate '*' gives an empty table.
        if (count == capacity)
            return fail(LOAD_ERR_DAT_CONTENTS, reader.number(),
                        std::string("too many ") + what + " lines");
        if (auto r = parse(line, reader.number(), out); !r.ok()) return r;
        ++count;
    }
    // Running out of text before the '*' is an error even when every line read was valid.
    return fail(LOAD_ERR_DAT_CONTENTS, reader.number(),
                std::string("end of file in the ") + what + " table");
}

// Relies on the RAM maxima being nibbles, which parseMcuData checks. Each Z,X pair gives one row
// of ramYMax+1 nibbles starting at Z*256 + X*16. With ramZMax 1, ramXMax 3 and ramYMax F there are
// 8 rows, row z=1,x=2 spans 120 to 12F, highestRamAddress is 13F and ramNibbleCount is 2*4*16 =
// 128.
LoadResult derive(McuData& out, int line) {
    out.ramRows.clear();
    const uint32_t rows = (uint32_t{out.ramZMax} + 1) * (uint32_t{out.ramXMax} + 1);
    if (rows > kMaxRamRows) return fail(LOAD_ERR_DAT_CONTENTS, line, "more than 64 RAM rows");
    for (uint32_t z = 0; z <= out.ramZMax; ++z) {
        for (uint32_t x = 0; x <= out.ramXMax; ++x) {
            const uint32_t first = z * 256 + x * 16;
            out.ramRows.push_back(RamRow{static_cast<uint16_t>(first),
                                         static_cast<uint16_t>(first + out.ramYMax)});
        }
    }
    out.highestRamAddress = static_cast<uint16_t>(((out.ramZMax & 0xF) << 8) |
                                                  ((out.ramXMax & 0xF) << 4) | out.ramYMax);
    // Index of the last 128-word page: romLast 7FF gives F.
    out.highestRomPage = static_cast<uint16_t>(out.romLast >> 7);
    out.ramNibbleCount = static_cast<uint16_t>((uint32_t{out.ramZMax} + 1) *
                                               (uint32_t{out.ramXMax} + 1) *
                                               (uint32_t{out.ramYMax} + 1));
    return {};
}

}  // namespace

// Addresses in a row beyond ramYMax are not RAM: with ramYMax 9, address 0A is refused although 00
// to 09 and 10 to 19 are accepted.
bool McuData::isRamAddress(uint32_t address) const {
    for (const RamRow& row : ramRows) {
        if (address >= row.first && address <= row.last) return true;
    }
    return false;
}

// The returned positions are what group indexes and range lines refer to; the first name matching
// without regard to case wins.
int McuData::findMnemonic(std::string_view mnemonic) const {
    for (std::size_t i = 0; i < instructions.size(); ++i) {
        const std::string_view name = instructions[i].name();
        if (korvo::text::equalNoCase(name, mnemonic)) return static_cast<int>(i);
    }
    return -1;
}

// out is reset first, so after a failure it holds whatever was parsed before the bad line. The
// header lines must come in order with no blank lines between them. Checks tied to a fixed
// position report constant line numbers; the others report the reader's count.
LoadResult parseMcuData(std::string_view text, McuData& out) {
    out = McuData{};
    LineReader reader(text);
    std::string_view line;
    if (!reader.next(line)) return fail(LOAD_ERR_DAT_VERSION, 1, "empty file");
    if (auto r = checkHeader(line); !r.ok()) return r;

    // Positional lines 2 to 17.
    uint16_t* const numeric[] = {&out.romLast,       &out.xMax,          &out.yMax,
                                 &out.zMax,          &out.reserved1,     &out.ramXMax,
                                 &out.ramYMax,       &out.ramZMax,       &out.groupIndex[0],
                                 &out.groupIndex[1], &out.groupIndex[2], &out.groupIndex[3],
                                 &out.groupIndex[4]};
    for (uint16_t* field : numeric) {
        if (!reader.next(line))
            return fail(LOAD_ERR_DAT_CONTENTS, reader.number(), "end of file in the header");
        if (auto r = numericLine(line, reader.number(), *field); !r.ok()) return r;
    }
    // Values are validated only after all positional numbers are read, so a syntax error on a
    // later header line is reported before a bad ROM size.
    if (!validRomLast(out.romLast))
        return fail(LOAD_ERR_DAT_CONTENTS, 2,
                    "ROM last address " + hexText(out.romLast) +
                        " is not the last word of 1 to 32 pages of 128 words (7F to FFF)");
    {
        const struct {
            uint16_t value;
            int line;
            const char* what;
        } nibbles[] = {{out.xMax, 3, "X register maximum"}, {out.yMax, 4, "Y register maximum"},
                       {out.zMax, 5, "Z register maximum"}, {out.ramXMax, 7, "RAM X maximum"},
                       {out.ramYMax, 8, "RAM Y maximum"},   {out.ramZMax, 9, "RAM Z maximum"}};
        for (const auto& n : nibbles) {
            if (n.value > kMaxNibble)
                return fail(LOAD_ERR_DAT_CONTENTS, n.line, std::string(n.what) + " above F");
        }
    }
    if (!reader.next(line))
        return fail(LOAD_ERR_DAT_CONTENTS, reader.number(), "end of file in the header");
    if (auto r = operandMapLine(line, reader.number(), out); !r.ok()) return r;
    for (uint16_t* field : {&out.reserved2, &out.traceKind}) {
        if (!reader.next(line))
            return fail(LOAD_ERR_DAT_CONTENTS, reader.number(), "end of file in the header");
        if (auto r = numericLine(line, reader.number(), *field); !r.ok()) return r;
    }

    if (auto r = readTable(reader, out, registerLine, kMaxRegisters, "register"); !r.ok()) return r;
    if (auto r = readTable(reader, out, instructionLine, kMaxInstructions, "instruction"); !r.ok())
        return r;
    // hasZ depends only on whether an instruction named LZ exists, in any case.
    out.hasZ = out.findMnemonic("LZ") >= 0;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        if (out.groupIndex[g] >= out.instructions.size())
            return fail(LOAD_ERR_DAT_CONTENTS, static_cast<int>(10 + g),
                        "group index names no instruction");
    }
    if (auto r = readTable(reader, out, rangeLine, kMaxRanges, "range"); !r.ok()) return r;
    // derive receives the last line number only to place its error.
    return derive(out, reader.number());
}

LoadResult readMcuDataFile(const std::string& path, McuData& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail(LOAD_ERR_DAT_NOT_FOUND, 0, "cannot open " + path);
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) return fail(LOAD_ERR_DAT_NOT_FOUND, 0, "cannot read " + path);
    return parseMcuData(text.str(), out);
}

}  // namespace korvo::mcudata
