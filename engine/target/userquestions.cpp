/*
 * Maps each protocol question to a host message box, choosing the timeout question's text by the
 * platform language, and reduces the button pressed to a boolean.
 */
#include "target/userquestions.h"

#include <string_view>

#include <korvo/platform/host.h>
#include <korvo/platform/system.h>

namespace korvo::engine {

bool askUser(protocol::Question question) {
    using platform::Answer;
    using platform::Buttons;
    using platform::Icon;
    auto& host = platform::host();
    switch (question) {
        case protocol::Question::StopAfterTimeOut: {
            const std::string_view text =
                platform::japaneseLanguage()
                    ? "タイムアウトエラーが発生しました。処理を中断しますか？"
                    : "The timeout error was detected. Execution stop?";
            return host.messageBox("Timeout Error", text, Buttons::YesNo, Icon::None) ==
                   Answer::Yes;
        }
        case protocol::Question::DownloadFirmware:
            return host.messageBox("Warning", "We should download new firmware.", Buttons::OkCancel,
                                   Icon::Warning) == Answer::Ok;
    }
    // Reached only for a question value outside the two handled cases, and such a value counts as
    // a refusal.
    return false;
}

}  // namespace korvo::engine
