// The trace listings against q90ice: argument checks and the answers without trace data.
#include <korvoeng/korvoeng.h>

#include <string>

#include "commandfixture.h"

namespace korvo::test {
namespace {

class TraceCommandsTest : public CommandTest {};

TEST_F(TraceCommandsTest, ArgumentChecksComeBeforeTheTraceArea) {
    for (const char* line : {"rd 1, 2, 3", "rl 1, 2, 3", "rr 5", "qd 1,,2"}) {
        run(line);
        EXPECT_EQ(lastResult, 0) << line;
        EXPECT_EQ(xdb_err, 1200) << line;
    }
    run("rd (1");
    EXPECT_EQ(lastResult, 0);
    EXPECT_NE(xdb_err, 1200);
}

TEST_F(TraceCommandsTest, WithoutTraceDataEveryListingFailsAndPrintsNothing) {
    for (const char* line : {"rd", "tracedata , 20", "ql", "rl -5, 5", "rr", "tracerange"}) {
        EXPECT_EQ(run(line).find("Trace"), std::string::npos) << line;
        EXPECT_EQ(lastResult, 0) << line;
        EXPECT_EQ(xdb_err, 1473) << line;
    }
}

}  // namespace
}  // namespace korvo::test
