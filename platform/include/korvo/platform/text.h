#pragma once
// Text helpers every layer shares (header only: nothing to link): hexadecimal digits and
// ASCII case. File names, keys, mnemonics and wire frames are ASCII; bytes of 0x80 and above are
// never letters here, whatever the locale.

#include <cstddef>
#include <string_view>

namespace korvo::text {

// The value of a hexadecimal digit of either case, or -1.
constexpr int hexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

constexpr bool isHexDigit(char c) noexcept {
    return hexDigitValue(c) >= 0;
}

constexpr char toUpper(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char toLower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a and b are the same text but for the case of ASCII letters.
constexpr bool equalNoCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (toUpper(a[i]) != toUpper(b[i])) return false;
    }
    return true;
}

constexpr bool endsWithNoCase(std::string_view text, std::string_view ending) noexcept {
    return text.size() >= ending.size() &&
           equalNoCase(text.substr(text.size() - ending.size()), ending);
}

}  // namespace korvo::text
