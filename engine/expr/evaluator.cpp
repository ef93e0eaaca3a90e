/*
 * Evaluates expression text to an unsigned 32-bit value by recursive descent: next makes one token
 * at a time from m_text, and comparison, bitOr, bitAnd, shift, sum, product, unary and primary
 * each call the level below and loop over their own operators. Words resolve through the symbol
 * table for the current context, else parseConstant; "%" names read registers through m_source or
 * the macro table; "[...]" reads RAM nibbles; "#" tokens map source lines to addresses. The first
 * failure sets the error cell, clears m_ok and forces the token to End, which stops every loop.
 * assign stores the value after "%name =" as a macro.
 */
#include "expr/evaluator.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <korvoeng/symbols.h>

#include "core/engine.h"
#include "expr/constant.h"
#include "symbols/symboltable.h"
#include "core/errorcell.h"

namespace korvo::engine::expr {

namespace {

bool isDecimal(char c) {
    return c >= '0' && c <= '9';
}

// Letters, digits, "_" and "$"; "%" names may not start with a digit.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDecimal(c) || c == '_' || c == '$';
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return upper(x) == upper(y); });
}

// Numbers 7 and 8 have no row, so "%E" and "%D" are looked up as macros and may be assigned.
struct RegisterName {
    std::string_view name;
    int32_t number;
};

// Register names of "%" references and the engine's register numbers.
constexpr std::array<RegisterName, 8> kRegisters{{
    {"PC", 0},
    {"CY", 1},
    {"A", 2},
    {"B", 3},
    {"Z", 4},
    {"X", 5},
    {"Y", 6},
    {"SP", 9},
}};

// Register number of name (any case), or -1.
int32_t registerNumber(std::string_view name) {
    // Case is ignored: "%sp" and "%Sp" both give register 9.
    for (const RegisterName& r : kRegisters) {
        if (equalsIgnoringCase(r.name, name)) return r.number;
    }
    return -1;
}

// Value of the character after a backslash in a string or character constant.
uint32_t escapeValue(char c) {
    // "\x" is not hexadecimal and other digits are not octal: each yields its own character code,
    // so "\1" is 49.
    switch (c) {
        case '0':
            return 0;
        case 'a':
            return 7;
        case 'b':
            return 8;
        case 'f':
            return 12;
        case 'n':
            return 10;
        case 'r':
            return 13;
        case 't':
            return 9;
        case 'v':
            return 11;
        default:
            return static_cast<unsigned char>(c);  // \" \' \? \\ and any other
    }
}

// Saves the error cell across a lookup whose failure is not an error of the
// evaluation (a word that is no symbol may still be a constant).
class ErrorCellGuard {
public:
    // Copies all of record 0, so both its text and its number come back on restore.
    ErrorCellGuard() : m_code(xdb_err) {
        std::memcpy(&m_record, &xdb_err_info[0], sizeof m_record);
    }
    void restore() const {
        xdb_err = m_code;
        std::memcpy(&xdb_err_info[0], &m_record, sizeof m_record);
    }

private:
    int32_t m_code;
    XdbErrInfo m_record;
};

}  // namespace

// ---- Macro table --------------------------------------------------------

const uint32_t* MacroTable::find(std::string_view name) const {
    // Unlike register names, macro names match case-sensitively: "%abc" and "%ABC" are different
    // macros.
    for (std::size_t i = 0; i < m_count; ++i) {
        const Row& row = m_rows[i];
        if (std::string_view(row.name.data(), row.length) == name) return &row.value;
    }
    return nullptr;
}

bool MacroTable::store(std::string_view name, uint32_t value) {
    if (name.size() > kNameMax) return false;
    for (std::size_t i = 0; i < m_count; ++i) {
        Row& row = m_rows[i];
        // An existing name is overwritten even when the table is full, so reassigning never meets
        // the row limit.
        if (std::string_view(row.name.data(), row.length) == name) {
            row.value = value;
            return true;
        }
    }
    // Rows are never removed, so once kRows names exist every new name fails.
    if (m_count == kRows) return false;
    Row& row = m_rows[m_count];
    std::copy(name.begin(), name.end(), row.name.begin());
    row.name[name.size()] = '\0';
    row.length = name.size();
    row.value = value;
    ++m_count;
    return true;
}

