// The disassembler's text: instruction text with symbolic operands, object code, address and
// the listing line, from program words in hand. Decoding itself is the shared decoder of the MCU
// data library; names come from a NameSource (the engine's symbol queries).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include <korvo/isa/mcudata.h>

namespace korvo::asmcore {

// Names for operand values; nullptr when there is none.
class NameSource {
public:
    virtual ~NameSource() = default;
    // kind 0: a label, else a symbol; kind 1: a symbol, else a label (value-to-name query).
    virtual const char* valueName(int kind, int32_t value) = 0;
    // form 8: a Z:X:Y (then bit) symbol by Z part; form 10: an X:Y (then Z:X:Y, then bit)
    // symbol by low byte.
    virtual const char* ramName(int form, int32_t operand) = 0;
    // The label at a program address.
    virtual const char* labelAt(int32_t address) = 0;
};

inline constexpr std::size_t kInstructionTextSize = 1024;
inline constexpr std::size_t kListingLineSize = 34 + kInstructionTextSize + 2;
inline constexpr std::string_view kListingTitle = "ADDRESS> OBJ-CODE       LABEL     PROGRAM";

struct DisasmText {
    std::array<char, 8> address{};    // "%04X"
    std::array<char, 16> object{};    // "%03X" per word consumed
    std::array<char, kInstructionTextSize> instruction{};
};

// Translates the instruction at address from words (words[0] first; a second word is used when
// the first starts a two-word instruction). names may be nullptr (no symbolic operands).
// Returns the number of words consumed (1 or 2): the next instruction is at address + result.
// An instruction that would run past the ROM's last address, or whose second word is not in
// words, gives the text "???" and consumes one word.
int disassemble(const mcudata::McuData& mcu, NameSource* names, uint32_t address,
                std::span<const uint16_t> words, DisasmText& out);

// The listing line of a translated instruction: address, object code from column 9, the label
// and ":" from column 24 (cut at column 34), the instruction from column 34 and a line feed.
// label may be nullptr. out receives a NUL-terminated text.
void listingLine(const DisasmText& text, const char* label, std::array<char, kListingLineSize>& out);

}  // namespace korvo::asmcore
