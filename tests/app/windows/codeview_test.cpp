// The code view's model against q90ice: rows in both modes, the line cache and its bound,
// View PC's rules, the source file lookup and limits, mode changes, breakpoints, Come, Find,
// the layout keys and the reactions to update codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "codefixture.h"
#include "windows/model/codeview.h"

namespace {

namespace fs = std::filesystem;
using korvo::test::bigAddress;
using korvo::test::CodeViewTest;
using korvo::test::RecordingEvents;
using korvo::windows::CodeColumn;
using korvo::windows::CodeMode;
using korvo::windows::CodeView;
using korvo::windows::RowRole;
using Scroll = korvo::windows::CodeView::Scroll;

// Walks the host's recorded calls from newest to oldest and returns the text of the latest
// MessageBox, or an empty string when there is none, so a find() on the result then gives npos.
std::string lastMessage(const korvo::platform::ScriptedHost& host) {
    for (auto it = host.calls().rbegin(); it != host.calls().rend(); ++it)
        if (it->kind == korvo::platform::HostCall::Kind::MessageBox) return it->text;
    return {};
}

TEST_F(CodeViewTest, DisassemblyRowsComeFromTheCacheWithMarksAndRoles) {
    loadDemo();
    CodeView view(document, false);
    view.setRowCount(12);
    view.goToAddress(0);  // source mode: the nearest line of address 0
    ASSERT_EQ(view.mode(), CodeMode::Source);
    // The view starts in Source mode; the switch followed by a second goToAddress(0) puts the
    // disassembly's top back at address 0.
    view.switchMode();
    ASSERT_EQ(view.mode(), CodeMode::Disasm);
    view.goToAddress(0);
    ASSERT_EQ(document.SetBP(2), 1);
    setPc(4);
    // The counter of disassembled lines is read before rows() so that the check below can prove
    // that building the rows only reads the cache.
    const uint64_t made = view.disassembled();
    EXPECT_GE(made, 12u);
    const std::vector<korvo::windows::CodeRow> rows = view.rows();
    EXPECT_EQ(view.disassembled(), made) << "painting disassembles nothing";
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[0].addressText, "0000");
    EXPECT_EQ(rows[0].label, "reset");
    EXPECT_EQ(rows[0].breakText, "-");
    // The mnemonic is padded, so a one-letter "B" fills its first eight characters with seven
    // trailing spaces.
    EXPECT_EQ(rows[0].text.substr(0, 8), "B       ");
    EXPECT_EQ(rows[2].addressText, "0002");
    EXPECT_EQ(rows[2].breakText, "B");
    EXPECT_EQ(rows[3].addressText, "0004") << "the interrupt vector's BL is two words";
    EXPECT_EQ(rows[3].label, "start");
    // Update code 1008 is what makes the view mark address 4, the PC set above, as the Pc row; row
    // 3 holds it because address 2 takes two words.
    view.onUpdate(1008);
    EXPECT_EQ(view.row(3).role, RowRole::Pc);
    // In Disasm mode the cursor line holds the pressed row's address, so row 1 under top address 0
    // gives 1.
    view.press(1, CodeColumn::Label, 0);
    EXPECT_EQ(view.cursorLine(), 1);
    EXPECT_EQ(view.row(1).role, RowRole::Cursor);
    view.press(3, CodeColumn::Break, 0);  // not a cursor column
    EXPECT_EQ(view.cursorLine(), 1);
    // Horizontal scrolling hides the mnemonic's first characters.
    view.scrollHorizontal(Scroll::LineDown, 0, 40);
    EXPECT_EQ(view.row(0).text, view.cache()[0].mnemonic.substr(1));
}

