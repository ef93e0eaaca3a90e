// The line assembler through ASM_TranslateAsm: line forms, operands per class, encoders per
// type, equates and their expressions, labels, and the errors of each.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asmfixture.h"

namespace korvo::test {
namespace {

using testing::ElementsAreArray;

struct Case {
    const char* line;
    int32_t address;
    std::vector<uint16_t> words;  // expected words, or
    int32_t error;                // the expected code when words is empty and error != 0
};

void check(const Case& c) {
    const Assembled a = assemble(c.line, c.address);
    if (c.error != 0) {
        EXPECT_EQ(a.result, 0) << c.line;
        EXPECT_EQ(a.error, c.error) << c.line;
    } else {
        EXPECT_EQ(a.result, 1) << c.line << " error " << a.error;
        EXPECT_THAT(a.words, ElementsAreArray(c.words)) << c.line;
    }
}

class LineAssemblerTest : public testing::Test {
protected:
    void SetUp() override { useMcu("Q90A20"); }
};

TEST_F(LineAssemblerTest, InstructionsOfEveryEncodingType) {
    const Case cases[] = {
        {"NOP", 0, {0x000}, 0},
        {"  nop   ; lower case and a comment", 0, {0x000}, 0},
        {"POF", 0, {0x050, 0x029}, 0},                  // type 0, two words
        {"LA 7", 0, {0x0A7}, 0},                        // type 1, class 4
        {"la @10", 0, {0x0AA}, 0},                      // "@" decimal
        {"LA 0AH", 0, {0x0AA}, 0},
        {"LA B", 0, {0x0AB}, 0},                        // the disassembler's own text
        {"LA F", 0, {0x0AF}, 0},                        // a word that names nothing: hex
        {"TABP 5", 0, {0x085}, 0},
        {"CCK 3", 0, {0x04F}, 0},                       // type 1, class 3
        {"SZB 3", 0, {0x05B}, 0},
        {"LZ 3", 0, {0x04B}, 0},                        // type 1, class 2
        {"LXY 2,5", 0, {0x0E5}, 0},                     // type 1, class 5
        {"LXY 3,F", 0, {0x0FF}, 0},
        {"SEA 9", 0, {0x001, 0x089}, 0},                // type 2
        {"IAP 8", 0, {0x068}, 0},                       // type 3, second operand-map triple
        {"OAP 3", 0, {0x093}, 0},
        {"OAP B", 0, {0x09B}, 0},
        {"BAZ 0010", 0, {0x010, 0x090}, 0},             // type 4
        {"BAZ 0210", 0x0200, {0x010, 0x090}, 0},
        {"BLA 0230", 0, {0x024, 0x134}, 0},             // type 5
        {"BMLA 0230", 0, {0x025, 0x134}, 0},            // type 6
        {"BLA 4,30", 0, {0x024, 0x134}, 0},
        {"BL 0345", 0, {0x036, 0x045}, 0},              // type 7
        {"BL 6,45", 0, {0x036, 0x045}, 0},
        {"BML 0345", 0, {0x076, 0x145}, 0},             // type 8
        {"B 0212", 0x0200, {0x192}, 0},                 // type 9
        {"BM 0140", 0x0700, {0x140}, 0},                // type 10
        // The disassembler's forms: radix-16 numbers with letters, X:Y as one value, an
        // address with its page and offset.
        {"LXY 3F", 0, {0x0FF}, 0},
        {"LXY 25", 0, {0x0E5}, 0},
        {"IAP 0A", 0, {0x06A}, 0},
        {"BL 0209(04/09)", 0, {0x034, 0x009}, 0},
        {"BLA 0230(04/30)", 0, {0x024, 0x134}, 0},
        {"B 0212(04/12)", 0x0200, {0x192}, 0},
        {"BM 0140(02/40)", 0x0700, {0x140}, 0},
    };
    for (const Case& c : cases) check(c);
}

TEST_F(LineAssemblerTest, OperandErrors) {
    const Case cases[] = {
        {"LA 10", 0, {}, ASM_ERR_OPERAND_RANGE},   // operands are hexadecimal: 0x10
        {"LA", 0, {}, ASM_ERR_OPERAND},
        {"NOP 1", 0, {}, ASM_ERR_OPERAND},
        {"LA 1,2", 0, {}, ASM_ERR_OPERAND},
        {"LA 1 2", 0, {}, ASM_ERR_OPERAND},        // missing ","
        {"LXY 1,", 0, {}, ASM_ERR_OPERAND},
        {"LA ,1", 0, {}, ASM_ERR_OPERAND},
        {"BL 1,2,3,4", 0, {}, ASM_ERR_OPERAND},    // more than three
        {"LA 'x'", 0, {}, ASM_ERR_OPERAND},
        {"LA (1)", 0, {}, ASM_ERR_OPERAND},        // one token only
        {"LXY 4,0", 0, {}, ASM_ERR_OPERAND_RANGE},
        {"LXY 40", 0, {}, ASM_ERR_OPERAND_RANGE},  // X:Y as one value: X = 4
        {"LXY 100", 0, {}, ASM_ERR_OPERAND_RANGE},
        {"BL 0209(04/08)", 0, {}, ASM_ERR_OPERAND},  // page and offset of another address
        {"BL 0209(04/09", 0, {}, ASM_ERR_OPERAND},
        {"BL 0209(04)", 0, {}, ASM_ERR_OPERAND},
        {"BL 0209(04/89)", 0, {}, ASM_ERR_OPERAND},
        {"LZ 4", 0, {}, ASM_ERR_OPERAND_RANGE},
        {"CCK 4", 0, {}, ASM_ERR_OPERAND_RANGE},
        {"IAP 4", 0, {}, ASM_ERR_OPERAND_RANGE},   // between the operand-map ranges
        {"IAP C", 0, {}, ASM_ERR_OPERAND_RANGE},
        {"B 0312", 0x0200, {}, ASM_ERR_ADDRESS},   // another page
        {"BAZ 0100", 0, {}, ASM_ERR_ADDRESS},
        {"BM 0180", 0, {}, ASM_ERR_ADDRESS},
        {"BM 0FFH", 0, {}, ASM_ERR_ADDRESS},
        {"BM 00FF", 0, {}, ASM_ERR_ADDRESS},       // radix 16 like any operand number
        {"BL 800", 0, {}, ASM_ERR_ADDRESS},
        {"BL 10,0", 0, {}, ASM_ERR_ADDRESS},       // page 16
        {"BL 6,80", 0, {}, ASM_ERR_ADDRESS},       // offset 128
        {"NOP", 0x800, {}, ASM_ERR_ADDRESS},       // address beyond the ROM
        {"LA nosuch", 0, {}, 1309},                // the evaluator's "not defined"
        {"LA FFFFFFFFF", 0, {}, 1303},
    };
    for (const Case& c : cases) check(c);
}

TEST_F(LineAssemblerTest, UnreadableLines) {
    const Case cases[] = {
        {"FOO", 0, {}, ASM_ERR_ILLEGAL},
        {"FOO BAR", 0, {}, ASM_ERR_ILLEGAL},
        {"lab :NOP", 0, {}, ASM_ERR_ILLEGAL},     // blank before the colon
        {"lab: FOO", 0, {}, ASM_ERR_ILLEGAL},
        {".EQU 5", 0, {}, ASM_ERR_ILLEGAL},       // no name
        {".FOO", 0, {}, ASM_ERR_ILLEGAL},         // not a pseudo-instruction word
        {".ORG 100", 0, {}, ASM_ERR_PSEUDO},
        {".org", 0, {}, ASM_ERR_PSEUDO},
        {"._FUNC x", 0, {}, ASM_ERR_PSEUDO},
        {".ORG,1", 0, {}, ASM_ERR_NO_SPACE},
        {"LA 12X", 0, {}, ASM_ERR_ILLEGAL},       // a letter right after a number
        {"LA 123456789H", 0, {}, ASM_ERR_ILLEGAL},  // nine hex digits
        {"LA 1 <", 0, {}, ASM_ERR_ILLEGAL},       // a lone "<"
        {"LA 'x", 0, {}, ASM_ERR_ILLEGAL},        // no closing quote
        {"LA @", 0, {}, ASM_ERR_ILLEGAL},
        {"LA 1 !", 0, {}, ASM_ERR_ILLEGAL},
    };
    for (const Case& c : cases) check(c);
    EXPECT_EQ(assemble("").result, 1);
    EXPECT_TRUE(assemble("   ; only a comment").words.empty());
}

TEST_F(LineAssemblerTest, LabelsAreDefinedOnce) {
    Assembled a = assemble("start: NOP", 5);
    ASSERT_EQ(a.result, 1) << a.error;
    int32_t value = -1;
    ASSERT_EQ(LOAD_SymToVal(LOAD_KIND_LABEL, "start", &value), 1);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(assemble("start: NOP", 6).error, ASM_ERR_MULTIPLE);
    a = assemble("alone:", 7);
    EXPECT_EQ(a.result, 1);
    EXPECT_TRUE(a.words.empty());
    EXPECT_EQ(assemble("A: NOP").error, LOAD_ERR_BAD_NAME);
    // A definition made before a failure on the same line stays.
    EXPECT_EQ(assemble("kept: LA 99", 9).error, ASM_ERR_OPERAND_RANGE);
    ASSERT_EQ(LOAD_SymToVal(LOAD_KIND_LABEL, "kept", &value), 1);
    EXPECT_EQ(value, 9);
    // A label used as operand of class 4 gives its page.
    ASSERT_EQ(assemble("table: NOP", 0x345).result, 1);
    EXPECT_EQ(assemble("TABP table").words, std::vector<uint16_t>{0x086});
    EXPECT_EQ(assemble("TABP 345").error, ASM_ERR_OPERAND_RANGE);
    EXPECT_EQ(assemble("BL table").words, (std::vector<uint16_t>{0x036, 0x045}));
}

TEST_F(LineAssemblerTest, EquatesInFourForms) {
    ASSERT_EQ(assemble("TEN .EQU 10").result, 1);
    ASSERT_EQ(assemble("SIXTEEN .EQU 10H").result, 1);
    ASSERT_EQ(assemble("NIB .EQU 1, 2").result, 1);
    ASSERT_EQ(assemble("CELL .EQU 3, 3, 15").result, 1);
    ASSERT_EQ(assemble("FLAG .EQU 3, 1, 2, 4").result, 1);
    int32_t value = 0, bit = 0;
    ASSERT_EQ(LOAD_SymToVal(LOAD_KIND_SYMBOL, "TEN", &value), 1);
    EXPECT_EQ(value, 10);
    ASSERT_EQ(LOAD_SymToVal(LOAD_KIND_SYMBOL, "SIXTEEN", &value), 1);
    EXPECT_EQ(value, 16);
    ASSERT_EQ(LOAD_SymToVal(LOAD_KIND_RAM_XY, "NIB", &value), 1);
    EXPECT_EQ(value, 0x12);
    ASSERT_EQ(LOAD_SymToVal(LOAD_KIND_RAM_ZXY, "CELL", &value), 1);
    EXPECT_EQ(value, 0x33F);
    ASSERT_EQ(LOAD_BitToVal("FLAG", &bit, &value), 1);
    EXPECT_EQ(bit, 3);
    EXPECT_EQ(value, 0x124);

    // The symbols as operands: their kinds pick the operand's parts.
    EXPECT_EQ(assemble("LA TEN").words, std::vector<uint16_t>{0x0AA});
    EXPECT_EQ(assemble("LXY NIB").words, std::vector<uint16_t>{0x0D2});
    EXPECT_EQ(assemble("LXY CELL").words, std::vector<uint16_t>{0x0FF});
    EXPECT_EQ(assemble("LXY FLAG").words, std::vector<uint16_t>{0x0E4});
    EXPECT_EQ(assemble("LZ CELL").words, std::vector<uint16_t>{0x04B});
    EXPECT_EQ(assemble("SB FLAG").words, std::vector<uint16_t>{0x057});
    EXPECT_EQ(assemble("SB CELL").error, ASM_ERR_OPERAND);
    EXPECT_EQ(assemble("LA NIB").error, ASM_ERR_OPERAND);
    EXPECT_EQ(assemble("TEN .EQU 11").error, LOAD_ERR_MULTIPLE);
}

TEST_F(LineAssemblerTest, EquateErrors) {
    const Case cases[] = {
        {"B1 .EQU 4, 0, 0, 0", 0, {}, ASM_ERR_OPERAND_RANGE},  // bit above 3
        {"B2 .EQU 4, 0", 0, {}, ASM_ERR_OPERAND_RANGE},        // RAM X maximum 3
        {"B3 .EQU 4, 0, 0", 0, {}, ASM_ERR_OPERAND_RANGE},     // RAM Z maximum 3
        {"B4 .EQU 10000H", 0, {}, ASM_ERR_OPERAND_RANGE},
        {"B5 .EQU -1", 0, {}, ASM_ERR_OPERAND_RANGE},
        {"B6 .EQU 1, 2, 3, 0, 1", 0, {}, ASM_ERR_TOO_MANY},
        {"B7 .EQU (1", 0, {}, ASM_ERR_EXPRESSION},
        {"B8 .EQU nosuch", 0, {}, ASM_ERR_EXPRESSION},
        {"B9 .EQU 'a'", 0, {}, ASM_ERR_EXPRESSION},
        {"B10 .EQU 1/0", 0, {}, ASM_ERR_EXPRESSION},
        {"B11 .EQU 1%0", 0, {}, ASM_ERR_EXPRESSION},
        {"B12 .EQU", 0, {}, ASM_ERR_EXPRESSION},
        {"B13 .EQU 1 2", 0, {}, ASM_ERR_EXPRESSION},
        {"B14 .EQU 1,", 0, {}, ASM_ERR_EXPRESSION},
        {"B15 .EQU(5)", 0, {}, ASM_ERR_NO_SPACE},
        {"B16: .EQU 5", 0, {}, ASM_ERR_ILLEGAL},
        {"B17 .EQU 3F", 0, {}, ASM_ERR_EXPRESSION},  // decimal: hex letters need "H"
    };
    for (const Case& c : cases) check(c);
}

// Operands and equates nested far beyond any program are errors, not a stack overflow:
// the equate grammar and the operand evaluator bound their nesting.
TEST_F(LineAssemblerTest, DeepNestingIsAnError) {
    const std::string deep = std::string(40000, '(') + "1" + std::string(40000, ')');
    EXPECT_EQ(assemble("DEEP .EQU " + deep).error, ASM_ERR_EXPRESSION);
    EXPECT_EQ(assemble("NEG .EQU " + std::string(40000, '-') + "1").error, ASM_ERR_EXPRESSION);
    const Assembled operand = assemble("LA " + deep);
    EXPECT_EQ(operand.result, 0);
    EXPECT_NE(operand.error, 0);
    EXPECT_EQ(assemble("SHALLOW .EQU " + std::string(50, '(') + "1" + std::string(50, ')')).result,
              1);
}

TEST_F(LineAssemblerTest, EquateExpressionGrammar) {
    struct Expr {
        const char* text;
        int32_t value;
    };
    const Expr cases[] = {
        {"1+2*3", 7},          {"(1+2)*3", 9},       {"1<<4|1", 17},
        {"8-2-1", 5},          {"-1 & 0FFH", 255},   {"~0 & 7", 7},
        {"7 % 4", 3},          {"-7 / 2 & 0FH", 13}, {"2 ^ 3", 1},
        {"1 << -1", 0},        {"8 >> -1", 16},      {"1 << 32", 0},
        {"100H >> 33", 0x80},  {"(-16 >> 2) & 0FFH", 0xFC},
        {"17O + 101B", 20},    {"@12", 12},          {"--+3", 3},
        {"TEN + 1", 11},       {"TEN * TEN", 100},
    };
    ASSERT_EQ(assemble("TEN .EQU 10").result, 1);
    int n = 0;
    for (const Expr& e : cases) {
        const std::string name = "E" + std::to_string(n++);
        const Assembled a = assemble(name + " .EQU " + e.text);
        ASSERT_EQ(a.result, 1) << e.text << " error " << a.error;
        int32_t value = -1;
        ASSERT_EQ(LOAD_SymToVal(LOAD_KIND_SYMBOL, name.c_str(), &value), 1);
        EXPECT_EQ(value, e.value) << e.text;
    }
}

TEST_F(LineAssemblerTest, OperandClassAboveSixIsATableError) {
    auto data = readMcu("Q90A20");
    const int index = data.findMnemonic("TAB");
    ASSERT_GE(index, 0);
    data.instructions[static_cast<std::size_t>(index)].operandClass = 7;
    data.instructions[static_cast<std::size_t>(index)].type = 1;
    korvo::engine::mcuRecordStore().publish(std::move(data), "Q90A20", true);
    EXPECT_EQ(assemble("TAB 1").error, 15023);
}

}  // namespace
}  // namespace korvo::test
