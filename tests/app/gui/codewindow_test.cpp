// The Program and Source windows driven offscreen against a private q90ice with the demo
// program: breakpoints by double click in every code window, Come to the cursor line, a step
// moving the PC row, Find with a wild card, the layout keys, dragging the header's edges, a
// mouse selection copied to the clipboard, and Save Disasm.
#include <gtest/gtest.h>
#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dialogs/savedisasmdialog.h"
#include "guidriver.h"
#include "shell/gui/guiapp.h"
#include "shell/gui/mainframe.h"
#include "windows/codewindow.h"

namespace {

namespace fs = std::filesystem;
using korvo::gui::GuiApp;
using korvo::gui::GuiOptions;
using korvo::gui::MainFrame;
using korvo::test::ModalAnswers;
using korvo::test::waitFor;
using korvo::windows::CodeColumn;
using korvo::windows::CodeMode;
using korvo::windows::CodePane;
using korvo::windows::CodeWindow;
using korvo::windows::ColumnSpan;
using korvo::windows::RowRole;

// The settings file's path comes from the KORVO_INI environment variable. The fixture deletes the
// file and writes it again around each test.
std::string iniPath() { return std::getenv("KORVO_INI"); }

class CodeWindowTest : public ::testing::Test {
protected:
    // The settings must be written before GuiApp starts. HIDE=1 and Resume=0 are set, and PATH
    // points at the examples so the demo's source is found. The app is then started with sim set,
    // the demo is loaded and the Program window is fetched.
    void SetUp() override {
        fs::remove(iniPath());
        fs::create_directories(fs::path(iniPath()).parent_path());
        std::ofstream(iniPath()) << "[OTHER]\nHIDE=1\nResume=0\n[INIT]\nPATH="
                                 << KORVO_EXAMPLES_DIR << "\n";
        GuiOptions options;
        options.sim = true;
        m_app = std::make_unique<GuiApp>(options);
        ASSERT_TRUE(m_app->start());
        m_frame = m_app->frame();
        // The frame and the Program window are given fixed sizes, so the views show enough rows
        // for the row indices the tests use.
        m_frame->resize(1000, 700);
        const std::string demo = std::string(KORVO_DEMO_DIR) + "/demo.hex";
        int32_t warning = 0;
        ASSERT_EQ(m_app->document().LoadFile(demo.c_str(), 4, &warning), 1);
        m_program = program();
        ASSERT_NE(m_program, nullptr);
        m_program->resize(700, 420);
        // The view's rows are polled until more than ten are present, before any test reads rows.
        ASSERT_TRUE(waitFor([&] { return m_program->view().rowCount() > 10; }));
    }
    void TearDown() override {
        // A test can leave the target running; command 2808 is sent to the frame in that case
        // before it is closed.
        if (m_frame && m_app->document().runState() == KORVO_RUNNING) m_frame->runCommand(2808);
        if (m_frame) {
            m_frame->setExitWithoutAsking();
            m_frame->close();
        }
        // The app is destroyed before the settings file is removed.
        m_app.reset();
        fs::remove(iniPath());
    }

