#pragma once
// The command language: one line of text becomes a command word and its arguments, is
// looked up in the command table (or the alias table), passes the gate and runs its
// handler. The session also owns what lives between lines: the script files being
// run, the aliases, the log files and the continuation state of the command families.
// Whether the target runs is the document's answer (the engine's run state).
//
// Handlers are plain functions `bool handler(CommandSession&)` (handlers.h); they read
// the argument vector, print with print() and report failures by storing a number in
// xdb_err and returning false.

#include "command/document.h"
#include "command/eventstate.h"
#include "command/memorystate.h"
#include "command/outputsink.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvo::command {

struct CommandEntry;
class ScriptRunner;
class AliasTable;
class LogFiles;

// The limits of a command line.
inline constexpr std::size_t kMaxTokens = 4096;
inline constexpr std::size_t kPrintBufferSize = 32768;

class CommandSession : public UpdateListener, public MessageSink {
public:
    // The session registers itself as the document's command language and as the sink
    // of the messages shown while script mode is on; the destructor unregisters both.
    CommandSession(Document& document, OutputSink* output);
    ~CommandSession() override;
    CommandSession(const CommandSession&) = delete;
    CommandSession& operator=(const CommandSession&) = delete;

    Document& doc() { return m_document; }

    // --- running lines ------------------------------------------------------------
    // Tokenises `line` in place, dispatches and returns 1 on success or for an empty
    // line, 0 on failure with the number in xdb_err. The caller shows the error.
    int32_t ExecuteCommandLine(char* line);
    int32_t executeLine(std::string_view line);  // copies, then ExecuteCommandLine

    // Runs one line as the command entry does: script mode on, the error shown as
    // "ERROR %d: %s" on failure, script mode off again. Returns the line's result.
    int32_t runInteractiveLine(std::string_view line);

    // --- the argument vector of the line being executed ------------------------------
    // Token 0 is the command word; an empty token is nullptr.
    std::size_t argCount() const { return m_args.size(); }
    const char* arg(std::size_t index) const {
        return index < m_args.size() ? m_args[index] : nullptr;
    }
    std::span<const char* const> args() const { return m_args; }
    const CommandEntry* currentCommand() const { return m_current; }

    // --- the gate and common checks ---------------------------------------------------
    // 0 when the command must not run now; otherwise 1 with status 0 (healthy) or the
    // number of the target's abnormal state. A lost link is connected again first.
    int32_t CheckCommandAllowed(int32_t& status);
    // The gate (run before the handler for rows marked Gate::First): false (with 1204,
    // the link's error or the status number in xdb_err) when the command may not run.
    bool passGate();
    // Stores `code` in xdb_err and returns false, for `return fail(CMD_ERR_SYNTAX);`.
    static bool fail(int32_t code);

    // Expression helpers with the conventions of the command language; false with the
    // evaluator's number in xdb_err, or 1200 for a missing (nullptr) argument.
    bool evalProgramAddress(const char* text, uint32_t& out);  // radix 16, labels
    bool evalDataAddress(const char* text, uint32_t& out);     // radix 16, data addresses
    bool evalValue(const char* text, uint32_t& out);           // default radix, values
    bool evalCount(const char* text, uint32_t& out);           // radix 10, values

    // --- output and input ---------------------------------------------------------------
    // printf-style output to the output view (formatted into 32768 bytes), copied to
    // the open log files. Discarded when there is no output view.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vprint(const char* format, va_list args);
    void setOutput(OutputSink* output) { m_output = output; }
    OutputSink* output() const { return m_output; }

    // Between lines of a long listing: dispatches pending host messages and returns
    // true when the user cancelled the running command.
    bool PollOutputBreak();
    // The cancel request of the "STOP" button, Ctrl-C in korvo-cli: ends a listing at
    // its next PollOutputBreak, a script run after its current step and raises the
    // engine's cancel request (EVT_Cancel) so that a waiting engine call returns. Only
    // sets lock-free atomic flags, so a signal handler or another thread may call it.
    void requestCancel();
    bool cancelRequested() const { return m_cancelRequested; }
    void clearCancel() { m_cancelRequested = false; }
    // The run-stop half of the request, consumed by the script run (ScriptRunner::runToEnd).
    bool takeRunStopRequest() { return m_runStopRequested.exchange(false); }

    // The answer to a question: the running script's next line, else one line from the
    // host's input box "Enter command data:" (echoed to the output). nullopt when the
    // box was cancelled.
    std::optional<std::string> ReadInteractiveLine();
    // Input that the user sees as typed (a terminal): typed lines and answers are then
    // written to the log files only, not to the output again.
    void setInputEchoed(bool echoed) { m_inputEchoed = echoed; }
    // A typed command line as the command entry prints it after the prompt (">%s\n"),
    // into the log files only: the output already shows it.
    void logTypedLine(std::string_view line);

    // --- state between lines --------------------------------------------------------------
    bool targetRunning() const { return m_document.runState() == KORVO_RUNNING; }
    MemoryCommandState& memoryState() { return m_memoryState; }
    EventCommandState& eventState() { return m_eventState; }
    ScriptRunner& scripts() { return *m_scripts; }
    AliasTable& aliases() { return *m_aliases; }
    LogFiles& logs() { return *m_logs; }

    // The `quit` command accepted: the program ends after the current line.
    void requestQuit() { m_quitRequested = true; }
    bool quitRequested() const { return m_quitRequested; }

    // UpdateListener: the command language's reaction to the document's broadcasts.
    void onUpdate(int32_t code) override;
    // MessageSink: messages shown in script mode are printed like command output.
    void printMessage(std::string_view text) override;

private:
    std::string m_printBuffer;
    Document& m_document;
    OutputSink* m_output;
    std::vector<const char*> m_args;
    const CommandEntry* m_current = nullptr;
    std::atomic<bool> m_cancelRequested{false};
    std::atomic<bool> m_runStopRequested{false};
    bool m_quitRequested = false;
    bool m_inputEchoed = false;
    MemoryCommandState m_memoryState;
    EventCommandState m_eventState;
    std::unique_ptr<ScriptRunner> m_scripts;
    std::unique_ptr<AliasTable> m_aliases;
    std::unique_ptr<LogFiles> m_logs;
};

}  // namespace korvo::command
