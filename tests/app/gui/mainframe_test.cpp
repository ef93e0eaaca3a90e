// The main frame's commands, driven offscreen against a private q90ice: the status panes
// following the target and the break mode, the close request while the target runs, the
// Upload dialog with its file, and Help without its manual.
#include <gtest/gtest.h>
#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dialogs/softbreakdialog.h"
#include "dialogs/uploaddialog.h"
#include "guidriver.h"
#include "shell/gui/guiapp.h"
#include "shell/gui/mainframe.h"

namespace {

namespace fs = std::filesystem;
using korvo::gui::GuiApp;
using korvo::gui::GuiOptions;
using korvo::gui::MainFrame;
using korvo::test::ModalAnswers;
using korvo::test::waitFor;

// The settings path shared by SetUp, the tests and TearDown. Files the tests create go into its
// directory.
std::string iniPath() { return std::getenv("KORVO_INI"); }

// Each test starts korvo against its simulator from a freshly written settings file and loads the
// demo hex before the test body runs.
class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove(iniPath());
        fs::create_directories(fs::path(iniPath()).parent_path());
        // Written before start() so the app reads these settings at start-up.
        std::ofstream(iniPath()) << "[OTHER]\nHIDE=1\nResume=0\n";
        GuiOptions options;
        options.sim = true;
        m_app = std::make_unique<GuiApp>(options);
        ASSERT_TRUE(m_app->start());
        m_frame = m_app->frame();
        const std::string demo = std::string(KORVO_DEMO_DIR) + "/demo.hex";
        int32_t warning = 0;
        // The load must report 1. The warning it fills in is not checked.
        ASSERT_EQ(m_app->document().LoadFile(demo.c_str(), 4, &warning), 1);
    }
    void TearDown() override {
        if (m_frame && m_app->document().runState() == KORVO_RUNNING) m_frame->runCommand(2808);
        // Without this, close() would ask the exit question, and no ModalAnswers is alive here to
        // answer it.
        if (m_frame) {
            m_frame->setExitWithoutAsking();
            m_frame->close();
        }
        // The app goes before the settings file, so anything it wrote while closing is removed
        // with the file and cannot leak into the next test.
        m_app.reset();
        fs::remove(iniPath());
    }
    // Pane texts are compared whole, padding spaces included.
    std::string pane(int index) const { return m_frame->statusPane(index)->text().toStdString(); }

    std::unique_ptr<GuiApp> m_app;
    MainFrame* m_frame = nullptr;
};

TEST_F(MainFrameTest, StatusPanesFollowTheTargetAndTheBreakMode) {
    EXPECT_EQ(pane(3), " MCU : STOP ");
    m_frame->runCommand(korvo::gui::kCmdGo);
    // The run state reaches the pane later, so the test waits for it instead of checking at once.
    EXPECT_TRUE(waitFor([&] { return pane(3) == " MCU : RUN "; }));
    EXPECT_TRUE(m_frame->action(korvo::gui::kCmdStop)->isEnabled());
    EXPECT_FALSE(m_frame->action(korvo::gui::kCmdStep)->isEnabled());
    EXPECT_FALSE(m_frame->action(korvo::gui::kCmdLoadModule)->isEnabled());

    // Closing while the target runs does nothing, without a question.
    ModalAnswers answers;
    // ModalAnswers is alive so that any question would land in seen(). None appears and the frame
    // stays open.
    m_frame->close();
    EXPECT_TRUE(m_frame->isVisible());
    EXPECT_TRUE(answers.seen().empty());

    m_frame->runCommand(korvo::gui::kCmdStop);
    EXPECT_TRUE(waitFor([&] { return pane(3) == " MCU : STOP "; }));
    EXPECT_TRUE(m_frame->action(korvo::gui::kCmdStep)->isEnabled());

    // Each Break Mode command toggles pane 2: the first press shows H/W, the second S/W again.
    m_frame->runCommand(korvo::gui::kCmdBreakMode);
    EXPECT_EQ(pane(2), " BM : H/W ");
    m_frame->runCommand(korvo::gui::kCmdBreakMode);
    EXPECT_EQ(pane(2), " BM : S/W ");
}

