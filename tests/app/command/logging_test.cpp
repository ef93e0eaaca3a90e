// Log files: naming, the stack of 8, the logged-off list and line-wise copying.
#include "command/logfiles.h"
#include "langfixture.h"

#include <unistd.h>

#include <ctime>
#include <filesystem>

namespace korvo::test {
namespace {

class LoggingTest : public LangTest {};

TEST_F(LoggingTest, CompleteLinesGoToTheNewestLogOnly) {
    ASSERT_EQ(run("logon " + path("first")), "");  // ".log" is added
    session.print("a\tb");
    session.print("c\nopen");
    ASSERT_EQ(run("logon \"" + path("second.txt") + "\""), "");
    session.print(" line\n");
    ASSERT_EQ(run("logoff"), "");
    session.print("back\n");
    ASSERT_EQ(run("logoff"), "");
    session.print("after\n");

    EXPECT_EQ(readFile(path("first.log")), "a       bc\nback\n");
    // The open line "open" was completed after the second file was opened.
    EXPECT_EQ(readFile(path("second.txt")), "open line\n");
    EXPECT_EQ(run("logoff"), "ERROR 5905: Can't open Log File.\n");
}

TEST_F(LoggingTest, LimitsAndRefusals) {
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(session.executeLine("logon " + path("l" + std::to_string(i))), 1) << xdb_err;
    }
    EXPECT_EQ(session.executeLine("logon " + path("ninth")), 0);
    EXPECT_EQ(xdb_err, 5904);
    ASSERT_EQ(session.executeLine("logoff"), 1);
    EXPECT_EQ(session.executeLine("logon " + path("L3.LOG")), 0);  // case does not matter
    EXPECT_EQ(xdb_err, 5906);
    EXPECT_EQ(session.executeLine("logon " + path("nodir/x")), 0);
    EXPECT_EQ(xdb_err, 5903);
    EXPECT_EQ(std::string(xdb_err_info[0].text), path("nodir/x.log"));
    EXPECT_EQ(session.executeLine("logoff 1"), 0);
    EXPECT_EQ(xdb_err, 1200);
}

TEST_F(LoggingTest, LogonWithoutNameReopensTheLastLoggedOffFile) {
    ASSERT_EQ(chdir(sandboxDirectory().c_str()), 0);
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(session.executeLine("logon"), 1);
    const std::string name = session.logs().newestName();
    char expected[32];
    std::tm local{};
    localtime_r(&before, &local);
    std::strftime(expected, sizeof expected, "%m%d%H%M.log", &local);
    // The minute may turn between the two clock reads; then the name is one minute later.
    EXPECT_EQ(std::filesystem::path(name).parent_path(), std::filesystem::path(sandboxDirectory()));
    EXPECT_EQ(std::filesystem::path(name).extension(), ".log");
    EXPECT_EQ(std::filesystem::path(name).stem().string().size(), 8u);
    EXPECT_LE(std::string(expected), std::filesystem::path(name).filename().string());

    session.print("one\n");
    ASSERT_EQ(session.executeLine("logoff"), 1);
    ASSERT_EQ(session.executeLine("logon " + path("other.log")), 1);
    ASSERT_EQ(session.executeLine("logon"), 1);  // the logged-off file, appended to
    EXPECT_EQ(session.logs().newestName(), name);
    session.print("two\n");
    EXPECT_EQ(readFile(name), "one\ntwo\n");
}

}  // namespace
}  // namespace korvo::test
