// The disassembler through ASM_TranslateUnAsm: operand formats by group and encoding type,
// unknown words, the ROM end, symbolic operands, and the listing line's columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <korvo/asmcore/disassembler.h>

#include "asmfixture.h"

namespace korvo::test {
namespace {

struct Case {
    int32_t address;
    std::vector<uint16_t> words;
    const char* object;
    const char* text;
    int32_t next;
};

class DisassemblerTest : public testing::Test {
protected:
    void SetUp() override { useMcu("Q90A20"); }

    static void check(const Case& c) {
        const Disassembled d = disassemble(c.address, c.words);
        EXPECT_EQ(d.text, c.text) << std::hex << c.address << " " << c.words[0];
        EXPECT_EQ(d.object, c.object) << c.text;
        EXPECT_EQ(d.next, c.next) << c.text;
        char address[8];
        std::snprintf(address, sizeof address, "%04X", static_cast<unsigned>(c.address));
        EXPECT_EQ(d.address, address);
    }
};

TEST_F(DisassemblerTest, OperandFormats) {
    const Case cases[] = {
        {0x0000, {0x000}, "000", "NOP     ", 1},
        {0x0000, {0x0A7}, "0A7", "LA      7", 1},                       // group 0A0
        {0x0000, {0x0BF}, "0BF", "AI      F", 1},                       // group 0B0
        {0x0000, {0x0E5}, "0E5", "LXY     25", 1},                      // group 0C0
        {0x0000, {0x140}, "140", "BM      0140(02/40)", 1},             // group 100
        {0x0500, {0x140}, "140", "BM      0140(02/40)", 0x501},         // always page 2
        {0x0285, {0x192}, "192", "B       0292(05/12)", 0x0286},        // current page
        {0x0000, {0x04F}, "04F", "CCK     3", 1},                       // type 1 class 3
        {0x0000, {0x04B}, "04B", "LZ      3", 1},                       // type 1 class 2
        {0x0000, {0x085}, "085", "TABP    5", 1},                       // type 1 class 4
        {0x0000, {0x001, 0x089}, "001089", "SEA     9", 2},             // type 2
        {0x0000, {0x068}, "068", "IAP     08", 1},                      // type 3
        {0x0000, {0x093}, "093", "OAP     03", 1},
        {0x0100, {0x010, 0x090}, "010090", "BAZ     0110(02/10)", 0x102},  // type 4
        {0x0000, {0x024, 0x134}, "024134", "BLA     0230(04/30)", 2},   // type 5
        {0x0000, {0x025, 0x134}, "025134", "BMLA    0230(04/30)", 2},   // type 6
        {0x0000, {0x036, 0x045}, "036045", "BL      0345(06/45)", 2},   // type 7
        {0x0000, {0x076, 0x145}, "076145", "BML     0345(06/45)", 2},   // type 8
        {0x0000, {0x050, 0x029}, "050029", "POF     ", 2},              // type 0, two words
    };
    for (const Case& c : cases) check(c);
}

TEST_F(DisassemblerTest, UnknownAndInvalid) {
    const Case cases[] = {
        {0x0000, {0x029}, "029", "???     ", 1},             // no range, no opcode
        {0x0000, {0x02A, 0x000}, "02A", "???     ", 1},
        {0x0000, {0x001, 0x090}, "001090", "???     ", 2},   // SEA's second word fails the mask
        {0x0000, {0x001, 0x180}, "001180", "SEA     ?\?=", 2},  // masked fits, range does not
        {0x0000, {0x064}, "064", "IAP     ?\?=", 1},          // between the operand-map ranges
        {0x07FF, {0x030, 0x045}, "030", "???", 0x800},       // second word beyond the ROM
        {0x0000, {0x030}, "030", "???", 1},                  // second word not in hand
    };
    for (const Case& c : cases) check(c);
}

TEST_F(DisassemblerTest, SymbolsBehindOperands) {
    ASSERT_EQ(LOAD_StorSym(LOAD_KIND_LABEL, "loop", 0x192), 1);
    ASSERT_EQ(LOAD_StorSym(LOAD_KIND_LABEL, "sub", 0x140), 1);
    ASSERT_EQ(LOAD_StorSym(LOAD_KIND_LABEL, "entry", 0x235), 1);
    ASSERT_EQ(LOAD_StorSym(LOAD_KIND_SYMBOL, "SEVEN", 7), 1);
    ASSERT_EQ(LOAD_StorBit(LOAD_KIND_RAM_ZXY, "BANK3", 0x312, 0), 1);
    ASSERT_EQ(LOAD_StorBit(LOAD_KIND_RAM_XY, "NIB", 0x25, 0), 1);
    const Case cases[] = {
        {0x0180, {0x192}, "192", "B       0192(03/12)  loop", 0x181},
        {0x0000, {0x140}, "140", "BM      0140(02/40)  sub", 1},
        {0x0000, {0x0A7}, "0A7", "LA      7  SEVEN", 1},
        {0x0000, {0x04B}, "04B", "LZ      3  BANK3", 1},
        {0x0000, {0x0E5}, "0E5", "LXY     25  NIB", 1},
        // BLA names the first label in the 128 addresses from its table.
        {0x0000, {0x024, 0x134}, "024134", "BLA     0230(04/30)  entry", 2},
        // A type-0 entry gets no name.
        {0x0000, {0x007}, "007", "TAB     ", 1},
    };
    for (const Case& c : cases) check(c);
}

TEST_F(DisassemblerTest, ListingLineColumns) {
    EXPECT_EQ(ASM_TranslateUnLasm(nullptr, nullptr, 0, nullptr), 0);
    const char* title = nullptr;
    ASSERT_EQ(ASM_GetUnAsmTitle(&title), 1);
    EXPECT_STREQ(title, "ADDRESS> OBJ-CODE       LABEL     PROGRAM");

    const auto mcu = readMcu("Q90A20");
    asmcore::DisasmText text;
    const uint16_t words[] = {0x036, 0x045};
    ASSERT_EQ(asmcore::disassemble(mcu, nullptr, 0x12, words, text), 2);
    std::array<char, asmcore::kListingLineSize> line{};
    asmcore::listingLine(text, "main", line);
    EXPECT_STREQ(line.data(), "0012     036045         main:     BL      0345(06/45)\n");
    // A twelve-character label is cut so that the instruction still starts at column 34.
    asmcore::listingLine(text, "abcdefghijkl", line);
    EXPECT_STREQ(line.data(), "0012     036045         abcdefghijBL      0345(06/45)\n");
    asmcore::listingLine(text, nullptr, line);
    EXPECT_EQ(std::string(line.data()).find("BL"), 34u);
}

TEST_F(DisassemblerTest, SmallerMemberUsesItsOwnTable) {
    useMcu("Q90B10");
    const Case cases[] = {
        {0x0000, {0x068}, "068", "IAP     ?\?=", 1},  // one operand-map range only
        {0x0000, {0x048}, "048", "???     ", 1},     // no LZ on this member
        {0x03FF, {0x070, 0x100}, "070", "???", 0x400},
        {0x0000, {0x037, 0x000}, "037000", "BL      0380(07/00)", 2},
        {0x0000, {0x038, 0x000}, "038000", "BL      ?\?=", 2},  // page 8 beyond the ROM
    };
    for (const Case& c : cases) check(c);
}

}  // namespace
}  // namespace korvo::test