    // Source windows are CodeWindows too, so only isProgramWindow tells the Program window apart.
    // Returns nullptr when none is open.
    CodeWindow* program() const {
        for (QMdiSubWindow* w : m_frame->mdiArea()->subWindowList()) {
            auto* code = qobject_cast<CodeWindow*>(w);
            if (code && code->isProgramWindow()) return code;
        }
        return nullptr;
    }
    // The result of the row wait is not checked here. It returns nullptr when the opened window is
    // not a CodeWindow.
    CodeWindow* openSource() {
        auto* window = qobject_cast<CodeWindow*>(m_frame->openWindow(korvo::windows::kSourceWindow));
        if (window) {
            window->resize(700, 420);
            waitFor([&] { return window->view().rowCount() > 10; });
        }
        return window;
    }
    // A move of the mouse over widget with the buttons held.
    static void moveTo(QWidget* widget, QPoint pos, Qt::MouseButtons buttons) {
        QMouseEvent move(QEvent::MouseMove, QPointF(pos), widget->mapToGlobal(QPointF(pos)),
                         Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
    // Returns the index among the visible rows, counted from the view's top line, or -1 when the
    // PC's row is not shown.
    static int pcRow(CodeWindow* window) {
        for (int i = 0; i < window->view().rowCount(); ++i)
            if (window->view().row(i).role == RowRole::Pc) return i;
        return -1;
    }
    // The point is the centre of the cell, in the pane viewport's coordinates.
    static void doubleClick(CodeWindow* window, int row, CodeColumn column) {
        QWidget* viewport = window->pane()->viewport();
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, window->pane()->cellRect(row, column).center());
    }
    // Stays -1 if GetPC writes nothing.
    int32_t pc() {
        int32_t value = -1;
        m_app->document().GetPC(&value);
        return value;
    }

    std::unique_ptr<GuiApp> m_app;
    MainFrame* m_frame = nullptr;
    CodeWindow* m_program = nullptr;
};

TEST_F(CodeWindowTest, DoubleClickOnBrkSetsAndClearsTheBreakpointInEveryCodeWindow) {
    ASSERT_EQ(m_program->view().mode(), CodeMode::Source);
    EXPECT_EQ(m_program->windowTitle().toStdString(), "Program Window [demo.asm]");
    CodeWindow* source = openSource();
    ASSERT_NE(source, nullptr);
    // Both windows show the same source at the same top, so the PC falls on row 1 in each.
    const int row = pcRow(m_program);
    ASSERT_EQ(row, 1) << "the PC's line is the second row";
    ASSERT_EQ(pcRow(source), 1);
    doubleClick(m_program, row, CodeColumn::Break);
    int32_t state = 0;
    // The breakpoint is checked through the engine, and both windows must then show it.
    ASSERT_EQ(IN1_Search_BP(pc(), &state), 1);
    EXPECT_EQ(state, IN_BP_FOUND);
    EXPECT_EQ(m_program->view().row(row).breakText, "B");
    EXPECT_EQ(source->view().row(row).breakText, "B");
    // In Disasm mode the PC's row can differ, so it is looked up again before the breakpoint is
    // cleared from this window.
    source->runCommand(CodeWindow::kDisasmMode);
    ASSERT_EQ(source->view().mode(), CodeMode::Disasm);
    const int sourceRow = pcRow(source);
    ASSERT_GE(sourceRow, 0);
    doubleClick(source, sourceRow, CodeColumn::Break);
    ASSERT_EQ(IN1_Search_BP(pc(), &state), 1);
    EXPECT_EQ(state, IN_BP_NOT_FOUND);
    EXPECT_EQ(m_program->view().row(row).breakText, "-");
    // stepBySource follows the Program window's mode only (see the layout test), so switching the
    // Source window leaves it set.
    EXPECT_TRUE(m_app->bench().stepBySource) << "a Source window's mode is its own";
}

TEST_F(CodeWindowTest, ComeRunsToTheCursorLineAndAStepMovesThePcRow) {
    const korvo::windows::CodeView& view = m_program->view();
    const int start = pcRow(m_program);
    int target = -1;
    // The search starts three rows below the PC and takes the first row whose address is greater
    // than the PC's, so Come must run forward.
    for (int i = start + 3; i < view.rowCount(); ++i) {
        const auto row = m_program->view().row(i);
        if (row.address > pc()) {
            target = i;
            break;
        }
    }
    ASSERT_GT(target, 0);
    const int32_t address = m_program->view().row(target).address;
    QTest::mouseClick(m_program->pane()->viewport(), Qt::LeftButton, {},
                      m_program->pane()->cellRect(target, CodeColumn::Text).center());
    ASSERT_EQ(m_program->view().cursorLine(), address);
    // Enabled states are refreshed before the action is checked; the cursor line alone does not
    // update them.
    m_frame->updateCommands();
    ASSERT_TRUE(m_frame->action(korvo::gui::kCmdCome)->isEnabled());
    m_frame->runCommand(korvo::gui::kCmdCome);
    ASSERT_TRUE(waitFor([&] { return m_app->document().runState() != KORVO_RUNNING; }));
    EXPECT_EQ(pc(), address);
    EXPECT_EQ(m_program->view().pc(), address);
    const int comeRow = pcRow(m_program);
    ASSERT_GE(comeRow, 0);
    // pcRow counts from the top line, so the top line is added to give an absolute line that
    // survives scrolling.
    const int comeLine = view.topLine() + comeRow;

    // Step goes by source line while the Program window shows source.
    ASSERT_TRUE(m_app->bench().stepBySource);
    m_frame->runCommand(korvo::gui::kCmdStep);
    int32_t line = 0;
    const char* file = nullptr;
    // Returns 1 when the address maps to a source line.
    EXPECT_EQ(LOAD_AddrToLine(pc(), &line, &file), 1) << "stopped on a source line";
    EXPECT_NE(m_program->view().pc(), address);
    EXPECT_EQ(m_program->view().pc(), pc());
    ASSERT_GE(pcRow(m_program), 0);
    // Absolute lines are compared, so a scroll cannot hide or fake the move.
    EXPECT_NE(view.topLine() + pcRow(m_program), comeLine) << "the PC row moved";
}

TEST_F(CodeWindowTest, FindWithAWildCardSelectsTheMatch) {
    m_program->runCommand(CodeWindow::kFind);
    korvo::windows::FindDialog* find = m_program->findDialog();
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->windowTitle().toStdString(), "Find");
    EXPECT_FALSE(find->isModal());
    // "ON_T*K" matching "on_tick" shows both the wild card and that upper and lower case are not
    // told apart.
    find->field()->setText("ON_T*K");
    find->wildCard()->setChecked(true);
    find->findNext();
    EXPECT_EQ(m_program->view().selectedText(), "on_tick");
    m_frame->updateCommands();
    m_program->updateCommands();
    // The dialog is not modal and stays open, so a second Find must bring the same dialog forward.
    m_program->runCommand(CodeWindow::kFind);
    EXPECT_EQ(m_program->findDialog(), find) << "activated, not opened again";
}

TEST_F(CodeWindowTest, OnlyTheProgramWindowWritesTheLayoutKeys) {
    korvo::platform::ProfileFile ini = korvo::platform::settings();
    CodeWindow* source = openSource();
    ASSERT_NE(source, nullptr);
    // The Source window's Address area changes only its own view, so LayoutSrc stays absent and
    // reads as the "none" default.
    source->runCommand(CodeWindow::kAddressArea);
    EXPECT_TRUE(source->view().columnVisible(CodeColumn::Address));
    EXPECT_EQ(ini.getString("Program", "LayoutSrc", "none"), "none");
    m_program->runCommand(CodeWindow::kAddressArea);
    EXPECT_EQ(ini.getInt("Program", "LayoutSrc", -1), 3);
    // Switching the Program window to Disasm also clears stepBySource; the Disasm layout goes to
    // its own key.
    m_program->runCommand(CodeWindow::kModeSwitch);
    ASSERT_EQ(m_program->view().mode(), CodeMode::Disasm);
    EXPECT_FALSE(m_app->bench().stepBySource);
    m_program->runCommand(CodeWindow::kCodeArea);
    EXPECT_EQ(ini.getInt("Program", "LayoutDisasm", -1), 2);
}

TEST_F(CodeWindowTest, SaveDisasmWritesTheRangeAndABadRangeKeepsTheDialogOpen) {
    const fs::path file = fs::path(iniPath()).parent_path() / "listing.txt";
    ModalAnswers answers;
    answers.add([&](QWidget* dialog) {
        auto* save = qobject_cast<korvo::dialogs::SaveDisasmDialog*>(dialog);
        ASSERT_NE(save, nullptr);
        // End 800 lies beyond the ROM, so accept leaves the dialog open and writes no file. End 3
        // is then accepted.
        EXPECT_EQ(save->startField()->text().toStdString(), "00000");
        save->endField()->setText("800");
        save->fileField()->setText(QString::fromStdString(file.string()));
        save->accept();
        EXPECT_TRUE(save->isVisible()) << "beyond the ROM: the dialog stays";
        EXPECT_FALSE(fs::exists(file));
        save->endField()->setText("3");
        save->accept();
    });
    m_frame->runCommand(korvo::gui::kCmdSaveDisasm);
    EXPECT_EQ(answers.seen(), (std::vector<std::string>{"Save Disasm"}));
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << "0000, 0001 and the two-word instruction at 0002";
    EXPECT_EQ(lines[0].substr(0, 4), "0000");
    EXPECT_EQ(lines[2].substr(0, 4), "0002");
    // The next time the dialog starts with the last range and file.
    answers.add([&](QWidget* dialog) {
        auto* save = qobject_cast<korvo::dialogs::SaveDisasmDialog*>(dialog);
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->endField()->text().toStdString(), "00003");
        EXPECT_EQ(save->fileField()->text().toStdString(), file.string());
        save->reject();
    });
    m_frame->runCommand(korvo::gui::kCmdSaveDisasm);
}