TEST_F(MainFrameTest, UploadOfTheFirstPageWritesLowRecordsThenHighRecordsThenTheEnd) {
    const std::string dir = fs::path(iniPath()).parent_path().string();
    const std::string name = dir + "/rom";
    ModalAnswers answers;
    answers.add([&](QWidget* dialog) {
        auto* upload = qobject_cast<korvo::dialogs::UploadDialog*>(dialog);
        ASSERT_NE(upload, nullptr);
        EXPECT_EQ(upload->startField()->text().toStdString(), "00000");
        // The range starts at 00000 and ends at 0, and the file field is edited twice below.
        upload->endField()->setText("0");
        upload->fileField()->setText(QString::fromStdString(dir + "/rom.bin"));
        upload->accept();  // a wrong extension: the dialog stays open
        EXPECT_TRUE(upload->isVisible());
        // A name without an extension is accepted, and the file appears with .hex added.
        upload->fileField()->setText(QString::fromStdString(name));
        upload->accept();
    });
    m_frame->runCommand(korvo::gui::kCmdUpload);
    EXPECT_EQ(answers.seen(), (std::vector<std::string>{"Upload"}));
    std::ifstream in(name + ".hex");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // 17 lines: eight 16-byte records at 0000 to 0070, eight at 1000 to 1070, then the end-of-file
    // record.
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[0].substr(0, 9), ":10000000");
    EXPECT_EQ(lines[7].substr(0, 9), ":10007000");
    EXPECT_EQ(lines[8].substr(0, 9), ":10100000");
    EXPECT_EQ(lines[15].substr(0, 9), ":10107000");
    EXPECT_EQ(lines[16], ":00000001FF");
}

TEST_F(MainFrameTest, SoftwareBreakpointsAreListedDisabledAndDeleted) {
    // Built directly on the frame rather than opened by a command, so its slots run without a
    // modal loop of its own.
    korvo::dialogs::SoftBreakDialog dialog(m_frame, m_app->document());
    EXPECT_EQ(dialog.windowTitle().toStdString(), "S/W Break Point");
    EXPECT_EQ(dialog.list()->count(), 0);
    dialog.addressField()->setText("10");
    dialog.add();
    ASSERT_EQ(dialog.list()->count(), 1);
    // The address width comes from the MCU info and falls back to 4 outside 1..8. With 4 digits
    // the line starts with two spaces and then 0010.
    int digits = LOAD_Get_McuInfo(201);
    if (digits <= 0 || digits > 8) digits = 4;
    const std::string address = std::string(static_cast<std::size_t>(digits) - 2, '0') + "10";
    const std::string line = dialog.list()->item(0)->text().toStdString();
    EXPECT_EQ(line.substr(0, 2 + address.size()), "  " + address) << line;
    int32_t found = 0;
    // Confirms that the dialog's Add reached the engine's breakpoint table at 0x10.
    ASSERT_EQ(IN1_Search_BP(0x10, &found), 1);
    EXPECT_EQ(found, IN_BP_FOUND);

    // Clicks every push button whose label matches exactly.
    const auto press = [&](const char* text) {
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            if (b->text() == text) b->click();
    };
    dialog.list()->setCurrentRow(0);
    press("Disable");
    // A disabled entry starts with an asterisk and a space in place of two spaces.
    EXPECT_EQ(dialog.list()->item(0)->text().toStdString().substr(0, 2), "* ");
    press("Enable");
    EXPECT_EQ(dialog.list()->item(0)->text().toStdString().substr(0, 2), "  ");

    // Del All asks first. Cancel keeps the entry, and OK on the second try empties the list. Both
    // questions are titled Del All.
    ModalAnswers answers;
    answers.add(ModalAnswers::cancel);
    press("Del All");
    EXPECT_EQ(dialog.list()->count(), 1);
    answers.add(ModalAnswers::ok);
    press("Del All");
    EXPECT_EQ(answers.seen(), (std::vector<std::string>{"Del All", "Del All"}));
    EXPECT_EQ(dialog.list()->count(), 0);
}

TEST_F(MainFrameTest, HelpWithoutItsManualSaysWhichFileIsMissing) {
    const std::string missing = fs::path(iniPath()).parent_path().string() + "/nothing.md";
    // Points Help at a file in the sandbox directory that is never created.
    m_frame->setHelpPath(missing);
    ModalAnswers answers;
    std::string text;
    answers.add([&](QWidget* box) {
        // Read as a QMessageBox to capture its text. The expected text is the full path followed
        // by the not-found words.
        text = static_cast<QMessageBox*>(box)->text().toStdString();
        ModalAnswers::ok(box);
    });
    m_frame->runCommand(korvo::gui::kCmdHelpIndex);
    EXPECT_EQ(answers.seen(), (std::vector<std::string>{"Help File"}));
    EXPECT_EQ(text, missing + " File is not found.");
}

}  // namespace
