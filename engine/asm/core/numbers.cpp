/*
 * Reads one word as a numeric constant. readConstant takes the radix from a prefix ("%", "0x",
 * "@"), else from a B, H or O suffix, else from the radix in force. readDigits converts the
 * remaining digits with an overflow check. NotConstant leaves the word free to be read as a
 * symbol, while Illegal and Overflow are errors for a word that is a constant.
 */
#include "korvo/asmcore/numbers.h"

#include <korvo/platform/text.h>

namespace korvo::asmcore {

namespace {

int digitOf(char c, uint32_t radix) {
    int d = 99;
    if (radix == 16) {
        if (const int h = korvo::text::hexDigitValue(c); h >= 0) d = h;
    } else {
        // The characters from '0' up to radix - 1 places after it.
        const int offset = static_cast<unsigned char>(c) - '0';
        if (offset >= 0 && static_cast<uint32_t>(offset) < radix) d = offset;
    }
    return d;
}

ConstantResult readDigits(std::string_view digits, uint32_t radix, uint32_t& value) {
    // An empty digit string, such as the one a lone "@" leaves, gives NotConstant.
    if (digits.empty() || radix < 2) return ConstantResult::NotConstant;
    // Every character is checked first: a word that is no constant is never an overflow.
    for (char c : digits)
        if (digitOf(c, radix) == 99) return ConstantResult::NotConstant;
    uint32_t v = 0;
    for (char c : digits) {
        const int d = digitOf(c, radix);
        // The test keeps v * radix + d within 32 bits. For "4294967296" in radix 10, v is
        // 429496729 before the last digit 6, and (4294967295 - 6) / 10 is 429496728, so it
        // overflows; a last digit of 5 passes and gives 4294967295.
        if (v > (4294967295u - static_cast<uint32_t>(d)) / radix) return ConstantResult::Overflow;
        v = v * radix + static_cast<uint32_t>(d);
    }
    value = v;
    return ConstantResult::Ok;
}

bool startsWithDigit(std::string_view w) { return !w.empty() && w.front() >= '0' && w.front() <= '9'; }

}  // namespace

ConstantResult readConstant(std::string_view word, uint32_t radix, uint32_t& value) {
    value = 0;
    if (word.empty()) return ConstantResult::NotConstant;
    if (word.front() == '%') {
        // A binary digit must follow "%"; "%102" is Illegal and is never taken as a symbol.
        if (word.size() < 2 || (word[1] != '0' && word[1] != '1')) return ConstantResult::Illegal;
        const ConstantResult r = readDigits(word.substr(1), 2, value);
        return r == ConstantResult::NotConstant ? ConstantResult::Illegal : r;
    }
    // The "0x" prefix applies only when something follows it; a bare "0x" falls through to the
    // suffix rules.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
        return readDigits(word.substr(2), 16, value);
    if (word.front() == '@') {
        const bool digitFollows = word.size() > 1 && word[1] >= '0' && word[1] <= '9';
        const ConstantResult r = readDigits(word.substr(1), 10, value);
        // A missing digit after "@" is Illegal; the result of readDigits counts only when a digit
        // follows.
        if (!digitFollows) return ConstantResult::Illegal;
        return r;
    }
    const char last = word.back();
    if (last == 'B' || last == 'b') {
        // In radix 16, B is a digit, so "1B" is 0x1B (27), not binary 1. In other radixes "1B" is
        // binary 1, and a word starting with a letter, such as "AB", may be a symbol.
        if (radix == 16) return readDigits(word, 16, value);
        if (!startsWithDigit(word)) return ConstantResult::NotConstant;
        return readDigits(word.substr(0, word.size() - 1), 2, value);
    }
    if (last == 'H' || last == 'h') {
        // A lone "H" is Illegal. In radix 16 no leading digit is needed, so "FFH" is 255; in other
        // radixes "FFH" is left as a possible symbol.
        if (word.size() == 1) return ConstantResult::Illegal;
        if (radix != 16 && !startsWithDigit(word)) return ConstantResult::NotConstant;
        return readDigits(word.substr(0, word.size() - 1), 16, value);
    }
    if (last == 'O' || last == 'o') {
        if (!startsWithDigit(word)) return ConstantResult::NotConstant;
        return readDigits(word.substr(0, word.size() - 1), 8, value);
    }
    // With no prefix or suffix, the whole word is read in the radix in force.
    return readDigits(word, radix, value);
}

}  // namespace korvo::asmcore