TEST_F(CodeViewTest, TheCacheIsBoundedAndScrollingBackStopsAtItsOldestLine) {
    loadBig();
    CodeView view(document, false);
    view.setRowCount(20);
    // The same pattern as above: go to the address in Source mode, switch, then set the
    // disassembly top again.
    view.goToAddress(0);
    view.disasmMode();
    view.goToAddress(0);
    ASSERT_EQ(view.mode(), CodeMode::Disasm);
    // Scrolling up from the first line stays there.
    view.scrollVertical(Scroll::LineUp);
    EXPECT_EQ(view.topAddress(), 0);
    // A page moves 19 lines, one fewer than the 20 rows, so ten pages give the expected 10 × 19 =
    // 190.
    for (int i = 0; i < 10; ++i) view.scrollVertical(Scroll::PageDown);
    EXPECT_EQ(view.topAddress(), 10 * 19);
    // Twelve pages up are two more than the ten taken; the extra ones stop at the first line
    // because it is still cached.
    for (int i = 0; i < 12; ++i) view.scrollVertical(Scroll::PageUp);
    EXPECT_EQ(view.topAddress(), 0) << "still cached: back to the first line";
    // 256 more lines push the first ones out of the cache.
    const uint64_t before = view.disassembled();
    // Three hundred lines down brings in more than 256 new lines, so the oldest entries, address 0
    // among them, are dropped.
    for (int i = 0; i < 300; ++i) view.scrollVertical(Scroll::LineDown);
    EXPECT_LE(view.cacheSize(), 256u);
    EXPECT_FALSE(view.cached(0));
    // Top goes to the oldest cached line, not to address 0, because that line has left the cache.
    view.scrollVertical(Scroll::Top);
    EXPECT_EQ(view.topAddress(), view.cache().front().address);
    EXPECT_GT(view.topAddress(), 0);
    // Scrolling back over cached lines disassembles nothing again.
    const uint64_t after = view.disassembled();
    EXPECT_GT(after, before);
    for (int i = 0; i < 5; ++i) view.scrollVertical(Scroll::LineDown);
    for (int i = 0; i < 5; ++i) view.scrollVertical(Scroll::LineUp);
    view.rows();
    EXPECT_EQ(view.disassembled(), after);
    // The last page of the ROM: filling stops at the last address.
    view.goToAddress(0x7F8);
    EXPECT_EQ(view.cache().back().address, 0x7FF);
    EXPECT_FALSE(view.row(8).present);
    EXPECT_EQ(view.row(8).breakText, "");
}

TEST_F(CodeViewTest, ViewPcShowsThePcLineAsTheSecondRowUnlessItIsInsideTheWindow) {
    loadBig();
    CodeView view(document, false);
    view.setRowCount(20);
    setPc(bigAddress(1, 40));
    view.onUpdate(1002);
    ASSERT_EQ(view.mode(), CodeMode::Source);
    EXPECT_EQ(view.fileName(), "big1.asm");
    EXPECT_EQ(view.title(), "Program Window [big1.asm]");
    EXPECT_EQ(view.topLine(), 38) << "line 39 first, line 40 second";
    EXPECT_EQ(view.row(1).role, RowRole::Pc);
    EXPECT_EQ(view.row(1).lineText, "00040");
    EXPECT_EQ(view.row(0).role, RowRole::Normal);
    struct Case {
        int pcLine;
        int topBefore;
        int topAfter;
    } cases[] = {
        {45, 38, 38},    // strictly inside: no move
        {58, 38, 38},    // the last row
        {59, 38, 57},    // just below: the new top is not strictly inside
        {2, 300, 0},     // line 1 or 2: from the first line
        {400, 0, 398},   // below the window
    };
    for (const Case& c : cases) {
        // The Thumb scroll sets the zero-based top line directly, giving each case a known
        // starting window.
        view.scrollVertical(Scroll::Thumb, c.topBefore);
        ASSERT_EQ(view.topLine(), c.topBefore);
        setPc(bigAddress(1, c.pcLine));
        view.onUpdate(1004);
        EXPECT_EQ(view.topLine(), c.topAfter) << c.pcLine;
    }
    // Another file is read and shown; a Source window stays where it is.
    CodeView other(document, true);
    other.setRowCount(20);
    other.readPc();
    other.viewPc();
    const int otherTop = other.topLine();
    setPc(bigAddress(3, 100));
    view.onUpdate(1004);
    other.onUpdate(1004);
    EXPECT_EQ(view.fileName(), "big3.asm");
    EXPECT_EQ(view.topLine(), 98);
    EXPECT_EQ(other.fileName(), "big1.asm");
    EXPECT_EQ(other.topLine(), otherTop);
    EXPECT_EQ(other.pc(), bigAddress(3, 100));
}

