// Numeric constants of the expression language: one word (the tokenizer's
// unit of letters, digits, "_" and "$" after its first character) read as an
// unsigned 32-bit number with the radix rules of prefixes and suffixes.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/linkport.h"  // KORVO_ENGINE_INTERNAL

namespace korvo::engine::expr {

enum class ConstantStatus {
    Value,        // a valid constant
    NotConstant,  // a character outside the radix, or a suffix on a word that needs a digit first
    Illegal,      // a prefix or suffix with nothing (or no proper digit) after it: 1310
    Overflow      // above 4294967295: 1303
};

struct ConstantResult {
    ConstantStatus status = ConstantStatus::NotConstant;
    uint32_t value = 0;
};

// Reads word as a constant. radix is the radix in force (any value >= 1).
//   "%" prefix: binary, the next character must be 0 or 1.
//   "0x"/"0X" prefix: hexadecimal.   "@" prefix: decimal, a digit must follow.
//   Suffixes: "H" hexadecimal, "O" octal, "B" binary (in radix 16 "B" is a
//   digit); "H" and "B" outside radix 16, and "O" always, need a word that
//   starts with a digit. Otherwise the radix in force.
// Every character is checked before the value is built, so a word that is no
// constant is never reported as an overflow.
KORVO_ENGINE_INTERNAL ConstantResult parseConstant(std::string_view word, uint32_t radix);

}  // namespace korvo::engine::expr
