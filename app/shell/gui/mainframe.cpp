/*
 * The windowed program's main frame holds the MDI area, the menus, the tool bar and a status bar
 * with four panes. Every menu item and tool button carries a numeric id, and runCommand dispatches
 * on it; while the frame is busy, every command except Stop is refused with a beep. The frame
 * registers itself with the document as its frame and as a view, so onUpdate receives broadcasts.
 * A timer polls the run state and break mode whenever the frame is not busy, which keeps the panes
 * and the command enables current. closeEvent refuses to close while the target runs, then saves
 * the layout into "Resume" and closes the child windows.
 */
#include "shell/gui/mainframe.h"

#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <QAction>

#include <array>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>

#include "command/aliastable.h"
#include "command/uploadwriter.h"
#include "dialogs/countdialog.h"
#include "dialogs/downloaddialog.h"
#include "dialogs/eventdialogs.h"
#include "dialogs/exportdialog.h"
#include "dialogs/godialog.h"
#include "dialogs/initdialog.h"
#include "dialogs/pathdialog.h"
#include "dialogs/savedisasmdialog.h"
#include "dialogs/softbreakdialog.h"
#include "dialogs/uploaddialog.h"
#include "shell/gui/guiquestions.h"
#include "shell/startup.h"
#include "windows/codewindow.h"
#include "windows/debugwindow.h"
#include "windows/model/windowregistry.h"
#include "windows/windowfactory.h"
#include "windows/scriptwindow.h"

namespace korvo::gui {

namespace {

// These are the break mode values that GetBreakMode reports and SetBreakMode takes. statusTick
// shows the soft text only for kBreakModeSoft and the hard text for any other value.
constexpr int32_t kBreakModeSoft = 100;
constexpr int32_t kBreakModeHard = 101;
// Service numbers for GetServiceInfo; a nonzero answer means the service is available.
constexpr int32_t kServiceTrace = 278;
constexpr int32_t kServiceCoverage = 279;
constexpr int32_t kServiceMeasure = 301;
constexpr int32_t kServiceCoverageCommands = 301;  // what the coverage commands ask
constexpr const char* kProgramName = "KORVO";
constexpr const char* kVersionText = "KORVO V.1.01.00";

// Converts with an explicit length, so a string_view with no terminating null converts correctly.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The order of steps matters. buildToolBar takes its buttons from the actions that buildMenus
// registered, and it dereferences action(kCmdToolBar) directly. updateCommands at the end needs
// the tool bar and the panes to exist already. The timer fires every kStatusPeriodMs, and
// statusTick skips the tick while busy.
MainFrame::MainFrame(windows::Workbench& bench, GuiHost& host, shell::Startup& startup)
    : m_bench(bench), m_host(host), m_startup(startup) {
    setWindowTitle(QString::fromUtf8(kProgramName));
    m_mdi = new QMdiArea;
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);
    buildMenus();
    buildToolBar();
    buildStatusBar();
    connect(m_mdi, &QMdiArea::subWindowActivated, this, &MainFrame::subWindowActivated);

