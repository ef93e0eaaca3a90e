// Operand checks per operand class and encoders per encoding type: from an instruction-table
// entry and its operands to one or two program words.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <korvo/isa/mcudata.h>

#include "korvo/asmcore/errors.h"

namespace korvo::asmcore {

inline constexpr std::size_t kMaxOperands = 3;

struct Operand {
    int32_t value = 0;
    int32_t bit = 0;            // kind 9 only
    int kind = kKindValue;      // 0 label, 1 symbol, 5 value, 8, 9, 10 RAM symbols
};

struct Encoded {
    std::array<uint16_t, 2> words{};
    int count = 0;
};

// Number of words the entry assembles to, from its encoding type alone (0 for a type outside
// 0-10).
int entryWordCount(const mcudata::InstructionEntry& entry);

// Checks the operands against the entry's operand class and encodes the entry at address.
// Returns kOk or 1100, 1103, 1157 or 15023.
int32_t encodeInstruction(const mcudata::McuData& mcu, const mcudata::InstructionEntry& entry,
                          std::span<const Operand> operands, uint32_t address, Encoded& out);

}  // namespace korvo::asmcore
