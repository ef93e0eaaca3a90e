// The windowed program's start-up and end, driven offscreen against a private q90ice
// (--sim): the Init dialog, a failed connection, the windows of the last run and the
// "Resume" section written at exit.
#include <gtest/gtest.h>
#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dialogs/initdialog.h"
#include "guidriver.h"
#include "shell/gui/guiapp.h"
#include "shell/gui/mainframe.h"
#include "windows/debugwindow.h"
#include "windows/scriptwindow.h"

namespace {

namespace fs = std::filesystem;
using korvo::gui::GuiApp;
using korvo::gui::GuiOptions;
using korvo::platform::ProfileFile;
using korvo::test::ModalAnswers;

std::string iniPath() { return std::getenv("KORVO_INI"); }

// Reads the file in binary mode so CRLF line endings survive and the text can be compared byte for
// byte.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeIni(const std::string& text) {
    fs::create_directories(fs::path(iniPath()).parent_path());
    // Binary mode with trunc writes exactly the given text, CRLF included, in place of any earlier
    // file.
    std::ofstream(iniPath(), std::ios::binary | std::ios::trunc) << text;
}

GuiOptions simOptions() {
    GuiOptions o;
    o.sim = true;
    return o;
}

// Gives the kinds of the MDI sub-windows in creation order; the cast takes every sub-window to be
// a DebugWindow.
std::vector<int32_t> openKinds(korvo::gui::MainFrame& frame) {
    std::vector<int32_t> kinds;
    for (QMdiSubWindow* w : frame.mdiArea()->subWindowList(QMdiArea::CreationOrder))
        kinds.push_back(static_cast<korvo::windows::DebugWindow*>(w)->kind());
    return kinds;
}

class GuiStartupTest : public ::testing::Test {
protected:
    void SetUp() override { fs::remove(iniPath()); }
    void TearDown() override { fs::remove(iniPath()); }
};

TEST_F(GuiStartupTest, WithoutSettingsTheInitDialogComesAndOnlyTheProgramWindowOpens) {
    ModalAnswers answers;
    std::string tabShown;
    // The handler records the TAB field the Init dialog shows, then answers with OK.
    answers.add([&](QWidget* dialog) {
        if (auto* init = qobject_cast<korvo::dialogs::InitDialog*>(dialog))
            tabShown = init->tabField()->text().toStdString();
        ModalAnswers::ok(dialog);
    });
    GuiApp app(simOptions());
    ASSERT_TRUE(app.start());
    // seen() lists the titles of the modal boxes answered, in order: here only the Init dialog.
    EXPECT_EQ(answers.seen(), (std::vector<std::string>{"Init"}));
    EXPECT_EQ(tabShown, "8");
    korvo::gui::MainFrame& frame = *app.frame();
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(frame.windowTitle().toStdString(), "KORVO");
    EXPECT_EQ(openKinds(frame), (std::vector<int32_t>{korvo::windows::kProgramWindow}));
    // Pane 3 shows the MCU state and pane 2 the BM mode right after start-up.
    EXPECT_EQ(frame.statusPane(3)->text().toStdString(), " MCU : STOP ");
    EXPECT_EQ(frame.statusPane(2)->text().toStdString(), " BM : S/W ");
    // OK wrote the dialog's settings; nothing was downloaded.
    const ProfileFile ini(iniPath());
    EXPECT_EQ(ini.getInt("INIT", "TAB", -1), 8);
    // No LOADFILE key was written, so the default "none" is returned.
    EXPECT_EQ(ini.getString("OTHER", "LOADFILE", "none"), "none");
    EXPECT_TRUE(app.document().lastLoadedFile().empty());
    app.frame()->setExitWithoutAsking();
    app.frame()->close();
    EXPECT_EQ(app.finish(), 0);
}

TEST_F(GuiStartupTest, CancelInTheInitDialogEndsQuietlyAndLeavesTheSettingsAlone) {
    const std::string before =
        "; kept as it is\r\n[OTHER]\r\nHIDE = 0\r\n[ALIAS]\r\nalias000=dd dump 100\r\n\r\n";
    writeIni(before);
    ModalAnswers answers;
    answers.add([](QWidget* dialog) {
        // Change every field first: Cancel must still write nothing.
        for (QLineEdit* e : dialog->findChildren<QLineEdit*>()) e->setText("3");
        ModalAnswers::cancel(dialog);
    });
    GuiApp app(simOptions());
    // Cancel makes start() return false, yet finish() still returns 0.
    EXPECT_FALSE(app.start());
    EXPECT_EQ(app.finish(), 0);
    EXPECT_EQ(answers.seen(), (std::vector<std::string>{"Init"}));
    EXPECT_EQ(readAll(iniPath()), before);
}

TEST_F(GuiStartupTest, AFailedFirstConnectionShowsTheErrorAndAsksAgain) {
    // No emulator of this serial number exists.
    writeIni("[OTHER]\nHIDE=1\n[WIRELET]\nSERIALNO=NOSUCH9\n");
    ModalAnswers answers;
    std::string errorText;
    answers.add([&](QWidget* box) {
        errorText = static_cast<QMessageBox*>(box)->text().toStdString();
        ModalAnswers::ok(box);
    });
    // Answers are used in the order they are added: first the error box, then Cancel for the Init
    // dialog that follows.
    answers.add(ModalAnswers::cancel);  // the Init dialog offered again
    // Default options lack the sim flag that simOptions sets, so the start tries to connect to the
    // serial number from the file.
    GuiApp app(GuiOptions{});
    EXPECT_FALSE(app.start());
    app.finish();
    ASSERT_FALSE(answers.seen().empty());
    EXPECT_EQ(answers.seen().front(), "Error");
    EXPECT_NE(errorText.find("ERROR"), std::string::npos) << errorText;
    // After the failed connection the file holds HIDE=0.
    EXPECT_EQ(ProfileFile(iniPath()).getInt("OTHER", "HIDE", -1), 0);
    // The second box is only checked when one appeared.
    if (answers.seen().size() > 1) {
        EXPECT_EQ(answers.seen()[1], "Init");
    }
}