    m_bench.document.setFrame(this);
    m_bench.document.addView(this);
    // The timer is parented to the frame, so the frame deletes it.
    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(kStatusPeriodMs);
    connect(m_statusTimer, &QTimer::timeout, this, &MainFrame::statusTick);
    m_statusTimer->start();
    resize(1024, 720);
    updateCommands();
}

// Undoes the constructor's registration, in reverse order.
MainFrame::~MainFrame() {
    m_bench.document.removeView(this);
    m_bench.document.setFrame(nullptr);
}

// m_actions maps each id to its action, for action() and updateCommands. A second action with the
// same id would replace the map entry, while both stay in their menus. Triggering an action always
// goes through runCommand, so the busy check applies to every menu item.
QAction* MainFrame::addCommand(QMenu* menu, int32_t id, const QString& text, const QString& tip) {
    auto* a = new QAction(text, this);
    a->setData(id);
    if (!tip.isEmpty()) a->setStatusTip(tip);
    menu->addAction(a);
    m_actions[id] = a;
    connect(a, &QAction::triggered, this, [this, id] { runCommand(id); });
    return a;
}

// Returns nullptr for an id that was never added. The set helper tolerates that, but the direct
// action(...)-> calls rely on ids that buildMenus always adds.
QAction* MainFrame::action(int32_t id) const {
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void MainFrame::buildMenus() {
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    QMenu* downloadMenu = file->addMenu(QStringLiteral("&Download"));
    addCommand(downloadMenu, kCmdLoadModule, QStringLiteral("&Load Module..."),
               QStringLiteral("Download a program and its symbols"));
    addCommand(downloadMenu, kCmdMemoryImage, QStringLiteral("&Memory Image..."),
               QStringLiteral("Download a memory image"));
    addCommand(downloadMenu, kCmdSymbol, QStringLiteral("&Symbol..."),
               QStringLiteral("Load symbols only"));
    addCommand(file, kCmdReload, QStringLiteral("&Reload"),
               QStringLiteral("Download the last file again"));
    addCommand(file, kCmdUpload, QStringLiteral("&Upload..."),
               QStringLiteral("Save program memory as a hex file"));
    addCommand(file, kCmdSaveDisasm, QStringLiteral("Save &Disasm..."),
               QStringLiteral("Save a disassembly listing"));
    addCommand(file, kCmdExportCoverage, QStringLiteral("Export &Coverage..."),
               QStringLiteral("Save the coverage by source line as an lcov or Cobertura report"));
    addCommand(file, kCmdExportTrace, QStringLiteral("Export &Trace..."),
               QStringLiteral("Save the recorded trace as a VCD waveform or as CSV"));
    file->addSeparator();
    addCommand(file, kCmdExit, QStringLiteral("E&xit"), QStringLiteral("Quit the debugger"));

    QMenu* debug = bar->addMenu(QStringLiteral("&Debug"));
    addCommand(debug, kCmdGo, QStringLiteral("&Go"), QStringLiteral("Run from the PC"));
    addCommand(debug, kCmdGoOption, QStringLiteral("GO &Option..."));
    addCommand(debug, kCmdCome, QStringLiteral("&Come"));
    debug->addSeparator();
    addCommand(debug, kCmdStep, QStringLiteral("&Step"), QStringLiteral("One step"));
    addCommand(debug, kCmdStepOption, QStringLiteral("Step O&ption..."));
    addCommand(debug, kCmdOver, QStringLiteral("&Over"), QStringLiteral("One step over calls"));
    addCommand(debug, kCmdOverOption, QStringLiteral("Over Op&tion..."));
    addCommand(debug, kCmdReturn, QStringLiteral("&Return"),
               QStringLiteral("Run to the return of the function"));
    debug->addSeparator();
    addCommand(debug, kCmdStop, QStringLiteral("S&top"), QStringLiteral("Stop the target"));
    addCommand(debug, kCmdBreak, QStringLiteral("&Break"));
    addCommand(debug, kCmdReset, QStringLiteral("R&eset"), QStringLiteral("Reset the target"));
    debug->addSeparator();
    addCommand(debug, kCmdSoftBreak, QStringLiteral("S/&W Break Point..."));
    addCommand(debug, kCmdHardBreak, QStringLiteral("&H/W Break Point..."));
    addCommand(debug, kCmdBreakMode, QStringLiteral("Break &Mode"),
               QStringLiteral("Switch between software and hardware break mode"));
    QMenu* goMode = debug->addMenu(QStringLiteral("Go Mo&de"));
    addCommand(goMode, kCmdGoModeDi, QStringLiteral("&Di"))->setCheckable(true);
    addCommand(goMode, kCmdGoModeStop, QStringLiteral("&Stop"))->setCheckable(true);
    debug->addSeparator();
    addCommand(debug, kCmdTracePoint, QStringLiteral("Tr&ace Point..."));
    addCommand(debug, kCmdMeasurePoint, QStringLiteral("Meas&urement Point..."));

    QMenu* environ = bar->addMenu(QStringLiteral("&Environ"));
    addCommand(environ, kCmdInit, QStringLiteral("&Init..."));
    addCommand(environ, kCmdPath, QStringLiteral("&Path..."));
    environ->addSeparator();
    addCommand(environ, kCmdToolBar, QStringLiteral("&Tool Bar"))->setCheckable(true);
    addCommand(environ, kCmdStatusBar, QStringLiteral("&Status Bar"))->setCheckable(true);

    m_windowMenu = bar->addMenu(QStringLiteral("&Window"));
    addCommand(m_windowMenu, kCmdCascade, QStringLiteral("&Cascade"));
    addCommand(m_windowMenu, kCmdTile, QStringLiteral("&Tile"));
    addCommand(m_windowMenu, kCmdArrange, QStringLiteral("&Arrange Icon"));
    m_windowMenu->addSeparator();
    // Each window kind's number serves as its command id, and runCommand recognises it through
    // findKind before the switch.
    for (const windows::WindowKindRow& row : windows::windowKinds()) {
        if (row.kind == windows::kCoverageSourceWindow) continue;  // opened from Coverage
        addCommand(m_windowMenu, row.kind, QString::fromUtf8(row.menuText));
    }

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    addCommand(help, kCmdHelpIndex, QStringLiteral("&Index"));
    addCommand(help, kCmdAbout, QStringLiteral("&About..."));

    // Each menu re-evaluates its enables as it opens, so a menu is correct even between timer
    // ticks.
    for (QMenu* menu : {file, debug, environ, m_windowMenu, help})
        connect(menu, &QMenu::aboutToShow, this, &MainFrame::updateCommands);
}

void MainFrame::buildToolBar() {
    m_toolBar = addToolBar(QStringLiteral("Tool Bar"));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A 0 marks a separator; an id with no registered action is skipped.
    const int32_t buttons[] = {kCmdGo,   kCmdCome,  0,           kCmdStep,     kCmdOver,
                               kCmdReturn, 0,       kCmdStop,    0,            kCmdBreak,
                               kCmdReset, 0,        kCmdSoftBreak, kCmdHardBreak, kCmdBreakMode};
    for (const int32_t id : buttons) {
        if (id == 0) {
            m_toolBar->addSeparator();
        } else if (QAction* a = action(id)) {
            m_toolBar->addAction(a);
        }
    }
    // Both bars start visible. updateCommands later copies their real visibility into these
    // checks.
    action(kCmdToolBar)->setChecked(true);
    action(kCmdStatusBar)->setChecked(true);
}

// The panes are: 0 for the stretching help text, 1 for the measured time, 2 for the break mode and
// 3 for run or stop. Panes 2 and 3 take the wider of their two texts plus 8 pixels, so they keep
// their width when the text switches.
void MainFrame::buildStatusBar() {
    QStatusBar* bar = statusBar();
    for (int i = 0; i < 4; ++i) {
        m_panes[i] = new QLabel;
        m_panes[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    }
    const QFontMetrics metrics(bar->font());
    const int breakWidth = std::max(metrics.horizontalAdvance(kSoftBreakText),
                                    metrics.horizontalAdvance(kHardBreakText)) + 8;
    const int runWidth =
        std::max(metrics.horizontalAdvance(kRunText), metrics.horizontalAdvance(kStopText)) + 8;
    m_panes[2]->setMinimumWidth(breakWidth);
    m_panes[3]->setMinimumWidth(runWidth);
    m_panes[1]->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("0000000000 cycles")));
    m_panes[2]->setText(QString::fromUtf8(kSoftBreakText));
    m_panes[3]->setText(QString::fromUtf8(kStopText));
    bar->addWidget(m_panes[0], 1);
    bar->addPermanentWidget(m_panes[1]);
    bar->addPermanentWidget(m_panes[2]);
    bar->addPermanentWidget(m_panes[3]);
    // Pane 0 shows the command help of the menu item under the mouse.
    connect(bar, &QStatusBar::messageChanged, this,
            [this](const QString& text) { m_panes[0]->setText(text); });
}

// Returns nullptr for any index outside 0 to 3.
QLabel* MainFrame::statusPane(int index) const {
    return index >= 0 && index < 4 ? m_panes[index] : nullptr;
}

// Busy covers the frame's own long commands, a running pump inside the host, and a busy script.
// Any one of them blocks commands and the status poll.
bool MainFrame::busy() const { return m_busy || m_host.pumping() || m_bench.scriptBusy; }

// A stepping target counts as not stopped even when the run state says otherwise.
bool MainFrame::targetStopped() const {
    return m_bench.document.runState() != KORVO_RUNNING && !m_bench.document.stepping();
}

// Returns at once while busy, so the poll never calls the engine inside long work. It updates pane
// 3 and the enables only when the run state changes from the remembered m_lastRunState.
void MainFrame::statusTick() {
    if (busy()) return;
    command::Document& doc = m_bench.document;
    int32_t state = doc.runState();
    if (state == KORVO_RUNNING) {
        // When the poll returns 1, xdb_err goes back to its earlier value, so a successful poll
        // leaves the last error as it was.
        const int32_t saved = xdb_err;
        if (doc.CheckRunAndTrace(&state, 1) == 1) xdb_err = saved;
    }
    if (state != m_lastRunState) {
        m_lastRunState = state;
        m_panes[3]->setText(QString::fromUtf8(state == KORVO_RUNNING ? kRunText : kStopText));
        updateCommands();
    }
    // The idle update: the break mode.
    const int32_t mode = doc.GetBreakMode();
    if (mode != m_lastBreakMode) {
        m_lastBreakMode = mode;
        m_panes[2]->setText(
            QString::fromUtf8(mode == kBreakModeSoft ? kSoftBreakText : kHardBreakText));
    }
}

// An empty text keeps the previous measurement in the pane.
void MainFrame::showMeasuredTime(std::string_view text) {
    if (!text.empty()) m_panes[1]->setText(qs(text));
}

// Link errors leave the frame open. Other errors close it through a zero-delay timer, so close()
// runs only after the error display has returned to the event loop, and then takes the normal
// closeEvent path.
void MainFrame::requestClose() {
    // A fatal error shown by the error display: the program ends by its close path.
    if (!command::Document::isLinkError(xdb_err)) QTimer::singleShot(0, this, [this] { close(); });
}

// Qt stacks override cursors, so every setBusy(true) needs exactly one matching setBusy(false).
void MainFrame::setBusy(bool busy) {
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

// The quitting broadcast makes closeEvent skip its confirmation question.
void MainFrame::onUpdate(int32_t code) {
    switch (code) {
        case command::kUpdateRunStarted:
        case command::kUpdateRunStopped:
        case command::kUpdateReset:
            updateCommands();
            break;
        case command::kUpdateLoadEnded:
            updateTitle();
            updateCommands();
            break;
        case command::kUpdateQuitting:
            m_exitWithoutAsking = true;
            break;
        default:
            break;
    }
}

// Only a name longer than one character is shown. The last '/' or '\\' splits it, so "/x/prog.abs"
// gives the title "KORVO [prog.abs]".
void MainFrame::updateTitle() {
    const std::string& file = m_bench.document.lastLoadedFile();
    QString title = QString::fromUtf8(kProgramName);
    if (file.size() > 1) {
        const std::size_t slash = file.find_last_of("/\\");
        title += QStringLiteral(" [") +
                 qs(slash == std::string::npos ? file : file.substr(slash + 1)) +
                 QStringLiteral("]");
    }
    setWindowTitle(title);
}

// Because stopped implies idle, most commands need the target both idle and stopped. Reset, Init
// and Path only need idle.
void MainFrame::updateCommands() {
    const bool idle = !busy();
    const bool stopped = idle && targetStopped();
    command::Document& doc = m_bench.document;
    const auto set = [this](int32_t id, bool on) {
        if (QAction* a = action(id)) a->setEnabled(on);
    };
    for (int32_t id : {kCmdLoadModule, kCmdMemoryImage, kCmdSymbol, kCmdReload, kCmdUpload,
                       kCmdExit, kCmdGo, kCmdGoOption, kCmdStep, kCmdStepOption, kCmdOver,
                       kCmdOverOption, kCmdReturn, kCmdSoftBreak, kCmdBreakMode, kCmdGoModeDi,
                       kCmdGoModeStop})
        set(id, stopped);
    set(kCmdHardBreak, stopped);
    set(kCmdSaveDisasm, stopped);
    // Come and Break also need a code window (the active one, or else the program window) with a
    // cursor line.
    const windows::CodeWindow* code = codeWindow();
    set(kCmdCome, stopped && code && code->hasCursorLine());
    set(kCmdBreak, stopped && code && code->hasCursorLine());
    set(kCmdReset, idle);
    set(kCmdInit, idle);
    set(kCmdPath, idle);
    // CheckPofStatus is called only while the target runs. The comma operator makes the call and
    // then tests the pof value it wrote.
    int32_t pof = 0;
    const bool running = !targetStopped();
    set(kCmdStop, running && (doc.CheckPofStatus(&pof), pof == 0));
    const bool trace = doc.GetServiceInfo(kServiceTrace) != 0;
    set(kCmdTracePoint, trace && stopped);
    set(kCmdMeasurePoint, doc.GetServiceInfo(kServiceMeasure) != 0 && stopped);
    // The exports: when their commands can run and have something to write.
    const bool connected = !doc.linkLost();
    set(kCmdExportCoverage, stopped && connected &&
                                doc.GetServiceInfo(kServiceCoverageCommands) != 0 &&
                                LOAD_ChkSrcInfo() == 1);
    // Trace export needs IN2_Check_rtt_end to succeed and to report traceData 1.
    int32_t traceData = 0;
    set(kCmdExportTrace,
        idle && connected && trace && IN2_Check_rtt_end(&traceData) == 1 && traceData == 1);
    for (int32_t id : {windows::kRegisterWindow, windows::kMemoryWindow, windows::kDumpWindow,
                       windows::kWatchWindow})
        set(id, stopped);
    set(windows::kSourceWindow, idle && (!running || LOAD_ChkSrcInfo() == 1));
    set(windows::kTraceWindow, idle && trace);
    set(windows::kCoverageWindow, stopped && doc.GetServiceInfo(kServiceCoverage) != 0);
    set(windows::kProgramWindow, idle);
    set(windows::kScriptWindow, idle);
    // The go mode checks are refreshed only while stopped and only when GetGoMode succeeds, so at
    // other times they keep their last state.
    if (stopped) {
        int32_t goMode = 0;
        if (doc.GetGoMode(&goMode) == 1) {
            action(kCmdGoModeDi)->setChecked(goMode == 1);
            action(kCmdGoModeStop)->setChecked(goMode == 0);
        }
    }
    action(kCmdToolBar)->setChecked(m_toolBar->isVisible());
    action(kCmdStatusBar)->setChecked(statusBar()->isVisible());
}

// Stop passes the busy check so that it can interrupt long work. Window kinds are checked before
// the switch, so their ids never reach it. Every command ends with updateCommands.
void MainFrame::runCommand(int32_t id) {
    if (busy() && id != kCmdStop) {
        m_host.beep();
        return;
    }
    if (windows::findKind(id)) {
        openWindow(id);
        return;
    }
    switch (id) {
        case kCmdLoadModule:
        case kCmdMemoryImage:
        case kCmdSymbol: download(id); break;
        case kCmdReload: reload(); break;
        case kCmdUpload: upload(); break;
        case kCmdSaveDisasm: saveDisasm(); break;
        case kCmdExportCoverage: exportFile(id); break;
        case kCmdExportTrace: exportFile(id); break;
        case kCmdBreak:
            if (windows::CodeWindow* code = codeWindow()) code->breakAtCursor();
            break;
        case kCmdCome:
            if (windows::CodeWindow* code = codeWindow()) code->come();
            // Polls at once, so the run state shows without waiting for the timer.
            statusTick();
            break;
        case kCmdExit: close(); break;
        case kCmdInit: initCommand(); break;
        case kCmdPath: pathDialog(); break;
        case kCmdGo: go(); break;
        case kCmdGoOption: goOption(); break;
        case kCmdStep:
        case kCmdOver:
        case kCmdReturn: stepCommand(id, 1); break;
        case kCmdStepOption:
        case kCmdOverOption: stepOption(id); break;
        case kCmdSoftBreak: softBreakDialog(); break;
        case kCmdHardBreak:
        case kCmdTracePoint:
        case kCmdMeasurePoint: eventDialog(id); break;
        case kCmdReset:
            if (m_bench.document.Reset() != 1) m_bench.document.ShowError();
            break;
        case kCmdStop:
            if (m_bench.document.Stop() != 1) m_bench.document.ShowError();
            break;
        case kCmdBreakMode: toggleBreakMode(); break;
        case kCmdGoModeDi: setGoMode(1); break;
        case kCmdGoModeStop: setGoMode(0); break;
        case kCmdCascade: m_mdi->cascadeSubWindows(); break;
        case kCmdTile: m_mdi->tileSubWindows(); break;
        // Each minimised window's bottom edge is aligned with the viewport's bottom, left to right
        // in list order. Two windows 160 pixels wide land at x 0 and x 160.
        case kCmdArrange: {
            // Minimised windows in a row along the bottom of the area.
            int x = 0;
            for (QMdiSubWindow* w : m_mdi->subWindowList()) {
                if (!w->isMinimized()) continue;
                w->move(x, m_mdi->viewport()->height() - w->height());
                x += w->width();
            }
            break;
        }
        case kCmdToolBar: m_toolBar->setVisible(!m_toolBar->isVisible()); break;
        case kCmdStatusBar: statusBar()->setVisible(!statusBar()->isVisible()); break;
        case kCmdHelpIndex: showHelp(); break;
        case kCmdAbout: about(); break;
        default: break;
    }
    updateCommands();
}

// Window creation is delegated to the factory; the result can be nullptr, which openWindow
// reports.
windows::DebugWindow* MainFrame::createWindow(const windows::WindowKindRow& row) {
    return windows::makeWindow(m_bench, row);
}

// The registry decides whether to activate, create, refuse or beep, taking trace availability into
// account. Only Create falls through to building a window; every other outcome returns here.
windows::DebugWindow* MainFrame::openWindow(int32_t kind) {
    const bool trace = m_bench.document.GetServiceInfo(kServiceTrace) != 0;
    const windows::WindowRegistry::Decision d = m_bench.registry.request(kind, trace);
    const windows::WindowKindRow* row = windows::findKind(kind);
    switch (d.action) {
        case windows::WindowRegistry::Action::Activate:
            for (QMdiSubWindow* w : m_mdi->subWindowList()) {
                // The registry's handle is matched against the subwindow's address. If no
                // subwindow matches, nullptr is returned.
                if (reinterpret_cast<windows::WindowHandle>(w) == d.window) {
                    if (w->isMinimized()) w->showNormal();
                    m_mdi->setActiveSubWindow(w);
                    return static_cast<windows::DebugWindow*>(w);
                }
            }
            return nullptr;
        case windows::WindowRegistry::Action::TooMany:
            m_bench.document.ShowErrorText(windows::kErrTooManyWindows, row->name);
            return nullptr;
        case windows::WindowRegistry::Action::Beep: m_host.beep(); return nullptr;
        case windows::WindowRegistry::Action::Unknown: return nullptr;
        case windows::WindowRegistry::Action::Create: break;
    }
    windows::DebugWindow* window = createWindow(*row);
    if (!window) {
        m_bench.document.ShowErrorText(windows::kErrCreateWindow, row->name);
        return nullptr;
    }
    m_mdi->addSubWindow(window);
    // The new window starts at two thirds of the area, at least 320 by 240; an area of 900 by 600
    // gives 600 by 400. restorePlacement may then replace this size with a saved one.
    window->resize(std::max(320, m_mdi->width() * 2 / 3), std::max(240, m_mdi->height() * 2 / 3));
    window->restorePlacement();
    if (!window->isMinimized()) window->show();
    m_mdi->setActiveSubWindow(window);
    return window;
}

// The active window wins when it is a code window. Otherwise the first program window in list
// order is used, and nullptr if there is none.
windows::CodeWindow* MainFrame::codeWindow() const {
    if (auto* active = qobject_cast<windows::CodeWindow*>(m_mdi->activeSubWindow())) return active;
    for (QMdiSubWindow* w : m_mdi->subWindowList()) {
        auto* code = qobject_cast<windows::CodeWindow*>(w);
        if (code && code->isProgramWindow()) return code;
    }
    return nullptr;
}

windows::ScriptWindow* MainFrame::scriptWindow() const {
    for (QMdiSubWindow* w : m_mdi->subWindowList())
        if (auto* s = qobject_cast<windows::ScriptWindow*>(w)) return s;
    return nullptr;
}

// At most one window's option menu sits in the menu bar at a time, so the previous one is removed
// first. A null window (none active) or a window without an option menu leaves no menu inserted.
void MainFrame::subWindowActivated(QMdiSubWindow* window) {
    // The active window's own popup stands just before "&Window".
    if (m_insertedMenu) menuBar()->removeAction(m_insertedMenu->menuAction());
    m_insertedMenu = nullptr;
    auto* debug = qobject_cast<windows::DebugWindow*>(window);
    if (!debug || !debug->optionMenu()) return;
    menuBar()->insertMenu(m_windowMenu->menuAction(), debug->optionMenu());
    m_insertedMenu = debug->optionMenu();
    debug->updateCommands();
}

// Reads the frame's placement from "Resume". An unparsable value is ignored, as is a rectangle
// with no width or height. The maximised state is applied on top of the normal rectangle.
void MainFrame::restorePlacement() {
    const std::string value = platform::settings().getString(
        "Resume", std::string(kProgramName) + "Window", "");
    const std::optional<windows::Placement> p = windows::parsePlacement(value);
    if (!p) return;
    const QRect rect = windows::normalRect(*p);
    if (rect.width() > 0 && rect.height() > 0) setGeometry(rect);
    if (p->showCmd == windows::kShowMaximized) setWindowState(windowState() | Qt::WindowMaximized);
}

// Maximises the active child once after resume, then clears the flag so that later calls do
// nothing.
void MainFrame::finishResume() {
    if (m_bench.maximizeAfterResume) {
        if (QMdiSubWindow* active = m_mdi->activeSubWindow()) active->showMaximized();
        m_bench.maximizeAfterResume = false;
    }
}

// Clears the "Resume" section but carries its "Font" entry over. A minimised frame is recorded as
// normal. While maximised or minimised, the normal geometry is saved instead of the current one.
// The layout record begins and the aliases are saved before the children close.
void MainFrame::saveLayoutAndCloseWindows() {
    platform::ProfileFile settings = platform::settings();
    const std::string font = settings.getString("Resume", "Font", "");
    settings.deleteSection("Resume");
    if (!font.empty()) settings.writeString("Resume", "Font", font);

    windows::Placement p;
    const bool maximized = isMaximized();
    p.showCmd = isMinimized() ? windows::kShowNormal : maximized ? windows::kShowMaximized : 1;
    windows::setNormalRect(p, maximized || isMinimized() ? normalGeometry() : geometry());
    settings.writeString("Resume", std::string(kProgramName) + "Window",
                         windows::formatPlacement(p, true));

    m_bench.layout.begin();
    m_bench.session.aliases().SaveAliases();
    // The top window first, so that resume reopens it last (on top again).
    const QList<QMdiSubWindow*> stack = m_mdi->subWindowList(QMdiArea::StackingOrder);
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) (*it)->close();
}

// A close that was already accepted passes straight through. While the target runs or the frame is
// busy, the close is ignored. The question is skipped after a quitting broadcast or a session quit
// request. The timer stops before the windows close, so no poll runs during teardown, and the
// event loop is quit explicitly.
void MainFrame::closeEvent(QCloseEvent* event) {
    if (m_closeAccepted) {
        event->accept();
        return;
    }
    if (!targetStopped() || busy()) {
        event->ignore();
        return;
    }
    if (!m_exitWithoutAsking && !m_bench.session.quitRequested()) {
        if (m_host.messageBox("Exit", "Do you really want to exit?", platform::Buttons::OkCancel,
                              platform::Icon::Question) != platform::Answer::Ok) {
            event->ignore();
            return;
        }
    }
    m_closeAccepted = true;
    m_statusTimer->stop();
    saveLayoutAndCloseWindows();
    event->accept();
    QCoreApplication::quit();
}

// --- commands -------------------------------------------------------------------------

void MainFrame::go() {
    // Runs from the current PC with no break addresses. If either reading the PC or Go fails, the
    // error is shown. The poll afterwards shows the new run state at once.
    command::Document& doc = m_bench.document;
    int32_t pc = 0;
    if (doc.GetPC(&pc) != 1 || doc.Go(pc, IN_NO_BREAK_ADDRESS, IN_NO_BREAK_ADDRESS) != 1)
        doc.ShowError();
    statusTick();
}

void MainFrame::stepCommand(int32_t id, int32_t count) {
    command::Document& doc = m_bench.document;
    int32_t pc = 0;
    // Marks the frame busy and disables the commands before the step, so nothing else starts and
    // the status poll stays out until the step returns.
    m_busy = true;
    updateCommands();
    // For an id other than Step, Over or Return, result stays 0 and the error display runs.
    int32_t result = 0;
    // By source line while the Program window shows source, else by instruction.
    if (m_bench.stepBySource) {
        int32_t line = 0;
        const char* file = nullptr;
        int32_t stepResult = 0;
        // Return ignores the count. The line and file outputs are not used here.
        if (id == kCmdStep) result = doc.SourceStep(&pc, count, 0, &stepResult);
        if (id == kCmdOver) result = doc.SourceOver(&pc, count, &line, &file);
        if (id == kCmdReturn) result = doc.SourceReturn(&pc, &line, &file);
    } else {
        if (id == kCmdStep) result = doc.Step(&pc, count);
        if (id == kCmdOver) result = doc.Over(&pc, count);
        if (id == kCmdReturn) result = doc.Return(&pc);
    }
    m_busy = false;
    if (result != 1) doc.ShowError();
    updateCommands();
}

void MainFrame::stepOption(int32_t id) {
    const QString title = id == kCmdStepOption ? QStringLiteral("Step") : QStringLiteral("Over");
    dialogs::CountDialog dialog(this, title);
    if (dialog.exec() != QDialog::Accepted) return;
    // Maps each option command to its plain command, with the count from the dialog.
    stepCommand(id == kCmdStepOption ? kCmdStep : kCmdOver, dialog.count());
}

// Runs from the address chosen in the dialog, again with no break addresses, then polls at once.
void MainFrame::goOption() {
    dialogs::GoDialog dialog(this, m_bench.document);
    if (dialog.exec() != QDialog::Accepted) return;
    command::Document& doc = m_bench.document;
    if (doc.Go(static_cast<int32_t>(dialog.address()), IN_NO_BREAK_ADDRESS,
               IN_NO_BREAK_ADDRESS) != 1)
        doc.ShowError();
    statusTick();
}

void MainFrame::softBreakDialog() {
    dialogs::SoftBreakDialog dialog(this, m_bench.document);
    dialog.exec();
}

void MainFrame::eventDialog(int32_t id) {
    command::Document& doc = m_bench.document;
    // runCommand checks only for busy, so this repeats the stopped test and the service test.
    // Either failing gives a beep.
    if (!targetStopped() ||
        (id == kCmdTracePoint && doc.GetServiceInfo(kServiceTrace) == 0) ||
        (id == kCmdMeasurePoint && doc.GetServiceInfo(kServiceMeasure) == 0)) {
        m_host.beep();
        return;
    }
    if (id == kCmdMeasurePoint) {
        dialogs::MeasurePointDialog dialog(this, doc);
        // A dialog whose initial read failed shows the error instead of opening.
        if (!dialog.readOk()) {
            doc.ShowError();
            return;
        }
        dialog.exec();
        return;
    }
    dialogs::ConditionDialog dialog(this, doc,
                                    id == kCmdHardBreak ? dialogs::EventSetKind::HardBreak
                                                        : dialogs::EventSetKind::TracePoint);
    if (!dialog.readOk()) {
        doc.ShowError();
        return;
    }
    dialog.exec();
}

void MainFrame::pathDialog() {
    dialogs::PathDialog dialog(this);
    // Only an accepted dialog broadcasts the new search path.
    if (dialog.exec() == QDialog::Accepted) m_bench.document.Broadcast(command::kUpdateSearchPath);
}

// The Init dialog comes first. A cancelled Init or a cancelled MCU selection ends the command
// quietly.
void MainFrame::initCommand() {
    command::Document& doc = m_bench.document;
    dialogs::InitDialog init(
        this, [&doc](int32_t code) { doc.ShowErrorCode(code); },
        [&doc] {
            doc.Broadcast(command::kUpdateTabWidth);
            doc.Broadcast(command::kUpdateFont);
        });
    if (init.exec() != QDialog::Accepted) return;
    GuiQuestions questions(this, doc);
    std::string mcu;
    if (!questions.selectMcu(mcu)) return;
    std::array<char, 80> name{};
    std::array<char, 80> info{};
    // The name must leave room for a terminating null in the zero-filled 80-byte buffer. A
    // 79-character name fits; an 80-character name returns without loading.
    if (mcu.size() >= name.size()) return;
    std::copy(mcu.begin(), mcu.end(), name.begin());
    // IN2_SetMcuDbgDat runs only after LOAD_Dat succeeds, and a failure of either shows the error.
    if (LOAD_Dat(name.data(), info.data()) != 1 || IN2_SetMcuDbgDat() == 0) doc.ShowError();
}

// Switching from soft to hard needs both SetBreakMode and IN1_Set_HardBP to succeed. Switching
// back needs SetBreakMode and SetSoftBreakMode. The broadcast goes out even after a failure.
void MainFrame::toggleBreakMode() {
    command::Document& doc = m_bench.document;
    bool ok = false;
    if (doc.GetBreakMode() == kBreakModeSoft) {
        ok = doc.SetBreakMode(kBreakModeHard) == 1 && IN1_Set_HardBP() == 1;
    } else {
        ok = doc.SetBreakMode(kBreakModeSoft) == 1 && doc.SetSoftBreakMode() == 1;
    }
    if (!ok) doc.ShowError();
    doc.Broadcast(command::kUpdateBreakMode);
    // Resets the remembered mode so that the next statusTick sees a change and rewrites pane 2,
    // unless GetBreakMode itself reports 0.
    m_lastBreakMode = 0;
    statusTick();
}

void MainFrame::setGoMode(int32_t mode) {
    if (m_bench.document.SetGoMode(mode) != 1) m_bench.document.ShowError();
}

void MainFrame::download(int32_t id) {
    // Load Module and Memory Image map to their kinds, and every other id falls to Symbol.
    const dialogs::DownloadKind kind = id == kCmdLoadModule    ? dialogs::DownloadKind::LoadModule
                                       : id == kCmdMemoryImage ? dialogs::DownloadKind::MemoryImage
                                                               : dialogs::DownloadKind::Symbol;
    const std::optional<dialogs::DownloadChoice> choice = dialogs::chooseDownload(this, kind);
    if (!choice) return;
    command::Document& doc = m_bench.document;
    int32_t warning = 0;
    if (doc.LoadFile(choice->path.c_str(), choice->mode, &warning) != 1) {
        doc.ShowError();
        return;
    }
    // The warning follows only program or image loads, never a symbol-only load.
    if (kind != dialogs::DownloadKind::Symbol && warning == 1) m_startup.cckWarning();
}

void MainFrame::reload() {
    // Downloads the last file again through the start-up's automatic load.
    if (m_startup.autoLoad() != 1) m_bench.document.ShowError();
}

void MainFrame::upload() {
    command::Document& doc = m_bench.document;
    // The dialog opens with the last range and file, which are remembered after an accepted dialog
    // even if the write then fails.
    dialogs::UploadDialog dialog(this, doc, m_uploadStart, m_uploadEnd, m_uploadFile);
    if (dialog.exec() != QDialog::Accepted) return;
    m_uploadStart = dialog.start();
    m_uploadEnd = dialog.end();
    m_uploadFile = dialog.fileName();
    // Fills the upper and lower buffers of one page through StoreHex; a nonzero result counts as
    // success.
    const auto readPage = [&doc](uint32_t page, std::span<char, command::kUploadPageWords> upper,
                                 std::span<char, command::kUploadPageWords> lower) {
        return doc.StoreHex(static_cast<int32_t>(page), upper.data(), lower.data()) != 0;
    };
    // The frame is busy during the write, so the status poll and other commands stay out.
    m_busy = true;
    const command::UploadResult result =
        command::writeUploadHex(m_uploadFile, m_uploadStart, m_uploadEnd, readPage);
    m_busy = false;
    if (result == command::UploadResult::Failed) doc.ShowError();
}

void MainFrame::saveDisasm() {
    dialogs::SaveDisasmDialog dialog(this, m_bench.document, m_disasmStart, m_disasmEnd,
                                     m_disasmFile);
    // The frame is busy while the dialog runs, so the status poll stays out meanwhile. The range
    // and file are remembered only on Accept.
    m_busy = true;
    const int answer = dialog.exec();
    m_busy = false;
    if (answer != QDialog::Accepted) return;
    m_disasmStart = dialog.start();
    m_disasmEnd = dialog.end();
    m_disasmFile = dialog.fileName();
}

void MainFrame::exportFile(int32_t id) {
    const std::optional<std::string> line =
        dialogs::chooseExport(this, id == kCmdExportCoverage ? dialogs::ExportKind::Coverage
                                                             : dialogs::ExportKind::Trace);
    if (!line) return;
    // The command row that korvo-cli and the Script window run, shown in the Script window as
    // if typed there; its progress box and Cancel are the host's, its error the error box.
    command::CommandSession& session = m_bench.session;
    // Echoes the command line before running it. The cancel flag is cleared before and after, so a
    // Cancel from this run never reaches the next command. Afterwards the prompt ">" is printed
    // again.
    session.print("%s\n", line->c_str());
    session.clearCancel();
    m_busy = true;
    updateCommands();
    const bool ok = session.executeLine(*line) == 1;
    m_busy = false;
    session.clearCancel();
    if (command::OutputSink* output = session.output()) output->write(">");
    if (!ok) m_bench.document.ShowError();
}

void MainFrame::showHelp() {
    QFile file(QString::fromStdString(m_helpPath));
    // An empty path or an unreadable file gives a warning message naming the path.
    if (m_helpPath.empty() || !file.open(QIODevice::ReadOnly)) {
        m_host.messageBox("Help File", m_helpPath + " File is not found.", platform::Buttons::Ok,
                          platform::Icon::Warning);
        return;
    }
    // The viewer is a separate top-level window that deletes itself on close and stays independent
    // of the frame's modal state. It renders the file as Markdown.
    auto* viewer = new QTextBrowser;
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->setWindowTitle(QStringLiteral("KORVO Help"));
    viewer->setOpenExternalLinks(false);
    viewer->setMarkdown(QString::fromUtf8(file.readAll()));
    viewer->resize(760, 640);
    viewer->show();
}

void MainFrame::about() {
    QMessageBox::about(this, QStringLiteral("About KORVO"),
                       QString::fromUtf8(kVersionText) +
                           QStringLiteral("\nDebugger for the Q90 Series of 4-bit "
                                          "microcontrollers.\nAll rights reserved."));
}

}  // namespace korvo::gui
