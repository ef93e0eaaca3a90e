/*
 * Parses a progress text in one left-to-right pass: leading blanks, an optional sign, decimal
 * digits, optional blanks, then a '%' that ends the text or is followed by a blank.
 */
#include "services/percenttext.h"

namespace korvo::engine {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<PercentText> parsePercentText(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    const std::string_view label = text.substr(i);

    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t digitsStart = i;
    std::int32_t value = 0;
    // Once the value passes 100, further digits are skipped, so it stays at most 1009 and cannot
    // overflow; for example "1234 %" stops at 123, which is then clamped to 100.
    while (i < text.size() && isDigit(text[i])) {
        // Saturate: anything beyond 100 draws a full bar anyway.
        if (value <= 100) value = value * 10 + (text[i] - '0');
        ++i;
    }
    if (i == digitsStart) return std::nullopt;

    while (i < text.size() && isBlank(text[i])) ++i;
    if (i >= text.size() || text[i] != '%') return std::nullopt;
    ++i;
    // "50 %x" fails here, while "50%" and "50 % done" pass.
    if (i < text.size() && !isBlank(text[i])) return std::nullopt;

    PercentText result;
    result.percent = negative ? 0 : (value > 100 ? 100 : value);
    result.label = label;
    return result;
}

}  // namespace korvo::engine
