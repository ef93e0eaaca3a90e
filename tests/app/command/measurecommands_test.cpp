// The measurement commands against q90ice: the settings forms and their display, the
// checks, and the time report that follows a stop when `time` is on.
#include <korvoeng/korvoeng.h>

#include <string>

#include "commandfixture.h"

namespace korvo::test {
namespace {

class MeasureCommandsTest : public CommandTest {};

TEST_F(MeasureCommandsTest, SettingsFormsReachTheEngineAndTheDisplay) {
    // Before any change the display shows both addresses as 0000, mode 1 and TIME as the source.
    EXPECT_EQ(run("mp"),
              " MP START   = 0000\n"
              " MP END     = 0000\n"
              " MP MODE    =  1.From Go To Break\n"
              " MP SOURCE = TIME\n");
    // Field names and the source value are accepted in any case; CYCLE is shown upper-case.
    for (const char* line : {"mp START, 1F", "mp end, 7FF", "mp MODE, 6", "mp SOURCE, cycle"}) {
        run(line);
        ASSERT_EQ(lastResult, 1) << line << ": " << xdb_err;
    }
    EXPECT_EQ(run("measurementpoint"),
              " MP START   = 001F\n"
              " MP END     = 07FF\n"
              " MP MODE    =  6.From MPointStart To MPointEnd\n"
              " MP SOURCE = CYCLE\n");
    // The displayed mode is one above the engine's: mode 6 reads back as 5, and source CYCLE as
    // clock 1.
    int32_t mode = -1;
    IN2_Get_MeasureMode(&mode);
    EXPECT_EQ(mode, 5);
    int32_t clock = -1;
    IN2_Get_clock(&clock);
    EXPECT_EQ(clock, 1);
}

TEST_F(MeasureCommandsTest, RejectedFormsChangeNothing) {
    const std::string before = run("mp");
    struct Case {
        const char* line;
        int32_t error;
    };
    // Modes 0 and 9, addresses past the ROM, wrong argument counts, an unknown field, a value for
    // SHOW, source CLOCK and an empty argument are each refused.
    const Case cases[] = {
        {"mp MODE, 0", 1482},  {"mp MODE, 9", 1482}, {"mp START, 7FFF", 1450},
        {"mp END, 800", 1450}, {"mp START", 1200},   {"mp START, 1, 2", 1200},
        {"mp SHOW, 1", 1200},  {"mp FOO, 1", 1200},  {"mp SOURCE, CLOCK", 1200},
        {"mp MODE,, 1", 1200},
    };
    for (const Case& c : cases) {
        run(c.line);
        EXPECT_EQ(lastResult, 0) << c.line;
        EXPECT_EQ(xdb_err, c.error) << c.line;
    }
    // No refused form may alter the display.
    EXPECT_EQ(run("mp"), before);
}

TEST_F(MeasureCommandsTest, ShowIsNotGatedButTheSettingsAre) {
    // No run yet: the engine has no measurement.
    run("mp SHOW");
    EXPECT_EQ(lastResult, 0);
    EXPECT_EQ(xdb_err, 1430);

    ASSERT_EQ(document.Go(0, IN_NO_BREAK_ADDRESS, 1), 1) << xdb_err;
    // While the target runs, displaying and setting are gated with 1204, but SHOW gets past the
    // gate.
    run("mp");
    EXPECT_EQ(xdb_err, 1204);
    run("mp START, 10");
    EXPECT_EQ(xdb_err, 1204);
    run("mp SHOW");
    EXPECT_NE(xdb_err, 1204);
    ASSERT_EQ(document.Stop(), 1);

    const std::string shown = run("mp SHOW");
    ASSERT_EQ(lastResult, 1) << xdb_err;
    // After the stop the measured value is shown in ns.
    EXPECT_NE(shown.find(" ns \n"), std::string::npos) << shown;
}

TEST_F(MeasureCommandsTest, TimeReportFollowsAStopOnlyWhenSwitchedOn) {
    EXPECT_EQ(run("time"), "TIME (OFF)\n");
    EXPECT_EQ(run("time on"), "TIME (ON)\n");
    // mtd shows the switch like a bare time.
    EXPECT_EQ(run("mtd"), "TIME (ON)\n");
    // An unknown word or a second argument fails with 1200.
    for (const char* line : {"time maybe", "time on, off"}) {
        run(line);
        EXPECT_EQ(xdb_err, 1200) << line;
    }
    EXPECT_EQ(run("time"), "TIME (ON)\n");

    // Output is emptied so that the stop's report is all that is left.
    output.take();
    ASSERT_EQ(document.Go(0, IN_NO_BREAK_ADDRESS, 1), 1) << xdb_err;
    // `time` runs while the target runs.
    EXPECT_EQ(run("time"), "TIME (ON)\n");
    ASSERT_EQ(document.Stop(), 1);
    const std::string report = output.take();
    const char* measured = nullptr;
    ASSERT_EQ(IN1_Get_Measure(&measured), 1);
    // The report is the engine's measurement followed by a new prompt.
    EXPECT_EQ(report, std::string(measured) + "\n>");

    // One report per run: a second stop announcement prints nothing.
    document.Broadcast(1002);
    EXPECT_EQ(output.take(), "");

    EXPECT_EQ(run("time OFF"), "TIME (OFF)\n");
    ASSERT_EQ(document.Go(0, IN_NO_BREAK_ADDRESS, 1), 1);
    ASSERT_EQ(document.Stop(), 1);
    // With time off, the stop prints nothing.
    EXPECT_EQ(output.take(), "");
}

}  // namespace
}  // namespace korvo::test
