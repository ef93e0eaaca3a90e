// The order of the last start-up steps, against a recording shell: main window, Program
// window, start-up script, the windows of the last run (last first), automatic download.
#include <gtest/gtest.h>
#include <korvo/platform/settings.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/debuggeropening.h"

namespace {

namespace fs = std::filesystem;

// Each override appends a fixed string to calls as it is called, so a test can compare the whole
// sequence at once. A window opened by kind is recorded as that number in decimal.
// createMainWindow and quitRequested only return the two flags set before the run.
class RecordingShell : public korvo::shell::DebuggerShell {
public:
    // Set to false, createMainWindow reports failure, and openDebugger is expected to return false
    // after only "resume off".
    bool canCreate = true;
    bool quitInScript = false;
    std::vector<std::string> calls;
    void setResume(bool on) override { calls.push_back(on ? "resume on" : "resume off"); }
    bool createMainWindow(bool resume) override {
        calls.push_back(resume ? "main window (placed)" : "main window");
        return canCreate;
    }
    void showMainWindow() override { calls.push_back("show"); }
    void openWindow(int32_t kind) override { calls.push_back(std::to_string(kind)); }
    void runStartupScript(const std::string& path) override { calls.push_back("run " + path); }
    bool quitRequested() const override { return quitInScript; }
    void finishResume() override { calls.push_back("resumed"); }
    void autoLoad() override { calls.push_back("autoload"); }
};

// Each case starts from its own settings file and command line and compares the full call list. A
// command-line script replaces ScriptFile: the third case runs cmd.scr, not start.scr. "1511"
// appears only in the cases that run a script. Repeated kinds in WindowID are opened as often as
// they are listed.
TEST(DebuggerOpeningTest, StepsRunInTheirOrderAsTheSettingsSay) {
    const std::string ini = std::getenv("KORVO_INI");
    struct Case {
        const char* settings;
        const char* commandLine;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"", "",
         {"resume on", "main window (placed)", "show", "1500", "resumed", "resume off"}},
        {"[INIT]\nScriptFile=start.scr\n[OTHER]\nResume=0\nAutoLoad=1\n", "",
         {"resume off", "main window", "show", "1500", "1511", "run start.scr", "resume off",
          "autoload"}},
        {"[INIT]\nScriptFile=start.scr\n[Resume]\nWindowID=1504,1503,1503,\n", "cmd.scr",
         {"resume on", "main window (placed)", "show", "1500", "1511", "run cmd.scr", "1503",
          "1503", "1504", "resumed", "resume off"}},
        // No trailing comma: the last piece is ignored; Resume=0 ignores the list.
        {"[Resume]\nWindowID=1500,1502\n", "",
         {"resume on", "main window (placed)", "show", "1500", "1500", "resumed", "resume off"}},
        {"[OTHER]\nResume=0\n[Resume]\nWindowID=1504,\n", "",
         {"resume off", "main window", "show", "1500", "resume off"}},
    };
    for (const Case& c : cases) {
        // Removing the file before writing keeps one case's keys from reaching the next. An empty
        // string leaves an empty file, and the first case expects the default behaviour from it.
        fs::remove(ini);
        std::ofstream(ini) << c.settings;
        RecordingShell shell;
        EXPECT_TRUE(korvo::shell::openDebugger(shell, c.commandLine));
        EXPECT_EQ(shell.calls, c.calls) << c.settings;
    }
    fs::remove(ini);
}

// With quitRequested true after the script, the run ends with "resume off". There is no "resumed",
// the 1504 from WindowID is not opened, and AutoLoad=1 is not acted on.
TEST(DebuggerOpeningTest, AQuitInTheStartupScriptOpensNothingMore) {
    const std::string ini = std::getenv("KORVO_INI");
    std::ofstream(ini) << "[OTHER]\nAutoLoad=1\n[Resume]\nWindowID=1504,\n";
    RecordingShell shell;
    shell.quitInScript = true;
    EXPECT_TRUE(korvo::shell::openDebugger(shell, "quit.scr"));
    EXPECT_EQ(shell.calls, (std::vector<std::string>{"resume on", "main window (placed)", "show",
                                                     "1500", "1511", "run quit.scr",
                                                     "resume off"}));
    fs::remove(ini);
}

// A failed main window ends the run before "show", so the "start.scr" script is never run.
TEST(DebuggerOpeningTest, NoMainWindowEndsBeforeAnyWindowOpens) {
    RecordingShell shell;
    shell.canCreate = false;
    EXPECT_FALSE(korvo::shell::openDebugger(shell, "start.scr"));
    EXPECT_EQ(shell.calls,
              (std::vector<std::string>{"resume on", "main window (placed)", "resume off"}));
}

}  // namespace
