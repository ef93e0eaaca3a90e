// korvo-cli: the console debugger.
//
//   korvo-cli [--ini FILE] [--sim | --setup] [--batch] [SCRIPT]
//   korvo-cli [--ini FILE] [--sim] [--batch] --junit REPORT SCRIPT...
//
// SCRIPT names the start-up script (written to "INIT"/"ScriptFile" as the program's
// command line). --ini names the settings file (else $KORVO_INI, else the default
// place). --sim starts a private q90ice for the chosen MCU and connects to it. --setup
// asks for the emulator and the MCU again, as the windowed program's Ctrl key does. --batch
// runs the start-up script and ends: 0 when every line succeeded, 1 when a command
// failed, 2 when the debugger could not start. Without --batch the commands are read
// from the terminal after the prompt ">".
//
// --junit runs in batch each SCRIPT as one test case (the start-up script of the settings
// is not run): before each the target is reset, its software breakpoints are cleared and the
// program of "OTHER"/"LOADFILE" is loaded again when one is named. The JUnit XML report is
// written to REPORT; the exit status is 0 only when every script passed (1 otherwise, 2 when
// the debugger could not start or the report could not be written).
#include <unistd.h>

#include <korvo/platform/host.h>
#include <korvo/platform/settings.h>
#include <korvo/platform/system.h>
#include <korvoeng/korvoeng.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clihost.h"
#include "command/document.h"
#include "command/outputsink.h"
#include "command/scriptrunner.h"
#include "command/session.h"
#include "junit.h"
#include "lineinput.h"
#include "runwatch.h"
#include "shell/options.h"
#include "shell/startup.h"
#include "shell/simulator.h"

namespace {

using korvo::command::CommandSession;
using korvo::command::Document;

using korvo::shell::kExitNotStarted;
using korvo::shell::kExitOk;
constexpr int kExitCommandFailed = 1;
constexpr int kSimulatorTimeoutMs = 10000;

using Options = korvo::shell::ProgramOptions;

void usage(std::FILE* out) {
    std::fputs(
        "usage: korvo-cli [--ini FILE] [--sim | --setup] [--batch] [SCRIPT]\n"
        "       korvo-cli [--ini FILE] [--sim] [--batch] --junit REPORT SCRIPT...\n"
        "  --ini FILE  the settings file (default: $KORVO_INI, else "
        "$XDG_CONFIG_HOME/korvo/korvo.ini)\n"
        "  --sim       start a private q90ice emulator for the MCU and connect to it\n"
        "  --setup     ask for the emulator and the MCU again instead of taking them from\n"
        "              the settings (the choices are kept)\n"
        "  --batch     run the start-up script and end (exit status 0: every line "
        "succeeded,\n"
        "              1: a command failed, 2: the debugger could not start)\n"
        "  SCRIPT      the start-up script (kept as \"ScriptFile\" of [INIT])\n"
        "  --junit REPORT  run each SCRIPT as a test case on a freshly reset target and\n"
        "              write a JUnit XML report (exit status 0: every script passed)\n",
        out);
}

// nullopt: the program ends with the returned status.
std::optional<Options> parseArguments(int argc, char** argv, int& status) {
    static constexpr korvo::shell::ProgramSyntax kSyntax{"korvo-cli", true, &usage};
    return korvo::shell::parseProgramOptions(argc, argv, kSyntax, status);
}

// Standard output as the command language's output view. The command language prints its
// prompt ">" after each script step and after the time report; one prompt stands for several
// in a row. At a terminal, where the line editor prompts for the next command itself, the
// prompt is held back (holdPrompt) and written only when more output follows.
class StdoutSink : public korvo::command::OutputSink {
public:
    explicit StdoutSink(bool holdPrompt) : m_holdPrompt(holdPrompt) {}
    void write(std::string_view text) override {
        if (text.empty()) return;
        const bool prompt = text == ">";
        if (prompt && (m_held || m_promptLast)) return;
        if (m_held) {
            m_held = false;
            put(">");
        }
        if (prompt && m_holdPrompt && m_atLineStart) {
            m_held = true;
            return;
        }
        put(text);
    }
    // The line editor is about to prompt (and the line typed ends at a line start): a prompt
    // held back is not needed.
    void dropHeldPrompt() {
        m_held = false;
        m_promptLast = false;
        m_atLineStart = true;
    }

