/*
 * Runs command lines for a document. It splits each line in place into a lowercased command word
 * and comma-separated arguments, looks the word up first among aliases and then among commands,
 * checks the target's status for gated commands, and calls the handler. The session also evaluates
 * expressions with a fixed radix and context, and prints formatted output to the sink and the log
 * files. Answers to questions come first from open scripts, then from an input box. The
 * constructor registers the session with the document as command language and message sink, and
 * the destructor removes both registrations.
 */
#include "command/session.h"

#include "command/aliastable.h"
#include "command/commandtable.h"
#include "command/logfiles.h"
#include "command/scriptrunner.h"

#include <korvo/platform/host.h>
#include <korvoeng/korvoeng.h>

#include <cstdio>
#include <string>

namespace korvo::command {
namespace {

// The numbers a status reply gives for an abnormal target: power off, reset, unable to
// reset, HOLD, no clock, no power, not under control.
bool isTargetCondition(int32_t code) {
    switch (code) {
        case IN_ERR_POF:
        case IN_ERR_MCU_RESET:
        case IN_ERR_MCU_NO_RESET:
        case IN_ERR_MCU_HOLD:
        case IN_ERR_MCU_NO_CLOCK:
        case IN_ERR_MCU_NO_POWER:
        case IN_ERR_MCU_LOST:
            return true;
        default:
            return false;
    }
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Trims blanks and tabs in place; nullptr for a token that becomes empty.
char* trimToken(char* begin, char* end) {
    while (begin < end && isBlank(*begin)) ++begin;
    while (end > begin && isBlank(end[-1])) --end;
    // The terminator is written at end, so the buffer must be writable one character past the
    // token. For example, "  a b  " becomes "a b".
    if (begin == end) return nullptr;
    *end = '\0';
    return begin;
}

}  // namespace

CommandSession::CommandSession(Document& document, OutputSink* output)
    : m_document(document),
      m_output(output),
      m_scripts(std::make_unique<ScriptRunner>(*this)),
      m_aliases(std::make_unique<AliasTable>()),
      m_logs(std::make_unique<LogFiles>()) {
    // Sized once. vprint truncates any longer output to this buffer.
    m_printBuffer.resize(kPrintBufferSize);
    m_document.setCommandLanguage(this);
    m_document.setMessageSink(this);
}

CommandSession::~CommandSession() {
    // Cleared so the document stops calling into a destroyed session.
    m_document.setCommandLanguage(nullptr);
    m_document.setMessageSink(nullptr);
}

// Sets the error number and returns false, which is 0 where an int32_t result is expected.
bool CommandSession::fail(int32_t code) {
    xdb_err = code;
    return false;
}

int32_t CommandSession::executeLine(std::string_view line) {
    // A copy is needed because ExecuteCommandLine writes terminators into the text.
    std::string copy(line);
    return ExecuteCommandLine(copy.data());
}

// Works in place, and m_args keeps pointers into the caller's buffer. For example, `MEM  a, "x,y"
// ,b` gives "mem", "a", "\"x,y\"" and "b": quotes are kept, and a comma inside quotes does not
// split.
int32_t CommandSession::ExecuteCommandLine(char* line) {
    // Cleared first, so a blank or rejected line leaves no arguments from an earlier line.
    m_args.clear();
    if (line == nullptr) return 1;
    char* p = line;
    while (isBlank(*p)) ++p;
    // A blank line succeeds without running anything.
    if (*p == '\0' || *p == '\n') return 1;

    // The command word ends at a blank, tab, line feed or the end.
    char* word = p;
    while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n') ++p;
    char* wordEnd = p;
    const bool lineGoesOn = *p == ' ' || *p == '\t';
    if (*p != '\0') *p++ = '\0';

    std::vector<char*> tokens;
    tokens.push_back(trimToken(word, wordEnd));

    if (lineGoesOn) {
        // Nothing but blanks and tabs up to the end means no arguments.
        char* q = p;
        while (isBlank(*q)) ++q;
        if (*q != '\0' && *q != '\n') {
            while (*p == ' ') ++p;
            char* start = p;
            bool quoted = false;
            for (;; ++p) {
                const char c = *p;
                if (c == '\0' || c == '\n') break;
                if (c == '"') {
                    if (!quoted) {
                        quoted = true;
                    } else if (p[-1] != '\\') {
                        quoted = false;
                    }
                } else if (c == ',' && !quoted) {
                    // The limit kMaxTokens includes the command word.
                    if (tokens.size() >= kMaxTokens) return fail(CMD_ERR_SYNTAX);
                    *p = '\0';
                    tokens.push_back(trimToken(start, p));
                    start = p + 1;
                }
            }
            if (quoted) return fail(CMD_ERR_SYNTAX);
            if (tokens.size() >= kMaxTokens) return fail(CMD_ERR_SYNTAX);
            *p = '\0';
            // An empty argument between two commas is kept as a null pointer. Only an empty last
            // argument is rejected.
            tokens.push_back(trimToken(start, p));
            if (tokens.back() == nullptr) return fail(CMD_ERR_SYNTAX);  // trailing comma
        }
    }

    char* command = tokens.front();
    if (command == nullptr) return fail(CMD_ERR_SYNTAX);
    for (char* c = command; *c != '\0'; ++c) {
        // A comma inside the command word, as in "mem,1", is a syntax error.
        if (*c == ',') return fail(CMD_ERR_SYNTAX);
    }
    m_args.assign(tokens.begin(), tokens.end());

    // Lowercased after m_args was filled, but m_args[0] points at the same characters, so it sees
    // the lowercase form too.
    for (char* c = command; *c != '\0'; ++c) {
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    }
    // Aliases are looked up first, so an alias hides a command of the same name.
    const CommandEntry* entry = m_aliases->FindAlias(command);
    if (entry == nullptr) entry = findCommand(command);
    if (entry == nullptr) return fail(CMD_ERR_COMMAND_NAME);
    m_current = entry;
    if (entry->gate == Gate::First && !passGate()) return 0;
    return entry->handler(*this) ? 1 : 0;
}

// Script mode is on during the line so that any error is shown in its script form. The previous
// mode is restored afterwards.
int32_t CommandSession::runInteractiveLine(std::string_view line) {
    const bool previous = m_document.scriptMode();
    m_document.SetScriptMode(true);
    const int32_t result = executeLine(line);
    if (result == 0) m_document.ShowError();
    m_document.SetScriptMode(previous);
    return result;
}

// Returns 0 to refuse the command, with the reason in status. It returns 1 with status 0 to allow
// it. It can also return 1 with a target condition in status, which passGate turns into that
// condition's error. xdb_err is kept across the status poll.
int32_t CommandSession::CheckCommandAllowed(int32_t& status) {
    status = 0;
    // A lost link is connected again first; failing that, the connection's error is
    // the status.
    if (m_document.linkLost() && m_document.Reconnect() == 0) {
        status = xdb_err;
        return 0;
    }
    const int32_t saved = xdb_err;
    xdb_err = 0;
    int32_t state = 0;
    // The engine also answers 0 when the poll succeeded and found the target running:
    // that is a healthy target, not a failed query.
    if (m_document.CheckMcuStatus(&state) == 0 && state != KORVO_RUNNING) {
        status = xdb_err;
        m_document.noteFailure();
        xdb_err = saved;
        // A reply that names the target's condition answered the query: the command is
        // refused with that condition's number, not as a failed query.
        if (!isTargetCondition(status)) return 0;
    }
    xdb_err = saved;
    // While the target runs, only commands whose entry allows it are accepted.
    if (targetRunning()) return m_current != nullptr ? m_current->allowedWhileRunning : 0;
    return 1;
}

bool CommandSession::passGate() {
    int32_t status = 0;
    // A link that failed is reported as such, not as a command refused.
    if (CheckCommandAllowed(status) == 0)
        return fail(Document::isLinkError(status) ? status : CMD_ERR_NOT_NOW);
    if (status != 0) return fail(status);
    return true;
}

namespace {

// Null text is a syntax error. out is changed only when evaluation succeeds.
bool evaluate(Document& document, const char* text, uint32_t radix, int32_t context,
              uint32_t& out) {
    if (text == nullptr) return CommandSession::fail(CMD_ERR_SYNTAX);
    uint32_t value = 0;
    if (document.EvalExpression(text, radix, context, &value) == 0) return false;
    out = value;
    return true;
}

}  // namespace

// Program and data addresses are read in hexadecimal, counts in decimal, and plain values with
// radix 0. Each uses its own expression context.
bool CommandSession::evalProgramAddress(const char* text, uint32_t& out) {
    return evaluate(m_document, text, 16, EXP_CONTEXT_LABEL, out);
}

bool CommandSession::evalDataAddress(const char* text, uint32_t& out) {
    return evaluate(m_document, text, 16, EXP_CONTEXT_RAM, out);
}

bool CommandSession::evalValue(const char* text, uint32_t& out) {
    return evaluate(m_document, text, 0, EXP_CONTEXT_SYMBOL, out);
}

bool CommandSession::evalCount(const char* text, uint32_t& out) {
    return evaluate(m_document, text, 10, EXP_CONTEXT_SYMBOL, out);
}

void CommandSession::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprint(format, args);
    va_end(args);
}

void CommandSession::vprint(const char* format, va_list args) {
    if (m_output == nullptr || format == nullptr) return;
    // vsnprintf returns the length the full output would have had, so the length is clamped to
    // what fits before the terminator.
    const int written = std::vsnprintf(m_printBuffer.data(), m_printBuffer.size(), format, args);
    if (written <= 0) return;
    const std::size_t length =
        std::min(static_cast<std::size_t>(written), m_printBuffer.size() - 1);
    const std::string_view text(m_printBuffer.data(), length);
    // The same text goes to the output and to the log files.
    m_output->write(text);
    m_logs->write(text);
}

void CommandSession::printMessage(std::string_view text) {
    // Without an output sink the message is not logged either.
    if (m_output == nullptr) return;
    m_output->write(text);
    m_logs->write(text);
}

// Two flags are set: m_cancelRequested is read and cleared by PollOutputBreak, and
// m_runStopRequested by runToEnd's stop check.
void CommandSession::requestCancel() {
    m_cancelRequested = true;
    m_runStopRequested = true;
    EVT_Cancel();
}

bool CommandSession::PollOutputBreak() {
    auto& host = platform::host();
    // Pending host events are dispatched first, so a cancel from the interface is seen. Then the
    // flag is read and cleared in one step.
    while (host.dispatchOne()) {
    }
    return m_cancelRequested.exchange(false);
}

std::optional<std::string> CommandSession::ReadInteractiveLine() {
    // Any failure from the innermost script closes it, not only its end, and the question then
    // goes to the next script out.
    while (m_scripts->isOpen()) {
        std::string text;
        if (m_scripts->ReadScriptLine(text) != 0) return text;
        // The script has no further line: it ends and the question goes further out.
        m_scripts->CloseScript();
    }
    auto answer = platform::host().inputBox("Input", "Enter command data:", kPrintBufferSize);
    // An empty optional means no answer was given.
    if (!answer) return std::nullopt;
    // When the input was already echoed, the answer is only logged. Otherwise print shows it and
    // also logs it.
    if (m_inputEchoed) {
        m_logs->write(*answer + "\n");
    } else {
        print("%s\n", answer->c_str());
    }
    return answer;
}

void CommandSession::logTypedLine(std::string_view line) {
    // Logged with the same ">" prompt that runToEnd prints.
    std::string text = ">";
    text.append(line);
    text.push_back('\n');
    m_logs->write(text);
}

void CommandSession::onUpdate(int32_t code) {
    // Each update goes to the memory state and then the event state.
    m_memoryState.onUpdate(code, *this);
    m_eventState.onUpdate(code, *this);
    if (code == kUpdateQuitting) LOAD_Inval();
}

}  // namespace korvo::command
