#include "protocol/hexcodec.h"

#include <algorithm>

namespace korvo::engine::protocol {

HexField hexFormat(uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    HexField field;
    const int n = std::clamp(digits, 0, HexField::kMaxDigits);
    for (int i = n - 1; i >= 0; --i) {
        field.m_digits[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
        value >>= 4;
    }
    field.m_count = static_cast<std::size_t>(n);
    return field;
}

uint32_t hexDigitValue(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= '0' && u <= '9') return u - '0';
    const int upper = (u >= 'a' && u <= 'z') ? u - ('a' - 'A') : u;
    return static_cast<uint32_t>((upper - 55) & 15);
}

uint16_t hexParse(std::string_view chars) {
    uint32_t value = 0;
    for (char c : chars) value = ((value << 4) | hexDigitValue(c)) & 0xFFFF;
    return static_cast<uint16_t>(value);
}

uint32_t hexParse32(std::string_view chars) {
    uint32_t value = 0;
    for (char c : chars) value = (value << 4) | hexDigitValue(c);
    return value;
}

}  // namespace korvo::engine::protocol
