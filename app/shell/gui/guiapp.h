#pragma once
// The windowed program's life: its options (those of korvo-cli without the batch modes),
// the start-up with the Init dialog, the splash box and the MCU selection, the main frame
// with the Program window, the start-up script in the Script window, the windows of the
// last run and the automatic download; and, once the main frame has closed, the end: the
// link closed, the WindowID list written, the private emulator stopped.
//
// The Qt application object is the caller's (main, or a test).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/debuggeropening.h"

namespace korvo::command {
class CommandSession;
class Document;
}  // namespace korvo::command
namespace korvo::shell {
class Simulator;
class Startup;
}
namespace korvo::windows {
struct Workbench;
}

class QWidget;

namespace korvo::gui {

class GuiHost;
class GuiQuestions;
class MainFrame;

struct GuiOptions {
    std::string ini;     // --ini: the settings file
    bool sim = false;    // --sim: a private q90ice
    bool setup = false;  // --setup: the Init dialog and the MCU selection as with Ctrl held
    std::string script;  // the start-up script
};

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitNotStarted = 2;

// nullopt: the program ends at once with status (help, or a bad option).
std::optional<GuiOptions> parseGuiArguments(int argc, char** argv, int& status);

class GuiApp : private shell::DebuggerShell {
public:
    explicit GuiApp(GuiOptions options);
    ~GuiApp() override;
    GuiApp(const GuiApp&) = delete;
    GuiApp& operator=(const GuiApp&) = delete;

    // Runs the start-up. true: the main frame is shown and the event loop should run;
    // false: the program ends with exitStatus() (after finish()).
    bool start();
    // The end, after the main frame closed (or start-up failed). Returns the exit status.
    int finish();
    int exitStatus() const { return m_status; }

    MainFrame* frame() const { return m_frame.get(); }
    GuiHost& host() const { return *m_host; }
    command::Document& document() const { return *m_document; }
    command::CommandSession& session() const { return *m_session; }
    windows::Workbench& bench() const { return *m_bench; }

private:
    // shell::DebuggerShell: the steps from the main window on.
    void setResume(bool on) override;
    bool createMainWindow(bool resume) override;
    void showMainWindow() override;
    void openWindow(int32_t kind) override;
    void runStartupScript(const std::string& path) override;
    bool quitRequested() const override;
    void finishResume() override;
    void autoLoad() override;

    GuiOptions m_options;
    int m_status = kExitOk;
    bool m_finished = false;
    std::unique_ptr<GuiHost> m_host;
    std::unique_ptr<shell::Simulator> m_simulator;
    std::unique_ptr<command::Document> m_document;
    std::unique_ptr<command::CommandSession> m_session;
    std::unique_ptr<windows::Workbench> m_bench;
    std::unique_ptr<GuiQuestions> m_questions;
    std::unique_ptr<shell::Startup> m_startup;
    std::unique_ptr<QWidget> m_splash;
    std::unique_ptr<MainFrame> m_frame;
    bool m_started = false;
};

}  // namespace korvo::gui
