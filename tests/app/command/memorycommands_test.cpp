// dump, dumpnibble, set, setnibble, fill, fillnibble, move, movenibble against q90ice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commandfixture.h"

namespace korvo::test {
namespace {

class MemoryCommandTest : public CommandTest {
protected:
    // Reads one ROM word straight from the target through IN1_Get_Rom, so a test can check what a
    // command stored and not only what it printed. The word starts as 0xFFFF, a value no test here
    // writes, so a failed read is recorded by the EXPECT and also shows up as a wrong value.
    uint16_t rom(int32_t address) {
        uint16_t word = 0xFFFF;
        EXPECT_EQ(IN1_Get_Rom(address, 1, &word), 1);
        return word;
    }
    // Same as rom for one RAM nibble. The 0xFF seed lies outside the 0 to 15 range the tests
    // write.
    uint8_t ram(int32_t address) {
        uint8_t nibble = 0xFF;
        EXPECT_EQ(IN1_Get_Ram(address, 1, &nibble), 1);
        return nibble;
    }
    // Splits at each '\n'. Text after the last newline becomes a final element, but a trailing
    // newline adds no empty one: "a\nb\n" gives {"a","b"}, while "a\n\nb" gives {"a","","b"}.
    static std::vector<std::string> split(const std::string& text) {
        std::vector<std::string> out;
        std::size_t from = 0;
        for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
            out.push_back(text.substr(from, nl - from));
        if (from < text.size()) out.push_back(text.substr(from));
        return out;
    }
};

// Heading row of the ROM dump, with an extra two-space gap between +7 and +8 and a trailing space,
// as every dump row has.
constexpr const char* kRomHeading =
    "ADDRESS:  +0  +1  +2  +3  +4  +5  +6  +7    +8  +9  +A  +B  +C  +D  +E  +F ";

// Trace: dump 105 to 10A stays inside row 0100. Columns 0 to 4 are blank (5 × 4 = 20 spaces), then
// +5 to +7, the gap, and +8 to +A. Columns +B to +F are blank again (20 spaces).
TEST_F(MemoryCommandTest, DumpShowsThePartialRowAndContinuesAfterIt) {
    run("fill 100, 11F, 1A5");
    ASSERT_EQ(lastResult, 1);
    const auto out = split(run("dump 105, 10A"));
    ASSERT_EQ(lastResult, 1);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], kRomHeading);
    EXPECT_EQ(out[1], "   0100:  " + std::string(20, ' ') + "1A5 1A5 1A5   1A5 1A5 1A5 " +
                          std::string(20, ' '));

    // A bare dump resumes at 10B. Columns 0 to A are blank (11 × 4 + 2 gap = 46 spaces), then B to
    // F are filled. 128 words from 10B end at 18A, so the last row starts at 0180.
    const auto next = split(run("dump"));
    ASSERT_GE(next.size(), 2u);
    EXPECT_EQ(next[1], "   0100:  " + std::string(46, ' ') + "1A5 1A5 1A5 1A5 1A5 ");
    EXPECT_EQ(next.back().substr(0, 10), "   0180:  ");  // 128 words from 010B
}

// The earlier dump 300 must not carry over: after reset a bare dump starts at 0 and shows 8 rows
// of 16 words. That is a heading plus 8 rows, 9 lines, from 0000 to 0070.
TEST_F(MemoryCommandTest, DumpAfterResetStartsAtZeroWithEightRows) {
    run("dump 300");
    run("reset");
    ASSERT_EQ(lastResult, 1);
    const auto out = split(run("dump"));
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[1].substr(0, 10), "   0000:  ");
    EXPECT_EQ(out[8].substr(0, 10), "   0070:  ");
}

// Addresses 12 and 13 fall in row 010, at columns +2 and +3. Columns 0 and 1 give 8 spaces, 4 to 7
// give 16, then the gap, then 8 to F give 32. The nibble row label is one character narrower than
// the ROM one.
TEST_F(MemoryCommandTest, DumpNibbleLayout) {
    run("fillnibble 10, 1F, A");
    ASSERT_EQ(lastResult, 1);
    const auto out = split(run("dumpnibble 12, 13"));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], "    ZXY:  +0  +1  +2  +3  +4  +5  +6  +7    +8  +9  +A  +B  +C  +D  +E  +F");
    EXPECT_EQ(out[1], "    010: " + std::string(8, ' ') + "  A   A " + std::string(16, ' ') + "  " +
                          std::string(32, ' '));
}

// Every case must fail with result 0, set xdb_err and print "ERROR <code>". The pairs show
// reversed ranges giving 1210 in dump, fill and move alike, and an empty middle argument or the
// wrong argument count giving 1200.
TEST_F(MemoryCommandTest, RangeAndValueErrors) {
    struct Case {
        const char* line;
        int32_t code;
    };
    const Case cases[] = {
        {"d 0, FFFF", 15000},     {"dump 10, 5", 1210},    {"di 0, FFF", 15000},
        {"di 400", 15000},        {"fill 10, 5, 0", 1210}, {"fill 0, 800, 0", 15000},
        {"fill 0, 1, 200", 1404}, {"fi 0, 1, 10", 1404},   {"move 0, F, 7F8", 1400},
        {"move 5, 1, 0", 1210},   {"mi 0, F, 33F", 1400},  {"fill 0,,5", 1200},
        {"dump 1, 2, 3", 1200},   {"move 0, 1", 1200},     {"set 100, nosuch", 1309},
    };
    for (const auto& c : cases) {
        const std::string out = run(c.line);
        EXPECT_EQ(lastResult, 0) << c.line;
        EXPECT_EQ(xdb_err, c.code) << c.line;
        EXPECT_NE(out.find("ERROR " + std::to_string(c.code)), std::string::npos) << c.line;
    }
}

