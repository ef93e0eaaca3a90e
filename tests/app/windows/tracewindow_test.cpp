// The Trace window's model against q90ice with programs whose execution the test knows cycle
// by cycle: the bus and disassembly listings of a loop (checked against the same session's
// `rd` and `rl`), the status panes, and the walk through a call by source line, backward and
// forward, with the area's records read only once.
#include <gtest/gtest.h>
#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "programfixture.h"
#include "windows/model/tracewindow.h"

namespace korvo::test {
namespace {

using windows::TraceModel;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class TraceWindowTest : public ProgramTest {
protected:
    // LA 3, then NOP, NOP, B loop, run from 0 until the given arrival at `loop` (address 1).
    void runLoop(int32_t arrival) {
        loadProgram("loop.asm",
                    "        .ORG 0\n"
                    "start:  LA 3\n"
                    "loop:   NOP\n"
                    "        NOP\n"
                    "        B loop\n");
        ASSERT_EQ(document.Go(0, 1, arrival), 1) << xdb_err;
        waitStopped();
    }
};

// Ten one-cycle instructions: LA, then three turns of NOP, NOP, B until the fourth arrival
// at `loop`; the BREAK range numbers them -9 .. 0.
TEST_F(TraceWindowTest, BusAndDisassemblyListTheLoopAsTheTraceCommandsDo) {
    TraceModel model(document);
    model.pageRows = 6;
    ASSERT_NO_FATAL_FAILURE(runLoop(4));
    model.onUpdate(command::kUpdateRunStopped);
    ASSERT_TRUE(model.present());
    EXPECT_EQ(model.firstCycle(), -9);
    EXPECT_EQ(model.lastCycle(), 0);

    // The end of the trace: the last six cycles.
    EXPECT_EQ(model.currentCycle(), -5);
    std::vector<windows::TraceRow> rows = model.rows();
    ASSERT_EQ(rows.size(), 6u);
    const std::vector<std::string> rd = linesOf(run("rd -5, 0"));
    ASSERT_EQ(rd.size(), 11u);  // five header lines, then the cycles
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string& line = rd[5 + i];
        EXPECT_EQ(line.substr(0, 5), rows[i].cycle);
        EXPECT_EQ(line.substr(line.size() - rows[i].text.size()), rows[i].text);
    }
    EXPECT_EQ(rows[0].cycle, "-0005");
    EXPECT_EQ(rows[5].cycle, " 0000");
    EXPECT_EQ(rows[0].label, "loop");
    EXPECT_EQ(rows[1].label, "");
    const auto panes = model.statusPanes();
    EXPECT_EQ(panes[1], "-0009");
    EXPECT_EQ(panes[3], " 0000");
    EXPECT_EQ(panes[5], "Break");
    EXPECT_EQ(panes[9], "-0005");
    EXPECT_EQ(panes[11], "0001");

    model.scrollBy(-100);
    EXPECT_EQ(model.rows().front().cycle, "-0009");
    model.scrollBy(100);  // the last page ends at the last cycle
    EXPECT_EQ(model.rows().back().cycle, " 0000");

    // Disassembly from the first instruction: the lines of `rl`.
    model.selectPresentation(windows::kTraceDisasm);
    model.scrollTo(0);
    const std::vector<std::string> rl = linesOf(run("rl -9, 0"));
    model.pageRows = 10;
    rows = model.rows();
    ASSERT_EQ(rows.size(), 10u);
    ASSERT_EQ(rl.size(), 15u);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].text, rl[5 + i]);
    model.offsets[1] = 4;
    EXPECT_EQ(model.rows()[0].text, rl[5].substr(4));

    // A new run empties everything.
    model.onUpdate(command::kUpdateRunStarted);
    EXPECT_FALSE(model.present());
    EXPECT_TRUE(model.rows().empty());
    EXPECT_EQ(model.statusPanes()[9], "");
    EXPECT_FALSE(model.sourceAvailable());
}

