/*
 * Runs the windowed program's start-up and end around the objects it owns. The constructor
 * installs the host. start then builds the document, session, workbench, questions and start-up
 * objects, connects behind a splash, and lets openDebugger call back into this class for the
 * main-window steps. finish runs only once, whether it is reached from start's failure paths or
 * from the destructor, so the link shutdown, the WindowID save and the emulator stop each happen
 * once.
 */
#include "shell/gui/guiapp.h"

#include <korvo/platform/host.h>
#include <korvo/platform/settings.h>
#include <korvo/platform/system.h>
#include <korvoeng/korvoeng.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "shell/simulator.h"
#include "command/document.h"
#include "command/session.h"
#include "shell/gui/guihost.h"
#include "shell/gui/guiquestions.h"
#include "shell/gui/mainframe.h"
#include "shell/debuggeropening.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "windows/scriptwindow.h"
#include "windows/workbench.h"

namespace korvo::gui {

namespace {

constexpr int kSimulatorTimeoutMs = 10000;
constexpr const char* kHelpFile = "korvo.md";

void usage(std::FILE* out) {
    std::fputs(
        "usage: korvo [--ini FILE] [--sim | --setup] [SCRIPT]\n"
        "  --ini FILE  the settings file (default: $KORVO_INI, else "
        "$XDG_CONFIG_HOME/korvo/korvo.ini)\n"
        "  --sim       start a private q90ice emulator for the MCU and connect to it\n"
        "  --setup     show the Init dialog and the MCU selection again (as holding Ctrl\n"
        "              while the program starts does)\n"
        "  SCRIPT      the start-up script (kept as \"ScriptFile\" of [INIT])\n",
        out);
}

// The MCU for --sim: the one of the settings, else the first of the shipped debugger
// information file.
std::string simulatorMcu() {
    const std::string configured = platform::settings().getString("INIT", "MCU", "");
    if (!configured.empty()) return configured;
    const shell::DebuggerInfo info =
        shell::findDebuggerInfo(platform::dataDirectories(), std::nullopt);
    // Empty when no information file lists any MCU; start then refuses --sim.
    return info.mcus.empty() ? std::string() : info.mcus.front();
}

QWidget* makeSplash() {
    // The labels belong to the splash through its layout, so deleting the splash frees them; the
    // splash itself goes to m_splash.
    auto* splash = new QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(splash);
    layout->setContentsMargins(32, 24, 32, 24);
    auto* name = new QLabel(QStringLiteral("KORVO V.1.01.00"));
    QFont big = name->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    name->setFont(big);
    layout->addWidget(name);
    layout->addWidget(new QLabel(QStringLiteral(
        "Debugger for the Q90 Series of 4-bit microcontrollers.\nAll rights reserved.")));
    layout->addWidget(new QLabel(QStringLiteral("Connecting to the emulator...")));
    splash->setAutoFillBackground(true);
    return splash;
}

}  // namespace

std::optional<GuiOptions> parseGuiArguments(int argc, char** argv, int& status) {
    static constexpr shell::ProgramSyntax kSyntax{"korvo", false, &usage};
    const std::optional<shell::ProgramOptions> parsed =
        shell::parseProgramOptions(argc, argv, kSyntax, status);
    if (!parsed) return std::nullopt;
    return GuiOptions{parsed->ini, parsed->sim, parsed->setup, parsed->script};
}

// Installed at once; the destructor uninstalls it last, after the frame and splash are gone.
GuiApp::GuiApp(GuiOptions options) : m_options(std::move(options)) {
    m_host = std::make_unique<GuiHost>();
    platform::installHost(m_host.get());
}

GuiApp::~GuiApp() {
    finish();
    // finish runs while the frame still exists, since it reads closeAccepted and the workbench
    // layout.
    m_frame.reset();
    m_splash.reset();
    platform::installHost(nullptr);
}

bool GuiApp::start() {
    if (!m_options.ini.empty()) {
        std::error_code ec;
        const std::filesystem::path ini = std::filesystem::absolute(m_options.ini, ec);
        setenv("KORVO_INI", ec ? m_options.ini.c_str() : ini.c_str(), 1);
    }
    const platform::ProfileFile settingsFile = platform::settings();
    settingsFile.removeLeftovers();
    // A foreign file is only reported; start-up goes on with defaults.
    if (settingsFile.isForeign())
        std::fprintf(stderr,
                     "korvo: %s is not a settings file; it is left as it is and the settings "
                     "take their defaults\n",
                     settingsFile.path().c_str());

    shell::StartupOptions startupOptions;
    startupOptions.commandLine = m_options.script;
    startupOptions.honourHide = true;
    // Holding Ctrl while the program starts asks again, as --setup does.
    startupOptions.forceQuestions =
        m_options.setup ||
        QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);