    // Output from now on is also appended to *capture (nullptr: no more).
    void capture(std::string* capture) { m_capture = capture; }

private:
    void put(std::string_view text) {
        if (m_capture) m_capture->append(text);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        m_promptLast = text == ">";
        m_atLineStart = text.back() == '\n';
    }
    bool m_holdPrompt;
    bool m_held = false;
    bool m_promptLast = false;
    bool m_atLineStart = true;
    std::string* m_capture = nullptr;
};

// Error messages of script mode: printed like the session prints them, and counted, so
// that --batch can tell whether a command failed.
class CountingMessages : public korvo::command::MessageSink {
public:
    explicit CountingMessages(CommandSession& session) : m_session(session) {}
    void printMessage(std::string_view text) override {
        ++m_count;
        m_failures.push_back({failingLine(), std::string(text)});
        m_session.printMessage(text);
    }
    int count() const { return m_count; }

    // A message and the script line that was running ("script:line: text"; "" outside
    // scripts), for the JUnit report.
    struct Failure {
        std::string line;
        std::string message;
    };
    std::vector<Failure> takeFailures() { return std::exchange(m_failures, {}); }

private:
    std::string failingLine() const {
        std::string path;
        int32_t number = 0;
        if (!m_session.scripts().isOpen() ||
            m_session.scripts().GetScriptPosition(path, number) != 1)
            return {};
        number = m_session.scripts().runningLine();
        std::ifstream in(path);
        std::string text;
        for (int32_t n = 0; n < number && std::getline(in, text);) ++n;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        // The script as the user named it, relative to the working directory.
        std::error_code ec;
        const std::filesystem::path relative =
            std::filesystem::path(path).lexically_relative(std::filesystem::current_path(ec));
        if (!ec && !relative.empty() && *relative.begin() != "..") path = relative.string();
        return path + ":" + std::to_string(number) + ": " + text;
    }

