// The equate expression grammar (recursive descent over the line lexer's tokens).
#include "equexpr.h"

namespace korvo::asmcore {

namespace {

// Keeps the low 32 bits of a 64-bit result as a signed value, so arithmetic wraps instead of
// overflowing. Example: 0x7FFFFFFF + 1 gives INT32_MIN.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

int32_t shiftLeft(int32_t value, int32_t count) {
    // A negative count shifts right instead, modulo 32. Example: shiftLeft(-16, -2) gives -4.
    if (count < 0) return value >> static_cast<int>((-static_cast<int64_t>(count)) % 32);
    // Counts of 32 or more give 0, because a shift of that size has no defined result.
    if (count >= 32) return 0;
    // Shifting the unsigned form keeps bits that reach the sign position well defined.
    return static_cast<int32_t>(static_cast<uint32_t>(value) << count);
}

int32_t shiftRight(int32_t value, int32_t count) {
    if (count < 0) {
        const int64_t left = -static_cast<int64_t>(count);
        // A negative right shift becomes a left shift, and 32 or more gives 0.
        return left >= 32 ? 0 : shiftLeft(value, static_cast<int32_t>(left));
    }
    // Positive counts are taken modulo 32, so 33 shifts by 1, whereas shiftLeft gives 0 for the
    // same count.
    return value >> (count % 32);
}

bool EquateParser::isPunct(const Token& t, char c) {
    // The char is compared as unsigned char, so values above 0x7F are not sign-extended.
    return t.kind == TokenKind::Punct && t.value == static_cast<unsigned char>(c);
}

bool EquateParser::expression(int32_t& v) { return orLevel(v); }

// Lowest precedence: '|' and '^' share one level and associate left, so 1|2^3 is (1|2)^3 = 0.
bool EquateParser::orLevel(int32_t& v) {
    if (!andLevel(v)) return false;
    for (;;) {
        const Token t = m_lexer.peek();
        if (!isPunct(t, '|') && !isPunct(t, '^')) return true;
        m_lexer.next();
        int32_t r = 0;
        if (!andLevel(r)) return false;
        v = isPunct(t, '|') ? (v | r) : (v ^ r);
    }
}

bool EquateParser::andLevel(int32_t& v) {
    if (!shiftLevel(v)) return false;
    while (isPunct(m_lexer.peek(), '&')) {
        m_lexer.next();
        int32_t r = 0;
        if (!shiftLevel(r)) return false;
        v &= r;
    }
    return true;
}

// Shifts bind tighter than '&' and looser than '+' and '-', so 1<<2+1 is 1<<3 = 8.
bool EquateParser::shiftLevel(int32_t& v) {
    if (!addLevel(v)) return false;
    for (;;) {
        const Token t = m_lexer.peek();
        if (t.kind != TokenKind::ShiftLeft && t.kind != TokenKind::ShiftRight) return true;
        m_lexer.next();
        int32_t r = 0;
        if (!addLevel(r)) return false;
        v = t.kind == TokenKind::ShiftLeft ? shiftLeft(v, r) : shiftRight(v, r);
    }
}

bool EquateParser::addLevel(int32_t& v) {
    if (!mulLevel(v)) return false;
    for (;;) {
        const Token t = m_lexer.peek();
        if (!isPunct(t, '+') && !isPunct(t, '-')) return true;
        m_lexer.next();
        int32_t r = 0;
        if (!mulLevel(r)) return false;
        // Sums and differences are computed in 64 bits and then wrapped.
        v = isPunct(t, '+') ? wrap(int64_t{v} + r) : wrap(int64_t{v} - r);
    }
}

bool EquateParser::mulLevel(int32_t& v) {
    if (!unary(v)) return false;
    for (;;) {
        const Token t = m_lexer.peek();
        if (!isPunct(t, '*') && !isPunct(t, '/') && !isPunct(t, '%')) return true;
        m_lexer.next();
        int32_t r = 0;
        if (!unary(r)) return false;
        if (isPunct(t, '*')) {
            v = wrap(int64_t{v} * r);
            continue;
        }
        // Division or remainder by zero fails the expression instead of being evaluated.
        if (r == 0) return false;
        // INT32_MIN / -1 overflows: computed in 64 bits and wrapped.
        v = isPunct(t, '/') ? wrap(int64_t{v} / r) : wrap(int64_t{v} % r);
    }
}

bool EquateParser::unary(int32_t& v) {
    const Token t = m_lexer.peek();
    if (isPunct(t, '+') || isPunct(t, '-') || isPunct(t, '~')) {
        m_lexer.next();
        // Each chained unary operator counts toward kMaxDepth, so a long run of '-' fails rather
        // than recursing without limit.
        if (++m_depth > kMaxDepth) return false;
        const bool ok = unary(v);
        --m_depth;
        if (!ok) return false;
        // Negation goes through 64 bits, so -INT32_MIN wraps back to INT32_MIN.
        if (isPunct(t, '-')) v = wrap(-int64_t{v});
        else if (isPunct(t, '~')) v = ~v;
        return true;
    }
    return primary(v);
}

bool EquateParser::primary(int32_t& v) {
    // The token is consumed even when it cannot start a value.
    const Token t = m_lexer.next();
    switch (t.kind) {
        case TokenKind::Number: v = static_cast<int32_t>(t.value); return true;
        case TokenKind::Identifier: {
            // An identifier is resolved through the environment, and an unknown name fails the
            // expression.
            const auto value = m_env.symbolValue(t.text);
            if (!value) return false;
            v = *value;
            return true;
        }
        case TokenKind::Punct:
            if (isPunct(t, '(')) {
                if (++m_depth > kMaxDepth) return false;
                const bool ok = expression(v);
                --m_depth;
                // The depth is restored before the closing parenthesis is checked, and that
                // parenthesis must follow the inner expression.
                return ok && isPunct(m_lexer.next(), ')');
            }
            return false;
        default: return false;
    }
}

}  // namespace korvo::asmcore
