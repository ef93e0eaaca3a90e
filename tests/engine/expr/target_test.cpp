// Register references and indirect data memory references (with a stand-in
// source and with the engine's own), symbols of the loaded program in each
// symbol context, and source line references.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <korvoeng/memory.h>
#include <korvoeng/symbols.h>

#include "exprtest.h"
#include "sandbox.h"

namespace {

using exprtest::ExprTest;

// Each register holds 0x100 plus its number, so a result shows which register was read: PC is 0,
// Cy 1, A 2, B 3, Z 4, X 5, Y 6 and SP 9, in either letter case.
TEST_F(ExprTest, RegisterReferences) {
    for (uint32_t i = 0; i < target.registers.size(); ++i) target.registers[i] = 0x100 + i;
    exprtest::checkCases({
        {"%PC", 0, 0x100, 0},
        {"%pc", 0, 0x100, 0},
        {"%Cy", 0, 0x101, 0},
        {"%A", 0, 0x102, 0},
        {"%a", 0, 0x102, 0},
        {"%B", 0, 0x103, 0},
        {"%z", 0, 0x104, 0},
        {"%X", 0, 0x105, 0},
        {"%y", 0, 0x106, 0},
        {"%SP", 0, 0x109, 0},
        {"%sP", 0, 0x109, 0},
        {"%A+%B*2", 0, 0x102 + 0x103 * 2, 0},
    });
    // There is one read per reference, in text order, and references to the same register share no
    // read.
    EXPECT_EQ(target.registerReads, (std::vector<int32_t>{0, 0, 1, 2, 2, 3, 4, 5, 6, 9, 9, 2, 3}));
    // A failing source sets xdb_err itself, and the evaluation reports that code.
    target.failCode = IN_ERR_REG_UNREADABLE;
    exprtest::checkCases({{"1+%A", 0, 0, IN_ERR_REG_UNREADABLE}});
}

// RAM holds one nibble per byte, and wider reads combine them lowest address first: [10].w is 0xA
// << 4 | 0x3 = 0xA3, and .l gives 0xC5A3. No suffix, or .b, reads one nibble. The bracketed text
// is in the default radix, so 10 is address 0x10.
TEST_F(ExprTest, IndirectReferences) {
    target.ram[0x10] = 0x3;
    target.ram[0x11] = 0xA;
    target.ram[0x12] = 0x5;
    target.ram[0x13] = 0xC;
    target.ram[0x20] = 0x0;
    target.ram[0x21] = 0x1;
    exprtest::checkCases({
        {"[10]", 0, 0x3, 0},
        {"[10].b", 0, 0x3, 0},
        {"[10].B", 0, 0x3, 0},
        {"[10].w", 0, 0xA3, 0},
        {"[10].W", 0, 0xA3, 0},
        {"[10].l", 0, 0xC5A3, 0},
        {"[10].L+1", 0, 0xC5A4, 0},
        {"[8+8].w", 0, 0xA3, 0},
        {"[ [20].w ].w", 0, 0xA3, 0},  // the address 0x10 is read from 0x20/0x21
        {"2*[11]", 0, 0x14, 0},
        {"-[10]", 0, 0xFFFFFFFD, 0},
    });
    // Reads 0 to 2 are the single-nibble references; read 3 is the first .w and read 5 the first
    // .l, both from 0x10.
    EXPECT_EQ(target.ramReads[3], (std::pair<uint32_t, std::size_t>{0x10, 2}));
    EXPECT_EQ(target.ramReads[5], (std::pair<uint32_t, std::size_t>{0x10, 4}));
    // An unknown width after the dot is 1305, while a space before the dot or a doubled letter is
    // a syntax error.
    exprtest::checkCases({
        {"[10].x", 0, 0, 1305},
        {"[10].", 0, 0, 1305},
        {"[10].ww", 0, 0, 1307},
        {"[10] .w", 0, 0, 1307},
        {"[10", 0, 0, 1307},
        {"[10)", 0, 0, 1307},
        {"[]", 0, 0, 1307},
        {"[1/0]", 0, 0, 1311},
    });
    target.failCode = IN_ERR_NO_MEMORY;
    exprtest::checkCases({{"[10].w", 0, 0, IN_ERR_NO_MEMORY}});
}

// With no source set, the engine's own memory reader is used, and it reports IN_ERR_ADDRESS for
// these addresses.
TEST_F(ExprTest, EngineSourceRefusesAddressesBeyondItsRange) {
    korvo::engine::expr::evaluator().setTargetSource(nullptr);
    exprtest::checkCases({
        {"[0xFFFFFFFF]", 0, 0, IN_ERR_ADDRESS},
        {"[0x7FFFFFFE].l", 0, 0, IN_ERR_ADDRESS},
    });
}

// A program with a function over two source files, labels, equates and RAM
// symbols; "ABC" is a label although it reads as a hexadecimal constant.
constexpr std::string_view kProgram =
    "#TORQSQ90\n"
    "#FUNC 0001 main 0000 0100-0140\n"
    "#SOURCE 0001 main.c\n"
    "10 0100\n"
    "11 0102\n"
    "12 0105\n"
    "#SOURCE 0001 util.inc\n"
    "3 0110\n"
    "#LABEL\n"
    "main 0100\n"
    "ABC 0150\n"
    "#EQU\n"
    "COUNT 0012\n"
    "FFH 0042\n"
    "#SYMBOL\n"
    "FLAG 2 0123\n"
    "PORTA * 0045\n"
    "ROW ** 0031\n"
    "#END\n";

// The fixture writes kProgram into the sandbox, loads it without progress callbacks and makes
// main.c the current source for bare line references; xdb_err is cleared after loading.
class ExprSymbols : public ExprTest {
protected:
    void SetUp() override {
        ExprTest::SetUp();
        const std::string path = korvo::test::sandboxDirectory() + "/prog.sym";
        std::ofstream(path, std::ios::binary) << kProgram;
        const LoadSymProgress quiet{nullptr, nullptr, nullptr};
        ASSERT_EQ(LOAD_SymbolFile(path.c_str(), nullptr, &quiet), 1);
        LOAD_SetNowSrc("main.c");
        xdb_err = 0;
    }
};

// The value context sees labels and equates but not RAM symbols, and a symbol outranks a constant
// reading, so ABC is 0x150 there. In the RAM context ABC is no RAM symbol and falls back to the
// hexadecimal constant 0xABC.
TEST_F(ExprSymbols, SymbolsInEachContext) {
    exprtest::checkCases({
        {"COUNT", 0, 0x12, 0},
        {"COUNT+1", 0, 0x13, 0},
        {"main", 0, 0x100, 0},  // a label found in the value context
        {"ABC", 0, 0x150, 0},   // the symbol wins over the constant
        {"FFH", 10, 0x42, 0},
        {"Main", 0, 0, 1309, "Main"},
        {"PORTA", 0, 0, 1309, "PORTA"},
    });
    exprtest::checkCases({{"main", 0, 0x100, 0}, {"COUNT", 0, 0x12, 0}}, EXP_CONTEXT_LABEL);
    // An X:Y symbol is a data address too.
    exprtest::checkCases(
        {{"PORTA", 0, 0x45, 0}, {"FLAG", 0, 0x123, 0}, {"ABC", 0, 0xABC, 0}, {"ROW", 0, 0x31, 0}},
        EXP_CONTEXT_RAM);
    exprtest::checkCases({{"FLAG", 0, 0x123, 0}, {"PORTA", 0, 0x45, 0}}, EXP_CONTEXT_BIT);
}

// A context number outside the known ones keeps the previous context: 7 after RAM still finds
// PORTA, and -1 after the label context still fails with 1309.
TEST_F(ExprSymbols, ContextStaysForOtherArguments) {
    uint32_t result = 0;
    ASSERT_EQ(EXP_Eval("PORTA", 0, EXP_CONTEXT_RAM, &result), 1);
    ASSERT_EQ(EXP_Eval("PORTA", 0, 7, &result), 1);  // keeps the RAM context
    EXPECT_EQ(result, 0x45u);
    EXPECT_EQ(EXP_Eval("PORTA", 0, EXP_CONTEXT_LABEL, &result), 0);
    EXPECT_EQ(EXP_Eval("PORTA", 0, -1, &result), 0);
    EXPECT_EQ(xdb_err, EXP_ERR_NO_SYMBOL);
}

// FF is tried as a symbol first, and the miss leaves the earlier error code and text untouched
// before FF reads as 0xFF.
TEST_F(ExprSymbols, FailedSymbolLookupLeavesNoTraceWhenTheWordIsAConstant) {
    xdb_err = 1234;
    std::snprintf(xdb_err_info[0].text, sizeof xdb_err_info[0].text, "earlier");
    uint32_t result = 0;
    ASSERT_EQ(EXP_Eval("FF", 0, 1, &result), 1);
    EXPECT_EQ(result, 0xFFu);
    EXPECT_EQ(xdb_err, 1234);
    EXPECT_STREQ(xdb_err_info[0].text, "earlier");
}

// #n looks up line n of the current source; a quoted name after . or ! picks another file, matched
// without regard to case. A bad line number is 1300, a malformed file part 1307, and a well-formed
// reference with no such line LOAD_ERR_NO_LINE.
TEST_F(ExprSymbols, LineReferences) {
    const std::string longName(EXP_LINE_FILE_MAX, 'f');
    const std::string tooLong(EXP_LINE_FILE_MAX + 1, 'f');
    exprtest::checkCases({
        {"#10", 0, 0x100, 0},
        {"#12", 0, 0x105, 0},
        {"#11+1", 0, 0x103, 0},
        {"#3.\"util.inc\"", 0, 0x110, 0},
        {"#3!\"UTIL.INC\"", 0, 0x110, 0},
        {"#0010", 0, 0x100, 0},
        {"#13", 0, 0, LOAD_ERR_NO_LINE},
        {"#10.\"other.c\"", 0, 0, LOAD_ERR_NO_LINE},
        {"#3.\"\"", 0, 0, LOAD_ERR_NO_LINE},
        {"#", 0, 0, 1300},
        {"#x", 0, 0, 1300},
        {"# 10", 0, 0, 1300},
        {"#99999999999", 0, 0, 1300},
        {"#3.util", 0, 0, 1307},
        {"#3.", 0, 0, 1307},
        {"#3.\"util.inc", 0, 0, 1307},
        {"#3.\"util\n.inc\"", 0, 0, 1307},
        {"#3.\"util.inc\"x", 0, 0, 1307},
    });
    // A name of EXP_LINE_FILE_MAX characters is accepted and simply not found, while one more
    // character is a syntax error.
    exprtest::checkCases({
        {("#1.\"" + longName + "\"").c_str(), 0, 0, LOAD_ERR_NO_LINE},
        {("#1.\"" + tooLong + "\"").c_str(), 0, 0, 1307},
    });
    // Changing the current source changes which file a bare #n searches.
    LOAD_SetNowSrc("util.inc");
    exprtest::checkCases({{"#3", 0, 0x110, 0}, {"#10", 0, 0, LOAD_ERR_NO_LINE}});
}

}  // namespace
