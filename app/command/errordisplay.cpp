// The document's error operations: filling the engine's error cell and detail records,
// and showing the catalogue message of the current error.

#include <korvo/platform/host.h>

#include <cstring>

#include "command/document.h"
#include "command/errorstate.h"
#include "command/messages.h"

namespace korvo::command {

namespace {

// Record texts are zero-terminated within their fixed size; a longer text is cut
// without splitting a UTF-8 character.
void storeText(XdbErrInfo& record, std::string_view text) {
    const std::string cut = platform::detail::cutUtf8(text, sizeof record.text - 1);
    std::memcpy(record.text, cut.data(), cut.size());
    record.text[cut.size()] = '\0';
}

}  // namespace

void Document::SetError(int32_t code) {
    xdb_err = code;
}

void Document::SetErrorValue(int32_t code, int32_t value) {
    xdb_err = code;
    xdb_err_info[0].number = value;
}

void setErrorText(int32_t code, std::string_view text) {
    xdb_err = code;
    storeText(xdb_err_info[0], text);
}

void Document::SetErrorText(int32_t code, std::string_view text) {
    setErrorText(code, text);
}

void Document::SetErrorTextLine(int32_t code, std::string_view text, int32_t value) {
    xdb_err = code;
    storeText(xdb_err_info[0], text);
    xdb_err_info[1].number = value;
}

int32_t Document::ShowErrorCode(int32_t code) {
    SetError(code);
    return ShowError();
}

int32_t Document::ShowErrorValue(int32_t code, int32_t value) {
    SetErrorValue(code, value);
    return ShowError();
}

int32_t Document::ShowErrorText(int32_t code, std::string_view text) {
    SetErrorText(code, text);
    return ShowError();
}

int32_t Document::ShowErrorTextLine(int32_t code, std::string_view text, int32_t value) {
    SetErrorTextLine(code, text, value);
    return ShowError();
}

int32_t Document::ShowError() {
    noteFailure();
    int32_t kind = 0;
    const std::string text = formatMessage(xdb_err, messageLanguage(), kind);
    const bool fatal = kind == 2;
    if (m_scriptMode && m_messageSink != nullptr) {
        m_messageSink->printMessage(text);
    } else {
        platform::host().messageBox("Error", text, platform::Buttons::Ok,
                                    fatal ? platform::Icon::Error : platform::Icon::Warning);
    }
    // The program ends through its normal close path, after the user has seen why.
    if (fatal) frame().requestClose();
    return kind;
}

void Document::Beep() {
    platform::host().beep();
}

}  // namespace korvo::command
