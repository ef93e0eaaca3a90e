/*
 * Reads source files into one flat list of lines, expanding .INCLUDE directives as they are read,
 * then assembles that list in two passes into a ROM image. addFile and addText go through
 * addLines, which stores every other line with its file index and line number and calls readFile
 * for each include, guarding depth and cycles with a stack of canonical paths. assemble runs
 * pass1, which walks the lines to give labels their addresses and define names through the line
 * translator, then pass2, which repeats the same address walk and writes words into Program::rom
 * through emit. Both passes reach the shared SymbolTable through the Environment adapter. Every
 * failure goes through report, which sets m_failed, so assemble refuses to start after a failed
 * add.
 */
#include "assembler.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <korvo/asmcore/errors.h>
#include <korvo/asmcore/lexer.h>
#include <korvo/asmcore/lineassembler.h>
#include <korvo/asmcore/numbers.h>
#include <korvo/platform/text.h>

#include "messages.h"

namespace korvo::q90asm {

namespace fs = std::filesystem;
using asmcore::kOk;

namespace {

// q90asm's own error numbers, kept apart from the line translator's codes; messages.cpp holds a
// text for each of them.
constexpr int32_t kErrOverlap = 90001;
constexpr int32_t kErrReadFile = 90002;
constexpr int32_t kErrIncludeDepth = 90003;
constexpr int32_t kErrIncludeName = 90004;
constexpr int32_t kErrDataWord = 90005;
// Capacity of the value array that pass 2 hands to evaluateValueList for one .DW line.
constexpr std::size_t kMaxDataWords = 256;

// None covers instruction lines, .EQU lines, blank lines and dot words that are not one of the
// three directives.
enum class Directive { None, Org, Dw, Include };

// A line with a file directive: "[label:] .ORG|.DW|.INCLUDE rest".
struct DirectiveLine {
    Directive directive = Directive::None;
    std::string_view label;
    std::string_view rest;
};

// Skips leading blanks and takes an optional "name:" label, then needs a '.' and letters that end
// at the line's end, a blank, ';' or '\r'. Example: "start: .org 100" gives label "start",
// directive Org and rest " 100", while "x .EQU 5" gives None because "x" has no colon and 'x' is
// not '.'.
DirectiveLine scanDirective(std::string_view text) {
    DirectiveLine out;
    std::size_t pos = text.find_first_not_of(" \t");
    if (pos == std::string_view::npos) return out;
    if (asmcore::isLetter(text[pos]) || text[pos] == '_') {
        std::size_t end = pos;
        while (end < text.size() && asmcore::isWordChar(text[end])) ++end;
        // A word is a label only when a colon follows it directly; otherwise pos stays on the word
        // and the '.' test below rejects the line.
        if (end < text.size() && text[end] == ':') {
            out.label = text.substr(pos, end - pos);
            pos = text.find_first_not_of(" \t", end + 1);
            if (pos == std::string_view::npos) return out;
        }
    }
    if (text[pos] != '.') return out;
    std::size_t end = pos + 1;
    while (end < text.size() && asmcore::isLetter(text[end])) ++end;
    // A dot word followed by any other character, such as ".ORG5" or ".DW,1", is not taken as a
    // directive.
    if (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != ';' &&
        text[end] != '\r')
        return out;
    const std::string_view word = text.substr(pos + 1, end - pos - 1);
    if (korvo::text::equalNoCase(word, "ORG")) out.directive = Directive::Org;
    else if (korvo::text::equalNoCase(word, "DW")) out.directive = Directive::Dw;
    else if (korvo::text::equalNoCase(word, "INCLUDE")) out.directive = Directive::Include;
    // rest starts at the character after the word, or is empty, so it keeps its leading blanks for
    // the value parsers.
    out.rest = text.substr(end);
    return out;
}

// The "file" of an include directive; false when it is not there or text follows it.
bool includeName(std::string_view rest, std::string& name) {
    // Only the first quoted string counts, so the file name itself cannot contain a '"'.
    const std::size_t open = rest.find_first_not_of(" \t");
    if (open == std::string_view::npos || rest[open] != '"') return false;
    const std::size_t close = rest.find('"', open + 1);
    if (close == std::string_view::npos || close == open + 1) return false;
    const std::size_t after = rest.find_first_not_of(" \t\r", close + 1);
    // Only blanks, '\r' or a ';' comment may follow the closing quote: "a.inc" ; x is accepted and
    // "a.inc" x is not.
    if (after != std::string_view::npos && rest[after] != ';') return false;
    name = std::string(rest.substr(open + 1, close - open - 1));
    return true;
}

// Values of a ".DW" line in pass 1: one per top-level ",", without evaluating them (names
// defined further down are not known yet).
int countValues(std::string_view rest, const mcudata::McuData& mcu) {
    asmcore::Lexer lexer(rest, mcu);
    // Starts at 1, so "1, 2, 3" gives 3 and a rest with no commas counts as one value.
    int count = 1;
    // Stops at a lexer error, so commas after a bad character are not counted.
    for (asmcore::Token t = lexer.next();
         t.kind != asmcore::TokenKind::End && t.kind != asmcore::TokenKind::Error; t = lexer.next())
        if (t.kind == asmcore::TokenKind::Punct && t.value == ',') ++count;
    return count;
}

}  // namespace

std::string Diagnostic::text() const {
    if (line == 0) return file + ": " + message;
    return file + ":" + std::to_string(line) + ": " + message;
}

// The line translation's view of q90asm's symbol table. Operands are read as the debugger's
// expression evaluator reads a word in radix 16: a name is a symbol (else a label), and a word
// that names nothing is tried as a numeric constant.
class Assembler::Environment final : public asmcore::AsmEnvironment {
public:
    // Holds a reference; the Assembler declares m_symbols before m_env, so the table is built
    // first and destroyed last.
    explicit Environment(SymbolTable& symbols) : m_symbols(symbols) {}

