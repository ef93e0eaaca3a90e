/*
 * Runs debugger command scripts as a stack of levels, one per open file, where only the innermost
 * level is read. StepScript peeks a line, classifies it and hands it to interpret, which keeps the
 * if/while block masks and either runs the line as a command through the session or changes block
 * state. Loops are repeated by replaying a text record of the lines read since the outermost open
 * `while`, so the file is never read backwards. A command can open or close levels while it runs,
 * so StepScript identifies its level by id and stops using it once the stack has changed. Results
 * follow the xdb_err convention: 1 for success, or 0 with the number in xdb_err.
 */
#include "command/scriptrunner.h"

#include "command/errorstate.h"
#include "command/session.h"

#include <korvo/platform/host.h>
#include <korvoeng/korvoeng.h>

#include <array>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace korvo::command {
namespace {

// Record position of a line that is not held in the loop record, for example one read while
// nothing is being recorded.
constexpr std::size_t kNoRecordPos = static_cast<std::size_t>(-1);
constexpr char kIfEntry = 'I';
constexpr char kWhileEntry = 'W';

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Sets the global error number and returns 0, the failure value of the command language.
int32_t failWith(int32_t code) {
    xdb_err = code;
    return 0;
}

// An open P_ file, closed when the level goes.
class ScriptFile {
public:
    // The level owns the handle. Popping a level therefore closes its file, and copying is deleted
    // so the handle is closed only once.
    explicit ScriptFile(int32_t handle) : m_handle(handle) {}
    ~ScriptFile() { P_fclose(m_handle); }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;
    int32_t handle() const { return m_handle; }

private:
    int32_t m_handle;
};

// Falls back to the path as given when it cannot be made absolute. The result is cut to
// kMaxScriptLine characters.
std::string fullPath(std::string_view path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
    std::string result = ec ? std::string(path) : absolute.lexically_normal().string();
    if (result.size() > kMaxScriptLine) result.resize(kMaxScriptLine);
    return result;
}

}  // namespace

// The line looked at but not yet consumed.
struct ScriptRunner::Pending {
    // Set while text and status hold a line that peek read ahead. consume clears it, which lets
    // peek read the next line.
    bool valid = false;
    int32_t status = 0;  // 0, or 302 (end), 305 (too long), 308 (read failure)
    std::string text;
    // Offset of this line in the level's record, used by a `while` line to remember where a replay
    // must restart.
    std::size_t recordPos = kNoRecordPos;
};

struct ScriptRunner::Level {
    explicit Level(int32_t handle) : file(handle) {}

    // Opening a block shifts both masks left, so a set bit from an outer block stays set and keeps
    // inner lines skipped. For example, a false `if` gives ifMask 1, an inner `if` makes it 2
    // (still skipping), and its `endi` shifts it back to 1.
    bool skipping() const { return ifMask != 0 || whileMask != 0; }

    ScriptFile file;
    // Unique for each opened script, taken from m_nextId, so a new script at the same stack depth
    // can be told apart.
    uint64_t id = 0;
    std::string path;
    int32_t line = 1;         // number of the next line to consume
    int32_t currentLine = 0;  // number of the line being interpreted
    std::string current;
    std::size_t currentRecordPos = kNoRecordPos;
    // Whether the current line was already printed, so failure paths print it only once.
    bool echoed = false;
    // Once set, StepScript and ReadScriptLine answer 302 without reading.
    bool endReported = false;
    Pending pending;

    // Block state: entry kinds innermost last; bit 0 of a mask belongs to the innermost
    // block of its kind, a set bit skips lines.
    std::vector<char> blocks;
    // Counts the kIfEntry items in blocks; whileDepth counts the kWhileEntry items.
    int32_t ifDepth = 0;
    int32_t whileDepth = 0;
    uint64_t ifMask = 0;
    uint64_t whileMask = 0;

