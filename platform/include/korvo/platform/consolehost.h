// The console host: message boxes and questions on the terminal, a one-line
// progress display, Ctrl-C as the progress dialog's Cancel button.
//
// Questions are printed to the output (stderr by default). When the input
// (stdin by default) is a terminal the user types the answer ("[y/n]",
// "[o/c]", "[y/n/c]"; a bare Enter or the end of input takes the default).
// Otherwise nobody is asked and the no-terminal answer is given:
//   1. the answer set with setDefaultAnswer for that button set, if any;
//   2. else $KORVO_HOST_ANSWER ("yes", "no", "ok" or "cancel", any case),
//      taken as the nearest button offered: yes and ok are interchangeable,
//      no falls back to cancel and cancel to no; Ok alone is always Ok;
//   3. else defaultAnswer(buttons) of host.h: Ok -> Ok, OkCancel -> Cancel,
//      YesNo -> Yes, YesNoCancel -> Cancel.
// The same answer is the default for a bare Enter at the terminal. An answer
// given without asking is printed after the question ("(no terminal: Yes)").
//
// Progress: the title and first text are printed once; on a terminal the
// status line is rewritten in place when its text changes. While a progress
// with a cancel function is open, SIGINT (Ctrl-C) is caught (the previous
// handler is restored on close) and the next dispatchOne() calls the cancel
// function. Input boxes read one line from the input when it is a terminal,
// else return nullopt.
#pragma once

#include <signal.h>

#include <array>
#include <optional>

#include "korvo/platform/host.h"

namespace korvo::platform {

class ConsoleHost : public Host {
public:
    // inputFd and outputFd are not owned.
    explicit ConsoleHost(int inputFd = 0, int outputFd = 2);
    ~ConsoleHost() override;
    ConsoleHost(const ConsoleHost&) = delete;
    ConsoleHost& operator=(const ConsoleHost&) = delete;

    // The answer given for buttons when nobody can be asked (nullopt: the
    // environment or built-in default). An answer not offered by buttons is ignored.
    void setDefaultAnswer(Buttons buttons, std::optional<Answer> answer);
    // The answer messageBox gives for buttons when nobody can be asked.
    Answer unattendedAnswer(Buttons buttons) const;

    Answer messageBox(std::string_view caption, std::string_view text, Buttons buttons,
                      Icon icon) override;
    // The line typed, cut to maxLength bytes (never inside a UTF-8 sequence).
    std::optional<std::string> inputBox(std::string_view title, std::string_view prompt,
                                        std::size_t maxLength) override;
    void progressOpen(std::string_view title, std::string_view text,
                      std::function<void()> onCancel) override;
    void progressText(std::string_view text) override;
    void progressClose() override;
    bool dispatchOne() override;
    void beep() override;

private:
    bool interactive() const;
    void print(std::string_view text) const;
    std::optional<std::string> readLine() const;
    void restoreSignal();

    int m_input;
    int m_output;
    std::array<std::optional<Answer>, 4> m_defaults{};
    bool m_progressOpen = false;
    bool m_statusLine = false;  // the output is a terminal: rewrite the line in place
    std::string m_progressText;
    std::function<void()> m_onCancel;
    bool m_signalInstalled = false;
    struct sigaction m_previousAction {};
};

}  // namespace korvo::platform