    // The last name or operand text a call looked at; the Assembler reads it after a failed call
    // and uses it as the message's %s.
    const std::string& detail() const { return m_detail; }

    // Looks only at kinds 8, 9 and 10, the kinds symbolText writes under #SYMBOL, and copies
    // value, bit and kind.
    bool ramSymbol(std::string_view name, asmcore::Operand& out) override {
        const Symbol* s = m_symbols.find(name, {8, 9, 10});
        if (s == nullptr) return false;
        out.value = s->value;
        out.bit = s->bit;
        out.kind = s->kind;
        return true;
    }
    // A word starting with a digit, '@' or '%' skips the name lookup; any other word is first
    // looked up as a kKindSymbol name, then read by readConstant in radix 16. So an undefined "FF"
    // reads as 255, while a defined name FF gives its value. A word that is neither gives
    // EXP_ERR_NO_SYMBOL, and constant-looking text that doesn't parse gives EXP_ERR_IMMEDIATE.
    int32_t evaluateOperand(std::string_view text, int32_t& value) override {
        m_detail = std::string(text);
        const char first = text.empty() ? '\0' : text.front();
        const bool constantOnly = asmcore::isDigit(first) || first == '@' || first == '%';
        if (!constantOnly) {
            if (auto v = m_symbols.value(asmcore::kKindSymbol, text)) {
                value = *v;
                return kOk;
            }
        }
        uint32_t u = 0;
        switch (asmcore::readConstant(text, 16, u)) {
            case asmcore::ConstantResult::Ok: value = static_cast<int32_t>(u); return kOk;
            case asmcore::ConstantResult::Overflow:
                return EXP_ERR_RANGE;
            case asmcore::ConstantResult::Illegal:
                return EXP_ERR_IMMEDIATE;
            case asmcore::ConstantResult::NotConstant:
                return constantOnly ? EXP_ERR_IMMEDIATE : EXP_ERR_NO_SYMBOL;
        }
        // Reached only when readConstant returns a result that none of the four cases matches.
        return EXP_ERR_IMMEDIATE;
    }
    // True only for a label whose value equals value; a symbol of another kind with that name
    // doesn't count.
    bool isLabelAt(std::string_view name, int32_t value) override {
        const Symbol* s = m_symbols.find(name, {asmcore::kKindLabel});
        return s != nullptr && s->value == value;
    }
    std::optional<int32_t> symbolValue(std::string_view name) override {
        m_detail = std::string(name);
        return m_symbols.value(asmcore::kKindSymbol, name);
    }
    // Pass 1 calls this before defining a directive line's label, so a name already used by a
    // label or a symbol is reported as ASM_ERR_MULTIPLE.
    bool labelOrSymbolExists(std::string_view name) override {
        return m_symbols.find(name, {asmcore::kKindLabel, asmcore::kKindSymbol}) != nullptr;
    }
    // Each define method records the name first, so a failure code from the table is reported with
    // that name.
    int32_t defineLabel(std::string_view name, int32_t address) override {
        m_detail = std::string(name);
        return m_symbols.defineLabelOrSymbol(asmcore::kKindLabel, name, address);
    }
    int32_t defineSymbol(std::string_view name, int32_t value) override {
        m_detail = std::string(name);
        return m_symbols.defineLabelOrSymbol(asmcore::kKindSymbol, name, value);
    }
    int32_t defineRamSymbol(int kind, std::string_view name, int32_t value, int32_t bit) override {
        m_detail = std::string(name);
        return m_symbols.defineRam(kind, name, value, bit);
    }

private:
    SymbolTable& m_symbols;
    std::string m_detail;
};

Assembler::Assembler(const mcudata::McuData& mcu)
    : m_mcu(mcu), m_symbols(mcu), m_env(std::make_unique<Environment>(m_symbols)) {
    // romLast + 1 entries all set to -1, marking every word unassembled; emit fills them in and
    // the output code skips negative entries.
    m_program.rom.assign(std::size_t{mcu.romLast} + 1, -1);
}

Assembler::~Assembler() = default;

// m_failed is set even once the list is full, so errors beyond kMaxDiagnostics still fail the run
// while their text is dropped. A file index outside files is shown as "?".
void Assembler::report(std::size_t file, int line, int32_t code, std::string_view detail) {
    m_failed = true;
    if (m_diagnostics.size() >= kMaxDiagnostics) return;
    Diagnostic d;
    d.file = file < m_program.files.size() ? m_program.files[file] : std::string("?");
    d.line = line;
    d.code = code;
    d.message = messageFor(code, detail);
    m_diagnostics.push_back(std::move(d));
}

bool Assembler::addFile(const std::string& path) {
    std::vector<std::string> stack;
    // A fresh stack and depth 0 for each top-level file; readFile pushes the file's canonical
    // path.
    return readFile(path, path, 0, stack);
}

bool Assembler::addText(const std::string& name, std::string_view text) {
    m_program.files.push_back(name);
    std::vector<std::string> stack{name};
    // The stack starts with the given name rather than a canonical path, and includes resolve
    // against ".".
    return addLines(m_program.files.size() - 1, text, ".", 0, stack);
}

bool Assembler::readFile(const std::string& path, const std::string& shownName, int depth,
                         std::vector<std::string>& stack) {
    // The name is registered before opening, so an unreadable file still gets a files entry to
    // report against.
    m_program.files.push_back(shownName);
    const std::size_t index = m_program.files.size() - 1;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        report(index, 0, kErrReadFile, shownName);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::error_code ec;
    // The canonical form lets the cycle check match one file reached through different relative
    // paths, such as "a.inc" and "./a.inc".
    const std::string canonical = fs::weakly_canonical(path, ec).string();
    stack.push_back(canonical);
    // Includes in this file resolve against its own directory; a bare file name has an empty
    // parent, which is replaced by ".".
    const std::string directory = fs::path(path).parent_path().string();
    const bool ok = addLines(index, text.str(), directory.empty() ? "." : directory, depth, stack);
    // Popped once its lines are read, so the stack holds only the chain of files now open: a file
    // may be included twice one after another, but not from inside itself.
    stack.pop_back();
    return ok;
}

// Splits text at '\n', drops one trailing '\r' and numbers lines from 1. Other lines are appended
// to m_lines in order, so an included file's lines take the place of its directive. A last line
// without '\n' is still read, and a text ending in '\n' adds no empty line after it.
bool Assembler::addLines(std::size_t fileIndex, std::string_view text, const std::string& directory,
                         int depth, std::vector<std::string>& stack) {
    bool ok = true;
    int number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view lineText = text.substr(start, end - start);
        if (!lineText.empty() && lineText.back() == '\r') lineText.remove_suffix(1);
        // When end is text.size(), start passes it by one and the loop ends.
        start = end + 1;
        ++number;
        const DirectiveLine d = scanDirective(lineText);
        if (d.directive != Directive::Include) {
            m_lines.push_back(Line{fileIndex, number, std::string(lineText)});
            continue;
        }
        std::string name;
        // An include line may not carry a label.
        if (!d.label.empty() || !includeName(d.rest, name)) {
            report(fileIndex, number, kErrIncludeName);
            ok = false;
            continue;
        }
        fs::path target = fs::path(directory) / name;
        std::error_code ec;
        // The including file's directory is tried first, then name relative to the current
        // directory. If neither is a regular file, target keeps the directory path and readFile
        // reports it as unreadable.
        if (!fs::is_regular_file(target, ec) && fs::is_regular_file(name, ec)) target = name;
        const std::string canonical = fs::weakly_canonical(target, ec).string();
        // With kMaxIncludeDepth 16 a top file at depth 0 may nest includes down to depth 16, and a
        // 17th level is reported. A file already on the stack, an include cycle, gets the same
        // code.
        if (depth + 1 > kMaxIncludeDepth ||
            std::find(stack.begin(), stack.end(), canonical) != stack.end()) {
            report(fileIndex, number, kErrIncludeDepth, name);
            ok = false;
            continue;
        }
        // The include is shown under the name as written, not its resolved path.
        if (!readFile(target.string(), name, depth + 1, stack)) ok = false;
    }
    return ok;
}

