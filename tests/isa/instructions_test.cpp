// The instruction table against the decoder: every word a shipped MCU file decodes lands on the
// row whose fixed encoding holds it (and the file's mnemonics all have rows), so the flags,
// cycles and operand names the tree reads from the table are those of the decoded instruction.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "korvo/isa/decoder.h"
#include "korvo/isa/instructions.h"
#include "shippedmcu.h"

namespace {

using namespace korvo::isa;
using namespace korvo::mcudata;

using korvo::mcudata::test::load;

// The decoding of word with the first second word the MCU accepts (none for one-word words).
std::optional<std::string> decodedName(const McuData& mcu, uint16_t word) {
    if (!startsTwoWord(word)) {
        const Decoded d = decodeWord(mcu, word, std::nullopt);
        if (!d.known()) return std::nullopt;
        return std::string(mcu.instructions[static_cast<std::size_t>(d.index)].name());
    }
    for (uint16_t second = 0; second < 0x200; ++second) {
        const Decoded d = decodeWord(mcu, word, second);
        if (d.known())
            return std::string(mcu.instructions[static_cast<std::size_t>(d.index)].name());
    }
    return std::nullopt;
}

TEST(Instructions, EveryDecodedWordLandsOnItsRow) {
    for (const char* file : {"Q90A20.DAT", "Q90B10.DAT"}) {
        const McuData mcu = load(file);
        for (const InstructionEntry& entry : mcu.instructions)
            EXPECT_NE(findMnemonicInfo(entry.name()), nullptr) << file << " " << entry.name();
        for (uint16_t word = 0; word < 0x200; ++word) {
            const MnemonicInfo* row = rowOfWord(word);
            const std::optional<std::string> name = decodedName(mcu, word);
            if (name) {
                ASSERT_NE(row, nullptr) << file << " word " << std::hex << word << " " << *name;
                EXPECT_EQ(findMnemonicInfo(*name), row) << file << " word " << std::hex << word;
            } else if (row != nullptr) {
                // A row the member does not have (LZ without a Z register).
                EXPECT_LT(mcu.findMnemonic(row->mnemonic), 0)
                    << file << " word " << std::hex << word << " " << row->mnemonic;
            }
        }
    }
}

TEST(Instructions, FixedFactsOfTheFamily) {
    // The returns are the three words step out looks for, and nothing else is one.
    for (uint16_t word = 0; word < 0x400; ++word)
        EXPECT_EQ(isReturnWord(word), word >= 0x044 && word <= 0x046) << std::hex << word;
    const struct {
        const char* mnemonic;
        uint8_t flags;
        uint8_t cycles;
        OperandName name;
    } rows[] = {
        {"BM", kFlagCall, 2, OperandName::Label},
        {"BML", kFlagCall | kFlagTwoWord, 2, OperandName::Label},
        {"BMLA", kFlagCall | kFlagTwoWord, 2, OperandName::LabelInPage},
        {"RTS", kFlagReturn | kFlagSkip, 2, OperandName::Value},
        {"TABP", 0, 3, OperandName::Value},
        {"SEA", kFlagSkip | kFlagTwoWord, 2, OperandName::Value},
        {"BAZ", kFlagTwoWord, 2, OperandName::Value},
        {"LZ", 0, 1, OperandName::ZRegister},
        {"LXY", 0, 1, OperandName::XYRegister},
    };
    for (const auto& r : rows) {
        const MnemonicInfo* row = findMnemonicInfo(r.mnemonic);
        ASSERT_NE(row, nullptr) << r.mnemonic;
        EXPECT_EQ(row->flags, r.flags) << r.mnemonic;
        EXPECT_EQ(row->cycles, r.cycles) << r.mnemonic;
        EXPECT_EQ(row->name, r.name) << r.mnemonic;
    }
    EXPECT_EQ(findMnemonicInfo("bml"), findMnemonicInfo("BML"));
    EXPECT_EQ(findMnemonicInfo("BMX"), nullptr);
    // CCK 0-3 select f(XIN)/2 to f(XIN)/16; no other word selects a clock.
    EXPECT_EQ(clockDividerOfWord(0x04C), 2u);
    EXPECT_EQ(clockDividerOfWord(0x04F), 16u);
    EXPECT_EQ(clockDividerOfWord(0x000), 0u);
}

TEST(Instructions, ReservedWordsIgnoreCase) {
    for (const char* word : {"a", "Cy", "pc", ".equ", ".Szxyb", "SP"})
        EXPECT_TRUE(isReservedWord(word)) << word;
    for (const char* word : {"", "AB", "EQU", ".EQUX", "LA", "PCX"})
        EXPECT_FALSE(isReservedWord(word)) << word;
}

}  // namespace
