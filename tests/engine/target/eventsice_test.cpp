// Break events, trace, coverage and measurement end to end: the engine against
// q90ice's server in-process, running the fixture's program (Q90A20; one
// instruction cycle is 2 us after reset).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <korvoeng/korvoeng.h>

#include "icefixture.h"

namespace korvo::engine {
namespace {

using namespace icetest;
using testing::ElementsAre;

class IceEventsTest : public IceTargetTest {
protected:
    void breakOn(int32_t combination) {
        ASSERT_EQ(IN1_Set_BrkMode(IN_BREAK_HARD), 1);
        ASSERT_EQ(IN1_Set_hb_Combination(combination), 1) << xdb_err;
        ASSERT_EQ(IN1_Set_hb_Mode(IN_HB_MODE_BP | IN_HB_TIMER_NONE), 1) << xdb_err;
        // Entering hardware break mode sends nothing by itself: the stored
        // addresses go out now.
        ASSERT_EQ(IN1_Set_HardBP(), 1) << xdb_err;
        ASSERT_EQ(IN1_Gb_exe(0), 1) << xdb_err;
        waitStopped();
    }
    void runToHalt() {
        ASSERT_EQ(IN1_Go_exe(0, kHalt, 1), 1) << xdb_err;
        waitStopped();
        ASSERT_EQ(pc(), kHalt);
    }
};

TEST_F(IceEventsTest, BreaksOnTheThirdPassOfAnAddress) {
    ASSERT_EQ(IN1_Set_hb_Addr(IN_EVENT_A1, IN_FORM_SINGLE, 0x00C, 0x00C, 3), 1);
    breakOn(0);
    EXPECT_EQ(pc(), 0x00C);
    EXPECT_EQ(registers()[A], 3);
}

TEST_F(IceEventsTest, BreaksOnARangeAndOnASequence) {
    ASSERT_EQ(IN1_Set_hb_Addr(49, IN_FORM_RANGE, 0x140, 0x142, 2), 1);
    breakOn(1);
    EXPECT_EQ(pc(), 0x141);  // the second instruction inside the subroutine

    // SEQ A2 A1: the loop's branch counts only after the subroutine ran.
    ASSERT_EQ(IN1_Reset(), 1);
    ASSERT_EQ(IN1_Set_hb_Addr(IN_EVENT_A1, IN_FORM_SINGLE, 0x00C, 0x00C, 2), 1);
    ASSERT_EQ(IN1_Set_hb_Addr(49, IN_FORM_SINGLE, 0x142, 0x142, 1), 1);
    breakOn(13);
    EXPECT_EQ(pc(), 0x00C);
    EXPECT_EQ(registers()[A], 2);
}

TEST_F(IceEventsTest, BreaksOnTheTrigger) {
    ice.fault("trigger 1");
    ASSERT_EQ(IN1_Set_hb_Trg(0, 1), 1);  // active high: already high at the go
    breakOn(2);
    EXPECT_LE(pc(), 0x002);
    EXPECT_NE(pc(), 0x000);
}

TEST_F(IceEventsTest, TraceAroundATracePointListsTheExecutedPath) {
    ASSERT_EQ(IN2_Set_tp_Addr(IN_EVENT_A1, IN_FORM_SINGLE, 0x140, 0x140, 1), 1) << xdb_err;
    ASSERT_EQ(IN2_Set_tp_Mode(IN_HB_TIMER_NONE, IN_TP_RANGE_ABOUT), 1) << xdb_err;
    runToHalt();
    int32_t passed = 0, first = 0, last = 0;
    ASSERT_EQ(IN2_Check_rtt_pass(&passed), 1);
    EXPECT_EQ(passed, 1);
    ASSERT_EQ(IN2_Get_rtt_area(&first, &last), 1) << xdb_err;
    ASSERT_LT(first, 0);
    ASSERT_GE(last, 0);

    // Cycle 0 is the subroutine's first fetch.
    int32_t address = 0;
    const char* label = nullptr;
    const char* line = nullptr;
    ASSERT_EQ(IN2_Get_rtt_bus(0, &address, &label, &line), 1) << xdb_err;
    EXPECT_EQ(address, 0x140);
    EXPECT_EQ(std::string(line).substr(0, 11), "0140    0B1");

    // The disassembly from the start of the area follows the program.
    std::vector<int> addresses;
    for (int32_t cycle = first; cycle <= last && addresses.size() < 24;) {
        int32_t next = 0, count = 0;
        const char* second = nullptr;
        ASSERT_EQ(IN2_Get_rtt_dasm(cycle, &next, &line, &second, &count), 1) << xdb_err;
        addresses.push_back(std::stoi(std::string(line).substr(11, 4), nullptr, 16));
        if (cycle == 0) {
            EXPECT_EQ(std::string(line).substr(0, 11), "     0000  ");
        }
        ASSERT_GT(next, cycle);
        cycle = next;
    }
    EXPECT_THAT(std::vector<int>(addresses.begin(), addresses.begin() + 13),
                ElementsAre(0x000, 0x001, 0x002, 0x003, 0x004, 0x005, 0x006, 0x007, 0x140, 0x141,
                            0x142, 0x008, 0x009));
}

TEST_F(IceEventsTest, CoverageOfARun) {
    runToHalt();
    double percent = 0;
    ASSERT_EQ(IN2_Get_cv_average(0x000, 0x00E, &percent), 1) << xdb_err;
    // Every word but the halt, where the run stopped before fetching it.
    EXPECT_DOUBLE_EQ(percent, 14.0 / 15.0 * 100.0);
    ASSERT_EQ(IN2_Get_cv_average(0x000, 0x01F, &percent), 1) << xdb_err;
    EXPECT_DOUBLE_EQ(percent, 14.0 / 32.0 * 100.0);
    std::array<uint8_t, 4> digits{};
    int32_t from = 0, to = 0;
    ASSERT_EQ(IN2_Get_cv_data(0x13C, 0x143, &from, &to, digits.data()), 1) << xdb_err;
    EXPECT_EQ(from, 0x138);
    EXPECT_EQ(to, 0x13F + 8);
    // 0x140-0x142 ran: the digit of 0x140-0x143 has its high three bits set (bit 3 the
    // group's first word).
    EXPECT_THAT(std::vector<int>(digits.begin(), digits.end()), ElementsAre(0, 0, 0xE, 0));
    ASSERT_EQ(IN2_Clear_cv_data(), 1);
    ASSERT_EQ(IN2_Get_cv_average(0x000, 0x00E, &percent), 1);
    EXPECT_DOUBLE_EQ(percent, 0.0);
}

TEST_F(IceEventsTest, MeasuresTheCallToTheCycle) {
    // From before BM at 007 to before TMA at 008: BM 2, AI 1, IY 1, RT 2 cycles.
    ASSERT_EQ(IN2_Set_MeasurePoint(0, 0x007), 1) << xdb_err;
    ASSERT_EQ(IN2_Set_MeasurePoint(1, 0x008), 1) << xdb_err;
    ASSERT_EQ(IN2_Set_MeasureMode(5), 1) << xdb_err;
    ASSERT_EQ(IN2_Put_clock(1), 1) << xdb_err;
    runToHalt();
    uint32_t counter[2] = {};
    ASSERT_EQ(IN2_Measure_cycle(counter), 1) << xdb_err;
    EXPECT_EQ(counter[0], 0u);
    EXPECT_EQ(counter[1], 6u);
    const char* text = nullptr;
    ASSERT_EQ(IN1_Get_Measure(&text), 1) << xdb_err;
    EXPECT_STREQ(text, "            6H Cycle ");

    ASSERT_EQ(IN2_Put_clock(0), 1) << xdb_err;
    ASSERT_EQ(IN1_Get_Measure(&text), 1) << xdb_err;
    EXPECT_STREQ(text, "00 h 00 m 00 s 000 ms 012 us 000 ns ");
}

}  // namespace
}  // namespace korvo::engine