bool Assembler::assemble() {
    // A failure while adding files, such as an unreadable file or a bad include, stops assembly
    // before pass 1.
    if (m_failed) return false;
    if (!pass1()) return false;
    return pass2();
}

// Tracks the address the same way pass 2 will: .ORG sets it, .DW advances by its comma count and
// an instruction line by the words translateLine reports. Errors are reported and the walk goes
// on, so one run lists many of them.
bool Assembler::pass1() {
    uint32_t address = 0;
    // Pass 1 sets the first two step flags and pass 2 only the third.
    const asmcore::TranslateSteps steps{true, true, false};
    for (const Line& line : m_lines) {
        const DirectiveLine d = scanDirective(line.text);
        if (d.directive == Directive::Org || d.directive == Directive::Dw) {
            if (d.directive == Directive::Org) {
                std::array<int32_t, 1> v{};
                int count = 0;
                int32_t rc = asmcore::evaluateValueList(d.rest, m_mcu, *m_env, v, count);
                // .ORG takes one value from 0 to romLast; on any error the address stays as it was
                // and a label on the line is not defined, because the continue skips it.
                if (rc == kOk && (v[0] < 0 || v[0] > m_mcu.romLast)) rc = ASM_ERR_ADDRESS;
                if (rc != kOk) {
                    report(line.file, line.number, rc, m_env->detail());
                    continue;
                }
                address = static_cast<uint32_t>(v[0]);
            }
            // A label on .ORG gets the new address; on .DW it gets the address of the first data
            // word.
            if (!d.label.empty()) {
                int32_t rc = ASM_ERR_MULTIPLE;
                if (!m_env->labelOrSymbolExists(d.label))
                    rc = m_env->defineLabel(d.label, static_cast<int32_t>(address));
                if (rc != kOk) report(line.file, line.number, rc, d.label);
            }
            if (d.directive == Directive::Dw) {
                const int count = countValues(d.rest, m_mcu);
                // Checked against romLast + 1, so a block may end on the last word: with romLast
                // 0xFFF, 3 words at 0xFFE reach 0x1001 and are reported. The address still
                // advances.
                if (address + static_cast<uint32_t>(count) > uint32_t{m_mcu.romLast} + 1)
                    report(line.file, line.number, ASM_ERR_ADDRESS);
                address += static_cast<uint32_t>(count);
            }
            continue;
        }
        asmcore::LineResult result;
        // A failed line adds no words here; any failure sets m_failed, so assemble never runs pass
        // 2 afterwards.
        if (!translate(line, address, steps, result)) continue;
        // Lines without words (labels only, .EQU, blanks) are never range-checked.
        if (result.code.count > 0 &&
            address + static_cast<uint32_t>(result.code.count) > uint32_t{m_mcu.romLast} + 1) {
            report(line.file, line.number, ASM_ERR_ADDRESS);
        }
        address += static_cast<uint32_t>(result.code.count);
    }
    return !m_failed;
}

