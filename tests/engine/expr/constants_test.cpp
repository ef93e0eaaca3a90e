// Numeric constants in every radix form, and string and character constants.
#include <gtest/gtest.h>

#include <string>

#include "expr/constant.h"
#include "exprtest.h"

namespace {

using exprtest::Case;
using exprtest::ExprTest;

// With radix 0 the fixture's default of 16 applies, so B and b are digits and not a binary suffix:
// "101B" is 0x101B = 4096 + 16 + 11 = 4123, and "0b" is 11. The H and O suffixes and the 0x, @
// (decimal) and % (binary) prefixes still pick their own radix, and leading zeros never overflow.
TEST_F(ExprTest, ConstantsInRadix16) {
    exprtest::checkCases({
        {"10", 0, 16, 0},
        {"10O", 0, 8, 0},
        {"17o", 0, 15, 0},
        {"101B", 0, 4123, 0},  // B is a hexadecimal digit here
        {"B", 0, 11, 0},
        {"0b", 0, 11, 0},
        {"0FFH", 0, 255, 0},
        {"FFH", 0, 255, 0},
        {"12h", 0, 18, 0},
        {"@10", 0, 10, 0},
        {"%101", 0, 5, 0},
        {"%0", 0, 0, 0},
        {"0x1f", 0, 31, 0},
        {"0X1F", 0, 31, 0},
        {"ff", 0, 255, 0},
        {"FFFFFFFF", 0, 0xFFFFFFFF, 0},
        {"0xFFFFFFFF", 0, 0xFFFFFFFF, 0},
        {"@4294967295", 0, 0xFFFFFFFF, 0},
        {"%11111111111111111111111111111111", 0, 0xFFFFFFFF, 0},
        {"000000000000000000001", 0, 1, 0},
    });
}

// The radix argument holds for one evaluation only. B is a binary suffix wherever B is not a digit
// of the radix, so "101B" in radix 10 is 5 and "11B" in radix 8 is 3. @ stays decimal even in
// radix 2, and radix 1 has only the digit 0.
TEST_F(ExprTest, ConstantsInOtherRadixes) {
    exprtest::checkCases({
        {"10", 10, 10, 0},
        {"101B", 10, 5, 0},
        {"0FFH", 10, 255, 0},
        {"10h", 10, 16, 0},
        {"10o", 10, 8, 0},
        {"0x10", 10, 16, 0},
        {"@10", 2, 10, 0},
        {"4294967295", 10, 0xFFFFFFFF, 0},
        {"101", 2, 5, 0},
        {"17", 8, 15, 0},
        {"11B", 8, 3, 0},
        {"7", 1, 0, 1310},  // radix 1 knows only the digit 0
        {"000", 1, 0, 0},
    });
}

// Here 1303 is an overflow ("100000000" in radix 16 is 2^32), 1310 a bad digit, and 1309 an
// undefined symbol whose word is the parameter. A letter word that reads as a constant in the
// current radix is judged as one, so "FFFFFFFFF" overflows, but a single foreign character such as
// the Z makes the whole word a symbol.
TEST_F(ExprTest, BadConstantsAndWordsThatAreNoConstants) {
    exprtest::checkCases({
        // Words starting with a digit, "@" or "%" are constants only.
        {"100000000", 0, 0, 1303},
        {"4294967296", 10, 0, 1303},
        {"@4294967296", 0, 0, 1303},
        {"%111111111111111111111111111111111", 0, 0, 1303},
        {"1G", 0, 0, 1310},
        {"18O", 0, 0, 1310},
        {"1A", 10, 0, 1310},
        {"2B", 10, 0, 1310},
        {"0x", 0, 0, 1310},
        {"0xG", 0, 0, 1310},
        {"0x1FH", 0, 0, 1310},
        {"@", 0, 0, 1310},
        {"@a", 0, 0, 1310},
        {"@1a", 0, 0, 1310},
        {"%", 0, 0, 1310},
        {"%2", 0, 0, 1310},
        {"%102", 0, 0, 1310},
        {"8", 8, 0, 1310},
        {"2", 2, 0, 1310},
        // Other words are symbols first, then constants.
        {"FFH", 10, 0, 1309, "FFH"},
        {"H", 0, 0, 1310},  // a lone H suffix
        {"H", 10, 0, 1309, "H"},
        {"B", 10, 0, 1309, "B"},
        {"O", 0, 0, 1309, "O"},
        {"GG", 0, 0, 1309, "GG"},
        {"_x", 0, 0, 1309, "_x"},
        {"$1", 0, 0, 1309, "$1"},
        {".x", 0, 0, 1309, ".x"},
        {"?", 0, 0, 1309, "?"},
        {"FFFFFFFFF", 0, 0, 1303},  // a hexadecimal constant, too large
        {"DEADBEEFCAFEZ", 0, 0, 1309, "DEADBEEFCAFEZ"},
    });
}

TEST(ExprConstant, EveryCharacterIsCheckedBeforeTheValue) {
    using korvo::engine::expr::ConstantStatus;
    using korvo::engine::expr::parseConstant;
    // The Z makes the word NotConstant even though its digits alone overflow, as the next line
    // shows.
    EXPECT_EQ(parseConstant("99999999999999999999Z", 10).status, ConstantStatus::NotConstant);
    EXPECT_EQ(parseConstant("99999999999999999999", 10).status, ConstantStatus::Overflow);
    EXPECT_EQ(parseConstant("4294967295", 10).value, 0xFFFFFFFFu);
    // Radix beyond 16: the characters after "9" in character order.
    EXPECT_EQ(parseConstant("10", 20).value, 20u);
    // 'C' is ten code points after '9', so its digit is 9 + 10 = 19, the largest below radix 20;
    // 'D' would be 20.
    EXPECT_EQ(parseConstant("C", 20).value, 19u);
    EXPECT_EQ(parseConstant("D", 20).status, ConstantStatus::NotConstant);
    EXPECT_EQ(parseConstant("1", 0xFFFFFFFF).value, 1u);
    // 1 * 0xFFFFFFFF + 1 does not fit in 32 bits.
    EXPECT_EQ(parseConstant("11", 0xFFFFFFFF).status, ConstantStatus::Overflow);
}

// Characters pack high byte first and only the last two are kept: 'AB' is 0x41 * 256 + 0x42 =
// 16706, and 'ABC' gives 0x4243. An unknown escape yields its own character, and either quote may
// stand inside the other. An unclosed string reports 1306 with the text from its opening quote; in
// 'A\' the backslash escapes the closing quote.
TEST_F(ExprTest, CharacterAndStringConstants) {
    exprtest::checkCases({
        {"'A'", 0, 65, 0},
        {"'AB'", 0, 16706, 0},
        {"'ABC'", 0, 16963, 0},  // only the last two characters count
        {"\"AB\"", 0, 16706, 0},
        {"\"ABCD\"", 0, 0x4344, 0},
        {"''", 0, 0, 0},
        {"'\\n'", 0, 10, 0},
        {"'\\\"'", 0, 34, 0},
        {"\"\\\"\"", 0, 34, 0},
        {"'\\''", 0, 39, 0},
        {"'\\0'", 0, 0, 0},
        {"'\\?'", 0, 63, 0},
        {"'\\\\'", 0, 92, 0},
        {"'\\a\\b'", 0, 0x0708, 0},
        {"'\\f\\r'", 0, 0x0C0D, 0},
        {"'\\t\\v'", 0, 0x090B, 0},
        {"'\\q'", 0, 'q', 0},
        {"'a\"'", 0, 'a' * 256 + '"', 0},
        {"\"'\"", 0, 39, 0},
        {"'\xff'", 0, 255, 0},
        {"'A'+1", 0, 66, 0},
        {"'A", 0, 0, 1306, "'A"},
        {"\"AB", 0, 0, 1306, "\"AB"},
        {"1+'A\\'", 0, 0, 1306, "'A\\'"},
        {"'\\", 0, 0, 1306, "'\\"},
        {"'A\"", 0, 0, 1306, "'A\""},
    });
}

// These are 701 characters with no closing quote, so the recorded parameter keeps only
// KORVO_ERR_TEXT_SIZE - 1 of them, which leaves room for the terminator.
TEST_F(ExprTest, UnclosedStringParameterIsCutToTheRecord) {
    const std::string text = "'" + std::string(700, 'x');
    uint32_t result = 1;
    EXPECT_EQ(EXP_Eval(text.c_str(), 0, 1, &result), 0);
    EXPECT_EQ(xdb_err, EXP_ERR_STRING);
    EXPECT_EQ(std::string(xdb_err_info[0].text), text.substr(0, KORVO_ERR_TEXT_SIZE - 1));
}

}  // namespace
