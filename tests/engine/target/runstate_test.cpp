// The run state's owner: the transitions it allows, the one it refuses, and a fresh engine.
#include <gtest/gtest.h>

#include <korvoeng/korvoeng.h>

#include "core/engine.h"
#include "target/runstate.h"
#include "target/targetstate.h"

namespace korvo::engine {
namespace {

class RunStateTest : public testing::Test {
protected:
    void SetUp() override { freshEngineForTests(); }
    RunState& run() { return targetState().run; }
    void applyAll(std::initializer_list<RunEvent> events) {
        for (RunEvent e : events) run().apply(e);
    }
};

TEST_F(RunStateTest, SequencesEndInTheirPhaseAndTheInfoWordFollows) {
    const struct {
        const char* what;
        std::initializer_list<RunEvent> events;
        RunPhase phase;
    } cases[] = {
        {"go, then a poll finds it stopped", {RunEvent::Go, RunEvent::Stopped}, RunPhase::Stopped},
        {"go, polled running", {RunEvent::Go, RunEvent::FoundRunning}, RunPhase::Running},
        {"a step sequence",
         {RunEvent::StepBegin, RunEvent::StepBegin, RunEvent::StepEnd},
         RunPhase::Stopped},
        // A go from the message pump of a step: the sequence ends and the target runs on.
        {"go while stepping",
         {RunEvent::StepBegin, RunEvent::Go, RunEvent::StepEnd},
         RunPhase::Running},
        // A stop (or a lost link) while a sequence waits leaves the sequence to end itself.
        {"stop while stepping", {RunEvent::StepBegin, RunEvent::Stopped}, RunPhase::Stepping},
        {"stop of a go made while stepping",
         {RunEvent::StepBegin, RunEvent::Go, RunEvent::Stopped},
         RunPhase::Stepping},
    };
    for (const auto& c : cases) {
        freshEngineForTests();
        applyAll(c.events);
        EXPECT_EQ(run().phase(), c.phase) << c.what;
        const bool running = c.phase == RunPhase::Running || c.phase == RunPhase::SteppingRunning;
        EXPECT_EQ(Info[KORVO_INFO_RUNNING], running ? 1 : 0) << c.what;
        // IN1_Check_run answers "running" unasked while a sequence waits.
        int32_t state = 0;
        if (run().stepping()) {
            EXPECT_EQ(IN1_Check_run(&state), 1) << c.what;
            EXPECT_EQ(state, KORVO_RUNNING) << c.what;
        }
    }
}

TEST_F(RunStateTest, AGoWhileRunningIsRefusedAsAnInternalError) {
    for (auto start : {std::initializer_list<RunEvent>{RunEvent::Go},
                       std::initializer_list<RunEvent>{RunEvent::StepBegin, RunEvent::Go}}) {
        freshEngineForTests();
        applyAll(start);
        const RunPhase before = run().phase();
        xdb_err = 0;
        EXPECT_THROW(run().apply(RunEvent::Go), RunStateError);
        EXPECT_EQ(run().phase(), before);
        EXPECT_EQ(xdb_err, kErrInternal);
    }
}

TEST(FreshEngine, StartsAsAProcessDoes) {
    freshEngineForTests();
    ASSERT_EQ(IN1_Set_BrkMode(IN_BREAK_HARD), 1);
    ASSERT_EQ(LOAD_SetSearchPath("/src"), 1);
    targetState().run.apply(RunEvent::Go);
    xdb_err = 1234;

    freshEngineForTests();
    EXPECT_EQ(IN1_Get_BrkMode(), IN_BREAK_SOFT);
    const char* path = nullptr;
    EXPECT_EQ(LOAD_GetSearchPath(&path), 0);
    EXPECT_EQ(Info[KORVO_INFO_RUNNING], 0);
    EXPECT_EQ(targetState().run.phase(), RunPhase::Stopped);
    EXPECT_EQ(xdb_err, 0);
    // The new engine's codec reports to the new target state.
    targetState().run.apply(RunEvent::Go);
    targetState().codec().noteStopped();
    EXPECT_EQ(targetState().run.phase(), RunPhase::Stopped);
}

}  // namespace
}  // namespace korvo::engine
