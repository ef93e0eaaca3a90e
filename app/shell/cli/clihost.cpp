/*
 * Connects korvo-cli's console host and start-up questions to the shared LineInput. Terminal
 * message and input boxes are wrapped in suspendPrompt and resumePrompt, so a waiting Readline
 * prompt leaves the screen and its editing mode while they ask. A Ctrl-C noticed in dispatchOne
 * becomes EVT_Cancel, followed by the optional handler. The start-up questions print their lists
 * and prompts on standard error and read answers through readAnswer. With no terminal, the
 * interface question is skipped and a choice fails with a hint.
 */
#include "clihost.h"

#include <unistd.h>

#include <korvo/platform/settings.h>
#include <korvoeng/services.h>

#include <cstdio>
#include <cstdlib>

namespace korvo::cli {

platform::Answer CliHost::messageBox(std::string_view caption, std::string_view text,
                                     platform::Buttons buttons, platform::Icon icon) {
    m_input.suspendPrompt();
    const platform::Answer answer = ConsoleHost::messageBox(caption, text, buttons, icon);
    m_input.resumePrompt();
    return answer;
}

std::optional<std::string> CliHost::inputBox(std::string_view title, std::string_view prompt,
                                             std::size_t maxLength) {
    if (!m_answersFromInput) {
        m_input.suspendPrompt();
        std::optional<std::string> line = ConsoleHost::inputBox(title, prompt, maxLength);
        m_input.resumePrompt();
        return line;
    }
    // The asking command has printed its question on the output: the answer is typed
    // right after it.
    std::optional<std::string> line = m_input.readAnswer();
    // Only a present answer is shortened to maxLength, through cutUtf8.
    if (line) *line = platform::detail::cutUtf8(*line, maxLength);
    return line;
}

bool CliHost::dispatchOne() {
    // The flag is checked before the base dispatch, and a pending Ctrl-C returns true without
    // dispatching anything else.
    if (takeInterrupt()) {
        EVT_Cancel();
        if (m_onInterrupt) m_onInterrupt();
        return true;
    }
    return ConsoleHost::dispatchOne();
}

bool ConsoleQuestions::confirmConnection(bool retry) {
    // The first call asks for the interface; a retry after a failed connection is a Yes/No box,
    // and only Yes gives true.
    if (!retry) return askInterface();
    return platform::host().messageBox("Init", "Connecting to the emulator failed. Try again?",
                                       platform::Buttons::YesNo,
                                       platform::Icon::Question) == platform::Answer::Yes;
}

// The console's Init dialog (asked with --setup): the USB emulator to connect to.
bool ConsoleQuestions::askInterface() {
    // Without a terminal on both the input and standard error, nothing is asked and true keeps the
    // stored settings.
    if (!m_input.terminal() || !isatty(STDERR_FILENO)) return true;
    platform::ProfileFile settings = platform::settings();
    const std::string current = settings.getString("WIRELET", "SERIALNO", "");
    std::fprintf(stderr, "Serial number of the USB emulator (\"-\": any emulator) [%s]: ",
                 current.empty() ? "-" : current.c_str());
    std::fflush(stderr);
    const std::optional<std::string> answer = m_input.readAnswer();
    // End of the input, or Ctrl-C at the answer, gives false.
    if (!answer) return false;
    const std::size_t first = answer->find_first_not_of(" \t");
    // A blank answer keeps the stored serial number. Otherwise the answer is trimmed of spaces and
    // tabs, "-" is stored as empty, and IF is set to 0.
    if (first != std::string::npos) {
        std::string text = answer->substr(first, answer->find_last_not_of(" \t") - first + 1);
        if (text == "-") text.clear();
        settings.writeInt("WIRELET", "IF", 0);
        settings.writeString("WIRELET", "SERIALNO", text);
    }
    return true;
}

std::optional<std::size_t> ConsoleQuestions::choose(const char* what,
                                                    std::span<const std::string> items,
                                                    std::size_t preselected) {
    if (!m_input.terminal() || !isatty(STDERR_FILENO)) {
        std::fprintf(stderr,
                     "korvo-cli: no %s chosen and no terminal to ask; set \"MCU\" of section "
                     "[INIT] in korvo.ini (or use --sim)\n",
                     what);
        return std::nullopt;
    }
    // Repeats until an answer is valid. An exact item name is tried before a number, so an item
    // literally named "2" is chosen by its name.
    for (;;) {
        for (std::size_t i = 0; i < items.size(); ++i)
            std::fprintf(stderr, "%c%2zu  %s\n", i == preselected ? '*' : ' ', i + 1,
                         items[i].c_str());
        std::fprintf(stderr, "%s [%zu]: ", what, preselected + 1);
        std::fflush(stderr);
        const std::optional<std::string> answer = m_input.readAnswer();
        if (!answer) return std::nullopt;
        const std::size_t first = answer->find_first_not_of(" \t");
        // A blank line takes preselected: with preselected 0 the prompt shows [1], and Enter
        // returns 0.
        if (first == std::string::npos) return preselected;
        const std::string text = answer->substr(first, answer->find_last_not_of(" \t") - first + 1);
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] == text) return i;
        char* end = nullptr;
        const unsigned long number = std::strtoul(text.c_str(), &end, 10);
        // The whole text must be a decimal number from 1 to the item count: "3" of five items
        // gives index 2, while "3x" or "0" reach the hint.
        if (end && *end == '\0' && number >= 1 && number <= items.size()) return number - 1;
        std::fprintf(stderr, "Choose a number from 1 to %zu or a name of the list.\n",
                     items.size());
    }
}

std::optional<std::size_t> ConsoleQuestions::chooseMcu(std::span<const std::string> mcus,
                                                       std::size_t preselected) {
    // The what string names the list both in the prompt and in the no-terminal hint.
    return choose("MCU", mcus, preselected);
}

std::optional<std::size_t> ConsoleQuestions::chooseClock(std::span<const std::string> clocks,
                                                         std::size_t preselected) {
    return choose("System Clock", clocks, preselected);
}

}  // namespace korvo::cli
