// The coverage windows' models against q90ice with a program of eight one-word branches of
// which exactly the even ones run: the area percentages and their lines, the ADD checks, the
// saved area keys, and every source line coloured by its own word (which fails if the
// digits of the coverage data were read in the other bit order).
#include <gtest/gtest.h>
#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <string>
#include <vector>

#include "programfixture.h"
#include "windows/model/coveragewindows.h"

namespace korvo::test {
namespace {

using windows::CoverageColour;
using windows::CoverageSourceModel;
using windows::CoverageWindowModel;

// Words 0, 1, 3, 5 and 7 run; 2, 4, 6, 8 (the odd branches) and 9 never do.
constexpr const char* kEvenBranches =
    "; exactly the even branches run\n"  // line 1
    "        .ORG 0\n"                   // 2
    "start:  NOP\n"                      // 3: 0000
    "b0:     B b2\n"                     // 4: 0001
    "b1:     NOP\n"                      // 5: 0002
    "b2:     B b4\n"                     // 6: 0003
    "b3:     NOP\n"                      // 7: 0004
    "b4:\tB b6\n"                        // 8: 0005 (a tab)
    "b5:     NOP\n"                      // 9: 0006
    "b6:     B done\n"                   // 10: 0007
    "b7:     NOP\n"                      // 11: 0008
    "done:   B done\n";                  // 12: 0009

// Clears the shared coverage area list so that areas from other cases do not carry over, then
// loads the program, runs it from address 0 and waits for the stop before each case.
class CoverageWindowsTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        windows::coverageAreas().clear();
        loadProgram("even.asm", kEvenBranches);
        ASSERT_EQ(document.Go(0, 9, 1), 1) << xdb_err;
        waitStopped();
    }
};

TEST_F(CoverageWindowsTest, AreasShowTheShareOfWordsThatRanAndDashesWhileRunning) {
    CoverageWindowModel model(document);
    EXPECT_EQ(model.headerLine(), "Coverage Base Address : 0000 - 07FF");
    // start to b7 spans addresses 0 to 8, nine words, of which 0, 1, 3, 5 and 7 ran: 5/9 = 55.56
    // %; 0 to 7FF gives 5/2048 = 0.24 %.
    EXPECT_EQ(model.add("start", "b7"), 0);
    EXPECT_EQ(model.add("b1", "b1"), 0);
    EXPECT_EQ(model.add("0", "7FF"), 0);
    // Labels are padded to 42 columns before the address and percentage fields.
    const std::string pad(42 - 5, ' ');
    EXPECT_EQ(model.titleLine(),
              "Label   " + std::string(34, ' ') + "Start     End       Coverage");
    EXPECT_EQ(model.areaLine(0), "start" + pad + "    0000      0008    55.56 %");
    EXPECT_EQ(model.areaLine(1), "b1" + std::string(40, ' ') + "    0002      0002     0.00 %");
    EXPECT_EQ(model.areaLine(2).substr(42), "    0000      07FF     0.24 %");

    // While the target runs each percentage shows "-"; hiding the address column leaves only that
    // field after the label.
    model.onUpdate(command::kUpdateRunStarted);
    EXPECT_EQ(model.areaLine(0).substr(42), "    0000      0008        - %");
    CoverageWindowModel::addressColumn() = false;
    EXPECT_EQ(model.areaLine(0).substr(42), "      - %");
    model.onUpdate(command::kUpdateRunStopped);
    EXPECT_EQ(model.areaLine(0).substr(42), "  55.56 %");
    // The column switch is static and shared by every model, so it is set back for the cases that
    // follow.
    CoverageWindowModel::addressColumn() = true;

    // Clearing the emulator's coverage reads the percentages again.
    ASSERT_TRUE(model.clear()) << xdb_err;
    EXPECT_EQ(model.areaLine(0).substr(42), "    0000      0008     0.00 %");
    EXPECT_EQ(windows::coverageAreaHint(), -1);

    // Removing index 1 leaves two areas, and the 0 to 7FF area moves to index 1.
    model.selected = 1;
    EXPECT_TRUE(model.removeSelected());
    ASSERT_EQ(windows::coverageAreas().size(), 2u);
    EXPECT_EQ(windows::coverageAreas()[1].end, 0x7FFu);
}