    CommandSession& m_session;
    int m_count = 0;
    std::vector<Failure> m_failures;
};

// The main frame's part for korvo-cli: once the debugger is up, a fatal error ends the
// program like `quit` (during start-up the start-up decides what a failure ends). A
// failed link is the exception: the next command connects again.
class CliFrame : public korvo::command::Frame {
public:
    void attach(CommandSession& session) { m_session = &session; }
    void requestClose() override {
        if (m_session && !Document::isLinkError(xdb_err)) m_session->requestQuit();
    }

private:
    CommandSession* m_session = nullptr;
};

// The MCU for --sim: the one of the settings, else the first of the shipped debugger
// information file.
std::string simulatorMcu() {
    const std::string configured = korvo::platform::settings().getString("INIT", "MCU", "");
    if (!configured.empty()) return configured;
    const korvo::shell::DebuggerInfo info =
        korvo::shell::findDebuggerInfo(korvo::platform::dataDirectories(), std::nullopt);
    return info.mcus.empty() ? std::string() : info.mcus.front();
}

// Runs a script opened by the line just executed (the `script` command) to its end.
void runOpenedScripts(CommandSession& session) {
    korvo::command::ScriptRunner& runner = session.scripts();
    if (runner.isOpen()) runner.runToEnd();
}

void interactiveLoop(CommandSession& session, korvo::cli::LineInput& input, StdoutSink& output) {
    // While the target runs, its stop is reported without being asked for.
    korvo::cli::RunWatch watch(session, input);
    input.setIdle([&watch] { return watch.poll(); });
    // A terminal shows what is typed; the log files still get every command line.
    session.setInputEchoed(input.terminal());
    while (!session.quitRequested()) {
        output.dropHeldPrompt();
        const std::optional<std::string> line = input.readCommand(">");
        if (!line) {
            // The end of the input ends the program like an accepted quit.
            session.doc().Broadcast(korvo::command::kUpdateQuitting);
            break;
        }
        session.logTypedLine(*line);
        korvo::cli::takeInterrupt();
        session.clearCancel();
        session.runInteractiveLine(*line);
        if (!session.quitRequested()) runOpenedScripts(session);
    }
    input.setIdle({});
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// --junit: each script on a freshly reset target, as one test case.
std::vector<korvo::cli::TestCaseResult> runTestScripts(const Options& options,
                                                       CommandSession& session,
                                                       korvo::shell::Startup& startup,
                                                       CountingMessages& messages,
                                                       StdoutSink& output) {
    std::vector<korvo::cli::TestCaseResult> results;
    Document& document = session.doc();
    for (const std::string& script : options.scripts) {
        korvo::cli::TestCaseResult result;
        result.name = script;
        const auto start = std::chrono::steady_clock::now();
        output.capture(&result.output);
        messages.takeFailures();
        session.clearCancel();
        if (document.AllResetBP() != 1) document.ShowError();
        if (document.Reset() != 1) document.ShowError();
        if (startup.autoLoad() != 1) document.ShowError();
        korvo::command::ScriptRunner& runner = session.scripts();
        if (runner.OpenScript(script) != 1) {
            document.ShowError();
        } else {
            runner.runToEnd();
        }
        output.capture(nullptr);
        result.seconds = secondsSince(start);
        const std::vector<CountingMessages::Failure> failures = messages.takeFailures();
        result.failed = !failures.empty();
        for (const CountingMessages::Failure& f : failures) {
            std::string message = f.message;
            while (!message.empty() && message.back() == '\n') message.pop_back();
            const std::string entry = f.line.empty() ? message : f.line + "\n" + message;
            if (result.failure.empty()) result.failure = entry;
            result.details += entry + "\n";
        }
        results.push_back(std::move(result));
        if (session.quitRequested()) break;
    }
    return results;
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    int status = kExitOk;
    const std::optional<Options> options = parseArguments(argc, argv, status);
    if (!options) return status;

    if (!options->ini.empty()) {
        std::error_code ec;
        const std::filesystem::path ini = std::filesystem::absolute(options->ini, ec);
        setenv("KORVO_INI", ec ? options->ini.c_str() : ini.c_str(), 1);
    }

    // What killed runs left beside the settings file goes; a file that is not a settings
    // file is neither read nor written.
    const korvo::platform::ProfileFile settingsFile = korvo::platform::settings();
    settingsFile.removeLeftovers();
    if (settingsFile.isForeign())
        std::fprintf(stderr,
                     "korvo-cli: %s is not a settings file; it is left as it is and the "
                     "settings take their defaults\n",
                     settingsFile.path().c_str());

    const bool terminal = !options->batch && isatty(STDIN_FILENO);
    korvo::cli::LineInput input(terminal, terminal ? korvo::cli::defaultHistoryPath() : "");
    korvo::cli::CliHost host(input, !options->batch);
    korvo::platform::ScopedHost scopedHost(host);
    korvo::cli::installInterruptHandler();

    korvo::shell::StartupOptions startupOptions;
    startupOptions.commandLine = options->script;
    // A console program asks only what the settings leave open, unless told to ask again.
    startupOptions.honourHide = false;
    startupOptions.forceQuestions = options->setup;

    std::unique_ptr<korvo::shell::Simulator> simulator;
    if (options->sim) {
        korvo::shell::removeSimulatorLeftovers();
        const std::string mcu = simulatorMcu();
        if (mcu.empty()) {
            std::fputs("korvo-cli: no MCU for the simulator (no debugger information file)\n",
                       stderr);
            return kExitNotStarted;
        }
        std::string error;
        simulator = korvo::shell::Simulator::start(korvo::platform::executableDirectory() + "/q90ice",
                                                 mcu, kSimulatorTimeoutMs, error);
        if (!simulator) {
            std::fprintf(stderr, "korvo-cli: %s\n", error.c_str());
            return kExitNotStarted;
        }
        korvo::shell::stopSimulatorOnSignals(simulator->pid(), simulator->deviceDirectory());
        startupOptions.interfaceOverride =
            korvo::shell::InterfaceArguments{IN1_KIND_USB, simulator->serial(), 1};
        startupOptions.mcuWithoutAsking = mcu;
    }

    StdoutSink output(terminal);
    CliFrame frame;
    Document document;
    CommandSession session(document, &output);
    CountingMessages messages(session);
    document.setMessageSink(&messages);
    document.setFrame(&frame);
    host.setInterruptHandler([&session] { session.requestCancel(); });

    korvo::cli::ConsoleQuestions questions(input);
    korvo::shell::Startup startup(document, session, questions);

    // Errors of the start-up are printed like those of commands.
    document.SetScriptMode(true);
    const korvo::shell::StartupStatus started = startup.start(startupOptions);
    if (started != korvo::shell::StartupStatus::Ready) {
        startup.shutdown();
        return kExitNotStarted;
    }
    frame.attach(session);
    if (!options->junit.empty()) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<korvo::cli::TestCaseResult> results =
            runTestScripts(*options, session, startup, messages, output);
        document.SetScriptMode(false);
        startup.shutdown();
        if (simulator) simulator->stop();
        const std::string report =
            korvo::cli::junitReport("korvo", results, secondsSince(start));
        if (!writeFile(options->junit, report)) {
            std::fprintf(stderr, "korvo-cli: cannot write the report %s\n", options->junit.c_str());
            return kExitNotStarted;
        }
        bool passed = results.size() == options->scripts.size();
        for (const korvo::cli::TestCaseResult& r : results) passed = passed && !r.failed;
        return passed ? kExitOk : kExitCommandFailed;
    }
    const int failuresBefore = messages.count();
    startup.runStartupScript();
    if (startup.autoLoadWanted()) startup.autoLoad();
    document.SetScriptMode(false);

    int result = kExitOk;
    if (options->batch) {
        result = messages.count() > failuresBefore ? kExitCommandFailed : kExitOk;
    } else {
        interactiveLoop(session, input, output);
    }
    startup.shutdown();
    if (simulator) simulator->stop();
    return result;
}
