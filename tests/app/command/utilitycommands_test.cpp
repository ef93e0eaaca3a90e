// radix, express, help, quit, cd, path, bit, version and date.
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

TEST_F(UtilityCommandTest, RadixAndExpress) {
    EXPECT_EQ(run("radix"), "RADIX:  16\n");
    run("radix 3");
    EXPECT_EQ(xdb_err, 1200);
    run("radix 10");
    EXPECT_EQ(run("radix"), "RADIX:  10\n");
    EXPECT_EQ(run("express 10"), "AH\n");
    EXPECT_EQ(run("exp 0x10+1"), "11H\n");
    run("express nosuch");
    EXPECT_EQ(lastResult, 0);
}

TEST_F(UtilityCommandTest, HelpInEitherLanguage) {
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    EXPECT_EQ(run("help d"),
              "[Syntax]\n\tDump [ start-address [, end-address ] ]\n[Overview]\n"
              "Shows the contents of program memory.\n"
              "Without an end address, 128 words are shown.\n");
    EXPECT_EQ(lastResult, 1);
    EXPECT_NE(run("help").find("Dump (D)"), std::string::npos);

    setenv("LANG", "ja_JP.UTF-8", 1);
    const std::string dump = run("help d");
    EXPECT_EQ(dump.rfind("[入力形式]\n", 0), 0u) << dump;
    EXPECT_NE(dump.find("\tDump [ start-address [, end-address ] ]\n"), std::string::npos) << dump;
    EXPECT_EQ(run("help DUMP"), dump);
    run("alias show, dump");
    EXPECT_EQ(run("help show"), dump);

    const std::string list = run("help");
    EXPECT_NE(list.find("Dump (D)"), std::string::npos);
    EXPECT_NE(list.find("SoftwareBreakClearAll (SBCA)"), std::string::npos);
    EXPECT_NE(list.find("show"), std::string::npos);

    run("help nosuch");
    EXPECT_EQ(xdb_err, 1201);
}

TEST_F(UtilityCommandTest, QuitOnlyOnYes) {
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
    const std::string dir = std::filesystem::canonical(sandboxDirectory()).string();
    EXPECT_EQ(run("cd " + dir), dir + "\n");
    EXPECT_EQ(run("cd"), dir + "\n");

    run("path /src;/lib");
    ASSERT_EQ(lastResult, 1);
    EXPECT_EQ(run("path"), "SEARCH PATH:  /src;/lib\n");
    EXPECT_EQ(platform::settings().getString("INIT", "PATH", ""), "/src;/lib");
}

TEST_F(UtilityCommandTest, BitSetsAndClearsOneBitOfTheNibble) {
    ASSERT_EQ(LOAD_StorBit(LOAD_KIND_BIT, "FLAG", 0x12, 2), 1);
    uint8_t nibble = 0x9;
    ASSERT_EQ(IN1_Put_Ram(0x12, 1, &nibble), 1);
    run("bit FLAG, 1");
    ASSERT_EQ(lastResult, 1);
    ASSERT_EQ(IN1_Get_Ram(0x12, 1, &nibble), 1);
    EXPECT_EQ(nibble, 0xD);

    host.queueInput("0");
    EXPECT_EQ(run("bit FLAG"), "B ZXY\n2,012  1   0\n");
    ASSERT_EQ(IN1_Get_Ram(0x12, 1, &nibble), 1);
    EXPECT_EQ(nibble, 0x9);

    run("bit FLAG, 2");
    EXPECT_EQ(xdb_err, 1404);
    run("bit NOSUCH");
    EXPECT_EQ(lastResult, 0);
}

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
