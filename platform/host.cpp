/*
 * Provides the rules for default answers and offered buttons that hosts share, the process-wide
 * choice of host, and the console host that asks on a terminal. host() returns the installed host,
 * or else a ConsoleHost built on first use; installHost only swaps a raw pointer and does not own
 * it. ConsoleHost passes every shown text through printable, reads answers one byte at a time, and
 * uses unattendedAnswer when the input is not a terminal. While a cancellable progress is open, a
 * SIGINT handler sets g_interrupted, and dispatchOne turns that flag into one call of the cancel
 * function.
 */
#include "korvo/platform/host.h"

#include <korvo/platform/text.h>

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "korvo/platform/consolehost.h"

namespace korvo::platform {
namespace {

// Set by the SIGINT handler while a cancellable console progress is open.
// A signal handler can only reach process-wide state.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int) {
    g_interrupted = 1;
}

// The enum order Ok, OkCancel, YesNo, YesNoCancel gives 0 to 3, which matches the four slots of
// m_defaults.
std::size_t buttonIndex(Buttons buttons) {
    return static_cast<std::size_t>(buttons);
}

// Narrows the view without copying; an all-blank text becomes empty.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// Texts from files and the emulator must not steer the terminal: control
// characters other than line feed and tab are shown as "?".
std::string printable(std::string_view text) {
    // For example, ESC "[2J" is shown as "?[2J". Bytes 0x80 and above are kept so that UTF-8 text
    // passes through.
    std::string out(text);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7F) c = '?';
    }
    return out;
}

std::optional<Answer> parseAnswer(std::string_view word) {
    std::string lower;
    // Trimmed and lower-cased first, so " YES " gives Yes. Anything else, including an empty word,
    // gives nullopt.
    for (char c : trimBlanks(word)) lower += text::toLower(c);
    if (lower == "y" || lower == "yes") return Answer::Yes;
    if (lower == "n" || lower == "no") return Answer::No;
    if (lower == "o" || lower == "ok") return Answer::Ok;
    if (lower == "c" || lower == "cancel") return Answer::Cancel;
    return std::nullopt;
}

// The offered button nearest to a wished-for answer.
std::optional<Answer> nearestOffered(Buttons buttons, Answer wish) {
    // Worked cases: Yes with OkCancel gives Ok, Ok with YesNo gives Yes, Cancel with YesNo gives
    // No. No with Buttons::Ok gives nullopt, and unattendedAnswer then falls back to
    // defaultAnswer.
    if (offers(buttons, wish)) return wish;
    switch (wish) {
        case Answer::Yes:
            return offers(buttons, Answer::Ok) ? std::optional(Answer::Ok) : std::nullopt;
        case Answer::Ok:
            return offers(buttons, Answer::Yes) ? std::optional(Answer::Yes) : std::nullopt;
        case Answer::No:
            return offers(buttons, Answer::Cancel) ? std::optional(Answer::Cancel) : std::nullopt;
        case Answer::Cancel:
            return offers(buttons, Answer::No) ? std::optional(Answer::No) : std::nullopt;
    }
    return std::nullopt;
}

// The upper-case letter marks the preset that a bare Enter takes. For example, YesNoCancel with
// preset No gives "[y/N/c] ".
std::string_view choices(Buttons buttons, Answer preset) {
    switch (buttons) {
        case Buttons::Ok:
            return "[Enter] ";
        case Buttons::OkCancel:
            return preset == Answer::Ok ? "[O/c] " : "[o/C] ";
        case Buttons::YesNo:
            return preset == Answer::Yes ? "[Y/n] " : "[y/N] ";
        case Buttons::YesNoCancel:
            return preset == Answer::Yes  ? "[Y/n/c] "
                   : preset == Answer::No ? "[y/N/c] "
                                          : "[y/n/C] ";
    }
    return "";
}

