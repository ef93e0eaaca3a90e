// Execution control and software breakpoints on the wire, against the
// scripted fake emulator (Q90A20 limits).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <korvo/platform/scriptedhost.h>
#include <korvoeng/korvoeng.h>

#include "wirefixture.h"

namespace korvo::engine {
namespace {

using platform::Answer;
using test::FakeEmulator;
using test::Reply;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

class ExecWireTest : public test::WireTest {
protected:
    // The planting sequence of a list of addresses ("0100" ...).
    void expectPlanting(const std::vector<std::string>& addresses) {
        // A planting sends the mode frame first, then the combination: "(1103)" when both events
        // are used, "(1100)" otherwise.
        emu.expect("(1223)", "(0)");
        emu.expect(addresses.size() > 4 ? "(1103)" : "(1100)", "(0)");
        auto list = [](char event, auto first, auto last) {
            // An address-list frame is "(10", the event, "0", a four-digit hex count, the
            // addresses, then "0001)". Three addresses give "(100000030100020003000001)".
            std::string frame = std::string("(10") + event + "0";
            char count[8];
            // The count is the number of addresses in the frame, last minus first.
            std::snprintf(count, sizeof count, "%04X", static_cast<unsigned>(last - first));
            frame += count;
            for (auto i = first; i != last; ++i) frame += *i;
            return frame + "0001)";
        };
        if (addresses.empty()) {
            // With no enabled breakpoint, a fixed single-address frame for event 0 is sent instead
            // of a list.
            emu.expect("(10000001FFFF0001)", "(0)");
        } else if (addresses.size() <= 4) {
            emu.expect(list('0', addresses.begin(), addresses.end()), "(0)");
        } else {
            // Above four, the first four addresses go on event 0 and the rest on event 1.
            emu.expect(list('0', addresses.begin(), addresses.begin() + 4), "(0)");
            emu.expect(list('1', addresses.begin() + 4, addresses.end()), "(0)");
        }
    }
};

TEST_F(ExecWireTest, GoPayloadsAndTheRunStateAfterwards) {
    // A go sends "(59)", then the go frame, then a "(22)" poll; the "(000)" poll reply sets Info
    // running to 1.
    emu.expect("(59)", "(0)");
    emu.expect("(2010000 )", "(0)");
    emu.expect("(22)", "(000)");
    ASSERT_EQ(IN1_Go_exe(0, IN_NO_BREAK_ADDRESS, IN_NO_BREAK_ADDRESS), 1);
    EXPECT_EQ(Info[KORVO_INFO_RUNNING], 1);
    ASSERT_TRUE(emu.waitIdle());
    // The frame goes out whole, in one write.
    EXPECT_THAT(emu.packets(), Contains("(2010000 )"));

    // Already running: only the run-state poll goes out.
    emu.expect("(22)", "(000)");
    // The call still returns 1; it does not start a second run.
    EXPECT_EQ(IN1_Go_exe(0x100, IN_NO_BREAK_ADDRESS, 0), 1);
    int32_t state = 0;
    emu.expect("(22)", "(000)");
    ASSERT_EQ(IN1_Check_run(&state), 1);
    EXPECT_EQ(state, KORVO_RUNNING);
    ASSERT_TRUE(emu.waitIdle());
    // 3 frames from the first go, plus 1 poll, plus 1 from Check_run.
    EXPECT_EQ(frames().size(), 5u);
}

TEST_F(ExecWireTest, GoToBreakAddressCompletesTheStopWhenThePollFindsItStopped) {
    emu.expect("(59)", "(0)");
    // The break address 0x200 and pass 3 follow the start address as 0200 and 0003.
    emu.expect("(2010100 02000003)", "(0)");
    emu.expect("(22)", "(008)");  // already at the break
    emu.expect("(23)", "(0)");    // the stop that the go left pending
    emu.expect("(22)", "(008)");
    ASSERT_EQ(IN1_Go_exe(0x100, 0x200, 3), 1);
    // The poll found the target stopped, so the pending stop was sent and the next poll confirmed
    // the stop; the run state ends as stopped with nothing pending.
    EXPECT_EQ(Info[KORVO_INFO_RUNNING], 0);
    EXPECT_FALSE(targetState().stopPending);
    int32_t state = 0;
    ASSERT_EQ(IN1_Check_run(&state), 1);  // known stopped: no exchange
    EXPECT_EQ(state, KORVO_STOPPED);
    ASSERT_TRUE(emu.waitIdle());
    // 5 frames: "(59)", the go, poll, stop and poll.
    EXPECT_EQ(frames().size(), 5u);

    emu.expect("(59)", "(0)");
    emu.expect("(2000010 )", "(0)");
    emu.expect("(22)", "(000)");
    // Gb_exe carries no break fields: only the start address 0x10 is in the frame.
    EXPECT_EQ(IN1_Gb_exe(0x10), 1);
    ASSERT_TRUE(emu.waitIdle());
}

TEST_F(ExecWireTest, GoArgumentsAreCheckedBeforeSending) {
    // A start past the ROM fails with 1400.
    EXPECT_EQ(IN1_Go_exe(0x800, IN_NO_BREAK_ADDRESS, 0), 0);
    EXPECT_EQ(xdb_err, 1400);
    EXPECT_EQ(IN1_Go_exe(0, 0x800, 1), 0);
    EXPECT_EQ(xdb_err, 1400);
    // Pass counts 0 and 0x10000 are refused with 1462, while 3 was accepted above.
    EXPECT_EQ(IN1_Go_exe(0, 0x200, 0), 0);
    EXPECT_EQ(xdb_err, 1462);
    EXPECT_EQ(IN1_Go_exe(0, 0x200, 0x10000), 0);
    EXPECT_EQ(xdb_err, 1462);
    EXPECT_EQ(IN1_Gb_exe(-1), 0);
    EXPECT_EQ(xdb_err, 1400);
    // Each check fails before any frame is sent.
    EXPECT_TRUE(emu.packets().empty());
}

TEST_F(ExecWireTest, StatusByteBitsFillTheInfoBlock) {
    Info[KORVO_INFO_RUNNING] = 1;
    emu.expect("(22)", "(048)");  // stopped, trace data present
    // With trace data flagged, the "(55)" read fills the trace area: fields 0010 and FFF0 give
    // TRACE_FIRST 0x10 and TRACE_LAST -16, the latter read as a signed 16-bit value.
    emu.expect("(55)", "(00010FFF0)");
    int32_t state = 0;
    ASSERT_EQ(IN1_Check_run(&state), 1);
    EXPECT_EQ(state, KORVO_STOPPED);
    EXPECT_EQ(Info[KORVO_INFO_RUNNING], 0);
    EXPECT_EQ(Info[KORVO_INFO_TRACE_DATA], 1);
    EXPECT_EQ(Info[KORVO_INFO_TRACE_FIRST], 0x10);
    EXPECT_EQ(Info[KORVO_INFO_TRACE_LAST], -16);

    Info[KORVO_INFO_RUNNING] = 1;
    emu.expect("(22)", "(091)");  // running; trace point passed, power-off, bit 7
    ASSERT_EQ(IN1_Check_run(&state), 1);
    EXPECT_EQ(state, KORVO_RUNNING);
    // The trace-data flag clears once the status no longer reports trace data, with no "(55)"
    // read.
    EXPECT_EQ(Info[KORVO_INFO_TRACE_DATA], 0);
    EXPECT_EQ(Info[KORVO_INFO_TRACE_POINT_PASSED], 1);
    EXPECT_EQ(Info[KORVO_INFO_STATUS_BIT7], 1);
    int32_t pof = 0;
    // The power-off state comes from the last poll, with no exchange of its own.
    IN1_Check_POF_status(&pof);
    EXPECT_EQ(pof, 1);

    emu.expect("(22)", "(040)");
    emu.expect("(55)", "(B)");  // no trace data after all
    ASSERT_EQ(IN1_Check_run(&state), 1);
    EXPECT_EQ(Info[KORVO_INFO_TRACE_DATA], 0);
    ASSERT_TRUE(emu.waitIdle());
}

TEST_F(ExecWireTest, BusyFlagAnswersTheRunStateWithoutAnExchange) {
    // With both RUNNING and BUSY set, Check_run answers running from the Info block and sends no
    // packet.
    Info[KORVO_INFO_RUNNING] = 1;
    Info[KORVO_INFO_BUSY] = 1;
    int32_t state = 0;
    ASSERT_EQ(IN1_Check_run(&state), 1);
    EXPECT_EQ(state, KORVO_RUNNING);
    EXPECT_TRUE(emu.packets().empty());
}

TEST_F(ExecWireTest, FailedPollResetsTheTargetAndKeepsItsCode) {
    Info[KORVO_INFO_RUNNING] = 1;
    // An error reply to the poll makes the engine reset the target ("(06)") and read the PC. It
    // fails with 1464 and clears the running flag.
    emu.expect("(22)", "(1)");
    emu.expect("(06)", "(0)");
    emu.expect("(2600)", "(00000)");
    int32_t state = 0;
    EXPECT_EQ(IN1_Check_run(&state), 0);
    EXPECT_EQ(xdb_err, 1464);
    EXPECT_EQ(Info[KORVO_INFO_RUNNING], 0);
    ASSERT_TRUE(emu.waitIdle());
}

// A run broken by a stack fault: the stop that completes it answers "C". The target
// is stopped and intact, so the poll reports 1431 without resetting it; the report is
// given once.
TEST_F(ExecWireTest, StackFaultReportedByTheCompletingStopIsReportedWithoutAReset) {
    emu.expect("(59)", "(0)");
    emu.expect("(2000150 )", "(0)");
    emu.expect("(22)", "(000)");
    // Starting the run also issues its own poll, which finds the target running.
    ASSERT_EQ(IN1_Gb_exe(0x150), 1);
    emu.expect("(22)", "(008)");
    emu.expect("(23)", "(C)");
    emu.expect("(22)", "(008)");
    int32_t state = KORVO_RUNNING;
    xdb_err = 0;
    // The poll finds the target stopped, the completing stop answers "C", and the call fails with
    // 1431 while reporting the stopped state. No "(06)" reset follows.
    EXPECT_EQ(IN1_Check_run(&state), 0);
    EXPECT_EQ(xdb_err, 1431);
    EXPECT_EQ(state, KORVO_STOPPED);
    EXPECT_EQ(Info[KORVO_INFO_RUNNING], 0);
    // The second call knows the target is stopped: it succeeds with no exchange, so the fault is
    // reported only once.
    EXPECT_EQ(IN1_Check_run(&state), 1);
    EXPECT_EQ(state, KORVO_STOPPED);
    ASSERT_TRUE(emu.waitIdle());
    EXPECT_EQ(frames().size(), 6u);  // no reset
}

TEST_F(ExecWireTest, StepOf300IsOneChunkOf256And44SingleSteps) {
    // Each step unit is "(250)", a step frame, then a "(2600)" PC read. 300 steps become one
    // "(240100)" chunk of 0x100 (256) steps and 44 single "(24)" steps, 45 x 3 frames in all.
    emu.expect("(250)", "(0)");
    emu.expect("(240100)", "(0)");
    emu.expect("(2600)", "(00100)");
    for (int i = 0; i < 44; ++i) {
        emu.expect("(250)", "(0)");
        emu.expect("(24)", "(0)");
        char pc[16];
        std::snprintf(pc, sizeof pc, "(0%04X)", 0x101 + i);
        emu.expect("(2600)", pc);
    }
    int32_t pc = 0;
    ASSERT_EQ(IN1_Step_exe(&pc, 300), 1);
    EXPECT_EQ(pc, 0x100 + 44);
    // The final PC also lands in Register[0], and the stepping state ends.
    EXPECT_EQ(Register[0].value, 0x100 + 44);
    EXPECT_FALSE(targetState().run.stepping());
    ASSERT_TRUE(emu.waitIdle());
    EXPECT_THAT(emu.packets(), Contains("(240100)"));
    EXPECT_EQ(frames().size(), 45u * 3);

    // Over: kind 1.
    emu.expect("(251)", "(0)");
    emu.expect("(24)", "(0)");
    emu.expect("(2600)", "(00200)");
    ASSERT_EQ(IN1_Over_exe(&pc, 1), 1);
    EXPECT_EQ(pc, 0x200);
    ASSERT_TRUE(emu.waitIdle());
}

TEST_F(ExecWireTest, StepCountLimitsAndRunningTarget) {
    int32_t pc = -1;
    // 65536 steps are refused with 1418; 0 steps succeed without sending anything.
    EXPECT_EQ(IN1_Step_exe(&pc, 65536), 0);
    EXPECT_EQ(xdb_err, 1418);
    xdb_err = 0;
    EXPECT_EQ(IN1_Step_exe(&pc, 0), 1);
    EXPECT_TRUE(emu.packets().empty());
    Info[KORVO_INFO_RUNNING] = 1;
    emu.expect("(22)", "(000)");
    // In the running state, Over_exe returns 1 after one poll but steps nothing, leaving pc
    // untouched at -1.
    EXPECT_EQ(IN1_Over_exe(&pc, 5), 1);  // running: nothing stepped
    EXPECT_EQ(pc, -1);
    ASSERT_TRUE(emu.waitIdle());
    EXPECT_EQ(frames().size(), 1u);
}

TEST_F(ExecWireTest, CheckRunDuringAStepSequenceAnswersRunningWithoutAnExchange) {
    for (int i = 0; i < 2; ++i) {
        emu.expect("(250)", "(0)");
        emu.expect("(24)", "(0)");
        emu.expect("(2600)", "(00001)");
    }
    std::vector<int32_t> seen;
    std::vector<std::size_t> framesAtCall;
    // The callback runs while the step sequence pumps messages. Check_run called inside it answers
    // running without an exchange; at that point the first step's three frames have gone out.
    host.onDispatch([&](int call) {
        if (call > 1) return false;  // one message per pump
        int32_t state = 0;
        IN1_Check_run(&state);
        seen.push_back(state);
        framesAtCall.push_back(emu.frames().size());
        return true;
    });
    int32_t pc = 0;
    ASSERT_EQ(IN1_Step_exe(&pc, 2), 1);
    ASSERT_TRUE(emu.waitIdle());
    EXPECT_THAT(seen, ElementsAre(KORVO_RUNNING));
    EXPECT_THAT(framesAtCall, ElementsAre(3u));
    EXPECT_EQ(frames().size(), 6u);
    int32_t state = 0;
    ASSERT_EQ(IN1_Check_run(&state), 1);  // the sequence is over
    EXPECT_EQ(state, KORVO_STOPPED);
}

TEST_F(ExecWireTest, CancelEndsTheStepSequenceAfterTheCurrentStep) {
    emu.expect("(250)", "(0)");
    emu.expect("(240100)", "(0)");
    emu.expect("(2600)", "(00100)");
    host.onDispatch([](int call) {
        // Cancelling during the first pump ends the sequence after the current 256-step chunk. The
        // call still returns 1, with xdb_err 1411 and the PC from that chunk.
        if (call == 1) EVT_Cancel();  // the Stop button, pressed during the first pump
        return call == 1;
    });
    int32_t pc = 0;
    EXPECT_EQ(IN1_Step_exe(&pc, 1000), 1);
    EXPECT_EQ(xdb_err, 1411);
    EXPECT_EQ(pc, 0x100);
    EXPECT_FALSE(targetState().run.stepping());
    ASSERT_TRUE(emu.waitIdle());
    // Only the chunk's three frames went out; no further step was sent.
    EXPECT_EQ(frames().size(), 3u);
}

TEST_F(ExecWireTest, ReturnStepsOverUntilAReturnInstructionThenStepsIt) {
    // Return_exe reads the PC, then reads the word at the PC with a "(30...0001)" frame. It steps
    // over (kind "(251)") until that word is a return instruction, which it then single-steps with
    // "(250)".
    emu.expect("(2600)", "(00105)");
    emu.expect("(3001050001)", "(0100)");  // BM: stepped over
    emu.expect("(251)", "(0)");
    emu.expect("(24)", "(0)");
    emu.expect("(2600)", "(00106)");
    emu.expect("(3001060001)", "(0045)");  // RTS
    emu.expect("(250)", "(0)");
    emu.expect("(24)", "(0)");
    emu.expect("(2600)", "(00203)");
    int32_t pc = 0;
    ASSERT_EQ(IN1_Return_exe(&pc), 1);
    EXPECT_EQ(pc, 0x203);
    EXPECT_FALSE(targetState().run.stepping());
    ASSERT_TRUE(emu.waitIdle());
}

TEST_F(ExecWireTest, ResetIsRepeatedWhenThePcIsNotZero) {
    emu.expect("(06)", "(0)");
    // A non-zero PC after the reset makes it send "(06)" once more; no PC read follows the repeat.
    // A zero PC ends after one reset, giving 3 + 2 frames in all.
    emu.expect("(2600)", "(00010)");
    emu.expect("(06)", "(0)");
    EXPECT_EQ(IN1_Reset(), 1);
    ASSERT_TRUE(emu.waitIdle());
    emu.expect("(06)", "(0)");
    emu.expect("(2600)", "(00000)");
    EXPECT_EQ(IN1_Reset(), 1);
    ASSERT_TRUE(emu.waitIdle());
    EXPECT_EQ(frames().size(), 5u);
}

TEST_F(ExecWireTest, StopGoModeAndBreakMode) {
    Info[KORVO_INFO_RUNNING] = 1;
    // With a stop pending, Stop_exe sends "(23)" and then polls; the "(008)" reply leaves the
    // target stopped with nothing pending.
    targetState().stopPending = true;
    emu.expect("(23)", "(0)");
    emu.expect("(22)", "(008)");
    ASSERT_EQ(IN1_Stop_exe(), 1);
    EXPECT_EQ(Info[KORVO_INFO_RUNNING], 0);
    EXPECT_FALSE(targetState().stopPending);

    // Go mode 5 goes out as "(215)".
    emu.expect("(215)", "(0)");
    ASSERT_EQ(IN1_Set_GM(5), 1);
    int32_t mode = 0;
    IN1_Get_GM(&mode);
    EXPECT_EQ(mode, 5);
    // Mode 16 is refused with 1429, and the stored mode stays 5.
    EXPECT_EQ(IN1_Set_GM(16), 0);
    EXPECT_EQ(xdb_err, 1429);
    IN1_Get_GM(&mode);
    EXPECT_EQ(mode, 5);

    EXPECT_EQ(IN1_Get_BrkMode(), IN_BREAK_SOFT);
    // Changing the break mode sends nothing: the three frames are the stop, poll and go mode.
    IN1_Set_BrkMode(IN_BREAK_HARD);
    EXPECT_EQ(IN1_Get_BrkMode(), IN_BREAK_HARD);
    ASSERT_TRUE(emu.waitIdle());
    EXPECT_EQ(frames().size(), 3u);
}

TEST_F(ExecWireTest, AbandonedPollWhoseAbortAnswerIsFResetsTheTarget) {
    Info[KORVO_INFO_RUNNING] = 1;
    // The queued Yes answers the engine's question when the poll gets no reply.
    host.queueAnswer(Answer::Yes);      // "Execution stop?"
    emu.expect("(22)", Reply::none());  // no answer: the link times out
    emu.expect("!", "(F)");             // the abort; the target must be reset
    emu.expect("(06)", "(0)");          // the codec's reset
    emu.expect("(22)", "(008)");        // the PC read asks whether it runs
    emu.expect("(2600)", "(00000)");
    emu.expect("(06)", "(0)");  // the failed poll's reset
    emu.expect("(2600)", "(00000)");
    int32_t state = 0;
    // After both resets the call fails with 1453.
    EXPECT_EQ(IN1_Check_run(&state), 0);
    EXPECT_EQ(xdb_err, 1453);
    ASSERT_TRUE(emu.waitIdle());
}

// ---- Software breakpoints -----------------------------------------------------

TEST_F(ExecWireTest, BreakpointsAreSortedAndPlantedAsOneList) {
    // Each Set_BP plants the whole sorted list again, so three plantings are queued with 1, 2 and
    // 3 addresses.
    expectPlanting({"0300"});
    expectPlanting({"0100", "0300"});
    expectPlanting({"0100", "0200", "0300"});
    ASSERT_EQ(IN1_Set_BP(0x300), 1);
    ASSERT_EQ(IN1_Set_BP(0x100), 1);
    ASSERT_EQ(IN1_Set_BP(0x200), 1);
    ASSERT_TRUE(emu.waitIdle());
    int32_t address = 0, state = 0;
    std::vector<int32_t> order;
    // IN_BP_FIRST starts the walk and mode 0 continues it, until the call fails past the last
    // entry with 1403.
    for (int mode = IN_BP_FIRST; IN1_Get_BP(&address, &state, mode) == 1; mode = 0)
        order.push_back(address);
    EXPECT_THAT(order, ElementsAre(0x100, 0x200, 0x300));
    EXPECT_EQ(xdb_err, 1403);
    ASSERT_FALSE(emu.packets().empty());
    EXPECT_EQ(emu.packets().back(), "(100000030100020003000001)");

    // Setting an enabled one again changes and sends nothing.
    const auto sent = frames().size();
    // Setting an enabled address again neither plants nor changes the table.
    EXPECT_EQ(IN1_Set_BP(0x200), 1);
    EXPECT_EQ(frames().size(), sent);
}

TEST_F(ExecWireTest, FiveBreakpointsUseBothEventsAndANinthIsRefused) {
    const std::vector<std::string> all = {"0010", "0020", "0030", "0040",
                                          "0050", "0060", "0070", "0080"};
    for (std::size_t n = 1; n <= all.size(); ++n)
        expectPlanting(std::vector<std::string>(all.begin(), all.begin() + n));
    for (int a = 0x10; a <= 0x80; a += 0x10) ASSERT_EQ(IN1_Set_BP(a), 1) << a;
    ASSERT_TRUE(emu.waitIdle());
    // Plantings of one to four addresses take three frames each, twelve in all, so the fifth
    // planting's frames start at index 12.
    const auto sent = frames();
    // The fifth breakpoint's planting (frames 12 to 15): four on event 0, one on event 1.
    EXPECT_THAT(
        std::vector<std::string>(sent.begin() + 12, sent.begin() + 16),
        ElementsAre("(1223)", "(1103)", "(1000000400100020003000400001)", "(1010000100500001)"));

    // The ninth address is refused before any frame, with 1402 and an error number of 8, and it is
    // not entered in the table.
    EXPECT_EQ(IN1_Set_BP(0x90), 0);
    EXPECT_EQ(xdb_err, 1402);
    EXPECT_EQ(xdb_err_info[0].number, 8);
    EXPECT_EQ(frames().size(), sent.size());
    int32_t out = 0;
    IN1_Search_BP(0x90, &out);
    EXPECT_EQ(out, IN_BP_NOT_FOUND);
}

TEST_F(ExecWireTest, DisableEnableRemoveAndSearch) {
    expectPlanting({"0100"});
    expectPlanting({"0100", "0200"});
    expectPlanting({"0200"});          // 0x100 disabled
    expectPlanting({});                // all disabled
    expectPlanting({"0100", "0200"});  // all enabled
    expectPlanting({"0200"});          // 0x100 removed
    expectPlanting({"0200"});          // removing a missing one still plants
    expectPlanting({});                // all removed
    ASSERT_EQ(IN1_Set_BP(0x100), 1);
    ASSERT_EQ(IN1_Set_BP(0x200), 1);
    ASSERT_EQ(IN1_Disable_BP(0x100), 1);
    int32_t out = 0;
    // A disabled breakpoint is not found by Search_BP, yet Get_BP still lists it with state
    // IN_BP_NOT_FOUND.
    IN1_Search_BP(0x100, &out);
    EXPECT_EQ(out, IN_BP_NOT_FOUND);
    int32_t address = 0, state = 0;
    ASSERT_EQ(IN1_Get_BP(&address, &state, IN_BP_FIRST), 1);
    EXPECT_EQ(address, 0x100);
    EXPECT_EQ(state, IN_BP_NOT_FOUND);
    ASSERT_EQ(IN1_All_Disable_BP(), 1);
    ASSERT_EQ(IN1_All_Enable_BP(), 1);
    IN1_Search_BP(0x100, &out);
    EXPECT_EQ(out, IN_BP_FOUND);
    ASSERT_EQ(IN1_Reset_BP(0x100), 1);
    // Removing an address that is not in the table returns 1 and still replants; only 0x200
    // remains.
    ASSERT_EQ(IN1_Reset_BP(0x150), 1);
    EXPECT_EQ(targetState().breakpoints.count(), 1u);
    // Disabling a missing address fails with 1403, and the error's number is that address.
    EXPECT_EQ(IN1_Disable_BP(0x150), 0);
    EXPECT_EQ(xdb_err, 1403);
    EXPECT_EQ(xdb_err_info[0].number, 0x150);
    EXPECT_EQ(IN1_Set_BP(0x800), 0);
    EXPECT_EQ(xdb_err, 1400);
    ASSERT_EQ(IN1_All_Reset_BP(), 1);
    ASSERT_TRUE(emu.waitIdle());
    // An empty table: the "all" functions send nothing.
    const auto sent = frames().size();
    // On an empty table the "all" functions return 1 and plant nothing.
    EXPECT_EQ(IN1_All_Disable_BP(), 1);
    EXPECT_EQ(IN1_All_Enable_BP(), 1);
    EXPECT_EQ(frames().size(), sent);
}

TEST_F(ExecWireTest, OutsideSoftwareBreakModeTheTableChangesWithoutPlanting) {
    IN1_Set_BrkMode(IN_BREAK_HARD);
    // In hardware break mode Set_BP only changes the table, and Set_SoftBP returns 1 without
    // sending.
    ASSERT_EQ(IN1_Set_BP(0x100), 1);
    EXPECT_EQ(targetState().breakpoints.count(), 1u);
    EXPECT_EQ(IN1_Set_SoftBP(), 1);
    EXPECT_TRUE(emu.packets().empty());

    // A failed planting is not the table function's failure.
    IN1_Set_BrkMode(IN_BREAK_SOFT);
    // xdb_err is preset to show that Set_BP leaves it alone when its planting is refused at the
    // first frame.
    xdb_err = 7;
    emu.expect("(1223)", "(8)");
    EXPECT_EQ(IN1_Set_BP(0x200), 1);
    EXPECT_EQ(xdb_err, 7);
    EXPECT_EQ(targetState().breakpoints.count(), 2u);
    emu.expect("(1223)", "(8)");
    // The "(8)" refusal of the mode frame makes Set_SoftBP fail with 1429; each planting stopped
    // after one frame, two in all.
    EXPECT_EQ(IN1_Set_SoftBP(), 0);  // planting on its own reports it
    EXPECT_EQ(xdb_err, 1429);
    ASSERT_TRUE(emu.waitIdle());
    EXPECT_EQ(frames().size(), 2u);
}

}  // namespace
}  // namespace korvo::engine