TEST_F(CodeViewTest, DisassemblyViewPcRepaintsOnlyWhenThePcIsOnThePage) {
    loadBig();
    CodeView view(document, false);
    view.setRowCount(10);
    view.goToAddress(0);
    view.disasmMode();
    // Ten rows from 0x100 cover 0x100 to 0x109, so PC 0x105 is on row 5 and the top does not move.
    view.goToAddress(0x100);
    setPc(0x105);
    view.onUpdate(1002);
    EXPECT_EQ(view.topAddress(), 0x100);
    EXPECT_EQ(view.row(5).role, RowRole::Pc);
    // 0x10A is one past the last row; in disassembly the PC becomes the top row itself, not the
    // second row as in Source mode.
    setPc(0x10A);
    view.onUpdate(1002);
    EXPECT_EQ(view.topAddress(), 0x10A) << "off the page: the PC becomes the top";
}

TEST_F(CodeViewTest, AStopWithThePcOnThePageSendsOnlyThePcRead) {
    loadBig();
    CodeView view(document, false);
    view.setRowCount(16);
    setPc(bigAddress(0, 30));
    view.onUpdate(1002);
    ASSERT_EQ(view.mode(), CodeMode::Source);
    view.rows();
    ASSERT_EQ(document.SetBP(bigAddress(0, 34)), 1);
    setPc(bigAddress(0, 33));
    for (const bool disasm : {false, true}) {
        if (disasm) {
            // The switch, an update and a rows() call fill the disassembly cache before the tally
            // is reset, so the counted pass measures only the repaint.
            view.disasmMode();
            view.onUpdate(1002);
            view.rows();
            ASSERT_EQ(view.mode(), CodeMode::Disasm);
        }
        // After the reset, the single request expected is the PC read; the rows and the one
        // breakpoint mark come from what the view already holds.
        ice.faults().resetTally();
        view.onUpdate(1002);
        const std::vector<korvo::windows::CodeRow> rows = view.rows();
        EXPECT_EQ(ice.faults().requests("*"), 1u) << "disasm " << disasm;
        int pcRows = 0;
        int marks = 0;
        for (const auto& row : rows) {
            pcRows += row.role == RowRole::Pc;
            marks += row.breakText == "B";
        }
        EXPECT_EQ(pcRows, 1);
        EXPECT_EQ(marks, 1);
    }
}

TEST_F(CodeViewTest, LayoutKeysAreReadByEveryCodeWindowAndWrittenOnlyByTheProgramWindow) {
    korvo::platform::ProfileFile ini = korvo::platform::settings();
    // Both layout keys are zeroed so that the columns shown start from a known state.
    ini.writeInt("Program", "LayoutSrc", 0);
    ini.writeInt("Program", "LayoutDisasm", 0);
    CodeView program(document, false);
    CodeView source(document, true);
    const auto shown = [](const CodeView& view) {
        std::string names;
        for (const auto& span : view.columns(8, 800)) names += std::string(view.header(span.column)) + ",";
        return names;
    };
    // With no program loaded the Program window shows only the BRK and Source columns.
    EXPECT_EQ(shown(program), "BRK,Source,");
    loadBig();
    for (CodeView* view : {&program, &source}) {
        view->setRowCount(10);
        view->goToAddress(0);
        view->disasmMode();
    }
    EXPECT_EQ(shown(program), "BRK,Label,Mnemonic,");
    program.toggleCodeArea();
    program.toggleAddressArea();
    EXPECT_EQ(shown(program), "Address,BRK,Objcode,Label,Mnemonic,");
    // The stored value 6 here and the 2 written below for the address area alone imply that the
    // address area adds 2 and the object code area adds 4.
    EXPECT_EQ(ini.getInt("Program", "LayoutDisasm", -1), 6);
    EXPECT_EQ(ini.getInt("Program", "LayoutSrc", -1), 0);
    // The code area is toggled while in disassembly, so after the switch the Source layout shows
    // Line and Address but no object code.
    source.toggleCodeArea();
    source.switchMode();
    source.toggleLineArea();
    source.toggleAddressArea();
    EXPECT_EQ(shown(source), "Line,Address,BRK,Source,");
    EXPECT_EQ(ini.getInt("Program", "LayoutSrc", -1), 0) << "a Source window writes nothing";
    EXPECT_EQ(ini.getInt("Program", "LayoutDisasm", -1), 6);
    program.switchMode();
    program.toggleAddressArea();
    EXPECT_EQ(ini.getInt("Program", "LayoutSrc", -1), 2);
    // Widths: 7, 10 and 4 characters, the text column takes the rest; a dragged edge stays.
    const auto spans = program.columns(10, 500);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].right, 100);
    EXPECT_EQ(spans[1].right, 140);
    EXPECT_EQ(spans[2].right, 500);
    source.switchMode();
    // Back in disassembly, the Label column is the second-to-last span, and the 55 pixels set by
    // dragging stay its width.
    source.setColumnPixels(CodeColumn::Label, 55, 10);
    const auto dragged = source.columns(10, 500);
    EXPECT_EQ(dragged[dragged.size() - 2].right - dragged[dragged.size() - 2].left, 55);
}

