// The lexer of one assembly line. Tokens are read left to right on demand, so an error further
// right in the line is seen only when the parser gets there. Letters are compared in upper case;
// token texts are views into the line and live as long as it does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <korvo/isa/mcudata.h>

namespace korvo::asmcore {

enum class TokenKind : uint8_t {
    End,         // end of the line, a ";" comment, CR or LF
    Mnemonic,    // a word that is a mnemonic of the instruction table (index in value)
    Identifier,  // any other word, "$word" or "..word"
    Number,      // value in value; text includes a leading "@"
    HexWord,     // a word of hex digits starting with a digit that is no Number ("3F", "0A"):
                 // only an instruction operand, read in radix 16, takes it; value in value
    Equ,         // the pseudo-instruction ".EQU" (the only one a line may hold)
    Text,        // a quoted text, quotes included
    Punct,       // one of # % & ( ) * + , - / : [ ] ^ | ~ \ ; the character in value
    ShiftLeft,   // "<<"
    ShiftRight,  // ">>"
    Error,       // an unreadable token: the error number in value (1101, 1119 or 1158)
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string_view text;
    uint32_t value = 0;
    std::size_t offset = 0;    // of the token's first character in the line
    bool spaceBefore = false;  // blanks or tabs precede it
    bool spaceAfter = false;   // blanks, tabs or the end of the line follow it
};

class Lexer {
public:
    Lexer(std::string_view line, const mcudata::McuData& mcu) : m_line(line), m_mcu(mcu) {}

    // The next token; after End or Error every further call gives the same token again.
    Token next();
    // The next token without consuming it.
    Token peek();

private:
    Token scan();
    Token make(TokenKind kind, std::size_t start, std::size_t end, uint32_t value = 0) const;
    Token error(int32_t code, std::size_t start) const;
    bool atLineEnd(std::size_t pos) const;

    std::string_view m_line;
    const mcudata::McuData& m_mcu;
    std::size_t m_pos = 0;
    bool m_sticky = false;  // End or Error reached
    Token m_last;
    bool m_peeked = false;
    Token m_peek;
};

// True for the characters a word continues with: letters, digits, "_" and "$".
constexpr bool isWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
}
constexpr bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a number token's text (digits with an optional H, O or B suffix; no "@"): hex at
// most 8 significant digits, octal at most 11 (the eleventh digit 0-3), binary at most 32,
// decimal at most 10 and not above 4294967295. false when the text is not such a number.
bool lineNumberValue(std::string_view text, uint32_t& value);

// True when word (without its ".") is one of the pseudo-instruction words the tool chain knows
// (any word beginning with "_" included); compared in upper case.
bool isPseudoWord(std::string_view word);

}  // namespace korvo::asmcore
