// The coverage command against q90ice: the three views' layouts, the remembered range,
// the checks, and a listing ended by the user.
#include <korvoeng/korvoeng.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commandfixture.h"

namespace korvo::test {
namespace {

class CoverageCommandsTest : public CommandTest {
protected:
    static constexpr const char* kLocalHeader =
        "        + 0...............1...............2...............3...............\n"
        "ADDRESS.> 0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF\n";
    static constexpr const char* kGlobalHeader =
        "ADDRESS.> 0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F\n";

    void SetUp() override {
        CommandTest::SetUp();
        ASSERT_EQ(document.ClearCoverage(), 1);
    }
};

// Records the update codes the views receive.
class CodeRecorder : public korvo::command::UpdateListener {
public:
    void onUpdate(int32_t code) override { codes.push_back(code); }
    std::vector<int32_t> codes;
};

TEST_F(CoverageCommandsTest, MapsHaveTheirRowsAndBlanksOutsideTheRange) {
    // Nothing has run: every word inside the range shows as not executed, in the GLOBAL
    // map as the digit 0, and groups outside the range stay blank.
    EXPECT_EQ(run("cv LOCAL, 10, 20"),
              std::string(kLocalHeader) + "0000      " + std::string(64, ' ') + "\n");
    EXPECT_EQ(run("cv global, 13, 2A"), std::string(kGlobalHeader) + "0000      " +
                                            std::string(4, ' ') + std::string(7, '0') +
                                            std::string(53, ' ') + "\n");
    // Rows of 64 and 256 words from the range's first address rounded down.
    const std::string local = run("cv LOCAL, 70, 100");
    EXPECT_EQ(local.substr(std::string(kLocalHeader).size()),
              "0040      " + std::string(64, ' ') + "\n" + "0080      " + std::string(64, ' ') +
                  "\n" + "00C0      " + std::string(64, ' ') + "\n" + "0100      " +
                  std::string(64, ' ') + "\n");
    const std::string global = run("cv GLOBAL, 1F0, 7FF");
    EXPECT_EQ(global, std::string(kGlobalHeader) + "0100      " + std::string(60, ' ') +
                          std::string(4, '0') + "\n" + "0200      " + std::string(64, '0') + "\n" +
                          "0300      " + std::string(64, '0') + "\n" + "0400      " +
                          std::string(64, '0') + "\n" + "0500      " + std::string(64, '0') + "\n" +
                          "0600      " + std::string(64, '0') + "\n" + "0700      " +
                          std::string(64, '0') + "\n");
}

TEST_F(CoverageCommandsTest, OneExecutedWordShowsInItsOwnColumnAndDigitBit) {
    // Each position of a group of four: only the NOP at 0x20 + i runs (one step), so LOCAL
    // marks column i alone and GLOBAL shows bit 3 - i of the group's digit.
    const uint16_t nops[8] = {};
    ASSERT_EQ(IN1_Put_Rom(0x20, 8, nops), 1) << xdb_err;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(run("cv clear"), "");
        ASSERT_EQ(IN1_Put_PC(0x20 + i), 1) << xdb_err;
        run("stepinstruction");
        ASSERT_EQ(lastResult, 1) << xdb_err;
        std::string marks(64, ' ');
        marks[static_cast<std::size_t>(0x20 + i)] = '*';
        EXPECT_EQ(run("cv LOCAL, 0, 3F"), std::string(kLocalHeader) + "0000      " + marks + "\n");
        const char digit = "8421"[i];
        EXPECT_EQ(run("cv GLOBAL, 20, 27"), std::string(kGlobalHeader) + "0000      " +
                                                std::string(8, ' ') + digit + "0" +
                                                std::string(54, ' ') + "\n");
    }
}

TEST_F(CoverageCommandsTest, TotalUsesTheLastAcceptedRange) {
    EXPECT_EQ(run("cv TOTAL"), "Coverage Percent (0000H-00FFH) = 0.00%\n");
    run("cv TOTAL, 200, 100");
    EXPECT_EQ(xdb_err, 1210);
    run("cv TOTAL, 0, 800");
    EXPECT_EQ(xdb_err, 1450);
    EXPECT_EQ(run("coverage total"), "Coverage Percent (0000H-00FFH) = 0.00%\n");
    EXPECT_EQ(run("cv TOTAL, 100, 1FF"), "Coverage Percent (0100H-01FFH) = 0.00%\n");
    EXPECT_EQ(run("cv TOTAL"), "Coverage Percent (0100H-01FFH) = 0.00%\n");
    // The range is shared by the three views.
    const std::string local = run("cv LOCAL");
    EXPECT_EQ(local.substr(std::string(kLocalHeader).size(), 10), "0100      ");
}

TEST_F(CoverageCommandsTest, SyntaxErrorsAndClear) {
    for (const char* line :
         {"cv", "cv LOCAL, 1", "cv CLEAR, 1, 2", "cv FULL", "cv LOCAL,, 5", "cv TOTAL, 1, 2, 3"}) {
        run(line);
        EXPECT_EQ(lastResult, 0) << line;
        EXPECT_EQ(xdb_err, 1200) << line;
    }
    CodeRecorder view;
    document.addView(&view);
    EXPECT_EQ(run("cv clear"), "");
    EXPECT_EQ(lastResult, 1);
    EXPECT_EQ(view.codes, std::vector<int32_t>{1103});
    document.removeView(&view);

    ASSERT_EQ(document.Go(0, IN_NO_BREAK_ADDRESS, 1), 1) << xdb_err;
    run("cv TOTAL");
    EXPECT_EQ(xdb_err, 1204);
    ASSERT_EQ(document.Stop(), 1);
}

TEST_F(CoverageCommandsTest, CancelEndsTheListingWithSuccess) {
    // The user stops the listing once the first row is out.
    host.onDispatch([&](int) {
        if (output.text().find("0000      ") != std::string::npos) session.requestCancel();
        return false;
    });
    const std::string shown = run("cv LOCAL, 0, 7FF");
    EXPECT_EQ(lastResult, 1);
    EXPECT_EQ(shown, std::string(kLocalHeader) + "0000      " + std::string(64, ' ') + "\n");
}

// coverageexport checks its arguments as coverage does and reports a file it cannot write;
// without symbols every executed word is counted as one without a source line.
TEST_F(CoverageCommandsTest, ExportChecksItsArgumentsAndCountsWordsWithoutLines) {
    struct Case {
        const char* line;
        int32_t error;
    };
    const Case cases[] = {
        {"cvx", 1200},
        {"cvx a.info, 10", 1200},
        {"cvx --cobertura", 1200},
        {"cvx --coberturax.xml", 1200},
        {"cvx a.info, 20, 10", 1210},
        {"cvx a.info, 0, 800", 1450},
        {"cvx /no/such/dir/a.info", 1436},
    };
    for (const Case& c : cases) {
        run(c.line);
        EXPECT_EQ(lastResult, 0) << c.line;
        EXPECT_EQ(xdb_err, c.error) << c.line;
    }
    const std::string path = std::string(sandboxDirectory()) + "/a.info";
    run("register pc, 10");
    run("stepinstruction 2");
    // The words the export counts are the ones `coverage` marks.
    const std::string map = run("cv LOCAL, 0, 3F");
    const std::size_t row = map.find("\n0000      ");
    ASSERT_NE(row, std::string::npos) << map;
    const std::string stars = map.substr(row + 11, 64);
    ASSERT_EQ(std::count(stars.begin(), stars.end(), '*'), 2) << map;
    const std::size_t first = stars.find('*');
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "0 source lines in 0 files, 0 hit\n"
                  "2 executed words without a source line, the first at %zXH\n",
                  first);
    EXPECT_EQ(run("cvx " + path), expected);
    EXPECT_EQ(lastResult, 1);
    std::snprintf(expected, sizeof expected,
                  "0 source lines in 0 files, 0 hit\n"
                  "1 executed words without a source line, the first at %zXH\n",
                  stars.find('*', first + 1));
    char range[32];
    std::snprintf(range, sizeof range, ", %zX, 3F", first + 1);
    EXPECT_EQ(run("cvx " + path + range), expected);
}

// A failed export leaves the previous report as it was: here the write fails because the file
// size limit is lower than the report.
TEST_F(CoverageCommandsTest, FailedExportKeepsThePreviousReport) {
    const std::string path = std::string(sandboxDirectory()) + "/keep.xml";
    const std::string previous = "previous report\n";
    std::ofstream(path, std::ios::binary) << previous;

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    run("cvx --cobertura " + path);
    const int32_t result = lastResult;
    const int32_t error = xdb_err;
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, IN_ERR_DISK_FULL);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), previous);

    // Once it can be written the report replaces the file whole.
    run("cvx --cobertura " + path);
    EXPECT_EQ(lastResult, 1);
    std::ifstream again(path, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(again), {});
    EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
    EXPECT_NE(text.find("</coverage>\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace korvo::test
