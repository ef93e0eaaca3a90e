#include "lineinput.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// Readline's headers need stdio first.
#include <cstdio>

#include <readline/history.h>
#include <readline/readline.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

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
    // What happened since the last command is reported before the prompt appears.
    if (idle()) return std::nullopt;
    std::optional<std::string> line = m_terminal ? readTerminal(prompt, false) : readPlain(true);
    if (line && m_terminal && line->find_first_not_of(" \t") != std::string::npos)
        add_history(line->c_str());
    return line;
}

std::optional<std::string> LineInput::readAnswer() {
    return m_terminal ? readTerminal("", true) : readPlain(false);
}

bool LineInput::idle() {
    return m_idle && m_idle();
}

void LineInput::printAbove(std::string_view text) {
    if (text.empty()) return;
    if (!m_prompting) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return;
    }
    rl_clear_visible_line();
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (text.back() != '\n') std::fputc('\n', stdout);
    std::fflush(stdout);
    rl_on_new_line();
    rl_redisplay();
}

void LineInput::suspendPrompt() {
    if (!m_prompting || m_suspended) return;
    rl_clear_visible_line();
    std::fflush(stdout);
    rl_deprep_terminal();
    m_suspended = true;
}

void LineInput::resumePrompt() {
    if (!m_suspended) return;
    m_suspended = false;
    rl_prep_terminal(1);
    rl_on_new_line();
    rl_redisplay();
}

// While no prompt is shown (a command runs) the terminal is in its ordinary mode: it
// echoes, collects whole lines and takes Ctrl-D on an empty line for the end of the input.
// Once the line editor took the terminal again, that end would reach it as a NUL byte
// (its set-mark key) and be lost, so what the terminal holds is read here first.
void LineInput::collectTypedAhead() {
    termios mode{};
    if (tcgetattr(STDIN_FILENO, &mode) != 0 || (mode.c_lflag & ICANON) == 0) return;
    while (!m_aheadEnd) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        if (poll(&fd, 1, 0) <= 0 || (fd.revents & (POLLIN | POLLHUP)) == 0) return;
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n == 0) m_aheadEnd = true;
        if (n <= 0) return;
        m_ahead.append(chunk, static_cast<std::size_t>(n));
    }
}

// The next piece of what was typed ahead: a line up to its newline, text up to an end of
// the input (a NUL is one that the terminal left in the line editor's mode), or the rest.
LineInput::TypedAhead LineInput::nextTypedAhead() {
    TypedAhead piece;
    const std::size_t stop = m_ahead.find_first_of(std::string_view("\n\0", 2));
    if (stop == std::string::npos) {
        piece.text = std::exchange(m_ahead, {});
        piece.end = std::exchange(m_aheadEnd, false);
        return piece;
    }
    piece.text = m_ahead.substr(0, stop);
    (m_ahead[stop] == '\n' ? piece.line : piece.end) = true;
    m_ahead.erase(0, stop + 1);
    return piece;
}

std::optional<std::string> LineInput::readTerminal(const std::string& prompt,
                                                   bool cancelOnInterrupt) {
    collectTypedAhead();
    TypedAhead ahead = nextTypedAhead();
    if (ahead.end && ahead.text.empty()) {
        // Ctrl-D on an empty line, typed before the prompt appeared.
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return std::nullopt;
    }
    PendingLine pending;
    g_pending = &pending;
    std::fflush(stdout);
    takeInterrupt();
    rl_callback_handler_install(prompt.c_str(), lineHandler);
    // What was typed ahead is shown after the prompt as if typed now; a whole line is
    // accepted at once. (Ctrl-D after text, as the terminal's mode takes it, only ends
    // the typing of that text.)
    if (!ahead.text.empty()) {
        rl_insert_text(ahead.text.c_str());
        rl_redisplay();
    }
    if (ahead.line) {
        rl_stuff_char('\n');
        rl_callback_read_char();
    }
    // Questions wait without the idle work: a command is still running below them.
    const bool withIdle = !cancelOnInterrupt && m_idle;
    m_prompting = true;
    while (!pending.done) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&fd, 1, withIdle ? kIdlePeriodMs : -1);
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
        if (ready > 0) {
            rl_callback_read_char();
        } else if (ready == 0 && withIdle && idle()) {
            rl_callback_handler_remove();
            pending.eof = true;
            break;
        }
    }
    m_prompting = false;
    g_pending = nullptr;
    if (pending.eof) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return std::nullopt;
    }
    return pending.text;
}

// Lines of a pipe or file, read with read(2) so that waiting for the next line can be
// bounded (stdio's buffer would hide what has arrived from poll).
std::optional<std::string> LineInput::readPlain(bool withIdle) {
    for (;;) {
        const std::size_t end = m_plainBuffer.find('\n');
        if (end != std::string::npos) {
            std::string line = m_plainBuffer.substr(0, end);
            m_plainBuffer.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (m_plainEnded) {
            if (m_plainBuffer.empty()) return std::nullopt;
            std::string line = std::move(m_plainBuffer);
            m_plainBuffer.clear();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (withIdle && m_idle) {
            pollfd fd{STDIN_FILENO, POLLIN, 0};
            const int ready = poll(&fd, 1, kIdlePeriodMs);
            if (ready == 0) {
                if (idle()) return std::nullopt;
                continue;
            }
            if (ready < 0 && errno == EINTR) continue;
        }
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            m_plainEnded = true;
            continue;
        }
        m_plainBuffer.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace korvo::cli