TEST_F(CodeViewTest, SourceFilesAreFoundInTheirOrderAndKeptWithinTheLimits) {
    loadBig();
    CodeView view(document, true);
    view.setRowCount(10);
    const fs::path sandbox = korvo::test::sandboxDirectory();
    // The download directory holds the sources: found by their name there.
    EXPECT_EQ(view.locateSource("big2.asm"), bigDirectory + "/big2.asm");
    // A name with a directory part falls back to its base name in the download directory once
    // nothing else is found.
    EXPECT_EQ(view.locateSource("sub\\big2.asm"), bigDirectory + "/big2.asm")
        << "the base name in the download directory, at the end";
    // A search path directory comes before that last try.
    fs::create_directories(sandbox / "path");
    std::ofstream(sandbox / "path" / "big2.asm") << "x\n";
    // The path list has a leading space and a " ; " separator, and its first directory does not
    // exist; the lookup still reaches the second one.
    LOAD_SetSearchPath((" " + (sandbox / "none").string() + " ; " + (sandbox / "path").string()).c_str());
    EXPECT_EQ(view.locateSource("sub\\big2.asm"), (sandbox / "path" / "big2.asm").string());
    // A bare name is found in the download directory before the search path is tried.
    EXPECT_EQ(view.locateSource("big2.asm"), bigDirectory + "/big2.asm");
    EXPECT_EQ(view.locateSource("nothere.asm"), "");

    // A failed showFile sets xdb_err to 201 and puts the file name in the first info slot.
    EXPECT_FALSE(view.showFile("nothere.asm", 0));
    EXPECT_EQ(xdb_err, 201);
    EXPECT_STREQ(xdb_err_info[0].text, "nothere.asm");

    // Tabs, long lines and the line count limit.
    {
        std::ofstream out(sandbox / "shape.asm");
        // CRLF line ends, a 300-character line and a last line without a newline.
        out << "\tA\tB\r\n" << std::string(300, 'x') << "\n" << "ab\tc";
    }
    ASSERT_TRUE(view.showFile((sandbox / "shape.asm").string(), 0));
    ASSERT_EQ(view.lines().size(), 3u);
    // Tab stops every 8 columns: A lands at column 8 and B at column 16, and the CR is dropped.
    EXPECT_EQ(view.row(0).text, std::string(8, ' ') + "A" + std::string(7, ' ') + "B");
    // Stored lines are cut to 255 characters.
    EXPECT_EQ(view.lines()[1].size(), 255u);
    // "ab" takes columns 0 and 1, so the tab pads to column 8 with six spaces; with width 4 it
    // pads to column 4 with two.
    EXPECT_EQ(view.row(2).text, "ab      c");
    view.setTabWidth(4);
    EXPECT_EQ(view.row(2).text, "ab  c");
    EXPECT_EQ(view.row(3).present, false);
    EXPECT_EQ(view.row(0).addressText, "") << "a line without code has no address";
    {
        std::ofstream out(sandbox / "long.asm");
        for (int i = 0; i < 65001; ++i) out << "\tNOP\n";
    }
    {
        std::ofstream out(sandbox / "limit.asm");
        for (int i = 0; i < 65000; ++i) out << "\tNOP\n";
    }
    // 65001 lines exceed the 65000-line limit, so showFile fails with 203 and the limit goes in
    // the second info slot, after which the view is in Disasm mode.
    EXPECT_FALSE(view.showFile((sandbox / "long.asm").string(), 0));
    EXPECT_EQ(xdb_err, 203);
    EXPECT_EQ(xdb_err_info[1].number, 65000);
    EXPECT_EQ(view.mode(), CodeMode::Disasm);
    // Exactly 65000 lines are accepted; a top of 64990 with 10 rows shows the last line, 65000, on
    // row 9.
    ASSERT_TRUE(view.showFile((sandbox / "limit.asm").string(), 64990));
    EXPECT_EQ(view.lines().size(), 65000u);
    EXPECT_EQ(view.row(9).lineText, "65000");
    // The scroll bar's range is scaled beyond 32768.
    const korvo::windows::ScrollRange range = view.verticalRange();
    EXPECT_EQ(range.maximum, 64990 / 2);
    view.scrollVertical(Scroll::Thumb, 100);
    EXPECT_EQ(view.topLine(), 200);
    view.scrollVertical(Scroll::Bottom);
    EXPECT_EQ(view.topLine(), 64990);
    // At the bottom, PageDown keeps the top at 64990.
    view.scrollVertical(Scroll::PageDown);
    EXPECT_EQ(view.topLine(), 64990);
}

