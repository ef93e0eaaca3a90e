// The target exports end to end: the engine connects with IN1_Init to q90ice's
// server running in-process (Q90A20), writes a small program with IN1_Put_Rom
// and runs, breaks, steps and returns through it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <korvo/platform/scriptedhost.h>
#include <korvoeng/connection.h>
#include <korvoeng/korvoeng.h>
#include <korvoeng/mcuinfo.h>
#include <korvoeng/symbols.h>

#include "faults.h"
#include "ice.h"
#include "sandbox.h"
#include "iceserverthread.h"
#include "server.h"
#include "icefixture.h"
#include "targetfixture.h"

namespace korvo::engine {
namespace {

using namespace icetest;

using testing::ElementsAre;

TEST_F(IceTargetTest, ProgramWrittenWordByWordReadsBack) {
    std::array<uint16_t, kMain.size()> words{};
    ASSERT_EQ(IN1_Get_Rom(0, words.size(), words.data()), 1);
    EXPECT_EQ(words, kMain);
    EXPECT_EQ(pc(), 0);
    // Fill and copy go through the emulator too.
    ASSERT_EQ(IN1_Fill_Rom(0x400, 0x40F, 0x1AB), 1);
    ASSERT_EQ(IN1_Move_Rom(0x000, 0x00E, 0x500), 1);
    std::array<uint16_t, 16> copy{};
    ASSERT_EQ(IN1_Get_Rom(0x500, 15, copy.data()), 1);
    EXPECT_TRUE(std::equal(kMain.begin(), kMain.end(), copy.begin()));
    ASSERT_EQ(IN1_Get_Rom(0x40F, 1, copy.data()), 1);
    EXPECT_EQ(copy[0], 0x1AB);
}

TEST_F(IceTargetTest, RunsToATemporaryBreakAddressOnItsThirdPass) {
    clearResults();
    ASSERT_EQ(IN1_Go_exe(0, 0x00C, 3), 1) << xdb_err;
    waitStopped();
    EXPECT_EQ(pc(), 0x00C);
    const auto r = registers();
    EXPECT_EQ(r[A], 3);
    EXPECT_EQ(r[Y], 3);
    EXPECT_EQ(r[SP], 0);
    EXPECT_THAT(ram(0x000, 4), ElementsAre(5, 0xC, 0xD, 1));
}

TEST_F(IceTargetTest, RunsToTheEndAndRamHoldsWhatTheProgramComputed) {
    clearResults();
    ASSERT_EQ(IN1_Go_exe(0, IN_NO_BREAK_ADDRESS, IN_NO_BREAK_ADDRESS), 1) << xdb_err;
    int32_t state = 0;
    ASSERT_EQ(IN1_Check_run(&state), 1);
    EXPECT_EQ(state, KORVO_RUNNING);  // it loops at 00E for ever
    // The emulator runs the target in its own thread: wait until the last
    // result is written (RAM is readable while the target runs).
    std::array<uint8_t, 1> last = {1};
    for (int i = 0; i < 1000 && last[0] != 0; ++i) {
        ASSERT_EQ(IN1_Get_Ram(0x003, 1, last.data()), 1) << xdb_err;
        if (last[0] != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(IN1_Stop_exe(), 1) << xdb_err;
    ASSERT_EQ(IN1_Check_run(&state), 1);
    EXPECT_EQ(state, KORVO_STOPPED);
    EXPECT_EQ(pc(), kHalt);
    EXPECT_THAT(ram(0x000, 4), ElementsAre(5, 0xC, 0xD, 0));
    // RAM read across an unmapped gap: rows 0x000-0x03F and 0x100-0x13F.
    const auto wide = ram(0x03E, 0xC4);
    EXPECT_EQ(wide.size(), 0xC4u);
}

TEST_F(IceTargetTest, StopsAtEnabledBreakpointsOnly) {
    // Eight breakpoints, two of them disabled.
    for (int32_t a : {0x003, 0x005, 0x008, 0x009, 0x00D, 0x140, 0x141, 0x142})
        ASSERT_EQ(IN1_Set_BP(a), 1) << a << " " << xdb_err;
    ASSERT_EQ(IN1_Disable_BP(0x005), 1);
    ASSERT_EQ(IN1_Disable_BP(0x141), 1);
    std::vector<int32_t> stops;
    int32_t from = 0;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(IN1_Gb_exe(from), 1) << xdb_err;
        waitStopped();
        from = pc();
        stops.push_back(from);
    }
    EXPECT_THAT(stops, ElementsAre(0x003, 0x140, 0x142, 0x008, 0x009, 0x00D));

    // One breakpoint: the list fits event 0 alone.
    ASSERT_EQ(IN1_All_Reset_BP(), 1);
    ASSERT_EQ(IN1_Set_BP(0x00D), 1);
    ASSERT_EQ(IN1_Gb_exe(0), 1);
    waitStopped();
    EXPECT_EQ(pc(), 0x00D);
    const auto r = registers();
    EXPECT_EQ(r[A], 0);
    EXPECT_EQ(r[Y], 3);
}

TEST_F(IceTargetTest, Steps300InstructionsInOneCall) {
    clearResults();
    int32_t at = -1;
    ASSERT_EQ(IN1_Step_exe(&at, 300), 1) << xdb_err;
    EXPECT_EQ(at, kHalt);
    EXPECT_THAT(ram(0x000, 4), ElementsAre(5, 0xC, 0xD, 0));
    int32_t state = 0;
    ASSERT_EQ(IN1_Check_run(&state), 1);
    EXPECT_EQ(state, KORVO_STOPPED);
}

TEST_F(IceTargetTest, StepsIntoAndOverTheCall) {
    int32_t at = -1;
    ASSERT_EQ(IN1_Step_exe(&at, 7), 1) << xdb_err;
    EXPECT_EQ(at, 0x007);
    ASSERT_EQ(IN1_Over_exe(&at, 1), 1) << xdb_err;
    EXPECT_EQ(at, 0x008);
    auto r = registers();
    EXPECT_EQ(r[A], 0xD);
    EXPECT_EQ(r[Y], 2);
    EXPECT_EQ(r[SP], 0);

    ASSERT_EQ(IN1_Reset(), 1);
    ASSERT_EQ(IN1_Step_exe(&at, 8), 1);
    EXPECT_EQ(at, 0x140);
    r = registers();
    EXPECT_EQ(r[SP], 1);
}

TEST_F(IceTargetTest, ReturnsFromTheSubroutine) {
    int32_t at = -1;
    ASSERT_EQ(IN1_Step_exe(&at, 8), 1);
    ASSERT_EQ(at, 0x140);
    ASSERT_EQ(IN1_Return_exe(&at), 1) << xdb_err;
    EXPECT_EQ(at, 0x008);
    const auto r = registers();
    EXPECT_EQ(r[SP], 0);
    EXPECT_EQ(r[A], 0xD);
}

TEST_F(IceTargetTest, RegistersWrittenAreRead) {
    ASSERT_EQ(IN1_Put_PC(0x140), 1);
    ASSERT_EQ(IN1_Put_reg(A, 9, 1), 1) << xdb_err;
    ASSERT_EQ(IN1_Put_reg(E, 0xA5, 2), 1) << xdb_err;
    ASSERT_EQ(IN1_Put_reg(16, 0x7F, 2), 1) << xdb_err;  // TM
    int32_t value = 0, digits = 0;
    ASSERT_EQ(IN1_Get_reg(E, nullptr, &value, &digits), 1);
    EXPECT_EQ(value, 0xA5);
    EXPECT_EQ(digits, 2);
    ASSERT_EQ(IN1_Get_reg(16, nullptr, &value, &digits), 1);
    EXPECT_EQ(value, 0x7F);
    int32_t at = 0;
    ASSERT_EQ(IN1_Step_exe(&at, 1), 1);  // AI 1
    EXPECT_EQ(at, 0x141);
    EXPECT_EQ(registers()[A], 10);
}

TEST_F(IceTargetTest, LostLinkFailsTheCommandAndInitReconnects) {
    ice.stop();
    std::array<uint16_t, 1> word{};
    EXPECT_EQ(IN1_Get_Rom(0, 1, word.data()), 0);
    IN1_Dis_Connect();
    ASSERT_TRUE(ice.start());
    ASSERT_EQ(IN1_Init(298, kSerial, 1), 1) << xdb_err;
    ASSERT_EQ(IN1_Get_Rom(0x00E, 1, word.data()), 1);
    EXPECT_EQ(word[0], 0x18E);  // the emulator kept the program
}

// Source lines of the program: main's lines start at 000, 003, 007, 009 and
// 00B (the return address 008 has none); the subroutine's at 140 and 142.
class IceSourceStepTest : public IceTargetTest {
protected:
    void SetUp() override {
        IceTargetTest::SetUp();
        const std::string path = test::sandboxDirectory() + "/prog.sym";
        std::ofstream(path) << "#TORQSQ90\n"
                               "#FUNC 0001 main 0000 0000-0010\n"
                               "#FUNC 0002 sub 0000 0140-0143\n"
                               "#SOURCE 0001 prog.asm\n"
                               "1 0000\n3 0003\n5 0007\n7 0009\n9 000B\n"
                               "#SOURCE 0002 prog.asm\n"
                               "20 0140\n22 0142\n"
                               "#LABEL\n"
                               "main 0000\n"
                               "sub 0140\n";
        ASSERT_EQ(LOAD_SymbolFile(path.c_str(), nullptr, nullptr), 1) << xdb_err;
    }
};

TEST_F(IceSourceStepTest, StepsBySourceLines) {
    int32_t at = -1, result = 7;
    ASSERT_EQ(IN1_SrcStep_exe(&at, 2, 0, &result), 1) << xdb_err;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(at, 0x007);  // lines 3 and 5

    // Over the call: 008 has no line, 009 is line 7.
    int32_t line = 0;
    const char* file = nullptr;
    ASSERT_EQ(IN1_SrcOver_exe(&at, 1, &line, &file), 1) << xdb_err;
    EXPECT_EQ(at, 0x009);
    EXPECT_EQ(line, 7);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file, "prog.asm");
    EXPECT_EQ(registers()[SP], 0);
}

TEST_F(IceSourceStepTest, ReturnsToTheNextSourceLineOfTheCaller) {
    int32_t at = -1;
    ASSERT_EQ(IN1_Step_exe(&at, 8), 1);
    ASSERT_EQ(at, 0x140);
    int32_t line = 0;
    const char* file = nullptr;
    ASSERT_EQ(IN1_SrcReturn_exe(&at, &line, &file), 1) << xdb_err;
    EXPECT_EQ(at, 0x009);
    EXPECT_EQ(line, 7);
    EXPECT_EQ(registers()[SP], 0);
}

TEST_F(IceSourceStepTest, CancelEndsASourceStepThatNeverReachesALine) {
    // From the halt loop at 00E no line is ever reached: only the Stop button ends it.
    ASSERT_EQ(IN1_Put_PC(kHalt), 1);
    host.onDispatch([](int call) {
        if (call == 50) EVT_Cancel();
        return call == 50;
    });
    int32_t at = -1, result = 0;
    EXPECT_EQ(IN1_SrcStep_exe(&at, 1, 0, &result), 1);
    EXPECT_EQ(xdb_err, 1411);
    EXPECT_EQ(at, kHalt);
    EXPECT_FALSE(targetState().run.stepping());
}

}  // namespace
}  // namespace korvo::engine
