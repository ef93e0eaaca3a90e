// The trace listings against q90ice: argument checks and the answers without trace data.
#include <korvoeng/korvoeng.h>

#include <cstdio>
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

namespace korvo::test {
namespace {

class TraceListingTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        run("fill 0, 7FF, 0");  // NOPs everywhere
        run("reset");
        ASSERT_EQ(document.Go(0, 0x30, 1), 1) << xdb_err;
        int32_t state = 0;
        for (int i = 0; i < 200 && state != KORVO_STOPPED; ++i) document.CheckRun(&state, 1);
        ASSERT_EQ(state, KORVO_STOPPED);
    }
};

// A bus line of the NOP run: the cycle, an empty label field, address and data.
std::string busLine(int32_t cycle) {
    char text[96];
    std::snprintf(text, sizeof text, "%c%04d              %04X    000              0       \n",
                  cycle < 0 ? '-' : ' ', cycle < 0 ? -cycle : cycle, cycle + 47);
    return text;
}

std::string listLine(int32_t cycle) {
    char text[96];
    std::snprintf(text, sizeof text, "    %c%04d  %04X     000                     NOP     \n",
                  cycle < 0 ? '-' : ' ', cycle < 0 ? -cycle : cycle, cycle + 47);
    return text;
}

std::string busLines(int32_t from, int32_t to) {
    std::string out;
    for (int32_t c = from; c <= to; ++c) out += busLine(c);
    return out;
}

constexpr const char* kHeader =
    "Break Point Passed\n"
    "Written by Trace Before Break-Point\n"
    "Trace Cycle from -0047 to  0000\n";
constexpr const char* kBusHeader =
    " ---------------- Q90 Series ---------------- --EXT---\n"
    " TCNT LABEL        Address Data  Skip  Int  So  0123\n";
constexpr const char* kListHeader =
    " ----------------------  Q90 Series  -------------------\n"
    "     TCNT  ADDRESS  OBJ-CODE   LABEL        MNEMONIC\n";

TEST_F(TraceListingTest, ListingsGoOnInStepsOfTenUntilTheAreaEnds) {
    // The run recorded the 48 fetches of 0000-002F as cycles -47 to 0.
    EXPECT_EQ(run("rr"), kHeader);
    const std::string head = std::string(kHeader) + kBusHeader;
    EXPECT_EQ(run("rd"), head + busLines(-47, -38));
    EXPECT_EQ(run("qd"), head + busLines(-37, -28));
    // The disassembly listing keeps its own place.
    std::string list = std::string(kHeader) + kListHeader;
    for (int32_t c = -47; c <= -38; ++c) list += listLine(c);
    EXPECT_EQ(run("rl"), list);
    EXPECT_EQ(run("rl -2"),
              std::string(kHeader) + kListHeader + listLine(-2) + listLine(-1) + listLine(0));

    EXPECT_EQ(run("rd , -20"), head + busLines(-27, -20));  // no line limit with an end
    EXPECT_EQ(run("rd"), head + busLines(-19, -10));
    EXPECT_EQ(run("rd"), head + busLines(-9, 0));
    run("rd");  // everything listed
    EXPECT_EQ(lastResult, 0);
    EXPECT_EQ(xdb_err, 1215);

    // A start before the area begins at its first cycle, an end behind it at its last.
    EXPECT_EQ(run("rd -3000, -46"), head + busLines(-47, -46));
    EXPECT_EQ(run("tracedata -3, 3000"), head + busLines(-3, 0));
    for (const char* line : {"rd 5, 3", "rd 1", "rl 2"}) {
        run(line);
        EXPECT_EQ(xdb_err, 1215) << line;
    }

    // A new run starts both listings from the area's beginning again.
    document.Broadcast(1001);
    document.Broadcast(1002);
    EXPECT_EQ(run("rd"), head + busLines(-47, -38));
}

TEST_F(TraceListingTest, CancelKeepsThePlaceOfTheFirstCycleNotListed) {
    host.onDispatch([&](int) {
        if (output.text().find(busLine(-45)) != std::string::npos) session.requestCancel();
        return false;
    });
    EXPECT_EQ(run("rd"), std::string(kHeader) + kBusHeader + busLines(-47, -45));
    EXPECT_EQ(lastResult, 1);
    host.onDispatch([](int) { return false; });
    EXPECT_EQ(run("rd , -44"), std::string(kHeader) + kBusHeader + busLines(-44, -44));
}

TEST_F(TraceListingTest, HeaderOfATracePointRange) {
    run("rp MODE, AFTER");
    ASSERT_EQ(lastResult, 1);
    const std::string shown = run("rr");
    EXPECT_EQ(shown.substr(0, 12), "Trace Point ");
    EXPECT_NE(shown.find("\nWritten by Trace After Trace-Point\n"), std::string::npos);
}

// The rows of a coverage map, without its header.
std::string rows(const std::string& shown) {
    return shown.substr(shown.find("\n0000 ") + 1);
}

TEST_F(TraceListingTest, CoverageOfTheRun) {
    EXPECT_EQ(
        rows(run("cv LOCAL, 10, 20")),
        "0000      " + std::string(16, ' ') + std::string(17, '*') + std::string(31, ' ') + "\n");
    // Words 0000-002F ran; the range cuts the first and the last group.
    EXPECT_EQ(rows(run("cv GLOBAL, 2, 2D")),
              "0000      3" + std::string(10, 'F') + "C" + std::string(52, ' ') + "\n");
    EXPECT_EQ(run("cv TOTAL, 0, 3F"), "Coverage Percent (0000H-003FH) = 75.00%\n");
    run("cv CLEAR");
    EXPECT_EQ(run("cv TOTAL"), "Coverage Percent (0000H-003FH) = 0.00%\n");
}

// A trace read that fails is reported with the engine's reason, not as missing data.
TEST_F(TraceListingTest, FailedTraceReadKeepsItsReason) {
    ASSERT_TRUE(ice.fault("status 54 8"));
    // The area is known (the header is printed); reading the records fails.
    EXPECT_NE(run("rl").find("Trace Cycle from"), std::string::npos);
    EXPECT_EQ(lastResult, 0);
    EXPECT_EQ(xdb_err, 1429);
}

}  // namespace
}  // namespace korvo::test
