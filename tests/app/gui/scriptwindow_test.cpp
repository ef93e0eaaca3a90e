// The Script window and the long operations of the main frame, driven offscreen against a
// private q90ice: typed commands, the history, a failing command, and a download cancelled
// from its progress box.
#include <gtest/gtest.h>
#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <QDialog>
#include <QMdiArea>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "guidriver.h"
#include "shell/gui/guiapp.h"
#include "shell/gui/guihost.h"
#include "shell/gui/mainframe.h"
#include "windows/scriptwindow.h"

namespace {

namespace fs = std::filesystem;
using korvo::gui::GuiApp;
using korvo::gui::GuiOptions;
using korvo::windows::ScriptWindow;

std::string iniPath() { return std::getenv("KORVO_INI"); }

class ScriptWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Removing the file and then writing it with only [OTHER] HIDE=1 and Resume=0 gives every
        // test the same settings; with Resume=0 no windows of an earlier run are reopened.
        fs::remove(iniPath());
        fs::create_directories(fs::path(iniPath()).parent_path());
        std::ofstream(iniPath()) << "[OTHER]\nHIDE=1\nResume=0\n";
        GuiOptions options;
        options.sim = true;
        m_app = std::make_unique<GuiApp>(options);
        ASSERT_TRUE(m_app->start());
        // The Script window is opened explicitly and fetched back through scriptWindow(); the
        // ASSERT stops the test body when the frame did not create it.
        m_app->frame()->openWindow(korvo::windows::kScriptWindow);
        m_window = m_app->frame()->scriptWindow();
        ASSERT_NE(m_window, nullptr);
    }
    void TearDown() override {
        // TearDown can follow a failed SetUp, so the frame is checked first; setExitWithoutAsking
        // lets close() finish without the modal Exit question.
        if (m_app && m_app->frame()) {
            m_app->frame()->setExitWithoutAsking();
            m_app->frame()->close();
        }
        // The app is destroyed before the settings file is removed, so whatever it writes on its
        // way out is deleted as well.
        m_app.reset();
        fs::remove(iniPath());
    }
    // Types into the entry and presses Return as a user would; the tests read the output right
    // after, so they rely on the command having finished when keyClick returns.
    void type(const char* text) {
        QTest::keyClicks(m_window->entry(), QString::fromUtf8(text));
        QTest::keyClick(m_window->entry(), Qt::Key_Return);
    }
    // Copies the output lines into a vector so whole transcripts can be compared with EXPECT_EQ.
    std::vector<std::string> output() const {
        return {m_window->output().lines().begin(), m_window->output().lines().end()};
    }

    std::unique_ptr<GuiApp> m_app;
    ScriptWindow* m_window = nullptr;
};

TEST_F(ScriptWindowTest, TypingADumpShowsItsLinesAndAddsItToTheHistory) {
    EXPECT_EQ(output(), (std::vector<std::string>{">"}));
    type("d 100");
    const std::vector<std::string> lines = output();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), ">d 100");
    EXPECT_EQ(lines.back(), ">");
    bool dumpLine = false;
    // rfind with position 0 is a starts-with test: some line must begin with the dump row for
    // address 0100.
    for (const std::string& l : lines) dumpLine = dumpLine || l.rfind("   0100:  ", 0) == 0;
    // On failure the lines right after the echoed command are printed, where the dump is expected.
    EXPECT_TRUE(dumpLine) << lines[1] << "\n" << lines[2];
    ASSERT_EQ(m_window->history().size(), 1u);
    EXPECT_EQ(m_window->history().entries().back(), "d 100");
    EXPECT_TRUE(m_window->entry()->text().isEmpty());
    EXPECT_FALSE(m_window->busy());

    // The same command again keeps one entry; a failing one adds nothing and stays selected.
    type("d 100");
    // Typing the same command twice leaves the history at one entry.
    EXPECT_EQ(m_window->history().size(), 1u);
    type("nosuchcommand 1");
    EXPECT_EQ(m_window->history().size(), 1u);
    // The failed command stays in the entry, wholly selected, so the next keystrokes replace it.
    EXPECT_EQ(m_window->entry()->text().toStdString(), "nosuchcommand 1");
    EXPECT_EQ(m_window->entry()->selectedText().toStdString(), "nosuchcommand 1");
    bool errorLine = false;
    for (const std::string& l : output()) errorLine = errorLine || l.rfind("ERROR ", 0) == 0;
    EXPECT_TRUE(errorLine);

    // Esc empties the entry; a click on a history entry copies it without running it.
    QTest::keyClick(m_window->entry(), Qt::Key_Escape);
    EXPECT_TRUE(m_window->entry()->text().isEmpty());
    // The output size is kept so the check below proves selectHistory copied the command without
    // running it.
    const std::size_t before = m_window->output().size();
    m_window->selectHistory(0);
    EXPECT_EQ(m_window->entry()->text().toStdString(), "d 100");
    EXPECT_EQ(m_window->output().size(), before);
}

TEST_F(ScriptWindowTest, AScriptRunsInTheWindowWithItsListing) {
    const std::string path = fs::path(iniPath()).parent_path().string() + "/two.scr";
    std::ofstream(path) << "echo \"first\"\necho \"second\"\n";
    ASSERT_TRUE(m_window->openScript(QString::fromStdString(path)));
    EXPECT_TRUE(m_window->scriptOpen());
    EXPECT_EQ(m_window->listing().size(), 3u);
    // currentLine starts at 0 and stepScript advances it by one; runScript then runs the rest, and
    // reaching the end closes the script and shows the entry again.
    EXPECT_EQ(m_window->currentLine(), 0);
    m_window->stepScript();
    EXPECT_EQ(m_window->currentLine(), 1);
    m_window->runScript();
    EXPECT_FALSE(m_window->scriptOpen());
    EXPECT_FALSE(m_window->busy());
    EXPECT_TRUE(m_window->entry()->isVisible());
    std::string all;
    for (const std::string& l : output()) all += l + "\n";
    EXPECT_NE(all.find("first"), std::string::npos) << all;
    EXPECT_NE(all.find("second"), std::string::npos) << all;
}