TEST_F(CodeViewTest, ModeChangesFollowTheTopAndTellTheMainFrameOnlyFromTheProgramWindow) {
    loadBig();
    RecordingEvents programEvents;
    RecordingEvents sourceEvents;
    CodeView program(document, false, &programEvents);
    CodeView source(document, true, &sourceEvents);
    for (CodeView* view : {&program, &source}) {
        view->setRowCount(10);
        view->readPc();
        view->viewPc();
        ASSERT_EQ(view->mode(), CodeMode::Source);
        view->scrollVertical(Scroll::Thumb, 99);  // line 100 on top
        view->press(2, CodeColumn::Text, 3);
        ASSERT_EQ(view->cursorLine(), bigAddress(0, 102));
        view->switchMode();  // from line 101 on: the first line with code
        EXPECT_EQ(view->mode(), CodeMode::Disasm);
        EXPECT_EQ(view->topAddress(), bigAddress(0, 101));
        view->switchMode();  // the line before the top's line becomes the top
        EXPECT_EQ(view->mode(), CodeMode::Source);
        EXPECT_EQ(view->topLine(), 99);
    }
    // Only the Program window reports a mode change to its events, one entry per switch in order;
    // the Source window reports none.
    EXPECT_EQ(programEvents.steps, (std::vector<bool>{false, true}));
    // After the switches the Program window's cursor line is cleared, while the Source window
    // keeps its cursor.
    EXPECT_FALSE(program.cursorLine().has_value());
    EXPECT_TRUE(sourceEvents.steps.empty());
    EXPECT_EQ(source.cursorLine(), bigAddress(0, 102));
    char* now = nullptr;
    const char* name = nullptr;
    (void)now;
    LOAD_GetNowSrc(&name);
    EXPECT_STREQ(name, "big0.asm");

    // Source Mode where the top address has no source line: 200.
    const fs::path sandbox = korvo::test::sandboxDirectory();
    // A file with no line that carries an address, so there is nothing to move to in disassembly.
    std::ofstream(sandbox / "text.txt") << "no code\nat all\n";
    ASSERT_TRUE(program.showFile((sandbox / "text.txt").string(), 0));
    program.disasmMode();
    EXPECT_EQ(program.mode(), CodeMode::Source) << "no line with an address: stays";
    ASSERT_EQ(document.PutRom(0x7FF, 1, std::vector<uint16_t>{0}.data()), 1);
    ASSERT_EQ(document.Broadcast(1009), 1);
    // The recorded calls are cleared so that lastMessage sees only the message from the refused
    // sourceMode.
    host.clearCalls();
    LOAD_Inval();
    program.goToAddress(0x10);
    ASSERT_EQ(program.mode(), CodeMode::Disasm);
    program.sourceMode();
    EXPECT_EQ(program.mode(), CodeMode::Disasm);
    EXPECT_NE(lastMessage(host).find("Can't change view mode."), std::string::npos);
}