bool Assembler::translate(const Line& line, uint32_t address, const asmcore::TranslateSteps& steps,
                          asmcore::LineResult& result) {
    // Both passes use this call; steps decides what translateLine does, and the detail for a
    // message is read from the environment after it returns.
    const int32_t rc = asmcore::translateLine(line.text, address, m_mcu, *m_env, steps, result);
    if (rc != kOk) report(line.file, line.number, rc, m_env->detail());
    return rc == kOk;
}

// Writes words from address upward and stops at the first word past romLast or already assembled,
// for example by an earlier .ORG region, leaving the words before it written. A stopped line is
// not recorded in lines.
void Assembler::emit(const Line& line, uint32_t address, const uint16_t* words, int count) {
    for (int i = 0; i < count; ++i) {
        const uint32_t a = address + static_cast<uint32_t>(i);
        if (a > m_mcu.romLast) {
            report(line.file, line.number, ASM_ERR_ADDRESS);
            return;
        }
        // -1 marks a word never written; any value of 0 or more was written earlier.
        if (m_program.rom[a] >= 0) {
            report(line.file, line.number, kErrOverlap);
            return;
        }
        m_program.rom[a] = words[i];
    }
    // Only lines that wrote all their words are recorded, which symbolText relies on when it looks
    // up each line's first address.
    if (count > 0) m_program.lines.push_back(LineAddress{line.file, line.number, address, count});
}