TEST_F(CodeWindowTest, DraggingTheObjcodeAndLabelEdgesResizesThoseColumnsForTheWindowsLife) {
    m_program->runCommand(CodeWindow::kModeSwitch);
    ASSERT_EQ(m_program->view().mode(), CodeMode::Disasm);
    korvo::platform::ProfileFile ini = korvo::platform::settings();
    // The layout key is read now so the end of the test can show that dragging never wrote it.
    const std::string layout = ini.getString("Program", "LayoutDisasm", "none");
    CodePane* pane = m_program->pane();
    QWidget* viewport = pane->viewport();
    const int cw = pane->charWidth();
    const int y = pane->rowHeight() / 2;
    // Returns the column's span for the current character width and viewport width, or left and
    // right of -1 when the column is not shown.
    const auto span = [&](CodeColumn column) {
        for (const ColumnSpan& s : m_program->view().columns(cw, viewport->width()))
            if (s.column == column) return s;
        return ColumnSpan{column, -1, -1};
    };
    const auto width = [&](CodeColumn column) { return span(column).right - span(column).left; };
    const auto drag = [&](int from, int to) {
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(from, y));
        // The pointer passes a midpoint with the button held before it reaches the target, so the
        // drag sees real movement.
        moveTo(viewport, QPoint((from + to) / 2, y), Qt::LeftButton);
        moveTo(viewport, QPoint(to, y), Qt::LeftButton);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(to, y));
    };
    ASSERT_EQ(width(CodeColumn::Object), 10 * cw);
    ASSERT_EQ(width(CodeColumn::Label), 12 * cw);

    // The pointer shows where an edge can be taken.
    moveTo(viewport, QPoint(span(CodeColumn::Object).right + 1, y), Qt::NoButton);
    EXPECT_EQ(viewport->cursor().shape(), Qt::SplitHCursor);
    moveTo(viewport, QPoint(span(CodeColumn::Object).right - 3 * cw, y), Qt::NoButton);
    EXPECT_EQ(viewport->cursor().shape(), Qt::ArrowCursor);

    const int objectRight = span(CodeColumn::Object).right;
    drag(objectRight, objectRight + 3 * cw);
    EXPECT_EQ(width(CodeColumn::Object), 13 * cw);
    EXPECT_EQ(span(CodeColumn::Label).left, objectRight + 3 * cw) << "the Label moved along";
    // The press is one pixel inside the Label's right edge, and the release is 4 characters left
    // of that edge. The width of 12 becomes 8 characters, so the edge goes to where the button
    // comes up.
    drag(span(CodeColumn::Label).right - 1, span(CodeColumn::Label).right - 4 * cw);
    EXPECT_EQ(width(CodeColumn::Label), 8 * cw);
    EXPECT_EQ(span(CodeColumn::Text).left, span(CodeColumn::Label).right);

    // A Label dragged to nothing is taken by its edge again, not the Objcode's beside it.
    drag(span(CodeColumn::Label).right, span(CodeColumn::Label).left - 20);
    ASSERT_EQ(width(CodeColumn::Label), 0);
    drag(span(CodeColumn::Label).right, span(CodeColumn::Label).right + 6 * cw);
    EXPECT_EQ(width(CodeColumn::Label), 6 * cw);
    EXPECT_EQ(width(CodeColumn::Object), 13 * cw);

    // The widths last as long as the window, through mode changes, and are not settings.
    m_program->runCommand(CodeWindow::kModeSwitch);
    m_program->runCommand(CodeWindow::kModeSwitch);
    ASSERT_EQ(m_program->view().mode(), CodeMode::Disasm);
    EXPECT_EQ(width(CodeColumn::Object), 13 * cw);
    EXPECT_EQ(width(CodeColumn::Label), 6 * cw);
    EXPECT_EQ(ini.getString("Program", "LayoutDisasm", "none"), layout);
}