TEST_F(CodeViewTest, BreakAndComeWorkAtTheRowsAndTheCursorLine) {
    loadBig();
    CodeView program(document, false);
    CodeView source(document, true);
    for (CodeView* view : {&program, &source}) {
        view->setRowCount(10);
        view->readPc();
        view->viewPc();
    }
    source.disasmMode();
    // A double click on BRK in either window toggles; both show the mark.
    program.doubleClickBreak(3);  // line 4: address 2
    EXPECT_EQ(program.row(3).breakText, "B");
    EXPECT_EQ(source.row(2).addressText, "0002");
    EXPECT_EQ(source.row(2).breakText, "B");
    source.doubleClickBreak(2);
    EXPECT_EQ(program.row(3).breakText, "-");
    EXPECT_EQ(program.row(0).breakText, "") << "line 1 has no code";

    // Come runs from the PC to the cursor line.
    document.addView(&program);
    EXPECT_FALSE(program.come()) << "no cursor line";
    program.press(8, CodeColumn::Text, 0);  // line 9: address 7
    ASSERT_TRUE(program.come());
    int32_t state = KORVO_RUNNING;
    // CheckRun is polled until the target is no longer running, with 500 polls as the bound so
    // that the loop cannot hang.
    for (int i = 0; i < 500 && state == KORVO_RUNNING; ++i) document.CheckRun(&state, 1);
    ASSERT_EQ(state, KORVO_STOPPED);
    EXPECT_EQ(program.pc(), 7) << "the stop's broadcast moved the view's PC";
    EXPECT_EQ(program.row(8).role, RowRole::Pc);
    EXPECT_FALSE(program.cursorLine().has_value()) << "a stop clears the cursor line";

    // While the target runs the BRK column and disassembly scrolling beep.
    RecordingEvents events;
    CodeView running(document, true, &events);
    running.setRowCount(5);
    running.goToAddress(0);
    running.disasmMode();
    // Go with no break addresses leaves the target running; the double click and the scroll each
    // give a beep, two in all.
    ASSERT_EQ(document.Go(0, IN_NO_BREAK_ADDRESS, IN_NO_BREAK_ADDRESS), 1);
    running.doubleClickBreak(0);
    running.scrollVertical(Scroll::LineDown);
    EXPECT_EQ(events.beeps, 2);
    // The target is stopped and the view removed so that neither outlasts this case.
    ASSERT_EQ(document.Stop(), 1);
    document.removeView(&program);
}

TEST_F(CodeViewTest, FindSearchesTheExpandedLinesAndSelectsTheMatch) {
    CodeView view(document, true);
    view.setRowCount(5);
    const fs::path file = fs::path(korvo::test::sandboxDirectory()) / "find.txt";
    {
        std::ofstream out(file);
        out << "zero\n\tabbc\n" << std::string(20, '\n') << "ABC abc\n";
    }
    ASSERT_TRUE(view.showFile(file.string(), 0));
    korvo::windows::FindOptions wild{false, true};
    // A '*' wildcard matches "abbc"; column 8 is its position after the tab is expanded.
    ASSERT_TRUE(view.findNext("a*c", true, wild));
    EXPECT_EQ(view.selection().line, 1);
    EXPECT_EQ(view.selection().column, 8);
    EXPECT_EQ(view.selectedText(), "abbc");
    EXPECT_EQ(view.row(1).selectionStart, 8);
    ASSERT_TRUE(view.findNext("abc", true, {}));
    EXPECT_EQ(view.selection().line, 22);
    EXPECT_EQ(view.selection().column, 0);
    EXPECT_EQ(view.topLine(), 22) << "outside the window: the match's line becomes the top";
    // With Match Case, "ABC" is skipped and the match is the lower-case word at column 4.
    ASSERT_TRUE(view.findNext("abc", true, {true, false}));
    EXPECT_EQ(view.selection().column, 4) << "Match Case";
    ASSERT_TRUE(view.findNext("ab?c", false, wild));
    EXPECT_EQ(view.selection().line, 1);
    host.clearCalls();
    // The backslash makes the star literal, so nothing matches; the error is 202 and the message
    // shows the pattern in parentheses.
    EXPECT_FALSE(view.findNext("a\\*c", true, wild));
    EXPECT_EQ(xdb_err, 202);
    EXPECT_NE(lastMessage(host).find("(a\\*c)"), std::string::npos);
}

