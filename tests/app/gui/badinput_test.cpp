// The windowed program against bad surroundings: a settings file full of damage and of
// great size, and an emulator that stops answering. Nothing the file held may be lost when
// korvo writes it at exit, and a silent link ends in the error path with a message while the
// window keeps processing events.
#include <gtest/gtest.h>
#include <korvo/platform/settings.h>
#include <signal.h>
#include <unistd.h>

#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "guidriver.h"
#include "shell/gui/guiapp.h"
#include "shell/gui/mainframe.h"

namespace {

namespace fs = std::filesystem;
using korvo::gui::GuiApp;
using korvo::gui::GuiOptions;
using korvo::platform::ProfileFile;
using korvo::test::ModalAnswers;

std::string iniPath() { return std::getenv("KORVO_INI"); }

GuiOptions simOptions() {
    GuiOptions o;
    o.sim = true;
    return o;
}

// The private emulator that this process started.
pid_t childEmulator() {
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        const std::size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        long parent = 0;
        rest >> state >> parent;
        if (stat.substr(open + 1, close - open - 1) == "q90ice" && parent == getpid())
            return static_cast<pid_t>(std::stol(name));
    }
    return -1;
}

class GuiBadInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove(iniPath());
        fs::create_directories(fs::path(iniPath()).parent_path());
    }
    void TearDown() override { fs::remove(iniPath()); }
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(GuiBadInputTest, AFileThatIsNoSettingsFileGivesDefaultsAndIsNeverWritten) {
    const std::string before =
        "[OTHER]\nHIDE=1\na line without an equals sign\n\x01\x02\xff garbage\n[unclosed\n";
    std::ofstream(iniPath(), std::ios::binary) << before;
    ModalAnswers answers;
    answers.add(ModalAnswers::ok);  // the Init dialog: HIDE read as its default
    GuiApp app(simOptions());
    ASSERT_TRUE(app.start());
    EXPECT_EQ(answers.seen(), (std::vector<std::string>{"Init"}));
    app.frame()->setExitWithoutAsking();
    app.frame()->close();
    app.finish();
    EXPECT_EQ(readAll(iniPath()), before);
}

TEST_F(GuiBadInputTest, AHugeSettingsFileWithBadValuesStartsAndLosesNothingAtExit) {
    {
        std::ofstream ini(iniPath(), std::ios::binary);
        ini << "; comment kept\n[OTHER]\nHIDE=1\nResume=1\n";
        ini << "[Resume]\nWindowID=99999,abc,,1503\nPrgWindow1=not,a,placement\n";
        ini << "MemoryWindow1=44,0,1,-1,-1,-1,-1,0,99999999999,0,-5\n";
        ini << "Font=" << std::string(5000, 'F') << "\n";
        ini << "[INIT]\nTAB=-7\n";
        ini << "[Big]\n";
        for (int i = 0; i < 20000; ++i) ini << "key" << i << "=value " << i << "\n";
    }
    const auto sizeBefore = fs::file_size(iniPath());
    ModalAnswers answers;
    GuiApp app(simOptions());
    ASSERT_TRUE(app.start());
    EXPECT_TRUE(app.frame()->isVisible());
    app.frame()->setExitWithoutAsking();
    app.frame()->close();
    app.finish();
    EXPECT_EQ(answers.seen(), std::vector<std::string>{}) << "no dialog was expected";

    const ProfileFile ini(iniPath());
    EXPECT_EQ(ini.getString("Big", "key0", ""), "value 0");
    EXPECT_EQ(ini.getString("Big", "key19999", ""), "value 19999");
    EXPECT_EQ(ini.getInt("OTHER", "HIDE", -1), 1);
    EXPECT_EQ(readAll(iniPath()).rfind("; comment kept", 0), 0u);
    // The exit rewrote "Resume" (windows and placements) and kept everything else.
    EXPECT_FALSE(ini.getString("Resume", "KORVOWindow", "").empty());
    EXPECT_GE(fs::file_size(iniPath()) + 6000, sizeBefore);
}

TEST_F(GuiBadInputTest, ASilentEmulatorAsksThenEndsInTheErrorPathWhileTheWindowKeepsRunning) {
    // The shortest link time-out keeps the test short.
    std::ofstream(iniPath()) << "[OTHER]\nHIDE=1\nResume=0\nTIMEOUT=4\n";
    GuiApp app(simOptions());
    ASSERT_TRUE(app.start());
    korvo::gui::MainFrame& frame = *app.frame();
    const pid_t emulator = childEmulator();
    ASSERT_GT(emulator, 0);
    // Stopped, it neither answers nor closes the link: the step waits for the time-out.
    ASSERT_EQ(kill(emulator, SIGSTOP), 0);

    // Events keep coming while the step fails: the pump runs during the link's wait.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    ModalAnswers answers;
    std::vector<std::string> texts;
    for (int i = 0; i < 4; ++i) {
        answers.add([&](QWidget* box) {
            auto* m = qobject_cast<QMessageBox*>(box);
            if (!m) return ModalAnswers::cancel(box);
            texts.push_back(m->text().toStdString());
            // The time-out question: stop waiting.
            if (QAbstractButton* yes = m->button(QMessageBox::Yes)) return yes->click();
            ModalAnswers::ok(box);
        });
    }
    frame.runCommand(korvo::gui::kCmdStep);
    EXPECT_TRUE(korvo::test::waitFor([&] { return texts.size() >= 2; }));
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "The timeout error was detected. Execution stop?");
    EXPECT_NE(texts[1].find("ERROR"), std::string::npos) << texts[1];
    EXPECT_GT(ticks, 0);
    kill(emulator, SIGKILL);
    if (frame.isVisible()) {
        frame.setExitWithoutAsking();
        frame.close();
    }
    app.finish();
}

}  // namespace
