/*
 * Splits one assembly line into tokens on demand. scan skips blanks and tabs, and the first
 * character then picks the branch: word, dot word, digit, "@", "$", quote, shift or single
 * punctuation. Each branch moves m_pos past the token and builds it with make, which also records
 * whether blanks surround it. next wraps scan so that once End or Error comes back the lexer stays
 * there, and peek sets one token aside for the following next. The number helpers decide whether a
 * word starting with a digit is a Number, a HexWord or an error.
 */
#include "korvo/asmcore/lexer.h"

#include <algorithm>
#include <array>

#include <korvo/platform/text.h>

#include "korvo/asmcore/errors.h"

namespace korvo::asmcore {

namespace {

// Pseudo-instruction words of the tool chain, in upper case. Only EQU is accepted in a line.
constexpr std::array<std::string_view, 34> kPseudoWords = {
    "ADDR",  "ALIGN", "BLKA", "BLKB",   "BLKD", "BLKF", "BLKL", "BLKW",  "BTEQU",   "BTGLB",
    "BYTE",  "COMM",  "DOUBLE", "END",  "EQU",  "FB",   "FBSYM", "FLOAT", "FORM",   "GLB",
    "LWORD", "OPTJ",  "ORG",  "PAGE",   "SB",   "SBSYM", "SECTION", "VER", "WORD",  "_BLOCK",
    "_EBLOCK", "_EFUNC", "_ERROR", "_FILE"};
// The remaining listed "_" words (_FUNC, _LANG, _LINE, _LTYPE, _TYPE, _VAR) are covered by the
// rule that every word beginning with "_" is a pseudo-instruction word.

constexpr std::string_view kSingles = "#%&()*+,-/:[]^|~\\";

// A digit's value, 99 for a character that is none (above every radix).
int digitValue(char c) {
    // A negative hexDigitValue means the character is no hex digit; mapping it to 99 lets callers
    // reject it with one comparison against the radix or 15.
    const int d = korvo::text::hexDigitValue(c);
    return d < 0 ? 99 : d;
}

// Hex digits only, at most 8 significant ones.
bool hexWordValue(std::string_view word, uint32_t& value) {
    uint32_t v = 0;
    std::size_t significant = 0;
    for (char c : word) {
        const int d = digitValue(c);
        if (d > 15) return false;
        // Leading zeros are not counted, so "00003F" has two significant digits and gives 0x3F;
        // more than 8 significant digits do not fit in 32 bits and are rejected after the loop.
        if (v != 0 || d != 0) ++significant;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    if (significant > 8) return false;
    value = v;
    return true;
}

}  // namespace

bool isPseudoWord(std::string_view word) {
    // Any word starting with "_" counts without a table lookup, which covers the "_" words that
    // kPseudoWords does not list.
    if (!word.empty() && word.front() == '_') return true;
    return std::any_of(kPseudoWords.begin(), kPseudoWords.end(),
                       [&](std::string_view w) { return korvo::text::equalNoCase(word, w); });
}

bool lineNumberValue(std::string_view text, uint32_t& value) {
    if (text.empty() || !isDigit(text.front())) return false;
    uint32_t radix = 10;
    std::size_t maxDigits = 10;
    // The suffix comes from the last character: "1FH" is hex 31, "17O" is octal 15 and "101B" is
    // binary 5. Any other last character means decimal, and the whole text is digits. "3B" fails
    // here because 3 is no binary digit, and the lexer then reads it as the HexWord 0x3B.
    switch (korvo::text::toUpper(text.back())) {
        case 'H': radix = 16, maxDigits = 8; break;
        case 'O': radix = 8, maxDigits = 11; break;
        case 'B': radix = 2, maxDigits = 32; break;
        default: break;
    }
    std::string_view digits = radix == 10 ? text : text.substr(0, text.size() - 1);
    if (digits.empty()) return false;
    // digitValue also accepts A-F, so "1A" without a suffix fails the decimal check here.
    for (char c : digits)
        if (digitValue(c) >= static_cast<int>(radix)) return false;
    // Leading zeros are dropped before the length limit, so "000000000FFH" still fits in 8 hex
    // digits; an all-zero text leaves an empty significant part and gives 0.
    const std::size_t firstSignificant = digits.find_first_not_of('0');
    const std::string_view significant =
        firstSignificant == std::string_view::npos ? std::string_view{} : digits.substr(firstSignificant);
    if (significant.size() > maxDigits) return false;
    // Eleven octal digits can hold 33 bits, and a first digit above 3 would need bit 32;
    // 37777777777O (0xFFFFFFFF) is the largest value accepted.
    if (radix == 8 && significant.size() == 11 && significant.front() > '3') return false;
    uint64_t v = 0;
    for (char c : significant) v = v * radix + static_cast<uint64_t>(digitValue(c));
    // Ten decimal digits can exceed 32 bits; the 64-bit sum catches 4294967296 and above.
    if (v > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

bool Lexer::atLineEnd(std::size_t pos) const {
    // A ";" comment, CR or LF ends the line just like its real end, so nothing after them is ever
    // scanned.
    return pos >= m_line.size() || m_line[pos] == ';' || m_line[pos] == '\r' || m_line[pos] == '\n';
}

Token Lexer::make(TokenKind kind, std::size_t start, std::size_t end, uint32_t value) const {
    Token t;
    t.kind = kind;
    t.text = m_line.substr(start, end - start);
    t.value = value;
    t.offset = start;
    // These flags let the line assembler require or forbid blanks: a label's ":" must follow the
    // name directly, and ".EQU" must be followed by a blank.
    t.spaceBefore = start > 0 && (m_line[start - 1] == ' ' || m_line[start - 1] == '\t');
    // atLineEnd is tested first, so m_line[end] is read only when end lies inside the line.
    t.spaceAfter = atLineEnd(end) || m_line[end] == ' ' || m_line[end] == '\t';
    return t;
}

Token Lexer::error(int32_t code, std::size_t start) const {
    // An error token is empty and sits at the offending character; its value carries the error
    // number instead of a token value.
    Token t = make(TokenKind::Error, start, start);
    t.value = static_cast<uint32_t>(code);
    return t;
}

Token Lexer::peek() {
    // The peeked token comes from next, so it is already sticky after End or Error.
    if (!m_peeked) {
        m_peek = next();
        m_peeked = true;
    }
    return m_peek;
}

Token Lexer::next() {
    // A peeked token is handed out before any new scan, so peek followed by next yields the same
    // token once.
    if (m_peeked) {
        m_peeked = false;
        return m_peek;
    }
    // After End or Error, m_pos is never advanced again; the parser can never read past an error
    // token.
    if (m_sticky) return m_last;
    Token t = scan();
    if (t.kind == TokenKind::End || t.kind == TokenKind::Error) {
        m_sticky = true;
        m_last = t;
    }
    return t;
}

Token Lexer::scan() {
    const std::size_t n = m_line.size();
    while (m_pos < n && (m_line[m_pos] == ' ' || m_line[m_pos] == '\t')) ++m_pos;
    const std::size_t start = m_pos;
    // Blanks were skipped above, so a blank line or a comment-only line gives End here.
    if (atLineEnd(start)) return make(TokenKind::End, start, start);
    const char c = m_line[start];
    auto wordEnd = [&](std::size_t from) {
        while (from < n && isWordChar(m_line[from])) ++from;
        return from;
    };

    if (isLetter(c) || c == '_') {
        m_pos = wordEnd(start + 1);
        const std::string_view word = m_line.substr(start, m_pos - start);
        // Words longer than any mnemonic skip the table lookup and become identifiers.
        const int index = word.size() <= mcudata::kMaxMnemonic ? m_mcu.findMnemonic(word) : -1;
        if (index >= 0) return make(TokenKind::Mnemonic, start, m_pos, static_cast<uint32_t>(index));
        return make(TokenKind::Identifier, start, m_pos);
    }
    if (c == '.') {
        // ".." followed by a letter starts an identifier, and the dots stay part of its text.
        if (start + 2 < n && m_line[start + 1] == '.' && isLetter(m_line[start + 2])) {
            m_pos = wordEnd(start + 3);
            return make(TokenKind::Identifier, start, m_pos);
        }
        if (start + 1 < n && (isLetter(m_line[start + 1]) || m_line[start + 1] == '_')) {
            m_pos = wordEnd(start + 2);
            const std::string_view word = m_line.substr(start + 1, m_pos - start - 1);
            Token t = make(TokenKind::Equ, start, m_pos);
            // The token is made only for its spaceAfter flag when the word is not EQU. A known
            // pseudo-instruction followed by a blank gives ASM_ERR_PSEUDO, one glued to the next
            // character gives ASM_ERR_NO_SPACE, and an unknown word gives ASM_ERR_ILLEGAL.
            if (korvo::text::equalNoCase(word, "EQU")) return t;
            if (!isPseudoWord(word)) return error(ASM_ERR_ILLEGAL, start);
            return error(t.spaceAfter ? ASM_ERR_PSEUDO : ASM_ERR_NO_SPACE, start);
        }
        return error(ASM_ERR_ILLEGAL, start);
    }
    if (isDigit(c)) {
        // Letters continue the word, so "3FH" and "0AB" are read whole before the radix is
        // decided.
        m_pos = wordEnd(start + 1);
        const std::string_view word = m_line.substr(start, m_pos - start);
        uint32_t value = 0;
        if (lineNumberValue(word, value)) return make(TokenKind::Number, start, m_pos, value);
        // The disassembler writes operands in radix 16 without a suffix ("LXY 3F").
        if (hexWordValue(word, value)) return make(TokenKind::HexWord, start, m_pos, value);
        // A digit word that is neither kind, such as "3G" or one with nine significant hex digits,
        // is an error.
        return error(ASM_ERR_ILLEGAL, start);
    }
    if (c == '@') {
        if (start + 1 < n && isDigit(m_line[start + 1])) {
            m_pos = wordEnd(start + 1);
            uint32_t value = 0;
            // The number is read without its "@", so a suffix is still allowed, but the token's
            // text keeps the "@".
            if (!lineNumberValue(m_line.substr(start + 1, m_pos - start - 1), value))
                return error(ASM_ERR_ILLEGAL, start);
            return make(TokenKind::Number, start, m_pos, value);
        }
        return error(ASM_ERR_ILLEGAL, start);
    }
    if (c == '$') {
        if (start + 1 < n && isWordChar(m_line[start + 1])) {
            m_pos = wordEnd(start + 1);
            return make(TokenKind::Identifier, start, m_pos);
        }
        return error(ASM_ERR_ILLEGAL, start);
    }
    if (c == '\'' || c == '"') {
        std::size_t i = start + 1;
        while (i < n && m_line[i] != c) {
            // A backslash skips the character after it, so an escaped quote does not close the
            // text; an unclosed quote runs to the line's end and is an error.
            if (m_line[i] == '\\') ++i;
            ++i;
        }
        if (i >= n) return error(ASM_ERR_ILLEGAL, start);
        m_pos = i + 1;
        return make(TokenKind::Text, start, m_pos);
    }
    if (c == '<' || c == '>') {
        // Only a doubled "<" or ">" is a token; a single one is an error.
        if (start + 1 < n && m_line[start + 1] == c) {
            m_pos = start + 2;
            return make(c == '<' ? TokenKind::ShiftLeft : TokenKind::ShiftRight, start, m_pos);
        }
        return error(ASM_ERR_ILLEGAL, start);
    }
    if (kSingles.find(c) != std::string_view::npos) {
        m_pos = start + 1;
        // The character itself goes into value, which isPunct in the line assembler compares
        // against.
        return make(TokenKind::Punct, start, m_pos, static_cast<unsigned char>(c));
    }
    return error(ASM_ERR_ILLEGAL, start);
}

}  // namespace korvo::asmcore