TEST_F(CodeViewTest, UpdateCodesReachTheViewAsEachWindowKindReacts) {
    loadBig();
    RecordingEvents programEvents;
    RecordingEvents sourceEvents;
    CodeView program(document, false, &programEvents);
    CodeView source(document, true, &sourceEvents);
    document.addView(&program);
    document.addView(&source);
    for (CodeView* view : {&program, &source}) {
        view->setRowCount(8);
        view->goToAddress(0x20);
        view->disasmMode();
        view->goToAddress(0x20);
    }
    // 1009: the cache is made again from the top address.
    const uint16_t word = 0x000;
    // Writing a ROM word sends 1009, after which the cache is rebuilt to the 8 rows from top 0x20.
    ASSERT_EQ(document.PutRom(0x21, 1, &word), 1);
    EXPECT_EQ(program.cacheSize(), 8u);
    EXPECT_EQ(program.topAddress(), 0x20);
    // 1201: the tab width is read again.
    korvo::platform::settings().writeInt("INIT", "TAB", 4);
    document.Broadcast(1201);
    EXPECT_EQ(program.tabWidth(), 4);
    EXPECT_EQ(source.tabWidth(), 4);
    // 1018 moves only the Program window.
    document.sourceViewRequest() = {"big2.asm", 50, 0};
    document.Broadcast(1018);
    EXPECT_EQ(program.mode(), CodeMode::Source);
    EXPECT_EQ(program.fileName(), "big2.asm");
    EXPECT_EQ(program.topLine(), 48);
    EXPECT_EQ(source.mode(), CodeMode::Disasm);
    // 1018 for a file that cannot be shown: its line's address in disassembly.
    std::ofstream(fs::path(bigDirectory) / "gone.asm");
    // missing.asm cannot be found, so the Program window shows the request's address 0x345 in
    // disassembly instead.
    document.sourceViewRequest() = {"missing.asm", 3, 0x345};
    document.Broadcast(1018);
    EXPECT_EQ(program.mode(), CodeMode::Disasm);
    EXPECT_EQ(program.topAddress(), 0x345);
    // 1010: a Source window asks to close; the Program window starts again at the PC.
    korvo::platform::settings().writeString("INIT", "StartupSymbol", "f2_32");
    setPc(0x300);
    loadBig();
    EXPECT_EQ(sourceEvents.closes, 1);
    EXPECT_EQ(programEvents.titles, 1);
    EXPECT_EQ(program.pc(), 0) << "reset by the load";
    EXPECT_EQ(program.mode(), CodeMode::Source);
    EXPECT_EQ(program.fileName(), "big0.asm");
    EXPECT_EQ(program.topLine(), 0);
    document.removeView(&program);
    document.removeView(&source);
}

TEST_F(CodeViewTest, AfterALoadWithoutALineAtThePcTheStartupSymbolIsShown) {
    // A program whose code starts at 40H: the reset PC 0 has no source line.
    const fs::path directory = fs::path(korvo::test::sandboxDirectory()) / "late";
    fs::create_directories(directory);
    {
        std::ofstream out(directory / "late.asm");
        out << "; late.asm\n\t.ORG\t40H\n";
        for (int i = 0; i < 30; ++i) out << (i == 20 ? "entry:" : "") << "\tNOP\n";
    }
    ASSERT_TRUE(korvo::test::assemble(
        directory, {"--mcu", std::string(KORVO_DATA_DIR) + "/Q90A20.DAT", "-o", "late.hex",
                    "late.asm"}));
    korvo::platform::settings().writeString("INIT", "StartupSymbol", "entry");
    CodeView program(document, false);
    program.setRowCount(8);
    document.addView(&program);
    int32_t warning = 0;
    ASSERT_EQ(document.LoadFile((directory / "late.hex").c_str(), 4, &warning), 1) << xdb_err;
    EXPECT_EQ(program.pc(), 0);
    EXPECT_EQ(program.mode(), CodeMode::Source);
    EXPECT_EQ(program.fileName(), "late.asm");
    EXPECT_EQ(program.topLine(), 21) << "entry's line 23 is the second row";
    // Without the symbol: View PC, which has no line, shows disassembly.
    korvo::platform::settings().writeString("INIT", "StartupSymbol", "");
    // With an empty startup symbol the view falls back to View PC; PC 0 has no line, so the load
    // shows disassembly from address 0.
    ASSERT_EQ(document.LoadFile((directory / "late.hex").c_str(), 4, &warning), 1) << xdb_err;
    EXPECT_EQ(program.mode(), CodeMode::Disasm);
    EXPECT_EQ(program.topAddress(), 0);
    document.removeView(&program);
}

}  // namespace