    // Loop record: from the outermost open `while` line on, every line read, each ended by
    // a line feed. Mode 0 reads the file, 1 reads it and records, 2 replays the record.
    int mode = 0;
    std::string record;
    // Offset in record of the next line to replay in mode 2.
    std::size_t readPos = 0;
    // Indexed by while depth at opening: the record offset of each open `while` line, and in
    // whileLine its file line number.
    std::array<std::size_t, kMaxBlockDepth> whilePos{};
    std::array<int32_t, kMaxBlockDepth> whileLine{};
};

ScriptRunner::ScriptRunner(CommandSession& session) : m_session(session) {}
ScriptRunner::~ScriptRunner() = default;

int32_t ScriptRunner::OpenScript(std::string_view path) {
    if (m_levels.size() >= kMaxScriptNesting) {
        xdb_err = kErrScriptNesting;
        xdb_err_info[0].number = static_cast<int32_t>(kMaxScriptNesting);
        return 0;
    }
    const std::string name(path);
    // A handle of 0 means the file could not be opened.
    const int32_t handle = P_fopen(name.c_str(), "r");
    if (handle == 0) {
        setErrorText(kErrScriptNotFound, name);
        return 0;
    }
    auto level = std::make_unique<Level>(handle);
    level->id = ++m_nextId;
    // The absolute path is what GetScriptPosition reports and what structure errors carry.
    level->path = fullPath(name);
    m_levels.push_back(std::move(level));
    // Leading empty lines are consumed at once, so the first step and the reported position start
    // at the first line with content.
    Level& opened = top();
    while (peek(opened) == 0 && classify(opened.pending.text) == LineKind::Empty) consume(opened);
    return 1;
}

// Popping destroys the level and closes its file. The outer level keeps its pending line, block
// state and record untouched.
int32_t ScriptRunner::CloseScript() {
    if (m_levels.empty()) return failWith(kErrNoScript);
    m_levels.pop_back();
    return 1;
}

int32_t ScriptRunner::GetScriptPosition(std::string& path, int32_t& line) const {
    if (m_levels.empty()) return failWith(kErrNoScript);
    const Level& level = *m_levels.back();
    path = level.path;
    line = level.line > 0 ? level.line : 1;
    return 1;
}

int32_t ScriptRunner::runningLine() const {
    return m_levels.empty() ? 0 : m_levels.back()->currentLine;
}

// Returns 0, kErrScriptEof, kErrLineTooLong or kErrScriptRead. In mode 2 the line comes from the
// record. When the replay runs out, reading goes back to the file, and it keeps recording only
// while a loop is still open.
int32_t ScriptRunner::readLine(Level& level, std::string& text, std::size_t& recordPos) {
    text.clear();
    recordPos = kNoRecordPos;
    if (level.mode == 2 && level.readPos >= level.record.size()) {
        // The replay caught up with the file: record on while a loop is open.
        level.mode = level.whileDepth > 0 ? 1 : 0;
        if (level.mode == 0) {
            level.record.clear();
            level.readPos = 0;
        }
    }
    if (level.mode == 2) {
        // Every recorded line ends with a line feed, so the search succeeds while readPos is
        // inside the record.
        const std::size_t end = level.record.find('\n', level.readPos);
        text = level.record.substr(level.readPos, end - level.readPos);
        recordPos = level.readPos;
        level.readPos = end + 1;
        return 0;
    }

    const int32_t file = level.file.handle();
    bool any = false;
    bool tooLong = false;
    for (;;) {
        // The whole physical line is always consumed up to its line feed, even past the limit, so
        // the next read starts at the next line.
        const int32_t c = P_fgetc(file);
        if (c == P_EOF) break;
        any = true;
        if (c == '\n') break;
        if (text.size() < kMaxScriptLine) {
            text.push_back(static_cast<char>(c));
        } else {
            tooLong = true;
        }
    }
    // A read error is checked before end of file, so a failure after some characters still gives
    // 308.
    if (P_ferror(file) != 0) return kErrScriptRead;
    // An empty line still delivers its line feed and comes back as empty text. Only a read that
    // finds no character at all is the end.
    if (!any) return kErrScriptEof;
    if (level.mode == 1) {
        recordPos = level.record.size();
        // A line refused as too long is kept as an empty line, so that line numbers of
        // a replay still match the file.
        if (!tooLong) level.record.append(text);
        level.record.push_back('\n');
    }
    // A too-long line keeps its first kMaxScriptLine characters in text but reports 305.
    return tooLong ? kErrLineTooLong : 0;
}

