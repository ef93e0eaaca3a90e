// The break mode and the event commands (hardware break and trace point) against q90ice:
// every form's mapping onto the engine's settings, the displays, and the checks that must
// leave everything as it was.
#include <korvoeng/korvoeng.h>

#include <string>
#include <vector>

#include "commandfixture.h"

namespace korvo::test {
namespace {

// Adds nothing to CommandTest; it exists only to name this group.
class BreakCommandsTest : public CommandTest {};

// Records the update codes the views receive.
class CodeRecorder : public korvo::command::UpdateListener {
public:
    // Appends every code in arrival order, so a test can compare the exact sequence, including
    // that nothing arrived.
    void onUpdate(int32_t code) override { codes.push_back(code); }
    std::vector<int32_t> codes;
};

TEST_F(BreakCommandsTest, SettingsMadeByEveryFormShowInTheDisplay) {
    // Covers the address form, the area form with a pass count, the status form, a SEQ condition
    // and a MODE line, with mixed letter case in words and flags.
    for (const char* line : {"hb A1, 100", "hba A2, 10, 1F:3", "hb t, l:3", "hb SEQ, T, A1",
                             "hb mode, BP|te, to, cycle, 100"}) {
        run(line);
        ASSERT_EQ(lastResult, 1) << line << ": " << xdb_err;
    }
    // A form without ":n" shows a pass count of 1. Counts are padded to five digits, so cycle 100
    // shows as 00100, and flags are upper-cased.
    EXPECT_EQ(run("hb"),
              "A1\tADDRESS = 0100\tPASS = 00001\n"
              "A2\tSTART = 0010\tEND = 001F\tPASS = 00003\n"
              "T\tSTATUS  = LOW\tPASS = 00003\n"
              "CONDITION = SEQ T A1\n"
              "MODE\tBP|TE,TO,CYCLE,00100\n");

    int32_t form = 0, first = 0, last = 0, pass = 0;
    // Reads back the stored setting for the numbered event through the engine, showing that the
    // command wrote it there and not only into its own display state.
    IN1_Get_hb_Addr(49, &form, &first, &last, &pass);
    EXPECT_EQ(form, 294);
    int32_t mode = 0;
    IN1_Get_hb_Mode(&mode);
    EXPECT_EQ(mode, 0x29);
    int32_t source = 0, count = 0;
    IN1_Get_hb_CountSource(&source, &count);
    EXPECT_EQ(source, 1);
    EXPECT_EQ(count, 100);

    // The trace point keeps its own settings; the same forms reach them.
    for (const char* line : {"rp A2, 1F0:2", "rpa A1, 20, 2F", "rp T, H", "rp OR, T, A1, A2",
                             "rp MODE, before, dc, cycle, 7"}) {
        run(line);
        ASSERT_EQ(lastResult, 1) << line << ": " << xdb_err;
    }
    // An OR condition is shown in a fixed A1 A2 T order, whereas the SEQ condition above keeps the
    // order it was typed in.
    EXPECT_EQ(run("rp"),
              "A1\tSTART = 0020\tEND = 002F\tPASS = 00001\n"
              "A2\tADDRESS = 01F0\tPASS = 00002\n"
              "T\tSTATUS  = HIGH\tPASS = 00001\n"
              "CONDITION = OR A1 A2 T\n"
              "MODE\tBEFORE,DC,CYCLE,00007\n");
    EXPECT_EQ(run("rp MODE, ABOUT"), "");
    const std::string shown = run("rp");
    // ABOUT given alone is shown with NO in the second field, and the timer and count fields are
    // dropped from the line.
    EXPECT_EQ(shown.substr(shown.rfind("MODE")), "MODE\tABOUT,NO\n");
    int32_t timer = 0, range = 0;
    IN2_Get_tp_Mode(&timer, &range);
    EXPECT_EQ(timer, 3);
    EXPECT_EQ(range, 2);
}

TEST_F(BreakCommandsTest, CombinationFormsMapToTheirNumbers) {
    struct Case {
        const char* line;
        int32_t number;
    };
    // Duplicates are allowed under AND ("A1, A1" maps to 0) but not under SEQ. A single-operand
    // SEQ ("hb SEQ, A2") maps to the same number as "hb OR, A2".
    const Case cases[] = {
        {"hb AND, A1, A1", 0},     {"hb OR, A2", 1},          {"hb AND, t", 2},
        {"hb OR, A2, A1", 3},      {"hb OR, T, A1", 4},       {"hb OR, A2, T, A2", 5},
        {"hb OR, T, A2, A1", 6},   {"hb AND, A2, A1", 7},     {"hb AND, T, A1", 8},
        {"hb AND, A2, T", 9},      {"hb AND, T, A2, A1", 10}, {"hb SEQ, A1, A2", 11},
        {"hb SEQ, A1, T", 12},     {"hb SEQ, A2, A1", 13},    {"hb SEQ, A2, T", 14},
        {"hb SEQ, T, A1", 15},     {"hb SEQ, A2", 1},         {"hb SEQ, T, A2", 16},
        {"hb SEQ, A1, A2, T", 17}, {"hb SEQ, A1, T, A2", 18}, {"hb SEQ, A2, A1, T", 19},
        {"hb SEQ, A2, T, A1", 20}, {"hb SEQ, T, A1, A2", 21}, {"hb seq, t, a2, a1", 22},
    };
    for (const Case& c : cases) {
        run(c.line);
        ASSERT_EQ(lastResult, 1) << c.line << ": " << xdb_err;
        int32_t number = -1;
        IN1_Get_hb_Combination(&number);
        EXPECT_EQ(number, c.number) << c.line;
    }
    // The display shows the last form of the loop in the order it was typed, matching its SEQ
    // number 22.
    EXPECT_NE(run("hb").find("CONDITION = SEQ T A2 A1\n"), std::string::npos);
    run("hb OR, A1, A2, T");
    EXPECT_NE(run("hb").find("CONDITION = OR A1 A2 T\n"), std::string::npos);
}

TEST_F(BreakCommandsTest, ModeLineNamesFlagsTimerAndCountSource) {
    struct Case {
        int32_t mode;
        const char* line;
    };
    // Each raw mode byte is paired with the MODE line the display must produce from it, with no
    // command involved.
    const Case cases[] = {
        {0x23, "MODE\tBP\n"},
        {0x20, "MODE\tBP,DC,TIME,00002\n"},
        {0x16, "MODE\tSO|TF,TC,TIME,00002\n"},
        {0x3F, "MODE\tBP|SO|TE|TF\n"},
        {0x17, "MODE\tSO|TF\n"},
        {0x03, "MODE\tFree Run\n"},
        {0x02, "MODE\tTC,TIME,00002\n"},
    };
    for (const Case& c : cases) {
        // Writes the byte straight into the engine; the display below decodes whatever the engine
        // holds.
        ASSERT_EQ(IN1_Set_hb_Mode(c.mode), 1);
        const std::string shown = run("hb");
        EXPECT_EQ(shown.substr(shown.find("MODE")), c.line) << c.mode;
    }
    // The forms produce these bytes.
    run("hb MODE, SO|TF");
    int32_t mode = 0;
    IN1_Get_hb_Mode(&mode);
    EXPECT_EQ(mode, 0x17);
    // Read with 0x17 from the SO|TF form just above, these two forms show that the flag list and
    // the second field both change the stored byte.
    run("hb MODE, TE, NO");
    IN1_Get_hb_Mode(&mode);
    EXPECT_EQ(mode, 0x0B);
}

TEST_F(BreakCommandsTest, RejectedFormsChangeNothing) {
    run("hb A1, 100");
    run("hb MODE, BP, DC, CYCLE, 300");
    run("rp MODE, AFTER, TO, CYCLE, 40");
    // Snapshots of both displays, compared after the rejected forms to prove that none of them
    // stored anything.
    const std::string hardBefore = run("hb");
    const std::string traceBefore = run("rp");

    struct Case {
        const char* line;
        int32_t error;
    };
    // Each rejected form is paired with its expected code. The table covers syntax errors as well
    // as counts and addresses out of range, for the hb, hba, rp and rpa forms.
    const Case cases[] = {
        {"hb SEQ, A1, A1", 1200},
        {"hb SEQ, X, A1", 1200},
        {"hb AND, A1, B2", 1200},
        {"hb OR", 1200},
        {"hb OR, A1, A2, T, A1", 1200},
        {"hb MODE, TE, DC", 1200},
        {"hb MODE, SO, TO", 1200},
        {"hb MODE, BP||TE", 1200},
        {"hb MODE, BP|XX", 1200},
        {"hb MODE, BP, XX", 1200},
        {"hb MODE, BP, TC, CLOCK", 1200},
        {"hb MODE, BP, TC, CYCLE, 1", 1462},
        {"hb MODE, BP, TC, TIME, 65536", 1462},
        {"hb MODE, BP, TC, TIME, 5, 6", 1200},
        {"hb A1", 1200},
        {"hb A1, 200, 3", 1200},
        {"hb A1, 200:0", 1462},
        {"hb A1, 200:65536", 1462},
        {"hb A1, :3", 1200},
        {"hb A1, 200:", 1200},
        {"hb A1, 7FFF", 1400},
        {"hb T, X", 1200},
        {"hb T, H:0", 1462},
        {"hb A3, 100", 1200},
        {"hb A1,, 100", 1200},
        {"hba A1, 10", 1200},
        {"hba T, 10, 20", 1200},
        {"hba", 1200},
        {"hba A2, 10, 20:0", 1462},
        {"rp MODE, SIDEWAYS", 1200},
        {"rp MODE, ABOUT, XX", 1200},
        {"rp MODE, ABOUT, NO, TIME, 1", 1462},
        {"rpa A1, 10, 7FFF", 1450},
        {"rp SEQ, T, T", 1200},
    };
    for (const Case& c : cases) {
        run(c.line);
        EXPECT_EQ(lastResult, 0) << c.line;
        EXPECT_EQ(xdb_err, c.error) << c.line;
    }
    EXPECT_EQ(run("hb"), hardBefore);
    EXPECT_EQ(run("rp"), traceBefore);

    // A failed MODE form keeps the remembered source and count: the next form without
    // them uses the ones from before.
    run("hb MODE, BP, TC, TIME, 1");
    EXPECT_EQ(xdb_err, 1462);
    // With no source or count given, the form reuses the ones remembered from "CYCLE, 300",
    // untouched by the failed form above.
    run("hb MODE, BP, TC");
    ASSERT_EQ(lastResult, 1);
    int32_t source = 0, count = 0;
    IN1_Get_hb_CountSource(&source, &count);
    EXPECT_EQ(source, 1);
    EXPECT_EQ(count, 300);
}

TEST_F(BreakCommandsTest, DisplayRefreshesTheRememberedCountSource) {
    // Changed behind the command's back, e.g. by the event dialog.
    ASSERT_EQ(IN1_Set_hb_Mode(0x22), 1);
    ASSERT_EQ(IN1_Set_hb_CountSource(1, 77), 1);
    // The display reads the count source from the engine and updates the remembered one, so the
    // next MODE form without a count uses 77.
    EXPECT_NE(run("hb").find("MODE\tBP,TC,CYCLE,00077\n"), std::string::npos);
    run("hb MODE, BP, DC");
    int32_t source = 0, count = 0;
    IN1_Get_hb_CountSource(&source, &count);
    EXPECT_EQ(source, 1);
    EXPECT_EQ(count, 77);
}

TEST_F(BreakCommandsTest, BreakModeSwitchesAndAnnouncesTheChange) {
    CodeRecorder view;
    document.addView(&view);
    // "bm" with no argument only prints the current mode.
    EXPECT_EQ(run("bm"), "SOFTWARE BREAK!\n");

    // The stored settings reach the emulator on the switch to hardware breaks.
    ASSERT_EQ(IN1_Set_hb_Addr(48, 293, 0x40, 0x40, 2), 1);
    EXPECT_EQ(run("breakmode hard"), "");
    EXPECT_EQ(lastResult, 1);
    EXPECT_EQ(document.GetBreakMode(), 101);
    // The switch announces itself to views with exactly one update code.
    EXPECT_EQ(view.codes, std::vector<int32_t>{1110});
    EXPECT_EQ(run("bm"), "HARDWARE BREAK!\n");

    // Each word is accepted as an abbreviation in any case; the list ends on "software", so the
    // mode is left at 100.
    for (const char* word : {"s", "H", "Soft", "HARDWARE", "software"}) {
        run(std::string("bm ") + word);
        EXPECT_EQ(lastResult, 1) << word;
    }
    EXPECT_EQ(document.GetBreakMode(), 100);

    view.codes.clear();
    for (const char* line : {"bm x", "bm hard, soft"}) {
        run(line);
        EXPECT_EQ(lastResult, 0);
        EXPECT_EQ(xdb_err, 1200) << line;
    }
    EXPECT_EQ(document.GetBreakMode(), 100);
    // Refused lines neither change the mode nor notify views.
    EXPECT_TRUE(view.codes.empty());
    document.removeView(&view);
}

TEST_F(BreakCommandsTest, HardwareBreakStopsTheRunAtItsAddress) {
    run("fill 0, 7FF, 0");  // NOPs everywhere
    run("reset");
    for (const char* line : {"hb A1, 20", "hb MODE, BP", "bm hard"}) {
        run(line);
        ASSERT_EQ(lastResult, 1) << line << ": " << xdb_err;
    }
    ASSERT_EQ(document.GoBreak(0), 1) << xdb_err;
    int32_t state = KORVO_RUNNING;
    // Polls at most 500 times so that a break which never fires ends the wait instead of hanging
    // it.
    for (int i = 0; i < 500 && state != KORVO_STOPPED; ++i) document.CheckRun(&state, 1);
    ASSERT_EQ(state, KORVO_STOPPED);
    int32_t pc = 0;
    ASSERT_EQ(document.GetPC(&pc), 1);
    // The stop is accepted at the break address or at the word just after it.
    EXPECT_GE(pc, 0x20);
    EXPECT_LE(pc, 0x21);
}

TEST_F(BreakCommandsTest, GatedWhileTheTargetRuns) {
    ASSERT_EQ(document.Go(0, IN_NO_BREAK_ADDRESS, 1), 1) << xdb_err;
    ASSERT_TRUE(session.targetRunning());
    // Every form is refused while the target runs, including the displays and bare "bm", with the
    // same code.
    for (const char* line : {"hb", "hb A1, 100", "hba A1, 1, 2", "rp", "rp MODE, ABOUT",
                             "rpa A2, 1, 2", "bm", "bm hard"}) {
        run(line);
        EXPECT_EQ(lastResult, 0) << line;
        EXPECT_EQ(xdb_err, 1204) << line;
    }
    ASSERT_EQ(document.Stop(), 1);
    // After Stop the same form is accepted again, so the refusal came from the running state
    // alone.
    run("hb A1, 100");
    EXPECT_EQ(lastResult, 1);
}

}  // namespace
}  // namespace korvo::test
