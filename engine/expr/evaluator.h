// The engine's expression evaluator: a recursive-descent parser with one token
// of lookahead over a view of the caller's text, the default radix, the symbol
// context and the macro variable table. One instance, reached through
// evaluator(); the EXP_ exports forward to it. Nothing is allocated while an
// expression is evaluated: tokens are views into the text, the names are kept
// in fixed rows and a line reference's file name in a fixed buffer.
//
// Errors: the first error of an evaluation sets xdb_err (with its parameter in
// xdb_err_info[0]) and ends the evaluation, so no later problem and no further
// target access can replace it. Lookups of symbols, lines, registers and
// memory report their own codes.
//
// Threading: the thread that drives the engine; not re-entrant.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <korvoeng/expr.h>

#include "expr/targetsource.h"
#include "protocol/linkport.h"  // KORVO_ENGINE_INTERNAL

namespace korvo::engine::expr {

// Macro variables: kRows rows of a name (without the "%", compared with case)
// and a value, in the order of their first assignment.
class KORVO_ENGINE_INTERNAL MacroTable {
public:
    static constexpr std::size_t kRows = EXP_MACRO_COUNT;
    static constexpr std::size_t kNameMax = EXP_MACRO_NAME_MAX;

    void clear() { m_count = 0; }
    std::size_t size() const { return m_count; }
    // The value of name, or nullptr when there is no such row.
    const uint32_t* find(std::string_view name) const;
    // Overwrites the row of name or appends one. False (and nothing changed)
    // when a new row is needed and all are in use. name has at most kNameMax
    // characters (checked by the caller; longer names are refused).
    bool store(std::string_view name, uint32_t value);

private:
    struct Row {
        std::array<char, kNameMax + 1> name{};  // zero-terminated
        std::size_t length = 0;
        uint32_t value = 0;
    };
    std::array<Row, kRows> m_rows{};
    std::size_t m_count = 0;
};

class KORVO_ENGINE_INTERNAL Evaluator {
public:
    static constexpr uint32_t kInitialRadix = 16;
    // Value left by a division by zero.
    static constexpr uint32_t kDivideByZeroValue = 0x7FFF;
    // Deepest nesting of "(" and "[" an expression may have; deeper is error 1307.
    // Each level costs the parser's eight stack frames, so the bound keeps a typed
    // line from exhausting the stack (no real expression comes near it).
    static constexpr int kMaxNesting = 256;

    Evaluator() = default;
    Evaluator(const Evaluator&) = delete;
    Evaluator& operator=(const Evaluator&) = delete;

    // Empties the macro table; the default radix stays.
    void init() { m_macros.clear(); }
    // Sets the default radix when radix is not 0; returns the default radix.
    uint32_t changeRadix(uint32_t radix);
    uint32_t defaultRadix() const { return m_radix; }
    // Symbol kind handed to the symbol lookup (0, 1, 8 or 9).
    int32_t symbolKind() const { return m_symbolKind; }

    // EXP_Eval and EXP_Eassign (see korvoeng/expr.h). The text ends at its
    // end or at its first NUL.
    bool eval(std::string_view text, uint32_t radix, int32_t context, uint32_t& result);
    bool assign(std::string_view text, uint32_t radix, int32_t context);

    const MacroTable& macros() const { return m_macros; }

    // Where registers and data memory are read; nullptr restores the engine's
    // own exports. The source must outlive its use.
    void setTargetSource(TargetSource* source) {
        m_source = source != nullptr ? source : &m_engine;
    }

private:
    enum class Tok {
        End,        // end of the text (also after a lexical error)
        EndOfLine,  // line feed or carriage return
        LParen,
        RParen,
        LBracket,
        RBracket,
        Star,
        Slash,
        Plus,
        Minus,
        Tilde,
        Amp,
        Pipe,
        Caret,
        Shl,
        Shr,
        Le,
        Ge,
        Lt,
        Gt,
        EqEq,
        Ne,
        Assign,     // a single "="
        Bang,       // a single "!"
        Separator,  // "," ":" ";"
        Word,       // a constant or a symbol
        Macro,      // "%" name: a register or a macro variable (text: the name)
        Chars,      // string or character constant (value)
        Line        // line reference (line, file in m_file when hasFile)
    };

    struct Token {
        Tok kind = Tok::End;
        std::string_view text;
        uint32_t value = 0;
        int32_t line = 0;
        bool hasFile = false;
    };

    void setContext(int32_t context);
    void begin(std::string_view text);

    // Error reporting: only the first error of an evaluation counts.
    void fail(int32_t code);
    void failText(int32_t code, std::string_view text);
    // A lookup failed and has set its own code.
    void failed() { m_ok = false; }

    // Tokenizer.
    char peek(std::size_t offset = 0) const;
    void skipBlanks();
    void next();
    void scanQuoted(char quote);
    void scanLine();
    void scanWord();

    // Parser, loosest level first. nested() parses the expression inside a bracket, one
    // level deeper.
    uint32_t nested();
    uint32_t comparison();
    uint32_t bitOr();
    uint32_t bitAnd();
    uint32_t shift();
    uint32_t sum();
    uint32_t product();
    uint32_t unary();
    uint32_t primary();
    uint32_t indirect();
    uint32_t wordValue(std::string_view word);
    uint32_t macroValue(std::string_view name);
    uint32_t lineValue();

    MacroTable m_macros;
    EngineTargetSource m_engine;
    TargetSource* m_source = &m_engine;
    uint32_t m_radix = kInitialRadix;
    int32_t m_symbolKind = 0;

    // State of the evaluation in progress.
    std::string_view m_text;
    std::size_t m_pos = 0;
    Token m_token;
    bool m_ok = true;
    int m_depth = 0;
    std::array<char, EXP_LINE_FILE_MAX + 1> m_file{};
};

// The engine's one evaluator.
KORVO_ENGINE_INTERNAL Evaluator& evaluator();

}  // namespace korvo::engine::expr