TEST_F(CodeWindowTest, AMouseSelectionCopiesExactlyTheTextBetweenThePointerPositions) {
    // Find brings a known word into the window; its row and columns are those of the match.
    m_program->runCommand(CodeWindow::kFind);
    m_program->findDialog()->field()->setText("on_tick");
    m_program->findDialog()->findNext();
    m_program->findDialog()->close();
    const auto found = m_program->view().selection();
    const std::string word = m_program->view().selectedText();
    ASSERT_EQ(word.size(), 7u);
    // The selection's line is absolute; subtracting the top line gives the visible row for
    // cellRect.
    const int row = found.line - m_program->view().topLine();
    ASSERT_GE(row, 0);
    CodePane* pane = m_program->pane();
    QWidget* viewport = pane->viewport();
    const int cw = pane->charWidth();
    const QRect text = pane->cellRect(row, CodeColumn::Text);
    // Just left (-1) or right (+1) of the middle of character `column` of the row.
    const auto at = [&](int column, int side) {
        // Example: with cw 8, column 3's middle is 28 pixels past the margin, so side -1 gives 27
        // and +1 gives 29.
        return QPoint(text.left() + CodePane::kTextMargin + column * cw + cw / 2 + side,
                      text.center().y());
    };
    const int first = found.column;  // "o" of on_tick
    const int last = first + 6;      // its "k"
    struct Case {
        QPoint from;
        QPoint to;
        std::string copied;
    };
    // The selection runs between the character gaps nearest to where the button went down and
    // where it came up.
    const Case cases[] = {
        {at(first, -1), at(last, +1), word},
        {at(last, +1), at(first, -1), word},                // the other way round
        {at(first, -1), at(first, -1), word.substr(0, 1)},  // back where it started: one column
        {at(first + 2, +1), at(last, +1), word.substr(3)},  // "tick"
        {at(first, -1), at(last, -1), word.substr(0, 6)},
    };
    // The frame must be the active window for the Ctrl+C key click to reach the viewport.
    m_frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame));
    for (const Case& c : cases) {
        // The clipboard is cleared so text left from the previous case cannot pass.
        QApplication::clipboard()->clear();
        QTest::mousePress(viewport, Qt::LeftButton, {}, c.from);
        // The pointer goes one character past the target and back, so a case whose target is the
        // press point still moves. That is why the third case selects one column.
        moveTo(viewport, c.to + QPoint(cw, 0), Qt::LeftButton);
        moveTo(viewport, c.to, Qt::LeftButton);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, c.to);
        EXPECT_EQ(m_program->view().selectedText(), c.copied) << c.from.x() << " " << c.to.x();
        QTest::keyClick(viewport, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.copied);
    }

    // A click that does not move selects nothing.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at(first, -1));
    EXPECT_EQ(m_program->view().selectedText(), "");
}

}  // namespace
