#pragma once
// korvo-cli's host: the console host's message boxes and questions on the terminal
// (their documented default answers with no terminal), input boxes through Readline,
// and Ctrl-C turned into the cancel request of the running command and the engine.
// Also the terminal form of the start-up's questions (the MCU selection).

#include <korvo/platform/consolehost.h>

#include <functional>

#include "lineinput.h"
#include "shell/startup.h"

namespace korvo::cli {

class CliHost : public platform::ConsoleHost {
public:
    // input is not owned and must outlive the host. answersFromInput: input boxes read
    // the next line of the command input (terminal or not), as in interactive use;
    // otherwise they ask only a terminal, as the console host does.
    CliHost(LineInput& input, bool answersFromInput)
        : m_input(input), m_answersFromInput(answersFromInput) {}

    // Called (from dispatchOne) when Ctrl-C was pressed, after the engine's cancel
    // request has been raised.
    void setInterruptHandler(std::function<void()> handler) { m_onInterrupt = std::move(handler); }

    // Asked while the prompt waits (a time-out of its watch), the question gets the
    // terminal in its ordinary mode, as during a command.
    platform::Answer messageBox(std::string_view caption, std::string_view text,
                                platform::Buttons buttons, platform::Icon icon) override;
    std::optional<std::string> inputBox(std::string_view title, std::string_view prompt,
                                        std::size_t maxLength) override;
    bool dispatchOne() override;

private:
    LineInput& m_input;
    bool m_answersFromInput;
    std::function<void()> m_onInterrupt;
};

// The MCU selection on the terminal: the list goes to standard error and the answer is
// a number of the list or an MCU name; an empty answer takes the preselected entry.
// Nobody to ask (no terminal): Cancel, with a hint on what to put in the settings.
class ConsoleQuestions : public shell::StartupQuestions {
public:
    explicit ConsoleQuestions(LineInput& input) : m_input(input) {}

    bool confirmConnection(bool retry) override;
    std::optional<std::size_t> chooseMcu(std::span<const std::string> mcus,
                                         std::size_t preselected) override;
    std::optional<std::size_t> chooseClock(std::span<const std::string> clocks,
                                           std::size_t preselected) override;

private:
    bool askInterface();
    std::optional<std::size_t> choose(const char* what, std::span<const std::string> items,
                                      std::size_t preselected);
    LineInput& m_input;
};

}  // namespace korvo::cli