// Repeats pass 1's address walk with every name now defined, encoding .DW values and instructions
// and writing them through emit.
bool Assembler::pass2() {
    uint32_t address = 0;
    const asmcore::TranslateSteps steps{false, false, true};
    for (const Line& line : m_lines) {
        const DirectiveLine d = scanDirective(line.text);
        if (d.directive == Directive::Org) {
            std::array<int32_t, 1> v{};
            int count = 0;
            // Pass 1 already reported bad .ORG values and assemble stops then, so nothing is
            // reported here; a failed evaluation leaves the address as it was.
            if (asmcore::evaluateValueList(d.rest, m_mcu, *m_env, v, count) == kOk) address = static_cast<uint32_t>(v[0]);
            continue;
        }
        if (d.directive == Directive::Dw) {
            std::array<int32_t, kMaxDataWords> values{};
            int count = 0;
            const int32_t rc = asmcore::evaluateValueList(d.rest, m_mcu, *m_env, values, count);
            if (rc != kOk) {
                report(line.file, line.number, rc, m_env->detail());
                // The address still advances by the comma count as in pass 1, so later lines keep
                // their pass 1 addresses.
                address += static_cast<uint32_t>(countValues(d.rest, m_mcu));
                continue;
            }
            std::array<uint16_t, kMaxDataWords> words{};
            bool inRange = true;
            for (int i = 0; i < count; ++i) {
                const int32_t v = values[static_cast<std::size_t>(i)];
                // Each value must be 0 to 0x1FF; a value such as 0x200 reports one error for the
                // line, nothing of it is emitted, and the address still advances by count.
                if (v < 0 || v > 0x1FF) inRange = false;
                words[static_cast<std::size_t>(i)] = static_cast<uint16_t>(v & 0x1FF);
            }
            if (!inRange) report(line.file, line.number, kErrDataWord);
            else emit(line, address, words.data(), count);
            address += static_cast<uint32_t>(count);
            continue;
        }
        asmcore::LineResult result;
        if (!translate(line, address, steps, result)) {
            // Keep the addresses of pass 1 for the lines that follow.
            if (result.mnemonicIndex >= 0)
                address += static_cast<uint32_t>(asmcore::entryWordCount(
                    m_mcu.instructions[static_cast<std::size_t>(result.mnemonicIndex)]));
            continue;
        }
        // A line without code gives count 0; emit then writes nothing and records no LineAddress.
        emit(line, address, result.code.words.data(), result.code.count);
        address += static_cast<uint32_t>(result.code.count);
    }
    return !m_failed;
}

}  // namespace korvo::q90asm
