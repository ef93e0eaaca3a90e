// The instruction decoder shared by the disassembler and the emulator's CPU: it maps an
// instruction word (and its second word) to an entry of the MCU's instruction table. How many
// words an instruction has is the family's fixed rule (startsTwoWord, instructions.h).
#pragma once

#include <cstdint>
#include <optional>

#include "korvo/isa/instructions.h"
#include "korvo/isa/mcudata.h"

namespace korvo::mcudata {

// Mask applied to the second word before it is compared with the entry's second word; 0 means
// no test (types 1, 3, 7 and any type outside 0-10).
uint16_t secondWordMask(uint16_t type);

enum class DecodeVia : uint8_t { Unknown, Group, Table };

struct Decoded {
    int index = -1;  // instruction-table index, -1 when the word is unknown
    DecodeVia via = DecodeVia::Unknown;
    uint8_t group = 0;  // Group index when via == Group

    bool known() const { return index >= 0; }
};

// Decodes word (9 bits) with its second word when the caller has one. Groups first (words from
// 0x0A0 up), then the opcode ranges, then the opcode of each table entry; an entry with a second
// word needs a matching second word (a missing one fails the test). Indices that point outside
// the table give Unknown.
Decoded decodeWord(const McuData& mcu, uint16_t word, std::optional<uint16_t> second);

// The operand of a decoded instruction as the disassembler shows it.
struct Operand {
    enum class Kind : uint8_t { None, Value, Invalid };
    Kind kind = Kind::None;
    uint32_t value = 0;
};

// address is the address of the first word. Words decoded through a group take the group's
// operand; others take the operand of their entry's encoding type.
Operand operandOf(const McuData& mcu, const Decoded& decoded, uint16_t address, uint16_t word,
                  std::optional<uint16_t> second);

}  // namespace korvo::mcudata