std::string_view answerWord(Answer answer) {
    switch (answer) {
        case Answer::Ok:
            return "OK";
        case Answer::Cancel:
            return "Cancel";
        case Answer::Yes:
            return "Yes";
        case Answer::No:
            return "No";
    }
    return "";
}

// Null means the console host from host() is in use.
Host* g_installed = nullptr;

}  // namespace

Answer defaultAnswer(Buttons buttons) {
    switch (buttons) {
        case Buttons::Ok:
            return Answer::Ok;
        case Buttons::OkCancel:
            return Answer::Cancel;
        case Buttons::YesNo:
            return Answer::Yes;
        case Buttons::YesNoCancel:
            return Answer::Cancel;
    }
    return Answer::Cancel;
}

bool offers(Buttons buttons, Answer answer) {
    switch (buttons) {
        case Buttons::Ok:
            return answer == Answer::Ok;
        case Buttons::OkCancel:
            return answer == Answer::Ok || answer == Answer::Cancel;
        case Buttons::YesNo:
            return answer == Answer::Yes || answer == Answer::No;
        case Buttons::YesNoCancel:
            // Every answer except Ok.
            return answer != Answer::Ok;
    }
    return false;
}

namespace detail {
std::string cutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    std::size_t end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}
}  // namespace detail

Host& host() {
    // Built on the first call even when another host is installed, and it lives until the process
    // exits.
    static ConsoleHost console;
    return g_installed ? *g_installed : console;
}

Host* installHost(Host* newHost) {
    Host* previous = g_installed;
    g_installed = newHost;
    return previous;
}

ConsoleHost::ConsoleHost(int inputFd, int outputFd) : m_input(inputFd), m_output(outputFd) {}

ConsoleHost::~ConsoleHost() {
    restoreSignal();
}

void ConsoleHost::setDefaultAnswer(Buttons buttons, std::optional<Answer> answer) {
    // An answer the buttons do not offer leaves the earlier preset unchanged.
    if (answer && !offers(buttons, *answer)) return;
    m_defaults[buttonIndex(buttons)] = answer;
}

Answer ConsoleHost::unattendedAnswer(Buttons buttons) const {
    // The preset comes first, then the environment variable, then the built-in default.
    if (const auto& preset = m_defaults[buttonIndex(buttons)]) return *preset;
    if (const char* variable = std::getenv("KORVO_HOST_ANSWER")) {
        if (const auto wish = parseAnswer(variable)) {
            if (const auto answer = nearestOffered(buttons, *wish)) return *answer;
        }
    }
    return defaultAnswer(buttons);
}

bool ConsoleHost::interactive() const {
    return ::isatty(m_input) == 1;
}

