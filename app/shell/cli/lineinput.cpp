#include "lineinput.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

// Readline's headers need stdio first.
#include <cstdio>

#include <readline/history.h>
#include <readline/readline.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace korvo::cli {

namespace {

// Set by the SIGINT handler; read and cleared by takeInterrupt.
volatile sig_atomic_t g_interrupted = 0;

void onInterrupt(int) {
    g_interrupted = 1;
}

// Readline's alternate interface hands a finished line to a plain function; it lands
// here (readline itself is one per process).
struct PendingLine {
    bool done = false;
    bool eof = false;
    std::string text;
};
PendingLine* g_pending = nullptr;

void lineHandler(char* line) {
    if (!g_pending) {
        std::free(line);
        return;
    }
    g_pending->done = true;
    if (!line) {
        g_pending->eof = true;
    } else {
        g_pending->text = line;
        std::free(line);
    }
    // No further characters for this line: the next prompt installs the handler again.
    rl_callback_handler_remove();
}

}  // namespace

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a waiting poll() returns at once
    sigaction(SIGINT, &action, nullptr);
}

bool takeInterrupt() {
    if (!g_interrupted) return false;
    g_interrupted = 0;
    return true;
}

std::string defaultHistoryPath() {
    namespace fs = std::filesystem;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    if (config && *config == '/') {
        base = config;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        base = fs::path(home) / ".config";
    } else {
        return {};
    }
    return (base / "korvo" / "history").string();
}

LineInput::LineInput(bool terminal, std::string historyPath)
    : m_terminal(terminal), m_historyPath(std::move(historyPath)) {
    if (!m_terminal) return;
    rl_catch_signals = 0;  // SIGINT is ours (installInterruptHandler)
    rl_readline_name = "korvo-cli";
    rl_outstream = stdout;
    using_history();
    stifle_history(kHistoryLines);
    if (!m_historyPath.empty()) read_history(m_historyPath.c_str());
}

LineInput::~LineInput() {
    if (!m_terminal || m_historyPath.empty()) return;
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::path(m_historyPath).parent_path();
    if (std::filesystem::create_directories(dir, ec)) chmod(dir.c_str(), 0700);
    write_history(m_historyPath.c_str());  // created with mode 0600
}

std::optional<std::string> LineInput::readCommand(const std::string& prompt) {
    std::optional<std::string> line = m_terminal ? readTerminal(prompt, false) : readPlain();
    if (line && m_terminal && line->find_first_not_of(" \t") != std::string::npos)
        add_history(line->c_str());
    return line;
}

std::optional<std::string> LineInput::readAnswer() {
    return m_terminal ? readTerminal("", true) : readPlain();
}

std::optional<std::string> LineInput::readTerminal(const std::string& prompt,
                                                   bool cancelOnInterrupt) {
    PendingLine pending;
    g_pending = &pending;
    std::fflush(stdout);
    takeInterrupt();
    rl_callback_handler_install(prompt.c_str(), lineHandler);
    while (!pending.done) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&fd, 1, -1);
        if (ready < 0 && errno != EINTR) {
            rl_callback_handler_remove();
            pending.eof = true;
            break;
        }
        if (takeInterrupt()) {
            // Ctrl-C throws the typed line away and starts a fresh prompt.
            rl_free_line_state();
            rl_callback_sigcleanup();
            rl_replace_line("", 0);
            std::fputs("^C\n", stdout);
            if (cancelOnInterrupt) {
                rl_callback_handler_remove();
                pending.eof = true;
                break;
            }
            rl_on_new_line();
            rl_redisplay();
            continue;
        }
        if (ready > 0) rl_callback_read_char();
    }
    g_pending = nullptr;
    if (pending.eof) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return std::nullopt;
    }
    return pending.text;
}

std::optional<std::string> LineInput::readPlain() {
    std::string line;
    for (;;) {
        const int c = std::fgetc(stdin);
        if (c == EOF) {
            if (std::ferror(stdin) && errno == EINTR) {
                std::clearerr(stdin);
                continue;
            }
            if (line.empty()) return std::nullopt;
            return line;
        }
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace korvo::cli
