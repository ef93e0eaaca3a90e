// Parser of one equate value (internal to the line assembler).
#pragma once

#include <cstdint>

#include "korvo/asmcore/lexer.h"
#include "korvo/asmcore/lineassembler.h"

namespace korvo::asmcore {

class EquateParser {
public:
    EquateParser(Lexer& lexer, AsmEnvironment& env) : m_lexer(lexer), m_env(env) {}

    // One value; false when the expression is bad (the caller reports 1141).
    bool expression(int32_t& v);

private:
    // Nesting limit of parentheses and unary operators, so a hostile line cannot exhaust the
    // stack.
    static constexpr int kMaxDepth = 200;

    static bool isPunct(const Token& t, char c);
    bool orLevel(int32_t& v);
    bool andLevel(int32_t& v);
    bool shiftLevel(int32_t& v);
    bool addLevel(int32_t& v);
    bool mulLevel(int32_t& v);
    bool unary(int32_t& v);
    bool primary(int32_t& v);

    Lexer& m_lexer;
    AsmEnvironment& m_env;
    int m_depth = 0;
};

}  // namespace korvo::asmcore
