/*
 * Converts between numbers and the fixed-width upper-case hexadecimal text used inside emulator
 * frames, without validating input characters.
 */
#include "protocol/hexcodec.h"

#include <korvo/platform/text.h>

#include <algorithm>

namespace korvo::engine::protocol {

HexField hexFormat(uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    HexField field;
    // Digits are written from the last slot backward, so the least significant nibble lands last.
    // For example, 0x12345 in 4 digits fills slots 3..0 with 5, 4, 3, 2, giving "2345".
    const int n = std::clamp(digits, 0, HexField::kMaxDigits);
    for (int i = n - 1; i >= 0; --i) {
        field.m_digits[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
        value >>= 4;
    }
    field.m_count = static_cast<std::size_t>(n);
    return field;
}

uint32_t hexDigitValue(char c) {
    const int v = text::hexDigitValue(c);
    if (v >= 0) return static_cast<uint32_t>(v);
    // Any other character reads as the emulator's firmware reads it: its low four bits
    // after the letters' offset.
    return static_cast<uint32_t>((static_cast<unsigned char>(text::toUpper(c)) - 55) & 15);
}

uint16_t hexParse(std::string_view chars) {
    uint32_t value = 0;
    // Masking after each digit keeps only the last four digits. For example, "12345" ends as
    // 0x2345.
    for (char c : chars) value = ((value << 4) | hexDigitValue(c)) & 0xFFFF;
    return static_cast<uint16_t>(value);
}

uint32_t hexParse32(std::string_view chars) {
    uint32_t value = 0;
    // No mask is applied here, so unsigned wrap-around drops the ninth and earlier digits.
    for (char c : chars) value = (value << 4) | hexDigitValue(c);
    return value;
}

}  // namespace korvo::engine::protocol