// ---- Evaluator ----------------------------------------------------------

uint32_t Evaluator::changeRadix(uint32_t radix) {
    // 0 only queries: changeRadix(0) returns the radix in force unchanged.
    if (radix != 0) m_radix = radix;
    return m_radix;
}

// Maps the context to the symbol kind that wordValue passes to symToVal.
void Evaluator::setContext(int32_t context) {
    switch (context) {
        case EXP_CONTEXT_LABEL:
            m_symbolKind = 0;
            break;
        case EXP_CONTEXT_SYMBOL:
            m_symbolKind = 1;
            break;
        case EXP_CONTEXT_RAM:
            m_symbolKind = 8;
            break;
        case EXP_CONTEXT_BIT:
            m_symbolKind = 9;
            break;
        // An unknown context leaves the kind from the previous call in force for this one and
        // later ones.
        default:
            break;  // keeps the previous context
    }
}

void Evaluator::begin(std::string_view text) {
    // A C buffer passed with its terminator, or anything after a NUL, ends the text there.
    const std::size_t nul = text.find('\0');
    m_text = nul == std::string_view::npos ? text : text.substr(0, nul);
    m_pos = 0;
    m_token = {};
    m_ok = true;
    m_depth = 0;
}

bool Evaluator::eval(std::string_view text, uint32_t radix, int32_t context, uint32_t& result) {
    // The radix changes for this call only and is restored even on failure, while a context given
    // here stays set.
    const uint32_t saved = m_radix;
    if (radix != 0) m_radix = radix;
    result = 0;
    setContext(context);
    begin(text);
    // Primes the first token; every parser level expects m_token to be the current one.
    next();
    result = comparison();
    m_radix = saved;
    // Only End or a line break may follow a whole expression: "1 2" fails at the word "2", while
    // text after a newline is ignored. On failure result still holds the partial value.
    if (m_ok && m_token.kind != Tok::End && m_token.kind != Tok::EndOfLine) fail(EXP_ERR_SYNTAX);
    return m_ok;
}

bool Evaluator::assign(std::string_view text, uint32_t radix, int32_t context) {
    begin(text);
    skipBlanks();
    // "%1 = 2" is a syntax error: a macro name must start with a letter, "_" or "$".
    if (peek() != '%' || !isNameChar(peek(1)) || isDecimal(peek(1))) {
        fail(EXP_ERR_SYNTAX);
        return false;
    }
    const std::size_t start = ++m_pos;
    while (isNameChar(peek())) ++m_pos;
    const std::string_view name = m_text.substr(start, m_pos - start);
    // A register name is no macro name; nor is one longer than a row holds.
    if (registerNumber(name) >= 0 || name.size() > MacroTable::kNameMax) {
        fail(EXP_ERR_SYNTAX);
        return false;
    }
    skipBlanks();
    // "%x == 3" is a comparison, not an assignment, so it is rejected.
    if (peek() != '=' || peek(1) == '=') {
        fail(EXP_ERR_SYNTAX);
        return false;
    }
    // eval calls begin again on rest, so m_pos + 1 skips the "=" and only the right side is
    // parsed.
    const std::string_view rest = m_text.substr(m_pos + 1);
    uint32_t value = 0;
    // A failed right side leaves any existing macro of that name unchanged.
    if (!eval(rest, radix, context, value)) return false;
    if (!m_macros.store(name, value)) {
        // Record 0's number carries the row count with the limit code.
        setErrorNumber(EXP_ERR_MACRO_LIMIT, static_cast<int32_t>(MacroTable::kRows));
        return false;
    }
    return true;
}

void Evaluator::fail(int32_t code) {
    // Later failures return here, so xdb_err keeps the first code; no loop continues on End.
    if (!m_ok) return;
    setError(code);
    m_ok = false;
    m_token.kind = Tok::End;
}

void Evaluator::failText(int32_t code, std::string_view text) {
    if (!m_ok) return;
    setError(code, text);
    m_ok = false;
    m_token.kind = Tok::End;
}

// ---- Tokenizer ------------------------------------------------------------

