// The MCU information file reader: the shipped files, the header check and every malformed-file
// condition that must fail the load instead of reading or writing past a table.
#include <gtest/gtest.h>

#include <string>

#include "korvo/isa/mcudata.h"

namespace {

using namespace korvo::mcudata;

// Joins the build's KORVO_DATA_DIR with a file name; the tests use it for the shipped files and
// for a name that does not exist.
std::string dataFile(const char* name) { return std::string(KORVO_DATA_DIR) + "/" + name; }

// Each field is one replaceable part of a small file that loads without error as it stands, so
// each test changes one part and keeps the rest valid. Each table ends with a line holding only
// "*".
struct FixtureParts {
    std::string header = "DAT V.1.10.00-TEST fixture\n";
    std::string ramZ = "0";
    std::string opmap = "OPMAP 1 0,3,0\n";
    // A register line has four fields separated by '-': the name, the maximum, the attribute and a
    // number. The number is stored plus 16, kept in 8 bits.
    std::string registers = "E-FF-3-F7\n*\n";
    // Three numbers after a mnemonic make a one-word instruction, and a fourth gives a second word
    // (BL here). The four lines are what the instruction-count checks expect.
    std::string instructions = "NOP 0 0 000\nLZ 1 2 048\nBL 7 6 030 000\nRB 1 3 040\n*\n";
    std::string ranges = "030 03F 2\n040 043 3\n*\n";
};

// The lines come in a fixed order, so the reader finds fields by position. That is why an extra
// line shifts every field after it.
std::string fixture(const FixtureParts& p) {
    return p.header + "ROM 7FF\nXMAX 3\nYMAX F\nZMAX 1\nRES 0\nRAMX 3\nRAMY F\nRAMZ " + p.ramZ +
           "\nG0 0\nG1 0\nG2 0\nG3 0\nG4 0\n" + p.opmap + "RES 0\nTRACE 2\n" + p.registers +
           p.instructions + p.ranges;
}

// Builds tables just at and just past their limits: 32 and 33 registers, 171 instructions, 21
// ranges.
std::string repeated(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line;
    return text;
}

// RAM addresses read as Z, X and Y nibbles. Z 0-3 and X 0-3 give 16 rows, and row 4 (Z 1, X 0)
// starts at 0x100. With 16 nibbles a row that is 256 nibbles, and 0x33F is the highest address.
// 0x040 has X 4, past xMax 3, so it is not RAM.
TEST(McuData, ShippedMemberWithZ) {
    McuData mcu;
    const LoadResult r = readMcuDataFile(dataFile("Q90A20.DAT"), mcu);
    ASSERT_TRUE(r.ok()) << r.reason << " at line " << r.line;
    EXPECT_EQ(mcu.romLast, 0x7FF);
    EXPECT_EQ(mcu.xMax, 3);
    EXPECT_EQ(mcu.yMax, 0xF);
    EXPECT_EQ(mcu.zMax, 3);
    EXPECT_TRUE(mcu.hasZ);
    EXPECT_EQ(mcu.traceKind, 3);
    ASSERT_EQ(mcu.operandMapCount, 2);
    EXPECT_EQ(mcu.operandMap[1].first, 8);
    EXPECT_EQ(mcu.operandMap[1].last, 0xB);
    EXPECT_EQ(mcu.operandMap[1].code, 8);
    ASSERT_EQ(mcu.ramRows.size(), 16u);
    EXPECT_EQ(mcu.ramRows[4].first, 0x100);
    EXPECT_EQ(mcu.ramRows[4].last, 0x10F);
    EXPECT_EQ(mcu.highestRamAddress, 0x33F);
    EXPECT_EQ(mcu.ramNibbleCount, 256);
    EXPECT_EQ(mcu.highestRomPage, 0xF);
    ASSERT_EQ(mcu.registers.size(), 6u);
    EXPECT_EQ(mcu.registers[0].name, "E");
    EXPECT_EQ(mcu.registers[0].number, 7);  // F7 + 16 wraps to the main register number
    EXPECT_EQ(mcu.registers[1].number, 8);
    EXPECT_EQ(mcu.registers[2].number, 16);
    EXPECT_EQ(mcu.registers[3].attribute, 1);
    EXPECT_EQ(mcu.registers[5].attribute, 2);
    EXPECT_EQ(mcu.instructions[mcu.groupIndex[kGroup180]].name(), "B");
    EXPECT_EQ(mcu.instructions[mcu.groupIndex[kGroup100]].name(), "BM");
    EXPECT_EQ(mcu.ranges.size(), 10u);
    EXPECT_TRUE(mcu.isRamAddress(0x33F));
    EXPECT_FALSE(mcu.isRamAddress(0x040));
}

// Without Z there are only the X 0-3 rows, so 4 rows of 16 give 64 nibbles. The lookup of "lz"
// finds nothing.
TEST(McuData, ShippedMemberWithoutZ) {
    McuData mcu;
    const LoadResult r = readMcuDataFile(dataFile("Q90B10.DAT"), mcu);
    ASSERT_TRUE(r.ok()) << r.reason << " at line " << r.line;
    EXPECT_EQ(mcu.romLast, 0x3FF);
    EXPECT_FALSE(mcu.hasZ);
    EXPECT_EQ(mcu.findMnemonic("lz"), -1);
    EXPECT_EQ(mcu.traceKind, 1);
    EXPECT_EQ(mcu.operandMapCount, 1);
    EXPECT_EQ(mcu.ramRows.size(), 4u);
    EXPECT_EQ(mcu.ramNibbleCount, 64);
    EXPECT_EQ(mcu.highestRomPage, 7);
}

// A missing file gets its own code, separate from the version and contents errors.
TEST(McuData, MissingFileIsNotFound) {
    McuData mcu;
    EXPECT_EQ(readMcuDataFile(dataFile("NOSUCH.DAT"), mcu).code, LOAD_ERR_DAT_NOT_FOUND);
}

// A code of 0 means the load succeeded. The cases show that the leading "D" must be upper case,
// the version must be 1.10 and be closed by '-', and the text after the dash is not checked.
TEST(McuData, HeaderVersion) {
    const struct {
        const char* header;
        int32_t code;
    } cases[] = {
        {"DAT V.1.10.99-other last field\n", 0},
        {"D V.1.10-\n", 0},
        {"XAT V.1.10.00-x\n", LOAD_ERR_DAT_VERSION},
        {"dAT V.1.10.00-x\n", LOAD_ERR_DAT_VERSION},
        {"DAT V.1.11.00-x\n", LOAD_ERR_DAT_VERSION},
        {"DAT V.1.1-0.00\n", LOAD_ERR_DAT_VERSION},
        {"DAT V.1.10.00 without a dash\n", LOAD_ERR_DAT_VERSION},
        {"", LOAD_ERR_DAT_VERSION},
    };
    for (const auto& c : cases) {
        FixtureParts p;
        p.header = c.header;
        McuData mcu;
        // The empty header stands for an empty file, not a fixture with its header line left out.
        const std::string text = *c.header ? fixture(p) : std::string();
        EXPECT_EQ(parseMcuData(text, mcu).code, c.code) << c.header;
    }
}

TEST(McuData, FieldsAndDerivedItems) {
    FixtureParts p;
    p.ramZ = "1";
    McuData mcu;
    ASSERT_TRUE(parseMcuData(fixture(p), mcu).ok());
    // Z 0-1, X 0-3, Y 0-F: eight rows, highest address 0x13F, 128 nibbles.
    ASSERT_EQ(mcu.ramRows.size(), 8u);
    EXPECT_EQ(mcu.ramRows[0].first, 0x000);
    EXPECT_EQ(mcu.ramRows[0].last, 0x00F);
    EXPECT_EQ(mcu.ramRows[7].first, 0x130);
    EXPECT_EQ(mcu.ramRows[7].last, 0x13F);
    EXPECT_EQ(mcu.highestRamAddress, 0x13F);
    EXPECT_EQ(mcu.ramNibbleCount, 128);
    EXPECT_TRUE(mcu.hasZ);
    EXPECT_EQ(mcu.instructions[0].secondWord, kNoSecondWord);  // three numbers: one word
    // BL's fourth number 000 is a real second word of value 0. It is kept apart from
    // kNoSecondWord.
    EXPECT_EQ(mcu.instructions[2].secondWord, 0x000);
    EXPECT_EQ(mcu.traceKind, 2);
}

// Numbers wider than 16 bits are refused rather than wrapped (a wrapped value is never what
// the file meant); leading zeros do not count.
TEST(McuData, NumbersEndAtNonHexAndWiderThan16BitsAreRefused) {
    FixtureParts p;
    // "0000345" has seven digits, but only 0x345 counts, so it fits 16 bits. The number field "0"
    // plus 16 gives 16.
    p.registers = "R1-0000345-3-0\nR2-FF-1-F0\n*\n";
    McuData mcu;
    ASSERT_TRUE(parseMcuData(fixture(p), mcu).ok());
    EXPECT_EQ(mcu.registers[0].maximum, 0x345);
    EXPECT_EQ(mcu.registers[0].number, 16);
    EXPECT_EQ(mcu.registers[1].number, 0);  // F0 + 16 wraps in 8 bits
    // 0x12345 needs 17 bits, so it is refused and not wrapped to 0x2345.
    p.registers = "R1-12345-3-0\n*\n";
    EXPECT_EQ(parseMcuData(fixture(p), mcu).code, LOAD_ERR_DAT_CONTENTS);
    // A number stops at "G"; the "-" the next field needs is then missing.
    p.registers = "R2-FFG-1-F0\n*\n";
    EXPECT_EQ(parseMcuData(fixture(p), mcu).code, LOAD_ERR_DAT_CONTENTS);
}

// After the 32nd register the "*" must still be consumed. Left in place it would be read as an
// instruction line; the count of 4 instructions shows the table that follows was read whole.
TEST(McuData, ExactlyThirtyTwoRegistersConsumeTheirEndLine) {
    FixtureParts p;
    p.registers = repeated("R-F-1-0\n", 32) + "*\n";
    McuData mcu;
    ASSERT_TRUE(parseMcuData(fixture(p), mcu).ok());
    EXPECT_EQ(mcu.registers.size(), 32u);
    EXPECT_EQ(mcu.instructions.size(), 4u);
}

TEST(McuData, MalformedFilesFailWithContentsError) {
    // Applies one change to the default parts and returns the file text, so each case differs from
    // a valid file in one place.
    const auto with = [](auto change) {
        FixtureParts p;
        change(p);
        return fixture(p);
    };
    // The whole fixture, cut short for the end-of-file cases. The first "*\n" ends the registers
    // and the last ends the ranges. "*\nNOP" + 2 is where the NOP line starts, and +12 keeps that
    // 12-character line only.
    const std::string full = fixture(FixtureParts{});
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"end of file in the header", "DAT V.1.10.00-x\nROM 7FF\n"},
        {"end of file in the register table", full.substr(0, full.find("*\n"))},
        {"end of file in the instruction table", full.substr(0, full.find("*\nNOP") + 2 + 12)},
        {"end of file in the range table", full.substr(0, full.rfind("*\n"))},
        {"33 registers", with([](FixtureParts& p) { p.registers = repeated("R-F-1-0\n", 33) + "*\n"; })},
        {"171 instructions",
         with([](FixtureParts& p) { p.instructions = repeated("NOP 0 0 000\n", 171) + "*\n"; })},
        {"21 ranges", with([](FixtureParts& p) { p.ranges = repeated("030 03F 2\n", 21) + "*\n"; })},
        {"8-character mnemonic",
         with([](FixtureParts& p) { p.instructions = "NOPNOPNO 0 0 000\n*\n"; })},
        {"mnemonic without fields", with([](FixtureParts& p) { p.instructions = "NOP\n*\n"; })},
        {"instruction with two numbers",
         with([](FixtureParts& p) { p.instructions = "NOP 0 0\n*\n"; })},
        {"empty instruction line", with([](FixtureParts& p) { p.instructions = "\n*\n"; })},
        {"register line without '-'", with([](FixtureParts& p) { p.registers = "E FF 3 F7\n*\n"; })},
        {"register line with three fields", with([](FixtureParts& p) { p.registers = "E-FF-3\n*\n"; })},
        {"range with two numbers", with([](FixtureParts& p) { p.ranges = "030 03F\n*\n"; })},
        {"three operand-map triples",
         with([](FixtureParts& p) { p.opmap = "OPMAP 3 0,3,0,4,7,4,8,B,8\n"; })},
        {"operand-map count without white space",
         with([](FixtureParts& p) { p.opmap = "OPMAP 1,0,3,0\n"; })},
        {"operand-map triple cut short", with([](FixtureParts& p) { p.opmap = "OPMAP 1 0,3\n"; })},
        {"more than 64 RAM rows", with([](FixtureParts& p) { p.ramZ = "10"; })},
    };
    // A fresh McuData each time, so the size checks see only what that one failing load wrote.
    for (const auto& c : cases) {
        McuData mcu;
        const LoadResult r = parseMcuData(c.text, mcu);
        EXPECT_EQ(r.code, LOAD_ERR_DAT_CONTENTS) << c.what;
        // Even a failed load must leave each table within its limit. This shows the reader stopped
        // at the limit and did not store an extra entry first.
        EXPECT_LE(mcu.registers.size(), kMaxRegisters) << c.what;
        EXPECT_LE(mcu.instructions.size(), kMaxInstructions) << c.what;
        EXPECT_LE(mcu.ranges.size(), kMaxRanges) << c.what;
    }
}

TEST(McuData, OverlongLinesAreReadInPieces) {
    // A label line longer than 254 characters continues as the next line, so the positional
    // lines after it shift by one: the ROM line's tail becomes the X maximum line.
    FixtureParts p;
    std::string text = fixture(p);
    // The 263-character label runs past the 254-character limit, and it replaces the 8-character
    // "ROM 7FF\n". The " 123" tail lands in the second piece.
    const std::string longLabel = "ROM" + std::string(260, '_') + " 123\n";
    text.replace(text.find("ROM 7FF\n"), 8, longLabel);
    McuData mcu;
    // The first piece of the long line holds no number after its label: refused there.
    const LoadResult result = parseMcuData(text, mcu);
    EXPECT_EQ(result.code, LOAD_ERR_DAT_CONTENTS);
    EXPECT_EQ(result.line, 2);
}

}  // namespace
