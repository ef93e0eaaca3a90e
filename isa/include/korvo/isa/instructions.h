// The Q90 instruction set as one table: a row per mnemonic with the family's fixed encoding
// (first word and its operand bits), the flags that step over, return, skips and the word count
// rules need, the cycle count, and how the disassembler names the operand. The emulator's CPU
// core, the disassembler, the line assembler, q90asm and the engine's step logic read it; a new
// instruction is a new row (and, in the CPU core, its semantic routine).
//
// The MCU information file still decides which words an MCU member decodes to which mnemonic
// (decoder.h); this table is what every member shares.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvo::isa {

// clang-format off
enum class Op : uint8_t {
    Unknown,  // a word no instruction uses: executes as NOP
    NOP, SEA, TAM, TMA, XAM, XAMI, XAMD, TAB, TBA, TAY, TYA, TEAB, TABE, TDA, TAD, IY, BAZ, DY,
    AM, AMC, CMA, AND, OR, EOR, RAR, RAL, SC, RC, SZC, SEAM, EI, DI, TTAB, TABT, TICA, TAIC, BLA,
    BMLA, TPSA, TAZ, TZA, BL, RB, RT, RTS, RTI, LZ, CCK, POF, SB, SZB, IAP, BML, TABP, OAP, LA, AI,
    LXY, BM, B,
};
// clang-format on

enum InstructionFlag : uint8_t {
    kFlagCall = 1,     // pushes a return address (step over runs until it returns)
    kFlagReturn = 2,   // pops a return address
    kFlagSkip = 4,     // may skip the next instruction
    kFlagTwoWord = 8,  // two words long
};

// How the disassembler looks up a name for the operand value.
enum class OperandName : uint8_t {
    Value,        // a symbol of that value
    Label,        // a label at that address
    LabelInPage,  // the first label at the address or up to 127 words after it (table jumps)
    ZRegister,    // a RAM symbol of that Z, else a symbol of that value
    XYRegister,   // a RAM symbol of that X:Y
};

struct MnemonicInfo {
    std::string_view mnemonic;
    Op op;
    uint16_t opcode;       // first word with every operand bit 0
    uint16_t operandBits;  // the bits of the first word that hold an operand
    uint8_t flags;         // InstructionFlag bits
    uint8_t cycles;        // instruction cycles when executed
    OperandName name = OperandName::Value;
};

namespace detail {

constexpr uint8_t C = kFlagCall, R = kFlagReturn, S = kFlagSkip, W = kFlagTwoWord;
using N = OperandName;

// One row per mnemonic. Cycles: one per word (every cycle is a bus cycle fetching a word), the
// calls through page 2 and the returns take an extra one, TABP two (its table read).
inline constexpr std::array<MnemonicInfo, static_cast<std::size_t>(Op::B)> kTable{{
    {"NOP", Op::NOP, 0x000, 0x00, 0, 1},
    {"SEA", Op::SEA, 0x001, 0x00, S | W, 2},
    {"TAM", Op::TAM, 0x002, 0x00, 0, 1},
    {"TMA", Op::TMA, 0x003, 0x00, 0, 1},
    {"XAM", Op::XAM, 0x004, 0x00, 0, 1},
    {"XAMI", Op::XAMI, 0x005, 0x00, S, 1},
    {"XAMD", Op::XAMD, 0x006, 0x00, S, 1},
    {"TAB", Op::TAB, 0x007, 0x00, 0, 1},
    {"TBA", Op::TBA, 0x008, 0x00, 0, 1},
    {"TAY", Op::TAY, 0x009, 0x00, 0, 1},
    {"TYA", Op::TYA, 0x00A, 0x00, 0, 1},
    {"TEAB", Op::TEAB, 0x00B, 0x00, 0, 1},
    {"TABE", Op::TABE, 0x00C, 0x00, 0, 1},
    {"TDA", Op::TDA, 0x00D, 0x00, 0, 1},
    {"TAD", Op::TAD, 0x00E, 0x00, 0, 1},
    {"IY", Op::IY, 0x00F, 0x00, S, 1},
    {"BAZ", Op::BAZ, 0x010, 0x00, W, 2},
    {"DY", Op::DY, 0x011, 0x00, S, 1},
    {"AM", Op::AM, 0x012, 0x00, 0, 1},
    {"AMC", Op::AMC, 0x013, 0x00, 0, 1},
    {"CMA", Op::CMA, 0x014, 0x00, 0, 1},
    {"AND", Op::AND, 0x015, 0x00, 0, 1},
    {"OR", Op::OR, 0x016, 0x00, 0, 1},
    {"EOR", Op::EOR, 0x017, 0x00, 0, 1},
    {"RAR", Op::RAR, 0x018, 0x00, 0, 1},
    {"RAL", Op::RAL, 0x019, 0x00, 0, 1},
    {"SC", Op::SC, 0x01A, 0x00, 0, 1},
    {"RC", Op::RC, 0x01B, 0x00, 0, 1},
    {"SZC", Op::SZC, 0x01C, 0x00, S, 1},
    {"SEAM", Op::SEAM, 0x01D, 0x00, S, 1},
    {"EI", Op::EI, 0x01E, 0x00, 0, 1},
    {"DI", Op::DI, 0x01F, 0x00, 0, 1},
    {"TTAB", Op::TTAB, 0x020, 0x00, 0, 1},
    {"TABT", Op::TABT, 0x021, 0x00, 0, 1},
    {"TICA", Op::TICA, 0x022, 0x00, 0, 1},
    {"TAIC", Op::TAIC, 0x023, 0x00, 0, 1},
    {"BLA", Op::BLA, 0x024, 0x00, W, 2, N::LabelInPage},
    {"BMLA", Op::BMLA, 0x025, 0x00, C | W, 2, N::LabelInPage},
    {"TPSA", Op::TPSA, 0x026, 0x00, 0, 1},
    {"TAZ", Op::TAZ, 0x027, 0x00, 0, 1},
    {"TZA", Op::TZA, 0x028, 0x00, 0, 1},
    {"BL", Op::BL, 0x030, 0x0F, W, 2, N::Label},
    {"RB", Op::RB, 0x040, 0x03, 0, 1},
    {"RT", Op::RT, 0x044, 0x00, R, 2},
    {"RTS", Op::RTS, 0x045, 0x00, R | S, 2},
    {"RTI", Op::RTI, 0x046, 0x00, R, 2},
    {"LZ", Op::LZ, 0x048, 0x03, 0, 1, N::ZRegister},
    {"CCK", Op::CCK, 0x04C, 0x03, 0, 1},
    {"POF", Op::POF, 0x050, 0x00, W, 2},
    {"SB", Op::SB, 0x054, 0x03, 0, 1},
    {"SZB", Op::SZB, 0x058, 0x03, S, 1},
    {"IAP", Op::IAP, 0x060, 0x0F, 0, 1},
    {"BML", Op::BML, 0x070, 0x0F, C | W, 2, N::Label},
    {"TABP", Op::TABP, 0x080, 0x0F, 0, 3},
    {"OAP", Op::OAP, 0x090, 0x0F, 0, 1},
    {"LA", Op::LA, 0x0A0, 0x0F, 0, 1},
    {"AI", Op::AI, 0x0B0, 0x0F, S, 1},
    {"LXY", Op::LXY, 0x0C0, 0x3F, 0, 1, N::XYRegister},
    {"BM", Op::BM, 0x100, 0x7F, C, 2, N::Label},
    {"B", Op::B, 0x180, 0x7F, 0, 1, N::Label},
}};

// Row index + 1 of every 9-bit word by the fixed encoding (0: no row).
constexpr std::array<uint8_t, 0x200> buildWordIndex() {
    std::array<uint8_t, 0x200> index{};
    for (std::size_t i = 0; i < kTable.size(); ++i)
        for (uint16_t w = 0; w < 0x200; ++w)
            if ((w & ~kTable[i].operandBits) == kTable[i].opcode) {
                if (index[w] != 0) throw "two rows encode the same word";
                index[w] = static_cast<uint8_t>(i + 1);
            }
    return index;
}

// The rows stand in the order of Op, one per operation, so that an Op finds its row directly.
constexpr bool rowsFollowOp() {
    for (std::size_t i = 0; i < kTable.size(); ++i)
        if (kTable[i].op != static_cast<Op>(i + 1) || kTable[i].mnemonic.empty()) return false;
    return kTable.size() == static_cast<std::size_t>(Op::B);
}
static_assert(rowsFollowOp());

inline constexpr std::array<uint8_t, 0x200> kWordIndex = buildWordIndex();

}  // namespace detail

