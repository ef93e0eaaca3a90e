// The document against q90ice: which update codes each operation sends (and when it
// sends none), the run-state polls, Stop during a step, the broadcast switch and the
// bookkeeping of LoadFile.

#include <korvo/platform/settings.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "commandfixture.h"

namespace {

using korvo::command::Document;

// Records every code it receives into a log shared with other recorders, so the order
// of the command language and the views can be checked.
struct Recorder : korvo::command::UpdateListener {
    Recorder(std::vector<std::string>& log, std::string name) : m_log(log), m_name(name) {}
    void onUpdate(int32_t code) override {
        codes.push_back(code);
        m_log.push_back(m_name + ":" + std::to_string(code));
        if (onCode) onCode(code);
    }
    std::vector<int32_t> codes;
    std::function<void(int32_t)> onCode;

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

struct RecordingFrame : korvo::command::Frame {
    void showMeasuredTime(std::string_view text) override { measured.emplace_back(text); }
    void refreshCommandState() override { ++refreshes; }
    void setBusy(bool busy) override { busyChanges.push_back(busy); }
    std::vector<std::string> measured;
    std::vector<bool> busyChanges;
    int refreshes = 0;
};

class DocumentTest : public korvo::test::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (HasFatalFailure()) return;
        // NOPs from 0 on, so runs and steps go nowhere surprising.
        ASSERT_EQ(document.FillRom(0, 0xFF, 0x000), 1) << xdb_err;
        document.setFrame(&frame);
        document.addView(&view);
    }

    // Polls as the main frame's timer does until the target has stopped (bounded).
    void pollUntilStopped() {
        int32_t state = KORVO_RUNNING;
        for (int i = 0; i < 200 && state == KORVO_RUNNING; ++i) {
            ASSERT_EQ(document.CheckRun(&state, 1), 1) << xdb_err;
            if (state == KORVO_RUNNING) korvo::platform::sleepMs(10);
        }
        ASSERT_EQ(state, KORVO_STOPPED);
    }

    std::vector<std::string> log;
    Recorder view{log, "view"};
    RecordingFrame frame;
};

TEST_F(DocumentTest, EachOperationSendsItsCodeOnSuccessOnly) {
    const uint16_t word = 0x1FF;
    const uint8_t nibble = 7;
    int32_t pc = 0;
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        int32_t result;
        std::vector<int32_t> codes;
    };
    const Case cases[] = {
        {"PutReg PC", [&] { return document.PutReg(0, 0x10, 0); }, 1, {1008}},
        {"PutReg A", [&] { return document.PutReg(2, 5, 1); }, 1, {1007}},
        {"PutPC", [&] { return document.PutPC(0x20); }, 1, {1008}},
        {"PutRom", [&] { return document.PutRom(0x80, 1, &word); }, 1, {1009}},
        {"PutRam", [&] { return document.PutRam(0x000, 1, &nibble); }, 1, {1009}},
        {"FillRam", [&] { return document.FillRam(0x000, 0x00F, 1); }, 1, {1009}},
        {"MoveRom", [&] { return document.MoveRom(0x80, 0x80, 0x90); }, 1, {1009}},
        {"SetBP", [&] { return document.SetBP(0x10); }, 1, {1013}},
        {"DisableBP", [&] { return document.DisableBP(0x10); }, 1, {1013}},
        {"ResetBP", [&] { return document.ResetBP(0x10); }, 1, {1013}},
        {"AllDisableBP", [&] { return document.AllDisableBP(); }, 1, {1013}},
        {"Reset", [&] { return document.Reset(); }, 1, {1003}},
        {"ClearCoverage", [&] { return document.ClearCoverage(); }, 1, {1103}},
        // Failures change nothing and tell nobody.
        {"PutRom past the ROM", [&] { return document.PutRom(0x7FFF, 1, &word); }, 0, {}},
        {"PutReg bad value", [&] { return document.PutReg(2, 16, 1); }, 0, {}},
        {"SetBP past the ROM", [&] { return document.SetBP(0x7FFF); }, 0, {}},
        // Step-type calls report whatever their result.
        {"Step", [&] { return document.Step(&pc, 2); }, 1, {1004}},
        {"Over", [&] { return document.Over(&pc, 1); }, 1, {1005}},
        {"Over too many", [&] { return document.Over(&pc, 70000); }, 0, {1005}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.codes.clear();
        EXPECT_EQ(c.call(), c.result) << xdb_err;
        EXPECT_EQ(view.codes, c.codes);
    }
    EXPECT_EQ(frame.busyChanges, (std::vector<bool>{true, false}));
    EXPECT_EQ(frame.refreshes, 3);
    EXPECT_FALSE(document.stepping());
}