TEST_F(CoverageWindowsTest, AddRefusesBadFieldsAndTheListIsLimited) {
    CoverageWindowModel model(document);
    EXPECT_EQ(model.addStartText(), "0000");
    EXPECT_EQ(model.addEndText(), "07FF");
    struct Case {
        const char* start;
        const char* end;
        int field;
    };
    // add returns the number of the bad field (1 for start, 2 for end): a field that cannot be
    // read, an address past 7FF, or an end before the start; xdb_err stays 0.
    for (const Case& c : {Case{"(", "10", 1}, Case{"800", "900", 1}, Case{"10", "(", 2},
                          Case{"10", "800", 2}, Case{"20", "10", 2}}) {
        xdb_err = 0;
        EXPECT_EQ(model.add(c.start, c.end), c.field) << c.start << " " << c.end;
        EXPECT_EQ(xdb_err, 0);
    }
    EXPECT_TRUE(windows::coverageAreas().empty());
    // Filling the list to its maximum makes canAdd refuse and set the list-full error.
    windows::coverageAreas().resize(windows::kMaxCoverageAreas);
    EXPECT_FALSE(model.canAdd());
    EXPECT_EQ(xdb_err, windows::kErrCoverageAreasFull);
    windows::coverageAreas().clear();
}

TEST_F(CoverageWindowsTest, AreasAreSavedWithAnEndMarkAndRestoredInOrder) {
    CoverageWindowModel model(document);
    ASSERT_EQ(model.add("b2", "b2"), 0);
    ASSERT_EQ(model.add("0", "FF"), 0);
    ASSERT_EQ(model.add("10", "7FF"), 0);
    model.save("CoverageWindow", 1);
    const platform::ProfileFile settings = platform::settings();
    // Each area is saved under its own numbered key as lowercase hex "start,end"; the fourth key,
    // "ffff,ffff", marks the end of the list.
    EXPECT_EQ(settings.getString("Resume", "CoverageWindow1View", ""), "3,3");
    EXPECT_EQ(settings.getString("Resume", "CoverageWindow2View", ""), "0,ff");
    EXPECT_EQ(settings.getString("Resume", "CoverageWindow3View", ""), "10,7ff");
    EXPECT_EQ(settings.getString("Resume", "CoverageWindow4View", ""), "ffff,ffff");

    windows::coverageAreas().clear();
    CoverageWindowModel reopened(document);
    reopened.restore("CoverageWindow", 1);
    ASSERT_EQ(windows::coverageAreas().size(), 3u);
    EXPECT_EQ(windows::coverageAreas()[0].label, "b2");
    // b2 is address 3, which ran, so the restored area reads 100 %.
    EXPECT_EQ(reopened.areaLine(0).substr(42), "    0003      0003   100.00 %");
    EXPECT_EQ(windows::coverageAreas()[2].start, 0x10u);
}

TEST_F(CoverageWindowsTest, EverySourceLineIsColouredByItsOwnWord) {
    CoverageSourceModel model(document);
    EXPECT_EQ(model.showAddress(0x7F0), CoverageSourceModel::Shown::NoLine);
    ASSERT_EQ(model.showAddress(3), CoverageSourceModel::Shown::File);
    EXPECT_EQ(model.focusLine(), 6);
    ASSERT_EQ(model.lineCount(), 12u);
    const std::vector<windows::CoverageSourceRow> rows = model.rows(1, 20);
    ASSERT_EQ(rows.size(), 12u);
    using enum CoverageColour;
    const std::vector<CoverageColour> expected = {Window,      Window,   Executed,    Executed,
                                                  NotExecuted, Executed, NotExecuted, Executed,
                                                  NotExecuted, Executed, NotExecuted, NotExecuted};
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].colour, expected[i]) << "line " << i + 1 << ": " << rows[i].text;
    EXPECT_EQ(rows[0].line, "00001");
    EXPECT_EQ(rows[0].address, "");
    EXPECT_EQ(rows[7].address, "0005");
    EXPECT_EQ(rows[7].text, "b4:     B b6");  // the tab expanded to column 8
    model.tabWidth = 4;
    // With tab width 4, the tab after "b4:" pads to column 4, so one space remains.
    EXPECT_EQ(model.rows(8, 1).front().text, "b4: B b6");
}

}  // namespace
}  // namespace korvo::test