// Every mnemonic the CPU executes, in one table.
constexpr std::span<const MnemonicInfo> mnemonicTable() {
    return detail::kTable;
}
// The row of a mnemonic (compared ignoring case), or nullptr.
const MnemonicInfo* findMnemonicInfo(std::string_view mnemonic);
// The row of an operation, or nullptr for Op::Unknown.
constexpr const MnemonicInfo* infoOf(Op op) {
    return op == Op::Unknown ? nullptr : &detail::kTable[static_cast<std::size_t>(op) - 1];
}

// The row a word starts by the family's fixed encoding, or nullptr for an unused word (or one
// wider than 9 bits).
constexpr const MnemonicInfo* rowOfWord(uint16_t word) {
    if (word >= detail::kWordIndex.size()) return nullptr;
    const uint8_t i = detail::kWordIndex[word];
    return i == 0 ? nullptr : &detail::kTable[i - 1u];
}
constexpr uint8_t flagsOfWord(uint16_t word) {
    const MnemonicInfo* row = rowOfWord(word);
    return row ? row->flags : 0;
}
// Whether a word starts a two-word instruction: the two-word rows' encodings and no other word,
// whatever an MCU's instruction table says.
constexpr bool startsTwoWord(uint16_t word) {
    return (flagsOfWord(word) & kFlagTwoWord) != 0;
}
constexpr int wordCount(uint16_t word) {
    return startsTwoWord(word) ? 2 : 1;
}
// Whether a word is one of the returns (step out ends on them).
constexpr bool isReturnWord(uint16_t word) {
    return (flagsOfWord(word) & kFlagReturn) != 0;
}

// The clock (docs/isa.md, section 6): one instruction cycle is one period of the oscillator
// f(XIN) divided by 2, 4, 8 or 16 as CCK 0-3 select; f(XIN)/16 after reset.
inline constexpr uint32_t kOscillatorHz = 8'000'000;
inline constexpr uint32_t kResetClockDivider = 16;
// The divider a CCK word selects, or 0 for any other word.
constexpr uint32_t clockDividerOfWord(uint16_t word) {
    const MnemonicInfo* row = rowOfWord(word);
    if (row == nullptr || row->op != Op::CCK) return 0;
    return 2u << (word & row->operandBits);
}
// One instruction cycle at a divider, in nanoseconds (f(XIN) is a whole number of them).
constexpr uint32_t cycleNanoseconds(uint32_t divider) {
    static_assert(1'000'000'000u % kOscillatorHz == 0);
    return divider * (1'000'000'000u / kOscillatorHz);
}
static_assert(cycleNanoseconds(2) == 250);

// Words of the assembly language that can never name a symbol: register names and directives.
std::span<const std::string_view> reservedWords();
// Whether name is a reserved word (compared ignoring case).
bool isReservedWord(std::string_view name);

}  // namespace korvo::isa
