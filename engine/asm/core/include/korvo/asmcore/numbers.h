// Numeric constants as the expression evaluator reads a word: "%" binary, "0x" hex and "@"
// decimal prefixes, the suffixes B, H and O, and digits of the radix in force. q90asm reads
// instruction operands with these rules in radix 16, exactly as the engine's line assembler does
// through the expression evaluator.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvo::asmcore {

enum class ConstantResult : uint8_t {
    Ok,
    NotConstant,  // not a constant of this radix (a symbol may still be meant)
    Illegal,      // 1310: a bad prefix use or a lone "H"
    Overflow,     // 1303: above 4294967295
};

// Reads word (the whole word) as a numeric constant with radix in force.
ConstantResult readConstant(std::string_view word, uint32_t radix, uint32_t& value);

}  // namespace korvo::asmcore