// Come and Address Search poll their stop check every 100 steps with the cycle and address
// reached; a stop, or a run started during a poll, ends them with nothing changed.
TEST_F(TraceWindowTest, LongSearchesReportProgressAndStopUnchanged) {
    TraceModel model(document);
    model.pageRows = 6;
    ASSERT_NO_FATAL_FAILURE(runLoop(300));
    model.onUpdate(command::kUpdateRunStopped);
    ASSERT_EQ(model.firstCycle(), -897);  // LA, then 299 turns of three cycles
    const int32_t end = model.currentCycle();

    std::vector<int32_t> polled;
    const auto stopAtSecondPoll = [&](int32_t cycle, int32_t address) {
        polled.push_back(cycle);
        EXPECT_TRUE(address >= 1 && address <= 3) << address;
        return polled.size() == 2;
    };
    const auto never = [](int32_t, int32_t) { return false; };
    // Bus: cycle by cycle, backward to the LA at address 0.
    ASSERT_TRUE(model.searchAddress("0", false, stopAtSecondPoll));
    EXPECT_TRUE(model.stopped());
    EXPECT_EQ(polled, (std::vector<int32_t>{end - 100, end - 200}));
    EXPECT_EQ(model.currentCycle(), end);
    ASSERT_TRUE(model.searchAddress("0", false, never));
    EXPECT_FALSE(model.stopped());
    EXPECT_EQ(model.currentCycle(), -897);

    // Come: instruction by instruction, backward from the last one to the LA's line.
    model.selectPresentation(windows::kTraceSource);
    ASSERT_TRUE(model.gotoCycle("0"));
    model.setCursorLine(2);
    polled.clear();
    ASSERT_TRUE(model.come(stopAtSecondPoll));
    EXPECT_TRUE(model.stopped());
    EXPECT_EQ(polled, (std::vector<int32_t>{-100, -200}));
    EXPECT_EQ(model.currentCycle(), 0);
    ASSERT_TRUE(model.come(never));
    EXPECT_FALSE(model.stopped());
    EXPECT_EQ(model.currentCycle(), -897);

    // A run that starts while the search pumps messages ends it before the records go.
    ASSERT_TRUE(model.gotoCycle("0"));
    ASSERT_TRUE(model.come([&](int32_t, int32_t) {
        model.onUpdate(command::kUpdateRunStarted);
        return false;
    }));
    EXPECT_TRUE(model.stopped());
    EXPECT_FALSE(model.present());
}