char Evaluator::peek(std::size_t offset) const {
    const std::size_t at = m_pos + offset;
    // Past the end lookahead gives '\0', which begins no token, so callers need no bounds checks.
    return at < m_text.size() ? m_text[at] : '\0';
}

void Evaluator::skipBlanks() {
    while (peek() == ' ' || peek() == '\t') ++m_pos;
}

void Evaluator::next() {
    skipBlanks();
    m_token = {};
    const std::size_t start = m_pos;
    // The token just reset is End with empty text.
    if (m_pos >= m_text.size()) return;  // Tok::End
    const char c = peek();
    const char c1 = peek(1);
    const auto one = [&](Tok kind) {
        m_token.kind = kind;
        m_pos += 1;
    };
    const auto two = [&](Tok kind) {
        m_token.kind = kind;
        m_pos += 2;
    };
    switch (c) {
        case '\n':
        case '\r':
            one(Tok::EndOfLine);
            break;
        case '(':
            one(Tok::LParen);
            break;
        case ')':
            one(Tok::RParen);
            break;
        case '[':
            one(Tok::LBracket);
            break;
        case ']':
            one(Tok::RBracket);
            break;
        case '*':
            one(Tok::Star);
            break;
        case '/':
            one(Tok::Slash);
            break;
        case '+':
            one(Tok::Plus);
            break;
        case '-':
            one(Tok::Minus);
            break;
        case '~':
            one(Tok::Tilde);
            break;
        case '&':
            one(Tok::Amp);
            break;
        case '|':
            one(Tok::Pipe);
            break;
        case '^':
            one(Tok::Caret);
            break;
        case '<':
            if (c1 == '<')
                two(Tok::Shl);
            else if (c1 == '=')
                two(Tok::Le);
            else
                one(Tok::Lt);
            break;
        case '>':
            if (c1 == '>')
                two(Tok::Shr);
            else if (c1 == '=')
                two(Tok::Ge);
            else
                one(Tok::Gt);
            break;
        case '=':
            if (c1 == '=')
                two(Tok::EqEq);
            else
                one(Tok::Assign);
            break;
        case '!':
            if (c1 == '=')
                two(Tok::Ne);
            else
                one(Tok::Bang);
            break;
        // Separators become tokens only so that comparison can reject them as syntax errors.
        case ',':
        case ':':
        case ';':
            one(Tok::Separator);
            break;
        case '"':
        case '\'':
            scanQuoted(c);
            return;
        case '#':
            scanLine();
            return;
        case '%':
            // "%" before a letter, "_" or "$" names a register or macro; before a digit it starts
            // a word that parseConstant reads as binary, as in "%101" giving 5.
            if (isNameChar(c1) && !isDecimal(c1)) {
                ++m_pos;
                const std::size_t name = m_pos;
                while (isNameChar(peek())) ++m_pos;
                m_token.kind = Tok::Macro;
                m_token.text = m_text.substr(name, m_pos - name);
                return;
            }
            scanWord();  // a binary constant
            return;
        default:
            // scanWord takes the first character whatever it is, so "@12" is one word and "." a
            // one-character word that wordValue reports as no symbol.
            scanWord();
            return;
    }
    // One- and two-character tokens get their text here; the cases that return set their own.
    m_token.text = m_text.substr(start, m_pos - start);
}

void Evaluator::scanWord() {
    const std::size_t start = m_pos++;
    while (isNameChar(peek())) ++m_pos;
    m_token.kind = Tok::Word;
    m_token.text = m_text.substr(start, m_pos - start);
}

