// Operators, precedence and associativity, unsigned wrapping, division by
// zero, syntax errors and the first-error rule.
#include <gtest/gtest.h>

#include <string>

#include "exprtest.h"

namespace {

using exprtest::ExprTest;

TEST_F(ExprTest, PrecedenceAndAssociativity) {
    exprtest::checkCases({
        {"1+2*3", 0, 7, 0},     {"(1+2)*3", 0, 9, 0},
        {"2*3+4*5", 10, 26, 0}, {"8-2-1", 0, 5, 0},
        {"100/10/2", 10, 5, 0}, {"10/3", 10, 3, 0},
        {"1<<4|1", 0, 17, 0},   {"1<<2+1", 0, 8, 0},  // shifts bind looser than sums
        {"1+1<<2", 0, 8, 0},    {"7&3|4", 0, 7, 0},   // & binds tighter than |
        {"1|6&3", 0, 3, 0},     {"1|2^3", 0, 0, 0},   // | and ^ are one level, left to right
        {"1^2|4", 0, 7, 0},     {"6&3", 0, 2, 0},
        {"6|3", 0, 7, 0},       {"6^3", 0, 5, 0},
        {"16>>2", 10, 4, 0},    {"1+2==3", 0, 1, 0},  // comparisons bind loosest
        {"1|2==3", 0, 1, 0},    {"2==2", 0, 1, 0},
        {"2!=2", 0, 0, 0},      {"1<2", 0, 1, 0},
        {"2<=2", 0, 1, 0},      {"3>=4", 0, 0, 0},
        {"2>1", 0, 1, 0},       {"3>2>1", 0, 0, 0},  // (3>2)>1
        {"1<2<3", 0, 1, 0},     {" \t1 +\t2 ", 0, 3, 0},
        {"((((1))))", 0, 1, 0}, {"1\n", 0, 1, 0},
        {"1\r\n", 0, 1, 0},     {"1\n2", 0, 1, 0},  // the expression ends at the line feed
    });
}

TEST_F(ExprTest, UnsignedArithmeticWraps) {
    exprtest::checkCases({
        {"3-5", 10, 4294967294u, 0},
        {"-1>0", 0, 1, 0},  // comparisons are unsigned
        {"0-1<1", 0, 0, 0},
        {"0xFFFFFFFF+2", 0, 1, 0},
        {"0xFFFFFFFF*0xFFFFFFFF", 0, 1, 0},
        {"0x10000*0x10000", 0, 0, 0},
        {"0x80000000>>31", 10, 1, 0},  // logical shift
        {"1<<31", 10, 0x80000000u, 0},
        {"1<<32", 0, 0, 0},  // no bit survives a shift of 32 or more
        {"0xFFFFFFFF>>20", 10, 0xFFF, 0},
        {"1<<20", 0, 0, 0},  // 0x20 is 32
        {"1>>32", 0, 0, 0},
        {"1<<0xFFFFFFFF", 0, 0, 0},
        {"-1/2", 0, 0x7FFFFFFF, 0},  // unsigned quotient
        {"-1", 0, 0xFFFFFFFF, 0},
        {"~0", 0, 0xFFFFFFFF, 0},
        {"~1&0xF", 0, 0xE, 0},
        {"+5", 0, 5, 0},
        {"-(1+2)", 0, 0xFFFFFFFD, 0},
        {"2*-3", 0, 0xFFFFFFFA, 0},
        {"1--1", 0, 2, 0},
        {"- 1", 0, 0xFFFFFFFF, 0},
    });
}

TEST_F(ExprTest, DivisionByZero) {
    exprtest::checkCases({
        {"10/0", 0, 0, 1311},
        {"1/(2-2)", 0, 0, 1311},
        {"0/0", 0, 0, 1311},
    });
    uint32_t result = 0;
    EXPECT_EQ(EXP_Eval("10/0", 0, 1, &result), 0);
    EXPECT_EQ(result, 0x7FFFu);
}

TEST_F(ExprTest, SyntaxErrors) {
    exprtest::checkCases({
        {"", 0, 0, 1307},      {" \t", 0, 0, 1307},   {"\n", 0, 0, 1307},    {"1 2", 0, 0, 1307},
        {"1+2 3", 0, 0, 1307}, {"(1", 0, 0, 1301},    {"(1+2", 0, 0, 1301},  {"((1)", 0, 0, 1301},
        {"(1]", 0, 0, 1301},   {"1)", 0, 0, 1307},    {"()", 0, 0, 1307},    {"1=2", 0, 0, 1307},
        {"(1=2)", 0, 0, 1307}, {"!1", 0, 0, 1307},    {"1!2", 0, 0, 1307},   {"(1!2)", 0, 0, 1307},
        {"1,2", 0, 0, 1307},   {"(1,2)", 0, 0, 1307}, {"(1:2)", 0, 0, 1307}, {"1;2", 0, 0, 1307},
        {",", 0, 0, 1307},     {"1+", 0, 0, 1307},    {"1+\n2", 0, 0, 1307}, {"*1", 0, 0, 1307},
        {"--1", 0, 0, 1307},   {"-~1", 0, 0, 1307},   {"~-1", 0, 0, 1307},   {"1---1", 0, 0, 1307},
        {"1%2", 0, 0, 1307},  // no remainder operator
        {"1&&2", 0, 0, 1307},  {"1||2", 0, 0, 1307},  {"1<<<2", 0, 0, 1307}, {"1===1", 0, 0, 1307},
        {"1 =", 0, 0, 1307},
    });
}

TEST_F(ExprTest, FirstErrorIsReported) {
    exprtest::checkCases({
        {"FOO+(1", 0, 0, 1309, "FOO"},
        {"(1+FOO", 0, 0, 1309, "FOO"},
        {"1/0+'A", 0, 0, 1311},
        {"(1/0", 0, 0, 1311},
        {"GG+HH", 0, 0, 1309, "GG"},
        {"%nope+GG", 0, 0, 1308, "nope"},
        {"100000000+GG", 0, 0, 1303},
        {"(1 'A", 0, 0, 1306, "'A"},  // a lexical error of the next token
    });
    // A later failing lookup does not overwrite the first error's parameter.
    uint32_t result = 0;
    EXPECT_EQ(EXP_Eval("GG+(HH", 0, 1, &result), 0);
    EXPECT_EQ(xdb_err, EXP_ERR_NO_SYMBOL);
    EXPECT_STREQ(xdb_err_info[0].text, "GG");
}

// Nesting is bounded so that no typed line can exhaust the stack: the deepest allowed
// expression still evaluates, one level more (of either bracket) is 1307, however deep.
TEST_F(ExprTest, NestingDepthIsBounded) {
    const auto nest = [](std::size_t depth, const char* open, const char* close) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += open;
        text += "1";
        for (std::size_t i = 0; i < depth; ++i) text += close;
        return text;
    };
    constexpr std::size_t kMax = korvo::engine::expr::Evaluator::kMaxNesting;
    target.ram[1] = 1;
    const std::string deepest = nest(kMax, "(", ")");
    const std::string deepestIndirect = nest(kMax, "[", "]");
    const std::string oneTooMany = nest(kMax + 1, "(", ")");
    const std::string mixed = nest(kMax / 2 + 1, "([", "])");
    const std::string huge = nest(40000, "(", ")");
    const std::string unclosed(100000, '(');
    exprtest::checkCases({{deepest.c_str(), 0, 1, 0},
                          {deepestIndirect.c_str(), 0, 1, 0},
                          {oneTooMany.c_str(), 0, 0, 1307},
                          {mixed.c_str(), 0, 0, 1307},
                          {huge.c_str(), 0, 0, 1307},
                          {unclosed.c_str(), 0, 0, 1307}});
    // The bound belongs to one evaluation: the next one starts at depth 0.
    exprtest::checkCases({{"((2))", 0, 2, 0}});
}