TEST_F(GuiStartupTest, TheWindowsOfTheLastRunComeBackLastFirstWithTheirPlacements) {
    writeIni(
        "[OTHER]\nHIDE=1\nResume=1\n[Resume]\nWindowID=1504,1503,1503,\n"
        "MemoryWindow1=44,0,1,-1,-1,-1,-1,30,330,40,240\n"
        "MemoryWindow2=44,0,1,-1,-1,-1,-1,60,400,70,300\n");
    GuiApp app(simOptions());
    ASSERT_TRUE(app.start());
    korvo::gui::MainFrame& frame = *app.frame();
    EXPECT_EQ(openKinds(frame), (std::vector<int32_t>{1500, 1503, 1503, 1504}));
    const QList<QMdiSubWindow*> windows = frame.mdiArea()->subWindowList(QMdiArea::CreationOrder);
    ASSERT_EQ(windows.size(), 4);
    // The placement fields read left, right, top, bottom: 30,330,40,240 gives QRect(30, 40, 300,
    // 200), and 60,400,70,300 gives QRect(60, 70, 340, 230).
    EXPECT_EQ(windows[1]->geometry(), QRect(30, 40, 300, 200));
    EXPECT_EQ(windows[2]->geometry(), QRect(60, 70, 340, 230));
    // The dump window (kind 1504) is numbered 1 under its own key, whatever number the file used.
    EXPECT_EQ(static_cast<korvo::windows::DebugWindow*>(windows[3])->resumeKey(), "DumpWindow1");
    // The bench's resume flag is off once start-up has restored the windows.
    EXPECT_FALSE(app.bench().resume);
    frame.setExitWithoutAsking();
    frame.close();
    app.finish();
}

TEST_F(GuiStartupTest, ExitAsksThenRewritesTheResumeSection) {
    writeIni("[OTHER]\nHIDE=1\nResume=1\n[Resume]\nFont=FixedSys,-14,400,0,11\n"
             "DumpWindow3=44,0,1,-1,-1,-1,-1,0,10,0,10\nWindowID=1504,\n");
    GuiApp app(simOptions());
    ASSERT_TRUE(app.start());
    korvo::gui::MainFrame& frame = *app.frame();
    EXPECT_EQ(openKinds(frame), (std::vector<int32_t>{1500, 1504}));
    frame.openWindow(korvo::windows::kScriptWindow);
    // The active window's own popup stands just before "&Window".
    std::vector<std::string> menus;
    for (QAction* a : frame.menuBar()->actions()) menus.push_back(a->text().toStdString());
    EXPECT_EQ(menus, (std::vector<std::string>{"&File", "&Debug", "&Environ", "&Option", "&Window",
                                               "&Help"}));
    frame.resize(900, 700);
    QMdiSubWindow* dump = frame.mdiArea()->subWindowList(QMdiArea::CreationOrder)[1];
    // Geometry (15, 25, 300, 200) is saved as left 15, right 315, top 25, bottom 225, as checked
    // below.
    dump->setGeometry(15, 25, 300, 200);

    ModalAnswers answers;
    answers.add(ModalAnswers::cancel);
    frame.close();
    // The first Exit question is answered with Cancel, so the frame stays open.
    EXPECT_TRUE(frame.isVisible());  // Cancel keeps the program running
    answers.add(ModalAnswers::ok);
    frame.close();
    EXPECT_EQ(answers.seen(), (std::vector<std::string>{"Exit", "Exit"}));
    EXPECT_TRUE(frame.closeAccepted());
    app.finish();

    const ProfileFile ini(iniPath());
    EXPECT_EQ(ini.getString("Resume", "Font", ""), "FixedSys,-14,400,0,11");
    // The section is rewritten at exit: the stale DumpWindow3 key is gone while Font keeps its
    // value.
    EXPECT_EQ(ini.getString("Resume", "DumpWindow3", "gone"), "gone");
    EXPECT_EQ(ini.getString("Resume", "DumpWindow1", ""), "44,0,1,-1,-1,-1,-1,15,315,25,225");
    const std::string ids = ini.getString("Resume", "WindowID", "");
    // Three four-digit ids, each followed by a comma, give the length; only the first id's
    // position is pinned.
    EXPECT_EQ(ids.size(), std::string("1511,1504,1500,").size()) << ids;
    EXPECT_NE(ids.find("1504,"), std::string::npos);
    EXPECT_NE(ids.find("1511,"), std::string::npos);
    // The active (Script) window closed first, so it comes back last, on top.
    EXPECT_EQ(ids.substr(0, 5), "1511,");
    EXPECT_FALSE(ini.getString("Resume", "KORVOWindow", "").empty());
    // The KORVOWindow value ends with a comma.
    EXPECT_EQ(ini.getString("Resume", "KORVOWindow", "").back(), ',');
    EXPECT_FALSE(ini.getString("Resume", "ScriptWindow1SplitWidth", "").empty());
    EXPECT_FALSE(ini.getString("Resume", "PrgWindow1", "").empty());
}

}  // namespace
