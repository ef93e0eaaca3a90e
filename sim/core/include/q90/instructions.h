// The Q90 instruction semantics known to the CPU, keyed by mnemonic, with the flags that step
// over, return and the trace listing need. The bit patterns are in cpu.cpp beside each routine.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace q90 {

enum class Op : uint8_t {
    Unknown,  // a word no instruction uses: executes as NOP
    NOP, SEA, TAM, TMA, XAM, XAMI, XAMD, TAB, TBA, TAY, TYA, TEAB, TABE, TDA, TAD, IY, BAZ, DY,
    AM, AMC, CMA, AND, OR, EOR, RAR, RAL, SC, RC, SZC, SEAM, EI, DI, TTAB, TABT, TICA, TAIC, BLA,
    BMLA, TPSA, TAZ, TZA, BL, RB, RT, RTS, RTI, LZ, CCK, POF, SB, SZB, IAP, BML, TABP, OAP, LA, AI,
    LXY, BM, B,
};

enum InstructionFlag : uint8_t {
    kFlagCall = 1,     // pushes a return address (step over runs until it returns)
    kFlagReturn = 2,   // pops a return address (0x044-0x046)
    kFlagSkip = 4,     // may skip the next instruction
    kFlagTwoWord = 8,  // two words long
};

struct MnemonicInfo {
    std::string_view mnemonic;
    Op op;
    uint8_t flags;
};

// Every mnemonic the CPU executes, in one table.
std::span<const MnemonicInfo> mnemonicTable();
// The row of a mnemonic (compared ignoring case), or nullptr.
const MnemonicInfo* findMnemonicInfo(std::string_view mnemonic);

}  // namespace q90