TEST_F(ExprTest, NoTargetAccessAfterAnError) {
    exprtest::checkCases({{"GG+%A+[10]", 0, 0, 1309}, {"1 %A", 0, 0, 1307}, {"1 [1]", 0, 0, 1307}});
    EXPECT_TRUE(target.registerReads.empty());
    EXPECT_TRUE(target.ramReads.empty());
}

TEST_F(ExprTest, NullArgumentsAndEmbeddedEnd) {
    uint32_t result = 5;
    EXPECT_EQ(EXP_Eval(nullptr, 0, 1, &result), 0);
    EXPECT_EQ(xdb_err, EXP_ERR_SYNTAX);
    xdb_err = 0;
    EXPECT_EQ(EXP_Eval("1", 0, 1, nullptr), 0);
    EXPECT_EQ(xdb_err, EXP_ERR_SYNTAX);
    // Through the C++ interface a NUL ends the text as it does for C callers.
    using namespace std::string_view_literals;
    EXPECT_TRUE(korvo::engine::expr::evaluator().eval("1+2\0 junk"sv, 0, 1, result));
    EXPECT_EQ(result, 3u);
}

TEST_F(ExprTest, RadixOfOneEvaluationAndTheDefault) {
    EXPECT_EQ(EXP_Change_RADIX(0), 16u);
    EXPECT_EQ(EXP_Change_RADIX(10), 10u);
    EXPECT_EQ(EXP_Change_RADIX(0), 10u);
    uint32_t result = 0;
    ASSERT_EQ(EXP_Eval("10", 0, 1, &result), 1);
    EXPECT_EQ(result, 10u);
    ASSERT_EQ(EXP_Eval("10", 8, 1, &result), 1);
    EXPECT_EQ(result, 8u);
    EXPECT_EQ(EXP_Change_RADIX(0), 10u);  // restored after success
    EXPECT_EQ(EXP_Eval("1 2", 2, 1, &result), 0);
    EXPECT_EQ(EXP_Change_RADIX(0), 10u);  // and after failure
    EXPECT_EQ(EXP_Change_RADIX(7), 7u);   // any non-zero radix is taken
    EXP_Init();
    EXPECT_EQ(EXP_Change_RADIX(0), 7u);  // EXP_Init keeps the radix
}

}  // namespace
