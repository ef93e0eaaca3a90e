/*
 * Stands in for the interactive host by recording every call as a HostCall in m_calls and
 * answering from queues filled in advance. messageBox and inputBox take the next queued answer or
 * input; when the queue is empty they use a default and mark the record as defaulted. The progress
 * calls keep the open state, title, text and cancel callback that dispatchOne relies on. Each
 * dispatch is numbered: the one matching m_cancelAt runs the cancel callback while progress is
 * open, and m_dispatchAction may act on any dispatch.
 */
#include "korvo/platform/scriptedhost.h"

namespace korvo::platform {

Answer ScriptedHost::messageBox(std::string_view caption, std::string_view text, Buttons buttons,
                                Icon icon) {
    HostCall call;
    call.kind = HostCall::Kind::MessageBox;
    call.caption = caption;
    call.text = text;
    call.buttons = buttons;
    call.icon = icon;
    if (!m_answers.empty()) {
        call.answer = m_answers.front();
        m_answers.pop_front();
    } else {
        // When m_defaultAnswer is set, it overrides the per-buttons defaultAnswer.
        call.answer = m_defaultAnswer.value_or(defaultAnswer(buttons));
        call.defaulted = true;
    }
    m_calls.push_back(call);
    return call.answer;
}

std::optional<std::string> ScriptedHost::inputBox(std::string_view title, std::string_view prompt,
                                                  std::size_t maxLength) {
    HostCall call;
    call.kind = HostCall::Kind::InputBox;
    call.caption = title;
    call.text = prompt;
    call.maxLength = maxLength;
    if (!m_inputs.empty()) {
        call.input = std::move(m_inputs.front());
        m_inputs.pop_front();
    } else {
        call.input = m_defaultInput;
        call.defaulted = true;
    }
    // The cut applies to queued and default input alike, and the record holds the same cut value
    // that is returned; an absent input stays absent.
    if (call.input) call.input = detail::cutUtf8(*call.input, maxLength);
    m_calls.push_back(call);
    return call.input;
}

void ScriptedHost::progressOpen(std::string_view title, std::string_view text,
                                std::function<void()> onCancel) {
    HostCall call;
    call.kind = HostCall::Kind::ProgressOpen;
    call.caption = title;
    call.text = text;
    call.cancellable = static_cast<bool>(onCancel);
    m_calls.push_back(call);
    m_progressOpen = true;
    m_progressTitle = title;
    m_progressText = text;
    m_onCancel = std::move(onCancel);
}

void ScriptedHost::progressText(std::string_view text) {
    HostCall call;
    call.kind = HostCall::Kind::ProgressText;
    // The caption repeats the title from progressOpen, so text updates can be matched to their
    // dialog.
    call.caption = m_progressTitle;
    call.text = text;
    m_calls.push_back(call);
    m_progressText = text;
}

void ScriptedHost::progressClose() {
    HostCall call;
    call.kind = HostCall::Kind::ProgressClose;
    call.caption = m_progressTitle;
    m_calls.push_back(call);
    m_progressOpen = false;
    // Dropping the callback keeps a later dispatchOne from cancelling a progress that is already
    // closed.
    m_onCancel = nullptr;
}

bool ScriptedHost::dispatchOne() {
    // The counter advances before the comparison, so m_cancelAt and m_dispatchAction see the
    // number of this dispatch.
    const int number = ++m_dispatchCount;
    bool did = false;
    if (number == m_cancelAt && m_progressOpen && m_onCancel) {
        // A copy: the cancel function may close the progress.
        const std::function<void()> cancel = m_onCancel;
        // Without the copy, a progressClose inside cancel would destroy the callable while it
        // runs.
        cancel();
        did = true;
    }
    // Returns true if the cancel ran or the action reported work.
    if (m_dispatchAction && m_dispatchAction(number)) did = true;
    return did;
}

void ScriptedHost::beep() {
    HostCall call;
    call.kind = HostCall::Kind::Beep;
    m_calls.push_back(call);
}

}  // namespace korvo::platform