// Reads at most once per pending line. Until consume, repeated calls return the cached status,
// including 302 or 308.
int32_t ScriptRunner::peek(Level& level) {
    if (!level.pending.valid) {
        level.pending.status = readLine(level, level.pending.text, level.pending.recordPos);
        level.pending.valid = true;
    }
    return level.pending.status;
}

void ScriptRunner::consume(Level& level) {
    level.current = std::move(level.pending.text);
    level.pending.text.clear();
    level.currentRecordPos = level.pending.recordPos;
    level.pending.valid = false;
    level.echoed = false;
    // The line being interpreted takes the number of the line just consumed, and level.line moves
    // on to the following one.
    level.currentLine = level.line;
    ++level.line;
}

// After leading blanks, ';' marks a comment and '%' an assignment. Otherwise the leading letters
// are lowercased and compared whole: "  WHILE(x)" gives While, while "iffy" and "endif" give
// Command.
ScriptRunner::LineKind ScriptRunner::classify(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) return LineKind::Empty;
    if (line[i] == ';') return LineKind::Comment;
    if (line[i] == '%') return LineKind::Assign;
    std::string word;
    while (i < line.size() && std::isalpha(static_cast<unsigned char>(line[i])) != 0) {
        word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))));
        ++i;
    }
    if (word == "if") return LineKind::If;
    if (word == "else") return LineKind::Else;
    if (word == "endi") return LineKind::Endi;
    if (word == "while") return LineKind::While;
    if (word == "break") return LineKind::Break;
    if (word == "endw") return LineKind::Endw;
    return LineKind::Command;
}

// Skips the keyword's letters. For `if` and `while` a parenthesised condition must follow, and the
// text inside the outermost pair is returned. After that only blanks or a ';' comment may follow:
// "if (a==(b)) ; note" passes with condition "a==(b)", while "else x" fails.
bool ScriptRunner::checkKeywordSyntax(std::string_view line, LineKind kind,
                                      std::string* condition) const {
    std::size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    while (i < line.size() && std::isalpha(static_cast<unsigned char>(line[i])) != 0) ++i;
    if (kind == LineKind::If || kind == LineKind::While) {
        while (i < line.size() && isBlank(line[i])) ++i;
        if (i == line.size() || line[i] != '(') return false;
        const std::size_t open = ++i;
        int depth = 1;
        for (; i < line.size(); ++i) {
            if (line[i] == '(') ++depth;
            if (line[i] == ')' && --depth == 0) break;
        }
        // Parentheses left open at the end of the line leave depth above 0.
        if (depth != 0) return false;
        if (condition != nullptr) condition->assign(line.substr(open, i - open));
        ++i;
    }
    while (i < line.size() && isBlank(line[i])) ++i;
    return i == line.size() || line[i] == ';';
}

void ScriptRunner::echo(Level& level) {
    level.echoed = true;
    m_session.print("%s\n", level.current.c_str());
}

// setErrorText puts the script path in record 0, and record 1 gets the number of the line that
// failed.
void ScriptRunner::structureError(Level& level, int32_t code) {
    setErrorText(code, level.path);
    xdb_err_info[1].number = level.currentLine;
}

ScriptRunner::Outcome ScriptRunner::evaluateCondition(const std::string& condition, bool& truth) {
    uint32_t value = 0;
    // A condition that cannot be evaluated is false, and reported as a command failure.
    if (m_session.doc().EvalExpression(condition.c_str(), 0, EXP_CONTEXT_RAM, &value) == 0) {
        truth = false;
        return Outcome::CommandFailure;
    }
    truth = value != 0;
    return Outcome::Ok;
}

