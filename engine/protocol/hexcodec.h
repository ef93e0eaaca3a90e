// Numbers inside emulator frames: fixed-width upper-case hexadecimal text,
// most significant digit first, never delimited.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "linkport.h"

namespace korvo::engine::protocol {

class HexField;

// The `digits` low hexadecimal digits of value, upper case; bits above them
// are dropped (0x12345 in 4 digits is "2345"). digits is clamped to 0..8.
KORVO_ENGINE_INTERNAL HexField hexFormat(uint32_t value, int digits);

// Up to eight hex digits held by value (no allocation); converts to the
// string_view of its digits (no terminator).
class HexField {
public:
    static constexpr int kMaxDigits = 8;
    constexpr std::string_view view() const { return {m_digits.data(), m_count}; }
    constexpr operator std::string_view() const { return view(); }  // NOLINT: a field is its text
    constexpr std::size_t size() const { return m_count; }

private:
    friend HexField hexFormat(uint32_t value, int digits);
    std::array<char, kMaxDigits> m_digits{};
    std::size_t m_count = 0;
};

// One character's digit value as the emulator protocol reads it, without
// validation: "0".."9" count their value, anything else counts
// (upper-cased character - 55) AND 15, so "a"/"A" = 10 and "G" = 0.
KORVO_ENGINE_INTERNAL uint32_t hexDigitValue(char c);

// The value of the characters as hex digits, most significant first,
// accumulated in 16 bits (a fifth digit pushes the first one out). Characters
// are not validated (see hexDigitValue).
KORVO_ENGINE_INTERNAL uint16_t hexParse(std::string_view chars);

// The same over 32 bits (more than eight digits wrap).
KORVO_ENGINE_INTERNAL uint32_t hexParse32(std::string_view chars);

}  // namespace korvo::engine::protocol
