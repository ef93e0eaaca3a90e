#pragma once
// Command lines from the user: GNU Readline with line editing and a history kept
// between runs when the input is a terminal, plain lines otherwise.
//
// Ctrl-C: a SIGINT handler (installed by installInterruptHandler) only raises a flag.
// At the prompt the flag discards the line being typed; while a command runs, the host
// turns it into the cancel request (clihost.h).

#include <optional>
#include <string>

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
    // One command line after the prompt; a non-blank line joins the history. nullopt
    // at the end of the input.
    std::optional<std::string> readCommand(const std::string& prompt);
    // One answer line (no prompt, no history). nullopt at the end of the input or when
    // Ctrl-C is pressed.
    std::optional<std::string> readAnswer();

private:
    std::optional<std::string> readTerminal(const std::string& prompt, bool cancelOnInterrupt);
    std::optional<std::string> readPlain();

    bool m_terminal;
    std::string m_historyPath;
};

// $XDG_CONFIG_HOME/korvo/history, else ~/.config/korvo/history; empty when neither
// can be told.
std::string defaultHistoryPath();

}  // namespace korvo::cli
