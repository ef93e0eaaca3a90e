#pragma once
// The main frame: the MDI frame of every debug window, with the application's menus,
// the tool bar, the four-pane status bar (command help, measured time, break mode, run
// state) and its 100 ms status timer. It opens debug windows through the window registry,
// puts the active window's own popup into the menu bar before "&Window", carries the
// application-wide commands with their enabling rules and runs the exit sequence that
// rewrites the "Resume" section.
//
// Threading: the user-interface thread only.

#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <map>
#include <string>

#include "command/document.h"
#include "shell/gui/guihost.h"
#include "windows/workbench.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class QToolBar;

namespace korvo::shell {
class Startup;
}

namespace korvo::windows {
class CodeWindow;
class DebugWindow;
class ScriptWindow;
}  // namespace korvo::windows

namespace korvo::gui {

// Application command ids (the menu ids of the main menu).
enum AppCommand : int32_t {
    kCmdLoadModule = 1000,
    kCmdMemoryImage = 1001,
    kCmdSymbol = 1002,
    kCmdUpload = 1003,
    kCmdSaveDisasm = 1004,
    kCmdExportCoverage = 1005,
    kCmdExportTrace = 1006,
    kCmdInit = 1300,
    kCmdPath = 1301,
    kCmdGo = 1400,
    kCmdGoOption = 1401,
    kCmdCome = 1402,
    kCmdStep = 1403,
    kCmdStepOption = 1404,
    kCmdOver = 1405,
    kCmdOverOption = 1406,
    kCmdReturn = 1407,
    kCmdSoftBreak = 1408,
    kCmdHardBreak = 1409,
    kCmdBreak = 1410,
    kCmdReset = 1411,
    kCmdStop = 2808,
    kCmdTracePoint = 32791,
    kCmdBreakMode = 32827,
    kCmdGoModeStop = 32829,
    kCmdGoModeDi = 32830,
    kCmdMeasurePoint = 32835,
    kCmdReload = 32839,
    kCmdArrange = 57649,
    kCmdCascade = 57650,
    kCmdTile = 57651,
    kCmdAbout = 57664,
    kCmdExit = 57665,
    kCmdHelpIndex = 57666,
    kCmdToolBar = 59392,
    kCmdStatusBar = 59393,
};

inline constexpr const char* kRunText = " MCU : RUN ";
inline constexpr const char* kStopText = " MCU : STOP ";
inline constexpr const char* kSoftBreakText = " BM : S/W ";
inline constexpr const char* kHardBreakText = " BM : H/W ";
inline constexpr int kStatusPeriodMs = 100;

class MainFrame : public QMainWindow, public command::Frame, public command::UpdateListener {
    Q_OBJECT
public:
    MainFrame(windows::Workbench& bench, GuiHost& host, shell::Startup& startup);
    ~MainFrame() override;

    // Opens (or activates) a window of kind as the Window menu does; the window or nullptr.
    windows::DebugWindow* openWindow(int32_t kind);
    windows::ScriptWindow* scriptWindow() const;
    // The code window that Break and Come work in: the active one, else the Program window.
    windows::CodeWindow* codeWindow() const;
    QMdiArea* mdiArea() const { return m_mdi; }
    QAction* action(int32_t id) const;
    // Runs the command of id as its menu item does (also for window kinds).
    void runCommand(int32_t id);

    // Takes the saved placement of "Resume"/KORVOWindow (a saved maximised state comes
    // up maximised).
    void restorePlacement();
    // After the windows of the last run are back: one that was maximised makes the active
    // window maximised.
    void finishResume();
    // The help file shown by Index.
    void setHelpPath(const std::string& path) { m_helpPath = path; }

    // The exit sequence's steps (close request accepted): "Resume" rewritten, windows
    // closed in stacking order. The WindowID list is written by the program's end.
    void saveLayoutAndCloseWindows();
    // Close without the confirmation (the command language's quit).
    void setExitWithoutAsking() { m_exitWithoutAsking = true; }
    bool closeAccepted() const { return m_closeAccepted; }

    QLabel* statusPane(int index) const;
    // Recomputes every command's enabled state.
    void updateCommands();
    // One tick of the status timer (tests call it directly).
    void statusTick();

    // command::Frame
    void showMeasuredTime(std::string_view text) override;
    void requestClose() override;
    void refreshCommandState() override { updateCommands(); }
    void setBusy(bool busy) override;
    // command::UpdateListener
    void onUpdate(int32_t code) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    QAction* addCommand(QMenu* menu, int32_t id, const QString& text, const QString& tip = {});
    void subWindowActivated(QMdiSubWindow* window);
    windows::DebugWindow* createWindow(const windows::WindowKindRow& row);
    bool busy() const;
    bool targetStopped() const;
    void updateTitle();

    void go();
    void stepCommand(int32_t id, int32_t count);
    void stepOption(int32_t id);
    void goOption();
    void softBreakDialog();
    void eventDialog(int32_t id);
    void pathDialog();
    void initCommand();
    void toggleBreakMode();
    void setGoMode(int32_t mode);
    void download(int32_t id);
    void reload();
    void upload();
    void saveDisasm();
    void exportFile(int32_t id);
    void showHelp();
    void about();

    windows::Workbench& m_bench;
    GuiHost& m_host;
    shell::Startup& m_startup;
    QMdiArea* m_mdi = nullptr;
    QToolBar* m_toolBar = nullptr;
    QMenu* m_windowMenu = nullptr;
    QPointer<QMenu> m_insertedMenu;
    std::map<int32_t, QAction*> m_actions;
    QLabel* m_panes[4] = {};
    QTimer* m_statusTimer = nullptr;
    int32_t m_lastRunState = 0;  // none seen yet
    int32_t m_lastBreakMode = 0;
    bool m_exitWithoutAsking = false;
    bool m_closeAccepted = false;
    bool m_busy = false;
    std::string m_helpPath;
    // The upload settings remembered for the next Upload.
    uint32_t m_uploadStart = 0;
    uint32_t m_uploadEnd = 0;
    std::string m_uploadFile;
    // The Save Disasm settings remembered for the next time.
    uint32_t m_disasmStart = 0;
    uint32_t m_disasmEnd = 0;
    std::string m_disasmFile;
};

}  // namespace korvo::gui