void ConsoleHost::print(std::string_view text) const {
    while (!text.empty()) {
        // Partial writes continue from where they stopped and EINTR retries. Any other error drops
        // the rest of the text without a report.
        const ssize_t count = ::write(m_output, text.data(), text.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
}

std::optional<std::string> ConsoleHost::readLine() const {
    // Byte by byte, so nothing beyond the line is taken from other readers of the input.
    constexpr std::size_t kMaxLine = 4096;
    std::string line;
    bool any = false;
    for (;;) {
        char c;
        const ssize_t count = ::read(m_input, &c, 1);
        if (count < 0 && errno == EINTR) continue;
        // At end of input or on an error, a partial line read so far is still returned; only no
        // bytes at all gives nullopt.
        if (count <= 0) return any ? std::optional(line) : std::nullopt;
        any = true;
        if (c == '\n') return line;
        // Bytes past 4096 are read and dropped, so the tail of an over-long line does not become
        // the next answer.
        if (line.size() < kMaxLine) line += c;
    }
}

// The caption says what kind of message it is ("Error", "Warning"...), so
// the icon is not shown.
Answer ConsoleHost::messageBox(std::string_view caption, std::string_view text, Buttons buttons,
                               Icon /*icon*/) {
    const Answer preset = unattendedAnswer(buttons);
    std::string message;
    // Ends the status line being rewritten in place, so the message starts on a line of its own.
    if (m_progressOpen && m_statusLine) message += "\n";
    message += printable(caption);
    message += ": ";
    message += printable(trimBlanks(text));
    message += "\n";
    if (!interactive()) {
        // Say what was decided on the user's behalf.
        if (buttons != Buttons::Ok)
            message += "(no terminal: " + std::string(answerWord(preset)) + ")\n";
        print(message);
        return preset;
    }
    print(message);
    for (;;) {
        print(choices(buttons, preset));
        const std::optional<std::string> line = readLine();
        // End of input or a blank line takes the preset. With Ok alone, any text means Ok. An
        // unknown answer, or one not offered, prints the choices again.
        if (!line || trimBlanks(*line).empty()) return preset;
        if (buttons == Buttons::Ok) return Answer::Ok;
        if (const auto answer = parseAnswer(*line); answer && offers(buttons, *answer)) {
            return *answer;
        }
    }
}

std::optional<std::string> ConsoleHost::inputBox(std::string_view title, std::string_view prompt,
                                                 std::size_t maxLength) {
    if (!interactive()) return std::nullopt;
    print(printable(title) + ": " + printable(prompt) + " ");
    std::optional<std::string> line = readLine();
    if (!line) return std::nullopt;
    // Drops the carriage return of a CRLF line ending before the length cut.
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return detail::cutUtf8(*line, maxLength);
}

void ConsoleHost::progressOpen(std::string_view title, std::string_view text,
                               std::function<void()> onCancel) {
    // Closing first restores the SIGINT handler of the earlier progress before a new one is
    // installed.
    if (m_progressOpen) progressClose();
    m_progressOpen = true;
    m_statusLine = ::isatty(m_output) == 1;
    m_progressText = std::string(text);
    m_onCancel = std::move(onCancel);
    if (m_statusLine) {
        print(printable(title) + (m_onCancel ? " (Ctrl-C cancels)\n" : "\n"));
        // "\r" goes back to column 0, and ESC "[K" clears what remains of a longer earlier text.
        print("\r" + printable(m_progressText) + "\x1b[K");
    } else {
        print(printable(title) + ": " + printable(m_progressText) + "\n");
    }
    if (m_onCancel) {
        g_interrupted = 0;
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets reads and writes cut short by Ctrl-C resume. If sigaction fails,
        // m_signalInstalled stays false and nothing is restored later.
        action.sa_flags = SA_RESTART;
        m_signalInstalled = ::sigaction(SIGINT, &action, &m_previousAction) == 0;
    }
}

void ConsoleHost::progressText(std::string_view text) {
    // Without a terminal only the first text is printed, but the new text is still stored.
    if (!m_progressOpen || text == m_progressText) return;
    m_progressText = std::string(text);
    if (m_statusLine) print("\r" + printable(m_progressText) + "\x1b[K");
}

void ConsoleHost::progressClose() {
    if (!m_progressOpen) return;
    if (m_statusLine) print("\n");
    m_progressOpen = false;
    m_onCancel = nullptr;
    restoreSignal();
}

void ConsoleHost::restoreSignal() {
    if (!m_signalInstalled) return;
    ::sigaction(SIGINT, &m_previousAction, nullptr);
    m_signalInstalled = false;
    // Clears the flag so that a Ctrl-C during this progress does not cancel a later one.
    g_interrupted = 0;
}

bool ConsoleHost::dispatchOne() {
    // The flag is consumed only when a cancellable progress is open.
    if (!g_interrupted || !m_progressOpen || !m_onCancel) return false;
    g_interrupted = 0;
    // A copy: the cancel function may close the progress.
    const std::function<void()> cancel = m_onCancel;
    cancel();
    return true;
}

void ConsoleHost::beep() {
    // The bell character is written only when the output is a terminal.
    if (::isatty(m_output) == 1) print("\a");
}

}  // namespace korvo::platform
