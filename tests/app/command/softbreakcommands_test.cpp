// The software breakpoint commands against q90ice.
#include <gtest/gtest.h>

#include <string>

#include "commandfixture.h"

namespace korvo::test {
namespace {

using SoftBreakCommandTest = CommandTest;

// A listing marks a disabled breakpoint with " * " and an enabled one with three spaces, always in
// address order whatever the order they were set; listing when none exist fails with 1403.
TEST_F(SoftBreakCommandTest, SetDisableEnableClearAndList) {
    run("softwarebreak");
    EXPECT_EQ(xdb_err, 1403);  // none at all

    run("sb 20");
    run("sb 10");
    run("sbd 20");
    // Disabling an address that has no breakpoint still returns 1, whereas clearing one below
    // fails.
    run("sbd 30");  // none there: nothing happens
    EXPECT_EQ(lastResult, 1);
    EXPECT_EQ(run("sb"), "   0010\n * 0020\n");

    run("sb 20");  // a disabled one is enabled again
    EXPECT_EQ(run("sb"), "   0010\n   0020\n");
    run("sbda");
    EXPECT_EQ(run("sb"), " * 0010\n * 0020\n");
    run("sbe 10");
    EXPECT_EQ(run("sb"), "   0010\n * 0020\n");
    run("sbea");
    EXPECT_EQ(run("sb"), "   0010\n   0020\n");

    run("sbc 30");
    EXPECT_EQ(lastResult, 0);
    EXPECT_EQ(xdb_err, 1403);
    run("sbc 10");
    EXPECT_EQ(run("sb"), "   0020\n");
    run("sbca");
    run("sb");
    EXPECT_EQ(xdb_err, 1403);

    // Setting at 800 is refused, and sbc without an address is a syntax error (1200).
    run("sb 800");
    EXPECT_EQ(lastResult, 0);
    run("sbc");
    EXPECT_EQ(xdb_err, 1200);
}

// Without arguments breakat is a syntax error (1200).
TEST_F(SoftBreakCommandTest, BreakAtNeedsALineTable) {
    run("breakat 12, \"main.c\"");
    EXPECT_EQ(lastResult, 0);
    EXPECT_NE(xdb_err, 0);
    run("breakat");
    EXPECT_EQ(xdb_err, 1200);
}

}  // namespace
}  // namespace korvo::test