// The list is written in order until a value is refused: 1FF lands at 100, 200 is refused, so 101
// keeps its 0 and 3 is never written. The failure must also leave the document broadcasting.
TEST_F(MemoryCommandTest, SetListWritesInOrderAndStopsAtTheFirstBadValue) {
    run("fill 100, 10F, 0");
    run("set 100, 1FF, 200, 3");
    EXPECT_EQ(lastResult, 0);
    EXPECT_EQ(xdb_err, 1404);
    EXPECT_EQ(rom(0x100), 0x1FF);
    EXPECT_EQ(rom(0x101), 0);
    EXPECT_TRUE(document.broadcastOn());

    // Under radix 10 the value 15 is read as decimal fifteen, and 0x3 by its prefix. The address
    // 20 still lands at 0x20, as the checks below show.
    run("radix 10");
    run("setnibble 20, 1, 15, 0x3");
    ASSERT_EQ(lastResult, 1);
    EXPECT_EQ(ram(0x20), 1);
    EXPECT_EQ(ram(0x21), 15);
    EXPECT_EQ(ram(0x22), 3);
}

TEST_F(MemoryCommandTest, SetInteractiveAnswers) {
    run("fill 200, 20F, 0");
    // 200 := 12; "-" back to 200; empty keeps it; bad values are refused and asked
    // again at 201; 201 := 34; "." ends at 202.
    for (const char* answer : {"12", "-", "  ", "200", "nosuch", "\t34 ", "."})
        host.queueInput(answer);
    const auto out = run("set 200");
    ASSERT_EQ(lastResult, 1) << out;
    EXPECT_EQ(rom(0x200), 0x12);
    EXPECT_EQ(rom(0x201), 0x34);
    // The listing must begin with its heading and the first prompt at 0200. After "-", the prompt
    // for 0200 is shown again with the 012 just stored.
    EXPECT_EQ(out.rfind("ADDRESS : OLD -> NEW\n0200    : 000 -> ", 0), 0u) << out;
    EXPECT_NE(out.find("0200    : 012 -> "), std::string::npos);
    EXPECT_NE(out.find("ERROR 1404"), std::string::npos);
    EXPECT_NE(out.find("ERROR 1309"), std::string::npos);
    EXPECT_NE(out.find("0202    : 000 -> "), std::string::npos);
    // The "." answer leaves the next bare set to start at 0x202.
    EXPECT_EQ(session.memoryState().nextSet, 0x202u);

    // Without an address the next set starts where "." ended; a cancelled box ends it.
    host.queueInput(std::nullopt);
    // A cancelled answer (nullopt) ends the set with result 1 and closes the prompt line with a
    // newline.
    const auto again = run("set");
    EXPECT_EQ(lastResult, 1);
    EXPECT_NE(again.find("0202    : 000 -> \n"), std::string::npos) << again;
}

// 7FF is the last address the set test writes. After one answer the loop ends by itself, and no
// answer is left unread.
TEST_F(MemoryCommandTest, SetInteractiveStopsPastTheLastAddress) {
    host.queueInput("1");
    const auto out = run("set 7FF");
    EXPECT_EQ(lastResult, 1) << out;
    EXPECT_EQ(rom(0x7FF), 1);
    EXPECT_EQ(host.pendingAnswers(), 0u);
}

TEST_F(MemoryCommandTest, SetNibbleInteractiveUsesTheDataLayout) {
    run("fillnibble 30, 3F, 0");
    host.queueInput("7");
    host.queueInput("10");  // above 15
    host.queueInput(".");
    const auto out = run("si 30");
    ASSERT_EQ(lastResult, 1);
    EXPECT_EQ(ram(0x30), 7);
    // The nibble layout uses a three-digit address and a right-aligned old value.
    EXPECT_EQ(out.rfind("ZXY : OLD -> NEW\n030 :  0  -> ", 0), 0u) << out;
    EXPECT_NE(out.find("ERROR 1404"), std::string::npos);
}

// Both moves copy inclusive ranges: 10 to 12 go to 40 to 42, and 20 to 21 go to 130 to 131.
TEST_F(MemoryCommandTest, MoveCopiesBothMemories) {
    run("set 10, 1, 2, 3");
    run("move 10, 12, 40");
    ASSERT_EQ(lastResult, 1);
    EXPECT_EQ(rom(0x40), 1);
    EXPECT_EQ(rom(0x42), 3);
    run("setnibble 20, 4, 5");
    const std::string out = run("movenibble 20, 21, 130");
    ASSERT_EQ(lastResult, 1) << out;
    EXPECT_EQ(ram(0x130), 4);
    EXPECT_EQ(ram(0x131), 5);
}

}  // namespace
}  // namespace korvo::test
