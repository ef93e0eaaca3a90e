#pragma once
// Command lines from the user: GNU Readline with line editing and a history kept
// between runs when the input is a terminal, plain lines otherwise.
//
// Ctrl-C: a SIGINT handler (installed by installInterruptHandler) only raises a flag.
// At the prompt the flag discards the line being typed; while a command runs, the host
// turns it into the cancel request (clihost.h).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvo::cli {

// SIGINT raises the interrupt flag instead of ending the program.
void installInterruptHandler();
// Returns whether Ctrl-C was pressed since the last call, and lowers the flag.
bool takeInterrupt();

class LineInput {
public:
    // historyPath empty: no history file. The history is read now and written by the
    // destructor (at most kHistoryLines lines).
    LineInput(bool terminal, std::string historyPath);
    ~LineInput();
    LineInput(const LineInput&) = delete;
    LineInput& operator=(const LineInput&) = delete;

    static constexpr int kHistoryLines = 1000;

    bool terminal() const { return m_terminal; }

    // Called every kIdlePeriodMs while a command line is awaited (and once before the
    // prompt appears). It returns true to end the wait as the end of the input does.
    static constexpr int kIdlePeriodMs = 100;
    void setIdle(std::function<bool()> idle) { m_idle = std::move(idle); }
    // Writes text that arrives while the user may be typing: the prompt and the typed
    // part of the line are taken off the screen, the text is written and they are put
    // back, so that the line being typed is not broken.
    void printAbove(std::string_view text);
    // Around a question asked on the terminal by other means while the prompt waits: the
    // prompt leaves the screen and the terminal its line-editing mode (so the answer is
    // echoed and Ctrl-D ends it), and both come back. No effect without a prompt.
    void suspendPrompt();
    void resumePrompt();
    // One command line after the prompt; a non-blank line joins the history. nullopt
    // at the end of the input (Ctrl-D on an empty line, also when it was typed while a
    // command ran, after the lines typed ahead of it).
    std::optional<std::string> readCommand(const std::string& prompt);
    // One answer line (no prompt, no history). nullopt at the end of the input or when
    // Ctrl-C is pressed.
    std::optional<std::string> readAnswer();

private:
    struct TypedAhead {
        std::string text;
        bool line = false;  // ended by a newline
        bool end = false;   // ended by the end of the input
    };
    void collectTypedAhead();
    TypedAhead nextTypedAhead();
    std::optional<std::string> readTerminal(const std::string& prompt, bool cancelOnInterrupt);
    std::optional<std::string> readPlain(bool withIdle);
    bool idle();

    bool m_terminal;
    std::string m_historyPath;
    std::function<bool()> m_idle;
    std::string m_plainBuffer;  // bytes read from a non-terminal input, not yet a line
    bool m_plainEnded = false;
    bool m_prompting = false;  // Readline shows a prompt and the typed line
    bool m_suspended = false;  // the prompt is off the screen for a question (suspendPrompt)
    std::string m_ahead;       // typed while no prompt was shown, not yet taken
    bool m_aheadEnd = false;   // the end of the input follows m_ahead
};

// $XDG_CONFIG_HOME/korvo/history, else ~/.config/korvo/history; empty when neither
// can be told.
std::string defaultHistoryPath();

}  // namespace korvo::cli
