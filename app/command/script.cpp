// Script control and the commands that wait for the user or the target: script, exit,
// echo, pause, sleep and wait.
#include "command/handlers.h"
#include "command/scriptrunner.h"
#include "command/session.h"

#include <korvo/platform/host.h>
#include <korvo/platform/system.h>
#include <korvoeng/korvoeng.h>

#include <cctype>
#include <memory>
#include <string>

namespace korvo::command {
namespace {

// Service item asked through GetServiceInfo; a non-zero answer is required for wait trace and adds
// a 100 ms pause after the wait ends.
constexpr int32_t kServiceWaitPause = 278;
// Poll intervals: wait runs the event loop and asks the run state every 10 ms, while sleep checks
// the elapsed time and Cancel every 20 ms.
constexpr uint32_t kWaitPollMs = 10;
constexpr uint32_t kSleepPollMs = 20;
// sleep accepts 1 to 10000 seconds; 0 or 10001 fails with CMD_ERR_SYNTAX.
constexpr uint32_t kMaxSleepSeconds = 10000;

// The text between the double quotes of an argument that is enclosed in them.
std::optional<std::string> quotedText(const char* argument) {
    if (argument == nullptr) return std::nullopt;
    const std::string_view text(argument);
    // Both ends must be a quote and the text at least two characters long, so a lone " is not
    // quoted and "" yields an empty string.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    return std::string(text.substr(1, text.size() - 2));
}

// A path argument, with surrounding double quotes removed when it has them.
std::string pathArgument(const char* argument) {
    if (auto quoted = quotedText(argument)) return *quoted;
    return argument;
}

std::string lowerCase(std::string_view text) {
    std::string result(text);
    // Each byte goes through unsigned char before tolower, because passing a negative char value,
    // such as a UTF-8 byte, to tolower is undefined.
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

}  // namespace

bool cmdScript(CommandSession& session) {
    if (session.argCount() != 2 || session.arg(1) == nullptr)
        return CommandSession::fail(CMD_ERR_SYNTAX);
    return session.scripts().OpenScript(pathArgument(session.arg(1))) != 0;
}

bool cmdExit(CommandSession& session) {
    if (session.argCount() != 1) return CommandSession::fail(CMD_ERR_SYNTAX);
    // exit with no script open fails with CMD_ERR_SCRIPT_NOT_OPEN instead of calling CloseScript.
    if (!session.scripts().isOpen()) return CommandSession::fail(CMD_ERR_SCRIPT_NOT_OPEN);
    return session.scripts().CloseScript() != 0;
}

bool cmdEcho(CommandSession& session) {
    if (session.argCount() != 2) return CommandSession::fail(CMD_ERR_SYNTAX);
    // echo needs its text in double quotes: echo "hi" prints hi and a line feed, while an unquoted
    // word is a syntax error.
    const auto text = quotedText(session.arg(1));
    if (!text) return CommandSession::fail(CMD_ERR_SYNTAX);
    session.print("%s\n", text->c_str());
    return true;
}

bool cmdPause(CommandSession& session) {
    if (session.argCount() != 2) return CommandSession::fail(CMD_ERR_SYNTAX);
    const auto text = quotedText(session.arg(1));
    if (!text) return CommandSession::fail(CMD_ERR_SYNTAX);
    platform::host().messageBox("Pause", "Information:\n" + *text, platform::Buttons::Ok,
                                platform::Icon::Information);
    return true;
}

bool cmdSleep(CommandSession& session) {
    if (session.argCount() != 2) return CommandSession::fail(CMD_ERR_SYNTAX);
    uint32_t seconds = 0;
    if (!session.evalCount(session.arg(1), seconds)) return false;
    if (seconds < 1 || seconds > kMaxSleepSeconds) return CommandSession::fail(CMD_ERR_SYNTAX);

    auto& host = platform::host();
    // Shared with the Cancel button's function, which may outlive this call in a host.
    auto cancelled = std::make_shared<bool>(false);
    host.progressOpen("Sleep", "Information: " + std::to_string(seconds),
                      [cancelled] { *cancelled = true; });
    // tickCount differences are taken in unsigned arithmetic, so the elapsed time stays right
    // across a counter wrap. The result is truncated to whole seconds, e.g. 2999 ms counts as 2.
    const uint32_t start = platform::tickCount();
    uint32_t shown = seconds;
    for (;;) {
        // An output break ends the sleep early, just as Cancel does; both paths still return true.
        if (session.PollOutputBreak() || *cancelled) break;
        const uint32_t elapsed = (platform::tickCount() - start) / 1000;
        if (elapsed >= seconds) break;
        // The remaining seconds are sent to the box only when they change, e.g. sleep 5 shows 5,
        // then 4 once the first full second has passed.
        if (seconds - elapsed != shown) {
            shown = seconds - elapsed;
            host.progressText("Information: " + std::to_string(shown));
        }
        platform::sleepMs(kSleepPollMs);
    }
    host.progressClose();
    return true;
}

bool cmdWait(CommandSession& session) {
    int32_t status = 0;
    // The gate refuses `wait` only when the MCU status cannot be asked: nothing to wait for.
    if (session.CheckCommandAllowed(status) == 0) {
        // A target that cannot be asked because the link failed has not stopped.
        if (Document::isLinkError(status)) return CommandSession::fail(status);
        return true;
    }
    if (status != 0) return CommandSession::fail(status);
    if (session.argCount() > 2) return CommandSession::fail(CMD_ERR_SYNTAX);
    bool untilTrace = false;
    if (session.argCount() == 2) {
        if (session.arg(1) == nullptr) return CommandSession::fail(CMD_ERR_SYNTAX);
        const std::string word = lowerCase(session.arg(1));
        if (word == "trace") {
            untilTrace = true;
        } else if (word != "break") {
            return CommandSession::fail(CMD_ERR_SYNTAX);
        }
    }
    Document& document = session.doc();
    const bool pauseAfter = document.GetServiceInfo(kServiceWaitPause) != 0;
    if (untilTrace && !pauseAfter) return CommandSession::fail(CMD_ERR_SYNTAX);

    for (;;) {
        XDB_EventLoop();
        if (session.PollOutputBreak()) break;
        int32_t state = KORVO_RUNNING;
        // A zero from CheckRunAndTrace ends the wait with false and leaves its error as it is;
        // otherwise state tells whether the target still runs.
        if (document.CheckRunAndTrace(&state, 1) == 0) return false;
        if (state != KORVO_RUNNING) break;
        // wait trace also ends when Info's trace-data item turns non-zero, even while the target
        // is still running.
        if (untilTrace && Info[KORVO_INFO_TRACE_DATA] != 0) break;
        platform::sleepMs(kWaitPollMs);
    }
    if (pauseAfter) platform::sleepMs(100);
    return true;
}

}  // namespace korvo::command