// A string or character constant: value = value * 256 + code for each
// character; only the low 16 bits are kept.
void Evaluator::scanQuoted(char quote) {
    // start is at the opening quote, so the token text spans both quotes.
    const std::size_t start = m_pos++;
    uint32_t value = 0;
    for (;;) {
        if (m_pos >= m_text.size()) {
            // The reported text runs from the opening quote to the end.
            failText(EXP_ERR_STRING, m_text.substr(start));
            return;
        }
        char c = m_text[m_pos++];
        if (c == quote) break;
        uint32_t code = static_cast<unsigned char>(c);
        if (c == '\\') {
            // A trailing backslash loops back to the end test above, which reports the string
            // unclosed.
            if (m_pos >= m_text.size()) continue;  // unclosed: reported above
            c = m_text[m_pos++];
            code = escapeValue(c);
        }
        // "'AB'" gives 0x41 * 256 + 0x42 = 0x4142; "'ABC'" builds 0x414243, and the mask at 714
        // keeps 0x4243.
        value = value * 256 + code;
    }
    m_token.kind = Tok::Chars;
    m_token.value = value & 0xFFFF;
    m_token.text = m_text.substr(start, m_pos - start);
}

// "#" line, or "#" line "." (or "!") '"' file '"'.
void Evaluator::scanLine() {
    const std::size_t start = m_pos++;
    int64_t line = 0;
    bool digits = false;
    while (isDecimal(peek())) {
        // Clamping at INT32_MAX + 1 keeps long digit runs from overflowing int64_t and still lets
        // the test below reject them: "#99999999999" fails with the line-number error.
        line = std::min<int64_t>(line * 10 + (peek() - '0'),
                                 int64_t{std::numeric_limits<int32_t>::max()} + 1);
        digits = true;
        ++m_pos;
    }
    if (!digits || line > std::numeric_limits<int32_t>::max()) {
        fail(EXP_ERR_LINE_NUMBER);
        return;
    }
    m_token.line = static_cast<int32_t>(line);
    // Only "." or "!" directly after the digits starts a file name; without one the token has no
    // file.
    if (peek() == '.' || peek() == '!') {
        ++m_pos;
        if (peek() != '"') {
            fail(EXP_ERR_SYNTAX);
            return;
        }
        const std::size_t name = ++m_pos;
        while (m_pos < m_text.size() && peek() != '"' && peek() != '\n' && peek() != '\r') ++m_pos;
        const std::size_t length = m_pos - name;
        if (peek() != '"' || length > EXP_LINE_FILE_MAX) {
            fail(EXP_ERR_SYNTAX);
            return;
        }
        // m_file belongs to the evaluator, so the name outlives this scan; hasFile tells lineValue
        // whether this token set it.
        std::copy_n(m_text.begin() + static_cast<std::ptrdiff_t>(name), length, m_file.begin());
        m_file[length] = '\0';
        m_token.hasFile = true;
        ++m_pos;
    }
    m_token.kind = Tok::Line;
    m_token.text = m_text.substr(start, m_pos - start);
}

// ---- Parser -----------------------------------------------------------------

uint32_t Evaluator::nested() {
    // kMaxNesting bounds the recursion through parentheses and brackets, so deep nesting ends in a
    // syntax error instead of deeper calls.
    if (m_depth >= kMaxNesting) {
        fail(EXP_ERR_SYNTAX);
        return 0;
    }
    ++m_depth;
    const uint32_t v = comparison();
    --m_depth;
    return v;
}

// Lowest precedence, left to right: "1 < 2 < 3" is (1 < 2) < 3, which is 1, and "6 & 3 == 2" is (6
// & 3) == 2, also 1.
uint32_t Evaluator::comparison() {
    uint32_t v = bitOr();
    while (m_ok) {
        const Tok op = m_token.kind;
        // A lone "=", "!" or separator after an operand, as in "1 = 2", is a syntax error rather
        // than the end of the expression.
        if (op == Tok::Assign || op == Tok::Bang || op == Tok::Separator) {
            fail(EXP_ERR_SYNTAX);
            break;
        }
        if (op != Tok::EqEq && op != Tok::Ne && op != Tok::Lt && op != Tok::Le && op != Tok::Gt &&
            op != Tok::Ge) {
            break;
        }
        next();
        const uint32_t r = bitOr();
        if (!m_ok) break;
        switch (op) {
            case Tok::EqEq:
                v = v == r;
                break;
            case Tok::Ne:
                v = v != r;
                break;
            case Tok::Lt:
                v = v < r;
                break;
            case Tok::Le:
                v = v <= r;
                break;
            case Tok::Gt:
                v = v > r;
                break;
            default:
                v = v >= r;
                break;
        }
    }
    return v;
}