// A timer interrupt in the loop: an instruction followed by the acceptance has a second
// line, and the disassembly presentation scrolls by line, so that line can be the top row.
TEST_F(TraceWindowTest, DisassemblyScrollsByInstructionLineWithInterruptLines) {
    loadProgram("timer.asm",
                "        B    start\n"
                "        NOP\n"
                "        BL   isr\n"
                "start:  LA   0\n"
                "        TPSA\n"
                "        TBA\n"
                "        LA   3\n"
                "        TTAB\n"
                "        LA   0BH\n"
                "        TICA\n"
                "wait:   NOP\n"
                "        B    wait\n"
                "        .ORG 40H\n"
                "isr:    NOP\n"
                "        RTI\n");
    TraceModel model(document);
    model.pageRows = 6;
    model.selectPresentation(windows::kTraceDisasm);
    ASSERT_EQ(document.Go(0, 0x40, 3), 1) << xdb_err;
    waitStopped();
    model.onUpdate(command::kUpdateRunStopped);
    ASSERT_TRUE(model.present());
    std::vector<std::string> lines = linesOf(
        run("rl " + std::to_string(model.firstCycle()) + ", " + std::to_string(model.lastCycle())));
    ASSERT_GT(lines.size(), 5u);
    lines.erase(lines.begin(), lines.begin() + 5);  // the heading
    int interrupts = 0;
    for (const std::string& line : lines) interrupts += line.find("INTERRUPT") != std::string::npos;
    ASSERT_GE(interrupts, 2);
    ASSERT_EQ(model.rowCount(), lines.size());

    // The end of the trace: the last page ends at the last line.
    EXPECT_EQ(model.rows().back().text, lines.back());
    // Row by row from the first line, interrupt lines included.
    model.scrollTo(0);
    for (std::size_t k = 0; k + 6 <= lines.size(); ++k) {
        ASSERT_EQ(model.topRow(), k);
        EXPECT_EQ(model.rows().front().text, lines[k]) << k;
        model.scrollBy(1);
    }
    EXPECT_EQ(model.topRow(), lines.size() - 6);  // the last page ends at the last line
    model.scrollTo(0);
    model.scrollBy(6);  // a page is the rows on screen
    EXPECT_EQ(model.rows().front().text, lines[6]);
    // A cycle shows its instruction's first line at the top.
    const std::size_t second =
        static_cast<std::size_t>(std::find_if(lines.begin(), lines.end(),
                                              [](const std::string& l) {
                                                  return l.find("INTERRUPT") != std::string::npos;
                                              }) -
                                 lines.begin());
    ASSERT_GT(second, 0u);
    ASSERT_TRUE(model.gotoCycle(std::to_string(std::stoi(lines[second - 1].substr(3, 6)))));
    EXPECT_EQ(model.topRow(), second - 1);
    model.scrollBy(1);
    EXPECT_EQ(model.rows().front().text, lines[second]);
    EXPECT_EQ(model.currentCycle(), std::stoi(lines[second - 1].substr(3, 6)));
}

// Cycles: -6 NOP@0, -5/-4 BM@1, -3 NOP@100, -2/-1 RT@101, 0 NOP@2 (stopped before `done`).
constexpr const char* kCall =
    "        .ORG 0\n"     // 1
    "start:  NOP\n"        // 2
    "        BM sub\n"     // 3
    "        NOP\n"        // 4
    "done:   NOP\n"        // 5
    "        .ORG 100H\n"  // 6
    "sub:    NOP\n"        // 7
    "        RT\n";        // 8

class TraceWalkTest : public TraceWindowTest {
protected:
    void SetUp() override {
        TraceWindowTest::SetUp();
        loadProgram("call.asm", kCall);
        ASSERT_EQ(document.Go(0, 3, 1), 1) << xdb_err;
        waitStopped();
        model.pageRows = 6;
        model.onUpdate(command::kUpdateRunStopped);
        ASSERT_TRUE(model.present());
        ASSERT_EQ(model.firstCycle(), -6);
        ASSERT_TRUE(model.sourceAvailable());
        model.selectPresentation(windows::kTraceSource);
        ASSERT_EQ(model.presentation(), windows::kTraceSource);
    }
    // The line marked " >>" among the visible rows (0 when none).
    int markedLine() {
        for (const windows::TraceRow& row : model.rows())
            if (row.nowInverted) return std::stoi(row.cycle);
        return 0;
    }
    TraceModel model{document};
};

TEST_F(TraceWalkTest, StepBackwardAcrossTheCallAndStopAtTheFirstLine) {
    EXPECT_EQ(model.statusPanes()[7], "call.asm");
    ASSERT_TRUE(model.gotoCycle("0")) << xdb_err;
    EXPECT_EQ(model.currentCycle(), 0);
    EXPECT_EQ(markedLine(), 4);
    struct Expected {
        int32_t cycle;
        int line;
    };
    for (const Expected& e : {Expected{-2, 8}, Expected{-3, 7}, Expected{-5, 3}, Expected{-6, 2}}) {
        ASSERT_TRUE(model.step()) << xdb_err;
        EXPECT_EQ(model.currentCycle(), e.cycle);
        EXPECT_EQ(markedLine(), e.line) << e.cycle;
    }
    EXPECT_FALSE(model.step());
    EXPECT_EQ(xdb_err, windows::kErrNoMoreStep);
    EXPECT_EQ(model.currentCycle(), -6);
    model.forward = true;
    ASSERT_TRUE(model.step());
    EXPECT_EQ(model.currentCycle(), -5);
    EXPECT_EQ(model.recordReads(), 7u);  // the walk searched the records read once
}

