/*
 * Reads one word as an unsigned 32-bit constant: parseConstant chooses the radix from a "%", "0x"
 * or "@" prefix, a B/H/O suffix, or the radix in force, and hands the digit run to readDigits.
 * readDigits checks every character before it accumulates, then stops with Overflow once the next
 * step would pass 4294967295.
 */
#include "expr/constant.h"

#include <korvo/platform/text.h>

#include <limits>

namespace korvo::engine::expr {

namespace {

constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();

bool isDecimal(char c) {
    return c >= '0' && c <= '9';
}

// Digit value of c in radix, or -1. Radix 16 takes both letter cases; any
// other radix r takes the r characters from "0" on in character order.
int64_t digitValue(char c, uint32_t radix) {
    const auto u = static_cast<unsigned char>(c);
    if (radix == 16) return text::hexDigitValue(c);
    // Needed for very large radices: u - '0' would wrap to a huge value that such a radix could
    // still accept.
    if (u < '0') return -1;
    // Above radix 10, characters count by their offset from '0': in radix 12, ':' is 10 and ';' is
    // 11.
    const uint32_t d = u - '0';
    return d < radix ? static_cast<int64_t>(d) : -1;
}

ConstantResult readDigits(std::string_view digits, uint32_t radix) {
    if (digits.empty()) return {ConstantStatus::Illegal, 0};
    for (char c : digits) {
        if (digitValue(c, radix) < 0) return {ConstantStatus::NotConstant, 0};
    }
    uint32_t value = 0;
    for (char c : digits) {
        const auto d = static_cast<uint32_t>(digitValue(c, radix));
        // Tests value * radix + d > kMax without overflowing: in radix 10, value 429496729 with d
        // = 6 gives (4294967289) / 10 = 429496728, so Overflow; with d = 5 the result is
        // 4294967295.
        if (value > (kMax - d) / radix) return {ConstantStatus::Overflow, 0};
        value = value * radix + d;
    }
    return {ConstantStatus::Value, value};
}

}  // namespace

ConstantResult parseConstant(std::string_view word, uint32_t radix) {
    // readDigits divides by radix, so radix 0 must not reach it.
    if (word.empty() || radix == 0) return {ConstantStatus::NotConstant, 0};
    const char first = word.front();
    if (first == '%') {
        if (word.size() < 2 || (word[1] != '0' && word[1] != '1')) {
            return {ConstantStatus::Illegal, 0};
        }
        return readDigits(word.substr(1), 2);
    }
    if (word.size() >= 2 && first == '0' && (word[1] == 'x' || word[1] == 'X')) {
        return readDigits(word.substr(2), 16);
    }
    if (first == '@') {
        const ConstantResult r = readDigits(word.substr(1), 10);
        if (word.size() < 2 || !isDecimal(word[1])) return {ConstantStatus::Illegal, r.value};
        return r;
    }
    const bool digitFirst = isDecimal(first);
    const std::string_view body = word.substr(0, word.size() - 1);
    switch (word.back()) {
        case 'B':
        case 'b':
            if (radix == 16) return readDigits(word, 16);
            // "ab" ends in B but starts with a letter, so the caller may still take it as a name.
            if (!digitFirst) return {ConstantStatus::NotConstant, 0};
            return readDigits(body, 2);
        case 'H':
        case 'h':
            // In radix 16, "FFH" reads as 255; in other radices it must be written "0FFH".
            if (radix != 16 && !digitFirst) return {ConstantStatus::NotConstant, 0};
            if (body.empty()) return {ConstantStatus::Illegal, 0};
            return readDigits(body, 16);
        case 'O':
        case 'o':
            if (!digitFirst) return {ConstantStatus::NotConstant, 0};
            return readDigits(body, 8);
        default:
            return readDigits(word, radix);
    }
}

}  // namespace korvo::engine::expr