TEST_F(DocumentTest, CommandLanguageHearsEachCodeBeforeTheViews) {
    Recorder language{log, "language"};
    Recorder second{log, "second"};
    document.setCommandLanguage(&language);
    document.addView(&second);
    // A view that closes another while reacting: the closed one is not called.
    view.onCode = [&](int32_t) { document.removeView(&second); };
    document.Broadcast(1009);
    EXPECT_EQ(log, (std::vector<std::string>{"language:1009", "view:1009"}));
    document.setCommandLanguage(&session);
}

TEST_F(DocumentTest, BroadcastSwitchHoldsBackViewsButNotTheMeasuredTime) {
    const uint16_t word = 0x001;
    EXPECT_EQ(document.SetBroadcast(0), 1);
    EXPECT_EQ(document.PutRom(0x80, 1, &word), 1);
    EXPECT_EQ(document.GoToAddress(0, 0x40), 1);
    pollUntilStopped();
    EXPECT_TRUE(view.codes.empty());
    // The stop still reached the status bar.
    const char* measured = nullptr;
    ASSERT_EQ(IN1_Get_Measure(&measured), 1) << xdb_err;
    ASSERT_EQ(frame.measured.size(), 1u);
    EXPECT_EQ(frame.measured[0], measured);

    // Only 0 and 1 switch it.
    EXPECT_EQ(document.SetBroadcast(2), 0);
    EXPECT_FALSE(document.broadcastOn());
    EXPECT_EQ(document.SetBroadcast(1), 1);
    EXPECT_EQ(document.PutRom(0x80, 1, &word), 1);
    EXPECT_EQ(view.codes, (std::vector<int32_t>{1009}));
}

TEST_F(DocumentTest, PollsSendTheStopOnceAndStopSendsItItself) {
    EXPECT_EQ(document.GoToAddress(0, 0x40), 1) << xdb_err;
    EXPECT_EQ(document.runState(), KORVO_RUNNING);
    pollUntilStopped();
    int32_t state = 0;
    EXPECT_EQ(document.CheckRun(&state, 1), 1);
    EXPECT_EQ(document.CheckRunAndTrace(&state, 1), 1);
    EXPECT_EQ(state, KORVO_STOPPED);
    EXPECT_EQ(view.codes, (std::vector<int32_t>{1001, 1002}));

    // A plain go runs on until stopped; a poll without asking reports the cached state.
    view.codes.clear();
    EXPECT_EQ(document.Go(0, IN_NO_BREAK_ADDRESS, 1), 1) << xdb_err;
    EXPECT_EQ(document.CheckRun(&state, 0), 1);
    EXPECT_EQ(state, KORVO_RUNNING);
    EXPECT_EQ(document.Stop(), 1) << xdb_err;
    EXPECT_EQ(document.runState(), KORVO_STOPPED);
    EXPECT_EQ(document.CheckRun(&state, 1), 1);
    EXPECT_EQ(view.codes, (std::vector<int32_t>{1001, 1002}));
}

// The run state is the engine's: a stop that another engine call found first still reads as
// running until the next poll sends it, once; a failed go announces nothing.
TEST_F(DocumentTest, AStopFoundByTheEngineGoesOutAtTheNextPoll) {
    EXPECT_EQ(document.GoToAddress(0, 0x40), 1) << xdb_err;
    int32_t engineState = KORVO_RUNNING;
    for (int i = 0; i < 200 && engineState == KORVO_RUNNING; ++i) {
        ASSERT_EQ(IN1_Check_run(&engineState), 1) << xdb_err;
        if (engineState == KORVO_RUNNING) korvo::platform::sleepMs(10);
    }
    ASSERT_EQ(engineState, KORVO_STOPPED);
    EXPECT_EQ(document.runState(), KORVO_RUNNING);
    int32_t state = KORVO_STOPPED;
    EXPECT_EQ(document.CheckRun(&state, 0), 1);  // without a poll nothing goes out
    EXPECT_EQ(view.codes, (std::vector<int32_t>{1001}));
    EXPECT_EQ(document.CheckRun(&state, 1), 1);
    EXPECT_EQ(document.CheckRun(&state, 1), 1);
    EXPECT_EQ(state, KORVO_STOPPED);
    EXPECT_EQ(document.runState(), KORVO_STOPPED);
    EXPECT_EQ(view.codes, (std::vector<int32_t>{1001, 1002}));

    view.codes.clear();
    EXPECT_EQ(document.Go(0x7FFF, IN_NO_BREAK_ADDRESS, 1), 0);
    EXPECT_EQ(document.runState(), KORVO_STOPPED);
    EXPECT_EQ(document.CheckRun(&state, 1), 1);
    EXPECT_TRUE(view.codes.empty());
}

