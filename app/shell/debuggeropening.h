#pragma once
// The last part of start-up, once the emulator is connected and the engine initialised:
// the main window, the Program window, the start-up script in the Script window, the
// windows of the last run (last first) and the automatic download, in that order. The
// windows themselves are the program's (DebuggerShell); this part holds only the order and
// the settings that steer it, so that it is tested without a window toolkit.
//
// Threading: the user-interface thread only.

#include <cstdint>
#include <string>

namespace korvo::shell {

// What the windowed program does for each step.
class DebuggerShell {
public:
    virtual ~DebuggerShell() = default;
    // The resume flag: while set, every window that is created takes its saved placement.
    virtual void setResume(bool on) = 0;
    // The main window (with the saved placement of "Resume"/KORVOWindow when resume is
    // set); false when it cannot be created, which ends start-up.
    virtual bool createMainWindow(bool resume) = 0;
    // Shows and paints the main window, with the measured time in its status bar.
    virtual void showMainWindow() = 0;
    // Opens (or activates) a window of kind as the Window menu's command does.
    virtual void openWindow(int32_t kind) = 0;
    // Runs the start-up script in the Script window.
    virtual void runStartupScript(const std::string& path) = 0;
    // The start-up script ended the program (quit): nothing more opens.
    virtual bool quitRequested() const { return false; }
    // A window that came back maximised makes the active one maximised at the end.
    virtual void finishResume() {}
    // The automatic download ("OTHER"/"AutoLoad" is 1).
    virtual void autoLoad() = 0;
};

// Steps from the main window on. commandLineScript: the start-up script named on the
// command line (else "INIT"/"ScriptFile"). false when the main window could not be created.
bool openDebugger(DebuggerShell& shell, const std::string& commandLineScript);

}  // namespace korvo::shell
