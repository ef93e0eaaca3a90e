/*
 * Routes a console-less program's output, input and exit code through the host's message boxes and
 * input box, beeping before each.
 */
#include "services/console.h"

#include <korvo/platform/host.h>

namespace korvo::engine::console {
namespace {

void show(std::string_view caption, std::string_view text) {
    platform::Host& host = platform::host();
    host.beep();
    host.messageBox(caption, text, platform::Buttons::Ok, platform::Icon::None);
}

}  // namespace

void showPrintf(std::string_view text) {
    show("printf(...)", text);
}

void showPuts(std::string_view text) {
    show("puts(...)", text);
}

std::optional<std::string> askLine() {
    platform::Host& host = platform::host();
    host.beep();
    // kGetsMax is passed to the box as its length limit, and the result is cut to it again below.
    std::optional<std::string> line = host.inputBox("gets()", "", kGetsMax);
    // The host promises the cut; the caller's buffer depends on it.
    if (line && line->size() > kGetsMax) line->resize(kGetsMax);
    return line;
}

void showExit(std::int32_t code) {
    show("exit(...)", std::to_string(code));
}

}  // namespace korvo::engine::console
