// Macro variables: assignment, lookup, the 32-row limit, names and the
// register names they may not take.
#include <gtest/gtest.h>

#include <string>

#include "exprtest.h"

namespace {

using exprtest::ExprTest;

uint32_t eval(const std::string& text) {
    uint32_t result = 0;
    EXPECT_EQ(EXP_Eval(text.c_str(), 0, EXP_CONTEXT_SYMBOL, &result), 1) << text;
    return result;
}

std::size_t rows() {
    return korvo::engine::expr::evaluator().macros().size();
}

TEST_F(ExprTest, AssignAndUse) {
    ASSERT_EQ(EXP_Eassign("%counter=5", 0, 1), 1);
    EXPECT_EQ(eval("%counter+1"), 6u);
    ASSERT_EQ(EXP_Eassign("%counter = %counter * 3", 0, 1), 1);
    EXPECT_EQ(eval("%counter"), 15u);
    EXPECT_EQ(rows(), 1u);
    ASSERT_EQ(EXP_Eassign(" %Counter\t= 10", 10, 1), 1);  // another name; radix 10 for this one
    EXPECT_EQ(eval("%Counter"), 10u);
    EXPECT_EQ(EXP_Change_RADIX(0), 16u);
    ASSERT_EQ(EXP_Eassign("%$=1", 0, 1), 1);
    ASSERT_EQ(EXP_Eassign("%_9a$=2", 0, 1), 1);
    EXPECT_EQ(eval("%$+%_9a$"), 3u);
    EXPECT_EQ(rows(), 4u);
    ASSERT_EQ(EXP_Eassign("%v=1\n", 0, 1), 1);
}

TEST_F(ExprTest, UndefinedMacro) {
    ASSERT_EQ(EXP_Eassign("%counter=5", 0, 1), 1);
    exprtest::checkCases({
        {"%Counter", 0, 0, 1308, "Counter"},
        {"%nothing+1", 0, 0, 1308, "nothing"},
        {"%E", 0, 0, 1308, "E"},  // E is not one of the register names of expressions
    });
}

TEST_F(ExprTest, AssignmentErrorsChangeNothing) {
    ASSERT_EQ(EXP_Eassign("%keep=7", 0, 1), 1);
    const struct {
        const char* text;
        int32_t error;
    } cases[] = {
        {"keep=5", 1307},    {"%=5", 1307},   {"%1a=5", 1307},   {"%a 5", 1307},
        {"%a==5", 1307},     {"%a=", 1307},   {"%a=1 2", 1307},  {"%q=FOO", 1309},
        {"%X=1", 1307},      {"%sp=1", 1307}, {"%Pc = 3", 1307}, {"%keep=1/0", 1311},
        {"%keep.x=1", 1307}, {"", 1307},      {"%", 1307},       {"%%a=1", 1307},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        xdb_err = 0;
        EXPECT_EQ(EXP_Eassign(c.text, 0, 1), 0);
        EXPECT_EQ(xdb_err, c.error);
        EXPECT_EQ(rows(), 1u);
        EXPECT_EQ(eval("%keep"), 7u);
    }
    EXPECT_EQ(EXP_Eassign(nullptr, 0, 1), 0);
    EXPECT_EQ(xdb_err, EXP_ERR_SYNTAX);
}

TEST_F(ExprTest, ThirtyThirdVariableIsRefused) {
    for (int i = 0; i < EXP_MACRO_COUNT; ++i) {
        const std::string text = "%v" + std::to_string(i) + "=" + std::to_string(i);
        ASSERT_EQ(EXP_Eassign(text.c_str(), 10, 1), 1) << text;
    }
    xdb_err_info[0].number = 0;
    EXPECT_EQ(EXP_Eassign("%one_more=1", 0, 1), 0);
    EXPECT_EQ(xdb_err, EXP_ERR_MACRO_LIMIT);
    EXPECT_EQ(xdb_err_info[0].number, 32);
    EXPECT_EQ(rows(), 32u);
    // An existing name can still be changed, and all values are intact.
    ASSERT_EQ(EXP_Eassign("%v31=100", 10, 1), 1);
    EXPECT_EQ(eval("%v0+%v30"), 30u);
    EXPECT_EQ(eval("%v31"), 100u);
    // The limit is checked after the expression: its error comes first.
    EXPECT_EQ(EXP_Eassign("%one_more=GG", 0, 1), 0);
    EXPECT_EQ(xdb_err, EXP_ERR_NO_SYMBOL);
    // EXP_Init empties the table.
    EXPECT_EQ(EXP_Init(), 1);
    EXPECT_EQ(rows(), 0u);
    ASSERT_EQ(EXP_Eassign("%one_more=1", 0, 1), 1);
    uint32_t result = 0;
    EXPECT_EQ(EXP_Eval("%v0", 0, 1, &result), 0);
    EXPECT_EQ(xdb_err, EXP_ERR_NO_MACRO);
}

TEST_F(ExprTest, LongNames) {
    const std::string longest(EXP_MACRO_NAME_MAX, 'n');
    ASSERT_EQ(EXP_Eassign(("%" + longest + "=42").c_str(), 0, 1), 1);
    EXPECT_EQ(eval("%" + longest), 0x42u);
    const std::string tooLong(EXP_MACRO_NAME_MAX + 1, 'n');
    EXPECT_EQ(EXP_Eassign(("%" + tooLong + "=1").c_str(), 0, 1), 0);
    EXPECT_EQ(xdb_err, EXP_ERR_SYNTAX);
    EXPECT_EQ(rows(), 1u);
    // Reading a name no row can hold: not defined, the name cut to the record.
    uint32_t result = 0;
    const std::string huge(5000, 'm');
    EXPECT_EQ(EXP_Eval(("%" + huge).c_str(), 0, 1, &result), 0);
    EXPECT_EQ(xdb_err, EXP_ERR_NO_MACRO);
    EXPECT_EQ(std::string(xdb_err_info[0].text), huge.substr(0, KORVO_ERR_TEXT_SIZE - 1));
}

}  // namespace
