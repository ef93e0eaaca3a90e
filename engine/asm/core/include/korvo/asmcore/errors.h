// The assembler's and disassembler's results: kOk or one of the error codes named in
// korvoeng/errors.h (ASM_ERR_, EXP_ERR_ for numeric constants, LOAD_ERR_DAT_CONTENTS), and the
// kinds of symbols and operands.
#pragma once

#include <cstdint>

#include <korvoeng/errors.h>

namespace korvo::asmcore {

inline constexpr int32_t kOk = 0;

// Kinds of symbols and operands.
inline constexpr int kKindLabel = 0;
inline constexpr int kKindSymbol = 1;
inline constexpr int kKindValue = 5;  // a number or a symbol's value
inline constexpr int kKindRamZxy = 8;
inline constexpr int kKindBit = 9;
inline constexpr int kKindRamXy = 10;

}  // namespace korvo::asmcore