uint32_t Evaluator::bitOr() {
    uint32_t v = bitAnd();
    // "|" and "^" share one level, left to right: "1 | 2 ^ 3" is (1 | 2) ^ 3 = 0.
    while (m_ok && (m_token.kind == Tok::Pipe || m_token.kind == Tok::Caret)) {
        const Tok op = m_token.kind;
        next();
        const uint32_t r = bitAnd();
        if (!m_ok) break;
        v = op == Tok::Pipe ? (v | r) : (v ^ r);
    }
    return v;
}

uint32_t Evaluator::bitAnd() {
    uint32_t v = shift();
    while (m_ok && m_token.kind == Tok::Amp) {
        next();
        const uint32_t r = shift();
        if (!m_ok) break;
        v &= r;
    }
    return v;
}

// Shifts by 32 or more leave no bit of a 32-bit value.
uint32_t Evaluator::shift() {
    uint32_t v = sum();
    while (m_ok && (m_token.kind == Tok::Shl || m_token.kind == Tok::Shr)) {
        const Tok op = m_token.kind;
        next();
        const uint32_t r = sum();
        if (!m_ok) break;
        // A shift of 32 or more is undefined for uint32_t in C++, so it is answered with 0 here:
        // "1 << 40" gives 0.
        if (r >= 32)
            v = 0;
        else
            v = op == Tok::Shl ? (v << r) : (v >> r);
    }
    return v;
}

uint32_t Evaluator::sum() {
    uint32_t v = product();
    while (m_ok && (m_token.kind == Tok::Plus || m_token.kind == Tok::Minus)) {
        const Tok op = m_token.kind;
        next();
        const uint32_t r = product();
        if (!m_ok) break;
        // Unsigned arithmetic wraps: "0 - 1" gives 4294967295.
        v = op == Tok::Plus ? v + r : v - r;
    }
    return v;
}

uint32_t Evaluator::product() {
    uint32_t v = unary();
    while (m_ok && (m_token.kind == Tok::Star || m_token.kind == Tok::Slash)) {
        const Tok op = m_token.kind;
        next();
        const uint32_t r = unary();
        if (!m_ok) break;
        if (op == Tok::Star) {
            v *= r;
        } else if (r == 0) {
            v = kDivideByZeroValue;
            fail(EXP_ERR_DIVIDE);
        } else {
            v /= r;
        }
    }
    return v;
}

// A unary operator applies to one primary: "--1" and "-~1" are errors.
uint32_t Evaluator::unary() {
    const Tok op = m_token.kind;
    if (op != Tok::Plus && op != Tok::Minus && op != Tok::Tilde) return primary();
    next();
    const uint32_t v = primary();
    // "-1" gives 0 - 1 = 4294967295, the same as "~0".
    if (op == Tok::Minus) return 0u - v;
    if (op == Tok::Tilde) return ~v;
    return v;
}

uint32_t Evaluator::primary() {
    // A failure recorded while scanning, such as an unclosed string, returns 0 here without a
    // second code.
    if (!m_ok) return 0;
    uint32_t v = 0;
    switch (m_token.kind) {
        case Tok::LParen:
            next();
            v = nested();
            if (!m_ok) return v;
            if (m_token.kind != Tok::RParen) {
                fail(EXP_ERR_BRACKET);
                return v;
            }
            break;
        case Tok::LBracket:
            return indirect();
        case Tok::Word:
            v = wordValue(m_token.text);
            break;
        case Tok::Macro:
            v = macroValue(m_token.text);
            break;
        case Tok::Chars:
            v = m_token.value;
            break;
        case Tok::Line:
            v = lineValue();
            break;
        default:
            fail(EXP_ERR_SYNTAX);
            return 0;
    }
    // Moves past the operand only on success; after a failure the token stays End.
    if (m_ok) next();
    return v;
}

