/*
 * Maps each Q90 mnemonic to its Op and InstructionFlag bits, and looks rows up by name without
 * regard to case. The table is a constexpr array with internal linkage. mnemonicTable exposes it
 * as a span, and findMnemonicInfo scans it linearly, so returned pointers stay valid for the whole
 * program.
 */
#include "q90/instructions.h"

#include <array>
#include <cctype>

namespace q90 {

namespace {

// One-letter aliases keep the rows short. A row's flags are an OR of them: BMLA has C | W = 1 | 8
// = 9, a two-word call.
constexpr uint8_t C = kFlagCall, R = kFlagReturn, S = kFlagSkip, W = kFlagTwoWord;

// Each mnemonic appears once and is stored in upper case, which the lookup's comparison depends
// on.
constexpr std::array kTable{
    MnemonicInfo{"NOP", Op::NOP, 0},     MnemonicInfo{"SEA", Op::SEA, S | W},
    MnemonicInfo{"TAM", Op::TAM, 0},     MnemonicInfo{"TMA", Op::TMA, 0},
    MnemonicInfo{"XAM", Op::XAM, 0},     MnemonicInfo{"XAMI", Op::XAMI, S},
    MnemonicInfo{"XAMD", Op::XAMD, S},   MnemonicInfo{"TAB", Op::TAB, 0},
    MnemonicInfo{"TBA", Op::TBA, 0},     MnemonicInfo{"TAY", Op::TAY, 0},
    MnemonicInfo{"TYA", Op::TYA, 0},     MnemonicInfo{"TEAB", Op::TEAB, 0},
    MnemonicInfo{"TABE", Op::TABE, 0},   MnemonicInfo{"TDA", Op::TDA, 0},
    MnemonicInfo{"TAD", Op::TAD, 0},     MnemonicInfo{"IY", Op::IY, S},
    MnemonicInfo{"BAZ", Op::BAZ, W},     MnemonicInfo{"DY", Op::DY, S},
    MnemonicInfo{"AM", Op::AM, 0},       MnemonicInfo{"AMC", Op::AMC, 0},
    MnemonicInfo{"CMA", Op::CMA, 0},     MnemonicInfo{"AND", Op::AND, 0},
    MnemonicInfo{"OR", Op::OR, 0},       MnemonicInfo{"EOR", Op::EOR, 0},
    MnemonicInfo{"RAR", Op::RAR, 0},     MnemonicInfo{"RAL", Op::RAL, 0},
    MnemonicInfo{"SC", Op::SC, 0},       MnemonicInfo{"RC", Op::RC, 0},
    MnemonicInfo{"SZC", Op::SZC, S},     MnemonicInfo{"SEAM", Op::SEAM, S},
    MnemonicInfo{"EI", Op::EI, 0},       MnemonicInfo{"DI", Op::DI, 0},
    MnemonicInfo{"TTAB", Op::TTAB, 0},   MnemonicInfo{"TABT", Op::TABT, 0},
    MnemonicInfo{"TICA", Op::TICA, 0},   MnemonicInfo{"TAIC", Op::TAIC, 0},
    MnemonicInfo{"BLA", Op::BLA, W},     MnemonicInfo{"BMLA", Op::BMLA, C | W},
    MnemonicInfo{"TPSA", Op::TPSA, 0},   MnemonicInfo{"TAZ", Op::TAZ, 0},
    MnemonicInfo{"TZA", Op::TZA, 0},     MnemonicInfo{"BL", Op::BL, W},
    MnemonicInfo{"RB", Op::RB, 0},       MnemonicInfo{"RT", Op::RT, R},
    MnemonicInfo{"RTS", Op::RTS, R | S}, MnemonicInfo{"RTI", Op::RTI, R},
    MnemonicInfo{"LZ", Op::LZ, 0},       MnemonicInfo{"CCK", Op::CCK, 0},
    MnemonicInfo{"POF", Op::POF, W},     MnemonicInfo{"SB", Op::SB, 0},
    MnemonicInfo{"SZB", Op::SZB, S},     MnemonicInfo{"IAP", Op::IAP, 0},
    MnemonicInfo{"BML", Op::BML, C | W}, MnemonicInfo{"TABP", Op::TABP, 0},
    MnemonicInfo{"OAP", Op::OAP, 0},     MnemonicInfo{"LA", Op::LA, 0},
    MnemonicInfo{"AI", Op::AI, S},       MnemonicInfo{"LXY", Op::LXY, 0},
    MnemonicInfo{"BM", Op::BM, C},       MnemonicInfo{"B", Op::B, 0},
};

}  // namespace

std::span<const MnemonicInfo> mnemonicTable() { return kTable; }

// Linear scan in table order. An unknown or empty name returns nullptr. Only the input is
// uppercased, so "xamI" matches the row "XAMI".
const MnemonicInfo* findMnemonicInfo(std::string_view mnemonic) {
    for (const MnemonicInfo& row : kTable) {
        // Comparing lengths first means "B" never matches "BL" or "BM" as a prefix.
        if (row.mnemonic.size() != mnemonic.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < mnemonic.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(mnemonic[i])) == row.mnemonic[i];
        if (same) return &row;
    }
    return nullptr;
}

}  // namespace q90