TEST_F(DocumentTest, StopDuringAStepOnlyCancelsIt) {
    int32_t stopResult = -1;
    int32_t stateSeen = 0;
    host.onDispatch([&](int) {
        if (stopResult != -1) return false;
        // The frame's timer polls while the step runs: it is told "running" unasked.
        document.CheckRun(&stateSeen, 1);
        stopResult = document.Stop();
        return true;
    });
    int32_t pc = 0;
    EXPECT_EQ(document.Step(&pc, 1000), 1);
    EXPECT_EQ(xdb_err, 1411);
    EXPECT_EQ(stopResult, 1);
    EXPECT_EQ(stateSeen, KORVO_RUNNING);
    EXPECT_FALSE(document.stepping());
    EXPECT_EQ(document.runState(), KORVO_STOPPED);
    EXPECT_EQ(view.codes, (std::vector<int32_t>{1004}));
}

TEST_F(DocumentTest, FailedLoadSendsBothCodesAndKeepsItsNumber) {
    // A view whose reaction to the end of the load disturbs the error cell.
    view.onCode = [](int32_t code) {
        if (code == 1010) xdb_err = 1;
    };
    const std::string missing = korvo::test::sandboxDirectory() + "/missing.hex";
    int32_t warning = -1;
    EXPECT_EQ(document.LoadFile(missing.c_str(), 6, &warning), 0);
    EXPECT_EQ(xdb_err, 15003);
    EXPECT_EQ(view.codes, (std::vector<int32_t>{1029, 1010}));
    EXPECT_EQ(document.lastLoadedFile(), missing);
    EXPECT_EQ(document.lastLoadKind(), 1);
    EXPECT_EQ(korvo::platform::settings().getString("OTHER", "LOADFILE", "none"), "none");
}

TEST_F(DocumentTest, SuccessfulLoadRecordsTheFullPathAndKind) {
    const std::string directory = korvo::test::sandboxDirectory();
    std::ofstream(directory + "/prog.sym") << "#LABEL\nstart 0000\nloop 0012\n";
    ASSERT_EQ(chdir(directory.c_str()), 0);
    int32_t warning = -1;
    EXPECT_EQ(document.LoadFile("./prog.sym", 5, &warning), 1) << xdb_err;
    EXPECT_EQ(view.codes, (std::vector<int32_t>{1029, 1010}));
    EXPECT_EQ(document.lastLoadedFile(), "./prog.sym");
    EXPECT_EQ(document.lastLoadKind(), 5);
    const auto profile = korvo::platform::settings();
    const std::string recorded = profile.getString("OTHER", "LOADFILE", "");
    EXPECT_EQ(recorded.front(), '/');
    EXPECT_TRUE(recorded.ends_with("/prog.sym")) << recorded;
    EXPECT_EQ(recorded.find("/./"), std::string::npos) << recorded;
    EXPECT_EQ(profile.getInt("OTHER", "LOADMODE", 0), 5);
}

// The trace notices of one run go out once however often the frame polls, and a new run
// may send them again.
TEST_F(DocumentTest, TraceNoticesAreSentOncePerRun) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        view.codes.clear();
        ASSERT_EQ(document.Go(0, IN_NO_BREAK_ADDRESS, 1), 1) << xdb_err;
        int32_t state = 0;
        EXPECT_EQ(document.CheckRunAndTrace(&state, 0), 1);  // cached: asks nothing
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(document.CheckRunAndTrace(&state, 1), 1) << xdb_err;
            EXPECT_EQ(state, KORVO_RUNNING);
        }
        ASSERT_EQ(document.Stop(), 1) << xdb_err;
        EXPECT_EQ(document.CheckRunAndTrace(&state, 1), 1);
        EXPECT_EQ(view.codes, (std::vector<int32_t>{1001, 1016, 1002}));
    }
}

}  // namespace