// "[" address "]" with ".b" (1 nibble, the default), ".w" (2) or ".l" (4)
// right after the bracket. The nibble at the highest address is the most
// significant.
uint32_t Evaluator::indirect() {
    next();
    const uint32_t address = nested();
    if (!m_ok) return 0;
    if (m_token.kind != Tok::RBracket) {
        fail(EXP_ERR_SYNTAX);
        return 0;
    }
    std::size_t count = 1;
    // The suffix is read from the raw text right after "]", since the token is still RBracket: in
    // "[x] .w" the blank means no suffix, and the later "." makes eval fail.
    if (peek() == '.') {
        switch (peek(1)) {
            case 'b':
            case 'B':
                count = 1;
                break;
            case 'w':
            case 'W':
                count = 2;
                break;
            case 'l':
            case 'L':
                count = 4;
                break;
            default:
                fail(EXP_ERR_INDIRECT);
                return 0;
        }
        m_pos += 2;
    }
    std::array<uint8_t, 4> nibbles{};
    // Reads count nibbles into the first count bytes at the evaluated address.
    if (!m_source->readRam(address, std::span<uint8_t>(nibbles.data(), count))) {
        failed();
        return 0;
    }
    uint32_t v = 0;
    // Built from the highest index down, using the low four bits of each: nibbles 1, 2, 3, 4 with
    // ".l" give 0x4321.
    for (std::size_t i = count; i-- > 0;) v = (v << 4) | (nibbles[i] & 0xFu);
    next();
    return v;
}

// A word not starting with a digit, "@" or "%" is a symbol of the current
// context if one exists, else a constant; otherwise it is a constant only.
uint32_t Evaluator::wordValue(std::string_view word) {
    const char first = word.front();
    // Words starting with a digit, "@" or "%" never look up symbols.
    const bool constantOnly = isDecimal(first) || first == '@' || first == '%';
    if (!constantOnly) {
        // symToVal may set the error cell when a word is no symbol; the guard lets a later
        // constant succeed without that code.
        const ErrorCellGuard cell;
        int32_t value = 0;
        auto& table = symbols::symbolTable();
        if (table.symToVal(m_symbolKind, word, value) != 0) return static_cast<uint32_t>(value);
        // An X:Y symbol is a data address too (Z = 0), though the Z:X:Y lookup does not
        // fall back to it.
        if (m_symbolKind == LOAD_KIND_RAM_ZXY) {
            // Restored before the X:Y lookup so it starts from the saved cell.
            cell.restore();
            if (table.symToVal(LOAD_KIND_RAM_XY, word, value) != 0)
                return static_cast<uint32_t>(value);
        }
        cell.restore();
    }
    const ConstantResult c = parseConstant(word, m_radix);
    switch (c.status) {
        case ConstantStatus::Value:
            return c.value;
        case ConstantStatus::Overflow:
            fail(EXP_ERR_RANGE);
            break;
        case ConstantStatus::Illegal:
            fail(EXP_ERR_IMMEDIATE);
            break;
        // A word that could have been a symbol, as "foo", reports the no-symbol code with the word
        // as text; "12z" reports the immediate error instead.
        case ConstantStatus::NotConstant:
            if (constantOnly)
                fail(EXP_ERR_IMMEDIATE);
            else
                failText(EXP_ERR_NO_SYMBOL, word);
            break;
    }
    return 0;
}

uint32_t Evaluator::macroValue(std::string_view name) {
    // Register names take precedence over macros, and only registers are read through m_source.
    const int32_t number = registerNumber(name);
    if (number >= 0) {
        uint32_t value = 0;
        if (!m_source->readRegister(number, value)) failed();
        return value;
    }
    const uint32_t* value = m_macros.find(name);
    if (value == nullptr) {
        failText(EXP_ERR_NO_MACRO, name);
        return 0;
    }
    return *value;
}

uint32_t Evaluator::lineValue() {
    int32_t address = 0;
    const char* file = m_token.hasFile ? m_file.data() : nullptr;
    // Passes m_file only when this token carried a file name, else nullptr; 0 from lineToAddr is
    // the failure.
    if (symbols::symbolTable().lineToAddr(file, m_token.line, address, false) == 0) {
        failed();
        return 0;
    }
    return static_cast<uint32_t>(address);
}

// The evaluator belongs to the current engine, so macros and the radix persist across calls until
// that engine is replaced.
Evaluator& evaluator() {
    return currentEngine().evaluator();
}

}  // namespace korvo::engine::expr