ScriptRunner::Outcome ScriptRunner::executeCommand(Level& level, LineKind kind) {
    echo(level);
    // A copy is needed because the session's parser writes terminators into its buffer, and the
    // level holding current may be destroyed during the call.
    std::string line = level.current;
    if (kind == LineKind::Assign) {
        // classify gave Assign only when the first non-blank character is '%', so the search
        // succeeds.
        const std::size_t percent = line.find('%');
        return m_session.doc().AssignMacro(line.c_str() + percent, 0, 0) != 0
                   ? Outcome::Ok
                   : Outcome::CommandFailure;
    }
    // The line may close this level (exit) or read further lines: `level` is not used
    // after this call.
    return m_session.ExecuteCommandLine(line.data()) != 0 ? Outcome::Ok : Outcome::CommandFailure;
}

ScriptRunner::Outcome ScriptRunner::interpret(Level& level, LineKind kind) {
    // Taken before this line changes the masks, so an opening line is judged by the blocks around
    // it.
    const bool skipping = level.skipping();
    switch (kind) {
        case LineKind::Empty:
            return Outcome::Ok;
        case LineKind::Comment:
            if (!skipping) echo(level);
            return Outcome::Ok;
        case LineKind::Assign:
        case LineKind::Command:
            if (skipping) return Outcome::Ok;
            return executeCommand(level, kind);
        default:
            break;
    }

    std::string condition;
    // Keyword syntax is checked even in skipped regions.
    if (!checkKeywordSyntax(level.current, kind, &condition)) {
        structureError(level, kErrIllegalDescription);
        return Outcome::StructureFailure;
    }
    switch (kind) {
        case LineKind::If: {
            if (level.ifDepth >= kMaxBlockDepth) {
                structureError(level, kErrBlockNesting);
                return Outcome::StructureFailure;
            }
            // The block is pushed even when skipping, so its `else`/`endi` still pair correctly.
            // The shift gives the new block bit 0 = 0 and keeps outer bits.
            level.blocks.push_back(kIfEntry);
            ++level.ifDepth;
            level.ifMask <<= 1;
            if (skipping) return Outcome::Ok;
            echo(level);
            bool truth = false;
            // A condition that fails to evaluate makes the branch false and also reports a command
            // failure.
            const Outcome outcome = evaluateCondition(condition, truth);
            if (!truth) level.ifMask |= 1;
            return outcome;
        }
        case LineKind::Else:
            // Only bit 0 is flipped, so inside a skipped outer block an `else` flips the inner bit
            // while the outer bits keep skipping (mask 2 becomes 3).
            if (level.blocks.empty() || level.blocks.back() != kIfEntry) {
                structureError(level, kErrIllegalDescription);
                return Outcome::StructureFailure;
            }
            level.ifMask ^= 1;
            return Outcome::Ok;
        case LineKind::Endi:
            // With no `if` open the error is 300. When the innermost open block is a `while`, the
            // error is 309.
            if (level.ifDepth == 0) {
                structureError(level, kErrIllegalEndi);
                return Outcome::StructureFailure;
            }
            if (level.blocks.back() != kIfEntry) {
                structureError(level, kErrIllegalDescription);
                return Outcome::StructureFailure;
            }
            level.blocks.pop_back();
            --level.ifDepth;
            level.ifMask >>= 1;
            return Outcome::Ok;
        case LineKind::While: {
            if (level.whileDepth >= kMaxBlockDepth) {
                structureError(level, kErrBlockNesting);
                return Outcome::StructureFailure;
            }
            std::size_t position = level.currentRecordPos;
            // When nothing is being recorded, or this line has no place in the record, the record
            // restarts with this line alone at offset 0 and recording begins. A nested `while`
            // read while recording keeps its own offset instead.
            if (level.mode == 0 || position == kNoRecordPos) {
                level.mode = 1;
                level.record.assign(level.current);
                level.record.push_back('\n');
                level.readPos = 0;
                position = 0;
            }
            // Indexed by the depth before the increment, so the outermost loop uses slot 0.
            level.whilePos[static_cast<std::size_t>(level.whileDepth)] = position;
            level.whileLine[static_cast<std::size_t>(level.whileDepth)] = level.currentLine;
            level.blocks.push_back(kWhileEntry);
            ++level.whileDepth;
            level.whileMask <<= 1;
            if (skipping) return Outcome::Ok;
            echo(level);
            bool truth = false;
            const Outcome outcome = evaluateCondition(condition, truth);
            if (!truth) level.whileMask |= 1;
            return outcome;
        }
        // Sets the innermost loop's bit, so the rest of its body is skipped up to its `endw`, and
        // that `endw` then leaves the loop.
        case LineKind::Break:
            if (!skipping) {
                echo(level);
                level.whileMask |= 1;
            }
            return Outcome::Ok;
        case LineKind::Endw:
            // With no `while` open the error is 301. When the innermost open block is an `if`, the
            // error is 309.
            if (level.whileDepth == 0) {
                structureError(level, kErrIllegalEndw);
                return Outcome::StructureFailure;
            }
            if (level.blocks.back() != kWhileEntry) {
                structureError(level, kErrIllegalDescription);
                return Outcome::StructureFailure;
            }
            level.blocks.pop_back();
            --level.whileDepth;
            level.whileMask >>= 1;
            // The loop body ran, so reading restarts at the `while` line in the record with its
            // original line number, and that line is pushed again. A skipping `endw` (false
            // condition or `break`) just leaves the loop.
            if (!skipping) {
                // Again from the `while` line, which evaluates its condition anew.
                const auto depth = static_cast<std::size_t>(level.whileDepth);
                level.mode = 2;
                level.readPos = level.whilePos[depth];
                level.line = level.whileLine[depth];
            } else if (level.whileDepth == 0 &&
                       (level.mode == 1 || level.readPos >= level.record.size())) {
                // After the outermost loop ends, the record is dropped once it is no longer being
                // replayed.
                level.mode = 0;
                level.record.clear();
                level.readPos = 0;
            }
            return Outcome::Ok;
        default:
            return Outcome::Ok;
    }
}

