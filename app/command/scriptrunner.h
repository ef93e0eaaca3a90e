#pragma once
// The script interpreter: up to 5 nested script files, each with its own block state
// (if/else/endi, while/break/endw nested up to 32 deep each) and its record of loop
// lines, so that a loop is repeated from its `while` line without seeking in the file.
//
// Results follow the command language: 1 on success, 0 with the number in xdb_err.
// 302 means the innermost script ended, 312 that no script is open. Structure errors
// (300, 301, 304, 305, 306, 309, 310) carry the script's path in record 0's text and
// the line number in record 1's value.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::command {

class CommandSession;

inline constexpr std::size_t kMaxScriptNesting = 5;
inline constexpr std::size_t kMaxScriptLine = 4096;
inline constexpr int32_t kMaxBlockDepth = 32;

enum ScriptError : int32_t {
    kErrIllegalEndi = 300,
    kErrIllegalEndw = 301,
    kErrScriptEof = 302,
    kErrMissingEndi = 304,
    kErrLineTooLong = 305,
    kErrBlockNesting = 306,
    kErrScriptNotFound = 307,
    kErrScriptRead = 308,
    kErrIllegalDescription = 309,
    kErrMissingEndw = 310,
    kErrScriptNesting = 311,
    kErrNoScript = 312,
};

class ScriptRunner {
public:
    explicit ScriptRunner(CommandSession& session);
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // Opens `path` as the new innermost script (311 when 5 are open, record 0 value 5;
    // 307 when it cannot be opened, record 0 text the path) and passes over the empty
    // lines at its start.
    int32_t OpenScript(std::string_view path);
    // Runs one step: up to and including the first line that does work; the next such
    // line stays for the next step. Command failures are reported after the step's end;
    // a structure failure ends the step at once.
    int32_t StepScript();
    // Closes the innermost script; the outer one (if any) goes on where it was.
    int32_t CloseScript();
    // Path and current line number (the next line to run, from 1) of the innermost script.
    int32_t GetScriptPosition(std::string& path, int32_t& line) const;
    // Number of the line the innermost script is running (0 when none is open).
    int32_t runningLine() const;
    // The next line of the innermost script as the answer to a question: keyword lines
    // and comments are interpreted, lines of false branches passed over; the first other
    // line (a command, an assignment or an empty line) is consumed, echoed and returned.
    // 302 at the end.
    int32_t ReadScriptLine(std::string& text);

    bool isOpen() const { return !m_levels.empty(); }
    std::size_t depth() const { return m_levels.size(); }

    // What the script window's Run does: script mode on, steps until no script is open
    // (each ended script is closed and the outer one goes on), the session's cancel
    // request or a quit; every failure but 302 is shown ("ERROR %d: %s" in script mode)
    // and the run goes on. After a step that stays in the same script the prompt ">" is
    // printed. Script mode is restored afterwards. Returns 1 when every script ended,
    // 0 when the run was stopped with scripts still open.
    int32_t runToEnd();

private:
    struct Level;
    enum class LineKind { Empty, Comment, Assign, If, Else, Endi, While, Break, Endw, Command };
    enum class Outcome { Ok, CommandFailure, StructureFailure };
    struct Pending;

    Level& top() { return *m_levels.back(); }
    int32_t readLine(Level& level, std::string& text, std::size_t& recordPos);
    int32_t peek(Level& level);
    void consume(Level& level);
    static LineKind classify(std::string_view line);
    Outcome interpret(Level& level, LineKind kind);
    bool checkKeywordSyntax(std::string_view line, LineKind kind, std::string* condition) const;
    void echo(Level& level);
    void structureError(Level& level, int32_t code);
    Outcome evaluateCondition(const std::string& condition, bool& truth);
    Outcome executeCommand(Level& level, LineKind kind);

    CommandSession& m_session;
    std::vector<std::unique_ptr<Level>> m_levels;
    uint64_t m_nextId = 0;
};

}  // namespace korvo::command