    if (m_options.sim) {
        shell::removeSimulatorLeftovers();
        const std::string mcu = simulatorMcu();
        if (mcu.empty()) {
            std::fputs("korvo: no MCU for the simulator (no debugger information file)\n", stderr);
            m_status = kExitNotStarted;
            return false;
        }
        std::string error;
        m_simulator = shell::Simulator::start(platform::executableDirectory() + "/q90ice", mcu,
                                            kSimulatorTimeoutMs, error);
        if (!m_simulator) {
            std::fprintf(stderr, "korvo: %s\n", error.c_str());
            m_status = kExitNotStarted;
            return false;
        }
        // Registers the emulator's process and device directory so a signal still stops it; finish
        // clears this again with -1.
        shell::stopSimulatorOnSignals(m_simulator->pid(), m_simulator->deviceDirectory());
        startupOptions.interfaceOverride =
            shell::InterfaceArguments{IN1_KIND_USB, m_simulator->serial(), 1};
        startupOptions.mcuWithoutAsking = mcu;
    }

    // Built in dependency order, each later object taking references to earlier ones. The members
    // are declared in the same order, so they are destroyed in reverse.
    m_document = std::make_unique<command::Document>();
    m_session = std::make_unique<command::CommandSession>(*m_document, nullptr);
    m_bench = std::make_unique<windows::Workbench>(
        windows::Workbench{*m_document, *m_session, {}, {}, false, false, false});
    m_questions = std::make_unique<GuiQuestions>(nullptr, *m_document);
    m_startup = std::make_unique<shell::Startup>(*m_document, *m_session, *m_questions);

    // The splash box shows while connecting; the Init dialog, when it is asked, comes first.
    m_splash.reset(makeSplash());
    m_questions->setSplash(m_splash.get());
    // The splash shows only when the Init dialog will not be asked, that is, with no forcing and
    // HIDE non-zero; processEvents paints it before the blocking start.
    const bool asks = startupOptions.forceQuestions || settingsFile.getInt("OTHER", "HIDE", 0) == 0;
    if (!asks) {
        m_splash->show();
        QApplication::processEvents();
    }
    const shell::StartupStatus started = m_startup->start(startupOptions);
    m_splash->hide();
    if (started != shell::StartupStatus::Ready) {
        // Cancelled ends with status 0, any other failure with 2.
        m_status = started == shell::StartupStatus::Cancelled ? kExitOk : kExitNotStarted;
        finish();
        return false;
    }
    m_started = true;

    // Core initialisation from the main window on.
    if (!shell::openDebugger(*this, m_options.script)) {
        m_status = kExitNotStarted;
        finish();
        return false;
    }
    m_frame->updateCommands();
    // The frame closes without asking and start returns false with status still 0, so the caller
    // does not run the event loop.
    if (m_session->quitRequested()) {
        // The start-up script ended the program.
        m_frame->setExitWithoutAsking();
        m_frame->close();
        return false;
    }
    return true;
}

void GuiApp::setResume(bool on) { m_bench->resume = on; }

bool GuiApp::createMainWindow(bool resume) {
    m_frame = std::make_unique<MainFrame>(*m_bench, *m_host, *m_startup);
    m_host->setParent(m_frame.get());
    if (resume) m_frame->restorePlacement();
    std::string help = platform::findDataFile(kHelpFile);
    // Falls back to the share directory beside the executable's directory without checking that
    // the file exists there.
    if (help.empty()) help = platform::executableDirectory() + "/../share/korvo/" + kHelpFile;
    m_frame->setHelpPath(help);
    return true;
}

void GuiApp::showMainWindow() {
    m_frame->show();
    QApplication::processEvents();
    const char* measured = nullptr;
    // The time is shown only when the document reports one and the pointer is non-null.
    if (m_document->GetMeasure(&measured) && measured) m_frame->showMeasuredTime(measured);
}

void GuiApp::openWindow(int32_t kind) { m_frame->runCommand(kind); }

void GuiApp::runStartupScript(const std::string& path) {
    if (windows::ScriptWindow* window = m_frame->scriptWindow()) {
        // A missing Script window or a failed open skips the script silently.
        if (window->openScript(QString::fromStdString(path))) window->runScript();
    }
}

bool GuiApp::quitRequested() const { return m_session->quitRequested(); }

void GuiApp::finishResume() { m_frame->finishResume(); }

void GuiApp::autoLoad() { m_startup->autoLoad(); }

int GuiApp::finish() {
    // A second call only returns the stored status.
    if (m_finished) return m_status;
    m_finished = true;
    if (m_frame && !m_frame->closeAccepted() && m_frame->isVisible()) {
        // The event loop ended without the close request (a signal, a test): no layout save.
        m_frame->hide();
    }
    if (m_startup) m_startup->shutdown();
    // The layout is saved only after an accepted close, so an aborted run keeps the previous
    // WindowID list.
    if (m_frame && m_frame->closeAccepted())
        platform::settings().writeString("Resume", "WindowID", m_bench->layout.windowIds());
    if (m_simulator) {
        m_simulator->stop();
        // -1 and an empty directory clear the target of the signal stop once the emulator has
        // stopped.
        shell::stopSimulatorOnSignals(-1, {});
    }
    return m_status;
}

}  // namespace korvo::gui