// A step consumes lines until one line that counts has been taken, then peeks the next line and
// stops before a second counting line. Skipped, empty, `else`, `endi` and `endw` lines go into the
// same step: "endi", "", "cmd1", "cmd2" runs the first three and leaves cmd2 pending.
int32_t ScriptRunner::StepScript() {
    if (m_levels.empty()) return failWith(kErrNoScript);
    const std::size_t depth = m_levels.size();
    Level& level = top();
    const uint64_t id = level.id;
    if (level.endReported) return failWith(kErrScriptEof);

    // False once a command has pushed or popped levels. From then on `level` may be dangling and
    // must not be touched.
    auto alive = [&] { return m_levels.size() == depth && m_levels.back()->id == id; };
    int counted = 0;
    bool commandFailed = false;
    int32_t savedError = 0;
    std::array<XdbErrInfo, KORVO_ERR_INFO_COUNT> savedInfo{};

    for (;;) {
        const int32_t status = peek(level);
        if (status == kErrScriptEof) {
            // The step already ran a line, so it succeeds, and the next step reports the end.
            if (counted > 0) break;
            level.currentLine = level.line;
            // Open blocks at the end are reported once, with the number of the line after the last
            // one. endReported makes later steps answer 302.
            if (level.ifDepth > 0 || level.whileDepth > 0) {
                structureError(level, level.ifDepth > 0 ? kErrMissingEndi : kErrMissingEndw);
                level.endReported = true;
                return 0;
            }
            return failWith(kErrScriptEof);
        }
        if (status == kErrScriptRead) {
            // A file that cannot be read is given up: the next step ends the script.
            setErrorText(kErrScriptRead, level.path);
            level.endReported = true;
            return 0;
        }
        const LineKind kind =
            status == kErrLineTooLong ? LineKind::Command : classify(level.pending.text);
        const bool counts = !level.skipping() && kind != LineKind::Else && kind != LineKind::Endi &&
                            kind != LineKind::Endw && kind != LineKind::Empty;
        if (counts || status != 0) {
            if (counted == 1) break;
            ++counted;
        }
        consume(level);

        Outcome outcome = Outcome::Ok;
        if (status == kErrLineTooLong) {
            structureError(level, kErrLineTooLong);
            outcome = Outcome::StructureFailure;
        } else {
            outcome = interpret(level, kind);
        }
        if (!alive()) {
            // The line opened a nested script (it runs from the next step on) or closed
            // this one.
            if (outcome == Outcome::CommandFailure) return 0;
            break;
        }
        if (outcome == Outcome::StructureFailure) {
            if (!level.echoed) echo(level);
            // Following empty lines are consumed, so the position reported afterwards is the next
            // line with content.
            while (peek(level) == 0 && classify(level.pending.text) == LineKind::Empty) {
                consume(level);
            }
            return 0;
        }
        // Only the first command failure is kept. The step goes on through its remaining
        // non-counting lines, and the saved error is put back at the end so later lines cannot
        // overwrite it.
        if (outcome == Outcome::CommandFailure && !commandFailed) {
            if (!level.echoed) echo(level);
            commandFailed = true;
            savedError = xdb_err;
            std::memcpy(savedInfo.data(), xdb_err_info, sizeof(savedInfo));
        }
    }
    if (commandFailed) {
        xdb_err = savedError;
        std::memcpy(xdb_err_info, savedInfo.data(), sizeof(savedInfo));
        return 0;
    }
    return 1;
}

