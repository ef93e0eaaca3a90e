// radix, express, assert, help, quit, cd, path, bit, version and date.
#include <gtest/gtest.h>
#include <korvo/platform/settings.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "commandfixture.h"

namespace korvo::test {
namespace {

using UtilityCommandTest = CommandTest;

// Input radix 3 is refused with 1200; express always answers in hex with an H suffix, so decimal
// 10 prints "AH" and 0x10 + 1 prints "11H".
TEST_F(UtilityCommandTest, RadixAndExpress) {
    EXPECT_EQ(run("radix"), "RADIX:  16\n");
    run("radix 3");
    EXPECT_EQ(xdb_err, 1200);
    run("radix 10");
    EXPECT_EQ(run("radix"), "RADIX:  10\n");
    EXPECT_EQ(run("express 10"), "AH\n");
    EXPECT_EQ(run("exp 0x10+1"), "11H\n");
    // An unknown symbol makes express fail.
    run("express nosuch");
    EXPECT_EQ(lastResult, 0);
}

// assert passes on any value but 0; a zero fails the line with 1220 naming the message, or
// the expression when there is none; an expression error is the evaluator's own.
TEST_F(UtilityCommandTest, AssertFailsTheLineOnZero) {
    // LC_ALL and LC_MESSAGES take precedence over LANG, so both are cleared before LANG=C selects
    // English messages.
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    struct Case {
        const char* line;
        int32_t result;
        const char* output;
    };
    const Case cases[] = {
        {"assert 1", 1, ""},
        {"assert 2+3 == 5, \"sum\"", 1, ""},
        {"assert 0x10 > 0xF", 1, ""},
        {"assert 2 == 3", 0, "ERROR 1220: Assertion failed: 2 == 3\n"},
        {"assert 0, \"counter, not yet wrapped\"", 0,
         "ERROR 1220: Assertion failed: counter, not yet wrapped\n"},
        {"assert 4-4, \"\"", 0, "ERROR 1220: Assertion failed: \n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), c.output) << c.line;
        EXPECT_EQ(lastResult, c.result) << c.line;
    }
    // A missing expression, an unquoted message, a second message and an empty expression are all
    // syntax errors (1200).
    for (const char* bad : {"assert", "assert 1, message", "assert 1, \"a\", \"b\"", "assert ,"}) {
        run(bad);
        EXPECT_EQ(lastResult, 0) << bad;
        EXPECT_EQ(xdb_err, 1200) << bad;
    }
    run("assert nosuch == 1");
    EXPECT_EQ(xdb_err, 1309);

    // Under a Japanese locale the failure text is translated, while the help still shows the
    // English syntax line.
    setenv("LANG", "ja_JP.UTF-8", 1);
    EXPECT_EQ(run("assert 0, \"x\""), "ERROR 1220: アサーションが失敗しました: x\n");
    EXPECT_NE(run("help assert").find("Assert expression [, \"message\" ]"), std::string::npos);
}

TEST_F(UtilityCommandTest, HelpInEitherLanguage) {
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    // Help for an abbreviation gives the syntax and overview sections and returns 1.
    EXPECT_EQ(run("help d"),
              "[Syntax]\n\tDump [ start-address [, end-address ] ]\n[Overview]\n"
              "Shows the contents of program memory.\n"
              "Without an end address, 128 words are shown.\n");
    EXPECT_EQ(lastResult, 1);
    EXPECT_NE(run("help").find("Dump (D)"), std::string::npos);

    setenv("LANG", "ja_JP.UTF-8", 1);
    const std::string dump = run("help d");
    // The Japanese help starts with its own section header; lookup ignores case and follows
    // aliases, so "help DUMP" and "help show" match "help d".
    EXPECT_EQ(dump.rfind("[入力形式]\n", 0), 0u) << dump;
    EXPECT_NE(dump.find("\tDump [ start-address [, end-address ] ]\n"), std::string::npos) << dump;
    EXPECT_EQ(run("help DUMP"), dump);
    run("alias show, dump");
    EXPECT_EQ(run("help show"), dump);

    const std::string list = run("help");
    EXPECT_NE(list.find("Dump (D)"), std::string::npos);
    EXPECT_NE(list.find("SoftwareBreakClearAll (SBCA)"), std::string::npos);
    // Aliases are listed along with the commands.
    EXPECT_NE(list.find("show"), std::string::npos);

    // An unknown command name fails with 1201.
    run("help nosuch");
    EXPECT_EQ(xdb_err, 1201);
}

TEST_F(UtilityCommandTest, QuitOnlyOnYes) {
    // "yes" is echoed after the prompt but does not quit; no input returns 1 without quitting; " Y
    // " with spaces around it does quit.
    host.queueInput("yes");
    EXPECT_EQ(run("quit"), "Do you really want to exit ? (y/n) -> yes\n");
    EXPECT_FALSE(session.quitRequested());
    host.queueInput(std::nullopt);
    run("quit");
    EXPECT_EQ(lastResult, 1);
    EXPECT_FALSE(session.quitRequested());
    host.queueInput(" Y ");
    run("quit");
    EXPECT_TRUE(session.quitRequested());
}

TEST_F(UtilityCommandTest, CdAndPath) {
    // Canonical form makes the path cd prints comparable; cd without an argument prints the
    // current directory.
    const std::string dir = std::filesystem::canonical(sandboxDirectory()).string();
    EXPECT_EQ(run("cd " + dir), dir + "\n");
    EXPECT_EQ(run("cd"), dir + "\n");

    run("path /src;/lib");
    ASSERT_EQ(lastResult, 1);
    EXPECT_EQ(run("path"), "SEARCH PATH:  /src;/lib\n");
    // The search path is also stored in the settings under INIT/PATH.
    EXPECT_EQ(platform::settings().getString("INIT", "PATH", ""), "/src;/lib");
}

TEST_F(UtilityCommandTest, BitSetsAndClearsOneBitOfTheNibble) {
    // FLAG is bit 2 of nibble 0x12; setting it on 0x9 (1001) gives 0xD (1101).
    ASSERT_EQ(LOAD_StorBit(LOAD_KIND_BIT, "FLAG", 0x12, 2), 1);
    uint8_t nibble = 0x9;
    ASSERT_EQ(IN1_Put_Ram(0x12, 1, &nibble), 1);
    run("bit FLAG, 1");
    ASSERT_EQ(lastResult, 1);
    ASSERT_EQ(IN1_Get_Ram(0x12, 1, &nibble), 1);
    EXPECT_EQ(nibble, 0xD);

    // Without a value, bit shows the bit and asks for a new one; the queued "0" clears it again,
    // back to 0x9.
    host.queueInput("0");
    EXPECT_EQ(run("bit FLAG"), "B ZXY\n2,012  1   0\n");
    ASSERT_EQ(IN1_Get_Ram(0x12, 1, &nibble), 1);
    EXPECT_EQ(nibble, 0x9);

    // A bit value of 2 is refused with 1404, and an unknown bit symbol fails.
    run("bit FLAG, 2");
    EXPECT_EQ(xdb_err, 1404);
    run("bit NOSUCH");
    EXPECT_EQ(lastResult, 0);
}

// Version must print more than a newline and date must end in one; neither content is fixed here.
TEST_F(UtilityCommandTest, VersionAndDatePrintOneLine) {
    const std::string version = run("version");
    EXPECT_EQ(lastResult, 1);
    EXPECT_GT(version.size(), 1u);
    const std::string date = run("date");
    EXPECT_EQ(lastResult, 1);
    EXPECT_EQ(date.back(), '\n');
}

}  // namespace
}  // namespace korvo::test