TEST_F(ScriptWindowTest, StopEndsAnEndlessScriptWhileTheWindowKeepsWorking) {
    const std::string path = fs::path(iniPath()).parent_path().string() + "/endless.scr";
    // The while (1) loop never ends by itself, so runScript can only return through the STOP
    // button the timer presses.
    std::ofstream(path) << "while (1)\necho \"tick\"\nendw\n";
    ASSERT_TRUE(m_window->openScript(QString::fromStdString(path)));
    int ticks = 0;
    // The timer fires while runScript is still running, so the run must keep handling events; it
    // waits three 20 ms ticks before pressing STOP.
    QTimer stop;
    stop.setInterval(20);
    QObject::connect(&stop, &QTimer::timeout, [&] {
        // The entry is hidden and Enter only beeps while the script runs.
        EXPECT_TRUE(m_window->busy());
        EXPECT_FALSE(m_window->entry()->isVisible());
        if (++ticks < 3) return;
        // The box is first looked up among the window's children, then among the main frame's
        // dialogs by its title, a title match replacing the first find.
        auto* box = m_window->findChild<QDialog*>();
        QWidget* main = m_app->frame();
        for (QWidget* w : main->findChildren<QDialog*>())
            if (w->windowTitle() == "Running script") box = static_cast<QDialog*>(w);
        ASSERT_NE(box, nullptr);
        for (QPushButton* b : box->findChildren<QPushButton*>())
            if (b->text() == "STOP") b->click();
    });
    stop.start();
    m_window->runScript();
    stop.stop();
    // At least three ticks show that STOP, not the script, ended the run.
    EXPECT_GE(ticks, 3);
    EXPECT_FALSE(m_window->busy());
    EXPECT_TRUE(m_window->scriptOpen());  // stopped, not ended: Run or Close go on
    EXPECT_TRUE(m_window->entry()->isVisible());
    // The MDI area is enabled again once the run stops.
    EXPECT_TRUE(m_app->frame()->mdiArea()->isEnabled());
    m_window->closeScript();
    EXPECT_FALSE(m_window->scriptOpen());
}

TEST_F(ScriptWindowTest, HistoryDoubleClickRunsAgainAndViewSaveWritesTheLines) {
    type("d 100");
    type("register");
    m_window->runHistory(0);  // "d 100" runs again and becomes the newest entry
    // Entries run from oldest to newest, so after runHistory(0) the re-run "d 100" sits last.
    EXPECT_EQ(std::vector<std::string>(m_window->history().entries().begin(),
                                       m_window->history().entries().end()),
              (std::vector<std::string>{"register", "d 100"}));
    const std::vector<std::string> lines = output();
    int dumps = 0;
    // Two echoed ">d 100" lines prove runHistory really ran the command, once from typing and once
    // from the history.
    for (const std::string& l : lines) dumps += l == ">d 100" ? 1 : 0;
    EXPECT_EQ(dumps, 2);

    const std::string view = fs::path(iniPath()).parent_path().string() + "/out.viw";
    fs::remove(view);
    ASSERT_TRUE(m_window->saveViewTo(view));
    std::ifstream in(view);
    std::vector<std::string> saved;
    for (std::string line; std::getline(in, line);) saved.push_back(line);
    // The view file holds exactly the window's output lines, in the same order.
    EXPECT_EQ(saved, lines);
    m_window->clearOutput();
    EXPECT_EQ(output(), (std::vector<std::string>{">"}));
}

TEST_F(ScriptWindowTest, ADownloadCancelledFromItsProgressBoxFails) {
    const std::string demo = std::string(KORVO_DEMO_DIR) + "/demo.hex";
    ASSERT_TRUE(fs::exists(demo));
    korvo::gui::GuiHost& host = m_app->host();
    bool cancelled = false;
    QTimer press;
    // An interval of 0 makes the timer fire on every pass of the event loop, which LoadFile has to
    // keep running while its progress box is shown.
    press.setInterval(0);
    QObject::connect(&press, &QTimer::timeout, [&] {
        // The cancelled flag makes sure Cancel is clicked only once, on the first progress box
        // seen.
        if (QProgressDialog* progress = host.progressDialog(); progress && !cancelled) {
            // As the user does: the dialog's Cancel button.
            if (auto* button = progress->findChild<QPushButton*>()) {
                cancelled = true;
                button->click();
            }
        }
    });
    press.start();
    int32_t warning = 0;
    const int32_t loaded = m_app->document().LoadFile(demo.c_str(), 4, &warning);
    press.stop();
    ASSERT_TRUE(cancelled) << "no progress box was shown";
    EXPECT_EQ(loaded, 0);
    // After the cancelled load the engine's error code xdb_err is nonzero.
    EXPECT_NE(xdb_err, 0);
    EXPECT_EQ(host.progressDialog(), nullptr);
    // A cancelled download records no LOADFILE entry in the settings.
    EXPECT_EQ(korvo::platform::settings().getString("OTHER", "LOADFILE", ""), "");

    // Without Cancel the same download succeeds and names the file in the title.
    ASSERT_EQ(m_app->document().LoadFile(demo.c_str(), 4, &warning), 1);
    EXPECT_EQ(m_app->frame()->windowTitle().toStdString(), "KORVO [demo.hex]");
}

}  // namespace
