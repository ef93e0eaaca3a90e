// assemble and disassemble against q90ice.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "commandfixture.h"

namespace korvo::test {
namespace {

using AsmCommandTest = CommandTest;

TEST_F(AsmCommandTest, AssembledLinesDisassembleToTheSameInstructions) {
    // The answers are read in order: "BOGUS" is rejected and the same address is asked again, and
    // the empty line ends the input. Three instructions land at 100 to 102.
    for (const char* line : {"LA 5", "BOGUS", "AI 3", "TAB", ""}) host.queueInput(line);
    const std::string out = run("assemble 100");
    ASSERT_EQ(lastResult, 1) << out;
    // The output starts with the header, then the first prompt: address 0100 followed by an empty
    // 14-column label field.
    EXPECT_EQ(out.rfind("ADDRESS> LABEL         PROGRAM\n0100    " + std::string(14, ' '), 0), 0u)
        << out;
    EXPECT_NE(out.find("ERROR"), std::string::npos);  // BOGUS asked again at 0101
    EXPECT_NE(out.find("0103    "), std::string::npos);
    EXPECT_EQ(session.memoryState().nextAssemble, 0x103u);

    const std::string listing = run("disassemble 100, 102");
    ASSERT_EQ(lastResult, 1) << listing;
    EXPECT_EQ(listing.rfind("ADDRESS> OBJ-CODE       LABEL     PROGRAM\n", 0), 0u) << listing;
    const auto at = [&](const char* text) { return listing.find(text); };
    ASSERT_NE(at("0A5"), std::string::npos) << listing;
    ASSERT_NE(at("0B3"), std::string::npos) << listing;
    EXPECT_NE(at("LA"), std::string::npos);
    EXPECT_NE(at("AI"), std::string::npos);
    EXPECT_NE(at("TAB"), std::string::npos);
    // The two object-code texts must appear in address order, matching the order in which the
    // lines were assembled.
    EXPECT_LT(at("0A5"), at("0B3"));
    EXPECT_EQ(session.memoryState().nextDisassemble, 0x103u);
}

TEST_F(AsmCommandTest, AssembleEndsAtTheEndOfProgramMemory) {
    host.queueInput("NOP");
    // After the NOP at 7FF, the next address is past program memory, so assembly ends without
    // reading this answer.
    host.queueInput("NOP");  // never asked
    run("a 7FF");
    EXPECT_EQ(lastResult, 1);
    EXPECT_EQ(host.pendingAnswers(), 1u);
    run("a 800");
    // A start address one past the last word is refused before any input is read.
    EXPECT_EQ(xdb_err, 1100);
}

TEST_F(AsmCommandTest, DisassembleCountsAndContinuation) {
    run("fill 0, 7FF, 0");
    run("reset");
    // After reset the PC is 0, and "l" with no address lists ten lines; the header line makes
    // eleven newlines.
    const std::string first = run("l");  // from the PC (0): ten lines
    ASSERT_EQ(lastResult, 1);
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 11);
    EXPECT_EQ(session.memoryState().nextDisassemble, 10u);

    // Listing from 7FE yields only 7FE and 7FF, and the continuation address wraps from 800 to 0.
    run("l 7FE");  // two lines to the end, then the continuation wraps to 0
    EXPECT_EQ(session.memoryState().nextDisassemble, 0u);

    struct Case {
        const char* line;
        int32_t code;
    };
    // The table covers a start past the end, an end past the end, a start after the end, and one
    // argument too many, each with the code it must leave.
    for (const Case& c : {Case{"l 800", 15000}, Case{"l 0, 800", 15000}, Case{"l 5, 4", 1210},
                          Case{"l 1, 2, 3", 1200}}) {
        run(c.line);
        EXPECT_EQ(lastResult, 0) << c.line;
        EXPECT_EQ(xdb_err, c.code) << c.line;
    }
}

}  // namespace
}  // namespace korvo::test
