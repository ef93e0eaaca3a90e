// go, stop, reset, status, the step commands and register against q90ice.
#include <gtest/gtest.h>

#include <string>

#include "commandfixture.h"

namespace korvo::test {
namespace {

class ExecCommandTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // Every test starts from ROM 0..7FF filled with 0 and a reset, so PC begins at 0000 and
        // each step adds one.
        run("fill 0, 7FF, 0");  // NOPs everywhere
        run("reset");
    }
};

TEST_F(ExecCommandTest, InstructionStepsPrintTheNewPcAndRememberTheirCount) {
    // Three steps from 0000 give 0003; a bare stepinstruction then reuses the count 3 and gives
    // 0006.
    EXPECT_EQ(run("stepinstruction 3"), "PC: 0003\n");
    EXPECT_EQ(run("stepinstruction"), "PC: 0006\n");  // the last count again
    EXPECT_EQ(run("overstepinstruction 2"), "PC: 0008\n");
    EXPECT_EQ(run("stepinstruction 1"), "PC: 0009\n");
    // The stored count is that of the latest explicit stepinstruction, 1.
    EXPECT_EQ(session.memoryState().stepInstructionCount, 1u);
}

TEST_F(ExecCommandTest, StepCountErrors) {
    struct Case {
        const char* line;
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"step 0", 2403, "Value is under ( 1 )."},
        {"step 65536", 1418, "Specified times of number is over than 65535."},
        {"stepinstruction 0", 2403, nullptr},
        {"overstepinstruction 70000", 1418, nullptr},
        {"returninstruction 1", 1200, nullptr},
        {"step", 15013, nullptr},  // no source information loaded
    };
    // Counts must lie in 1..65535: 0 fails with 2403, 65536 and 70000 with 1418. Every case must
    // return 0 and leave its code in xdb_err.
    for (const Case& c : cases) {
        const std::string out = run(c.line);
        EXPECT_EQ(lastResult, 0) << c.line;
        EXPECT_EQ(xdb_err, c.code) << c.line;
        if (c.text != nullptr) {
            EXPECT_NE(out.find(c.text), std::string::npos) << out;
        }
    }
}

TEST_F(ExecCommandTest, GoStopStatusAndTheGate) {
    // Status reads Stop before the go and after the stop, and a go while running gets 1204.
    EXPECT_EQ(run("status"), "STATUS:  Stop CPU!!\n");
    run("go");
    ASSERT_EQ(lastResult, 1);
    EXPECT_EQ(run("status"), "STATUS:  Running CPU!!\n");
    run("go");
    EXPECT_EQ(xdb_err, 1204);  // refused while running
    run("stop");
    ASSERT_EQ(lastResult, 1);
    EXPECT_EQ(run("status"), "STATUS:  Stop CPU!!\n");
    EXPECT_EQ(run("reset"), "Reset OK!\n");
}

TEST_F(ExecCommandTest, GoArgumentErrors) {
    struct Case {
        const char* line;
        int32_t code;
    };
    // Each malformed or out-of-range go returns 0 with its listed code in xdb_err.
    for (const Case& c :
         {Case{"go 0, 200:0", 1462}, Case{"go , 200:65536", 1462}, Case{"go , 800", 15000},
          Case{"go 0, 200:", 1200}, Case{"go 0, :3", 1200}, Case{"go 0, 1, 2", 1200}}) {
        run(c.line);
        EXPECT_EQ(lastResult, 0) << c.line;
        EXPECT_EQ(xdb_err, c.code) << c.line;
    }
}

TEST_F(ExecCommandTest, RegisterShowAndChange) {
    run("register A, 5");
    ASSERT_EQ(lastResult, 1);
    run("register pc, 12");
    ASSERT_EQ(lastResult, 1);
    const std::string shown = run("register");
    ASSERT_EQ(lastResult, 1) << shown;
    EXPECT_EQ(shown.rfind("  A=5  B=0  Z=0  X=0  Y=0  SP=", 0), 0u) << shown;
    // PC, set with 12, shows padded to four digits and followed by eighteen blanks.
    EXPECT_NE(shown.find("  PC=0012" + std::string(18, ' ') + "\n"), std::string::npos) << shown;
    // The MCU's own registers: lines of 76 columns starting with two blanks.
    const auto second = shown.substr(shown.find('\n') + 1);
    EXPECT_EQ(second.rfind("  E=", 0), 0u) << second;
    EXPECT_EQ(second.find('\n'), 76u) << second;

    host.queueInput("9");
    // x B prompts with the current value 0, then echoes the queued answer 9, which engine register
    // index 3 then holds.
    EXPECT_EQ(run("x B"), "0     9\n");  // the prompt, then the echoed answer
    int32_t value = 0;
    ASSERT_EQ(IN1_Get_reg(3, nullptr, &value, nullptr), 1);
    EXPECT_EQ(value, 9);

    // An empty answer keeps the value and still succeeds.
    host.queueInput("");  // keeps the value
    run("x B");
    EXPECT_EQ(lastResult, 1);

    // 10 for A is refused with 1408, though 5 was accepted; an unknown name gives 15019.
    run("register A, 10");
    EXPECT_EQ(xdb_err, 1408);
    run("register NOSUCH");
    EXPECT_EQ(xdb_err, 15019);
}

}  // namespace
}  // namespace korvo::test
