// A host for tests: the test queues the answers, the host records every call.
// Nothing is shown and nothing waits. Not thread-safe (hosts are called from
// the engine's thread only).
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "korvo/platform/host.h"

namespace korvo::platform {

struct HostCall {
    enum class Kind { MessageBox, InputBox, ProgressOpen, ProgressText, ProgressClose, Beep };
    Kind kind = Kind::MessageBox;
    std::string caption;  // message box caption, input box or progress title
    std::string text;     // message box text, input box prompt, progress text
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    Answer answer = Answer::Ok;        // MessageBox: the answer given
    std::optional<std::string> input;  // InputBox: the answer given
    std::size_t maxLength = 0;         // InputBox
    bool cancellable = false;          // ProgressOpen: a cancel function was given
    bool defaulted = false;            // the answer queue was empty
};

class ScriptedHost : public Host {
public:
    // Answers handed out in order to message boxes and input boxes (two queues).
    void queueAnswer(Answer answer) { m_answers.push_back(answer); }
    void queueInput(std::optional<std::string> input) { m_inputs.push_back(std::move(input)); }
    // What an empty queue gives: by default defaultAnswer(buttons) of host.h
    // and nullopt (the user cancels the input box).
    void setDefaultAnswer(std::optional<Answer> answer) { m_defaultAnswer = answer; }
    void setDefaultInput(std::optional<std::string> input) { m_defaultInput = std::move(input); }

    // The user presses the progress dialog's Cancel button during the
    // dispatchOne() call number n (counting every call since construction,
    // from 1): that call invokes the open progress's cancel function and
    // returns true. Without a cancellable progress open nothing happens then.
    void cancelAtDispatch(int n) { m_cancelAt = n; }
    // Called by every dispatchOne() with its number (from 1), after a cancel
    // due at that call; its result is what dispatchOne returns (or'ed with
    // the cancel). Lets a test press other buttons (e.g. a Stop button).
    void onDispatch(std::function<bool(int)> action) { m_dispatchAction = std::move(action); }

    const std::vector<HostCall>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    int dispatchCount() const { return m_dispatchCount; }
    std::size_t pendingAnswers() const { return m_answers.size() + m_inputs.size(); }
    bool progressIsOpen() const { return m_progressOpen; }
    const std::string& progressTitle() const { return m_progressTitle; }
    const std::string& progressCurrentText() const { return m_progressText; }

    Answer messageBox(std::string_view caption, std::string_view text, Buttons buttons,
                      Icon icon) override;
    std::optional<std::string> inputBox(std::string_view title, std::string_view prompt,
                                        std::size_t maxLength) override;
    void progressOpen(std::string_view title, std::string_view text,
                      std::function<void()> onCancel) override;
    void progressText(std::string_view text) override;
    void progressClose() override;
    bool dispatchOne() override;
    void beep() override;

private:
    std::deque<Answer> m_answers;
    std::deque<std::optional<std::string>> m_inputs;
    std::optional<Answer> m_defaultAnswer;
    std::optional<std::string> m_defaultInput;
    std::vector<HostCall> m_calls;
    int m_dispatchCount = 0;
    int m_cancelAt = 0;
    std::function<bool(int)> m_dispatchAction;
    bool m_progressOpen = false;
    std::string m_progressTitle;
    std::string m_progressText;
    std::function<void()> m_onCancel;
};

}  // namespace korvo::platform