TEST_F(TraceWalkTest, ComeCycleAndAddressSearchMoveOrRefuseWithoutChange) {
    // Come backward to the subroutine's first line from the end.
    ASSERT_TRUE(model.gotoCycle("0"));
    model.setCursorLine(7);
    ASSERT_TRUE(model.cursorHasAddress());
    ASSERT_TRUE(model.come()) << xdb_err;
    EXPECT_EQ(model.currentCycle(), -3);
    EXPECT_EQ(model.currentAddress(), 0x100);
    model.setCursorLine(5);  // `done` never ran
    EXPECT_FALSE(model.come());
    EXPECT_EQ(xdb_err, windows::kErrNoMoreCome);
    EXPECT_EQ(model.currentCycle(), -3);

    EXPECT_FALSE(model.gotoCycle("1"));
    EXPECT_EQ(xdb_err, windows::kErrCycleRange);
    EXPECT_FALSE(model.gotoCycle("-7"));
    EXPECT_EQ(xdb_err, windows::kErrCycleRange);
    ASSERT_TRUE(model.gotoCycle("-4"));  // inside BM: the next instruction
    EXPECT_EQ(model.currentCycle(), -3);

    EXPECT_FALSE(model.searchAddress("3", true));
    EXPECT_EQ(xdb_err, windows::kErrAddressNotFound);
    ASSERT_TRUE(model.searchAddress("1", false));
    EXPECT_EQ(model.currentCycle(), -5);
    // The bus presentation searches every cycle: the second cycle of BM is at 0002.
    model.selectPresentation(windows::kTraceBus);
    ASSERT_TRUE(model.searchAddress("2", true));
    EXPECT_EQ(model.currentCycle(), -4);

    // Find Next searches from the selection as the code windows do; the match becomes the
    // selection and the cursor line.
    model.pressSource(2, 5);
    model.dragSource(2, 0);  // the selection follows the mouse either way
    EXPECT_EQ(model.selectedText(), "start");
    const windows::FindOptions plain;
    ASSERT_TRUE(model.findNext("nop", true, plain));
    EXPECT_EQ(model.cursorLine(), 2);
    EXPECT_EQ(model.selectedText(), "NOP");
    ASSERT_TRUE(model.findNext("NOP", true, plain));
    EXPECT_EQ(model.cursorLine(), 4);
    ASSERT_TRUE(model.findNext("N?P", false, windows::FindOptions{true, true}));
    EXPECT_EQ(model.cursorLine(), 2);
    EXPECT_FALSE(model.findNext("RTS", true, plain));
    EXPECT_EQ(xdb_err, windows::kErrNoString);
    EXPECT_EQ(model.cursorLine(), 2);
    EXPECT_EQ(model.selection().column, 8);
}

TEST_F(TraceWalkTest, LayoutAndViewSettingsAreKept) {
    EXPECT_EQ(model.layoutSrc(), 1);
    model.toggleLayout(1);
    EXPECT_EQ(platform::settings().getInt("Tracewin", "LayoutSrc", 0), 3);
    model.toggleLayout(0);
    EXPECT_EQ(platform::settings().getInt("Tracewin", "LayoutSrc", 0), 2);
    model.offsets = {1, 2, 3};
    model.labelWidth = 20;
    EXPECT_EQ(model.viewSettings(), "4,1,2,3,1,20");
    TraceModel other(document);
    EXPECT_EQ(other.layoutSrc(), 2);
    other.applyViewSettings("2,5,6,7,0,9");
    EXPECT_EQ(other.viewSettings(), "2,5,6,7,0,9");
    platform::settings().deleteKey("Tracewin", "LayoutSrc");
}

}  // namespace
}  // namespace korvo::test