int32_t ScriptRunner::ReadScriptLine(std::string& text) {
    if (m_levels.empty()) return failWith(kErrNoScript);
    Level& level = top();
    if (level.endReported) return failWith(kErrScriptEof);
    for (;;) {
        const int32_t status = peek(level);
        // Blocks left open at the end are not reported here, unlike in StepScript.
        if (status == kErrScriptEof) return failWith(kErrScriptEof);
        if (status == kErrScriptRead) {
            setErrorText(kErrScriptRead, level.path);
            level.endReported = true;
            return 0;
        }
        // The overlong line is consumed first, so structureError reports its number.
        if (status == kErrLineTooLong) {
            consume(level);
            structureError(level, kErrLineTooLong);
            return 0;
        }
        const LineKind kind = classify(level.pending.text);
        consume(level);
        const bool answer =
            !level.skipping() &&
            (kind == LineKind::Command || kind == LineKind::Assign || kind == LineKind::Empty);
        if (!answer) {
            // Skipped lines, keyword lines and comments are no answers, but the block
            // structure follows them (a condition that fails counts as false).
            if (interpret(level, kind) == Outcome::StructureFailure) return 0;
            continue;
        }
        echo(level);
        text = level.current;
        return 1;
    }
}

// Dispatches pending host events before each step, so a cancel from the interface can stop the run
// between steps.
int32_t ScriptRunner::runToEnd() {
    Document& document = m_session.doc();
    const bool previousMode = document.scriptMode();
    document.SetScriptMode(true);
    // Discards any stop request left over from earlier, so it cannot end this run at once.
    m_session.takeRunStopRequest();
    auto& host = platform::host();
    while (isOpen() && !m_session.quitRequested()) {
        while (host.dispatchOne()) {
        }
        if (m_session.takeRunStopRequest()) break;
        // The prompt is printed only when the step left the same script on top, not when a script
        // was opened or closed.
        const uint64_t before = top().id;
        if (StepScript() == 0) {
            if (xdb_err == kErrScriptEof) {
                CloseScript();
            } else {
                document.ShowError();
            }
        }
        if (!isOpen()) break;
        if (top().id == before) m_session.print(">");
    }
    document.SetScriptMode(previousMode);
    return isOpen() ? 0 : 1;
}

}  // namespace korvo::command
