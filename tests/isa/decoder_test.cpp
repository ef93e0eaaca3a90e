// The shared decoder on the shipped MCU files: fixed word groups and two-word rule, second-word
// masks, and a round trip of every instruction-table entry through the line assembler's
// encoding rules and back through the decoder.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "korvo/isa/decoder.h"
#include "shippedmcu.h"

namespace {

using namespace korvo::mcudata;
using korvo::isa::startsTwoWord;
using korvo::isa::wordCount;

using korvo::mcudata::test::load;

std::string nameOf(const McuData& mcu, const Decoded& d) {
    return d.known() ? std::string(mcu.instructions[static_cast<std::size_t>(d.index)].name())
                     : std::string("???");
}

TEST(Decoder, TwoWordListIsFixed) {
    int count = 0;
    // Walks the whole 9-bit word space, 0 to 0x1FF, so the count covers every word that can open a
    // two-word instruction.
    for (uint16_t w = 0; w < 0x200; ++w) count += startsTwoWord(w) ? 1 : 0;
    EXPECT_EQ(count, 37);
    EXPECT_TRUE(startsTwoWord(0x024));
    EXPECT_FALSE(startsTwoWord(0x026));
    EXPECT_EQ(wordCount(0x07F), 2);
    EXPECT_EQ(wordCount(0x080), 1);
}

TEST(Decoder, WordsOfTheZMember) {
    const McuData mcu = load("Q90A20.DAT");
    // An empty second word means a one-word decode; each two-word opener appears with accepted and
    // rejected second words to show which second-word bits the decoder masks off.
    const struct {
        uint16_t word;
        std::optional<uint16_t> second;
        const char* mnemonic;
    } cases[] = {
        {0x000, {}, "NOP"},       {0x0A7, {}, "LA"},         {0x0B3, {}, "AI"},
        {0x0E5, {}, "LXY"},       {0x140, {}, "BM"},         {0x192, {}, "B"},
        {0x044, {}, "RT"},        {0x045, {}, "RTS"},        {0x046, {}, "RTI"},
        {0x04B, {}, "LZ"},        {0x04C, {}, "CCK"},        {0x068, {}, "IAP"},
        {0x08F, {}, "TABP"},      {0x05B, {}, "SZB"},        {0x029, {}, "???"},
        {0x047, {}, "???"},       {0x036, 0x045, "BL"},      {0x036, 0x1C5, "BL"},
        {0x076, 0x145, "BML"},    {0x076, 0x045, "???"},     {0x024, 0x134, "BLA"},
        {0x024, 0x1B4, "???"},    {0x025, 0x1B4, "BMLA"},    {0x001, 0x089, "SEA"},
        {0x001, 0x0C9, "SEA"},    {0x001, 0x019, "???"},     {0x050, 0x029, "POF"},
        {0x050, 0x02B, "???"},    {0x010, 0x090, "BAZ"},     {0x010, 0x110, "???"},
        {0x050, std::nullopt, "???"},
    };
    // The word is streamed in hex so a failing case names the word it came from.
    for (const auto& c : cases) {
        EXPECT_EQ(nameOf(mcu, decodeWord(mcu, c.word, c.second)), c.mnemonic)
            << std::hex << c.word;
    }
}

TEST(Decoder, MemberWithoutZLacksItsInstructions) {
    const McuData mcu = load("Q90B10.DAT");
    for (uint16_t w : {0x027, 0x028, 0x048, 0x04B})
        EXPECT_FALSE(decodeWord(mcu, w, std::nullopt).known()) << std::hex << w;
    EXPECT_EQ(nameOf(mcu, decodeWord(mcu, 0x0A0, std::nullopt)), "LA");
}

TEST(Decoder, OperandsAsTheDisassemblerShowsThem) {
    const McuData mcu = load("Q90A20.DAT");
    // Maps a Value operand to its number, an Invalid one to -2 and any other kind to -1, so every
    // result compares as one int.
    const auto value = [&](uint16_t address, uint16_t w, std::optional<uint16_t> w2) {
        const Operand op = operandOf(mcu, decodeWord(mcu, w, w2), address, w, w2);
        return op.kind == Operand::Kind::Value ? static_cast<int>(op.value)
                                               : (op.kind == Operand::Kind::Invalid ? -2 : -1);
    };
    // Page bits come from the address and low bits from the word: 0x0685 rounds down to 0x0680,
    // 0x192 & 0x7F is 0x12, giving 0x0692.
    EXPECT_EQ(value(0x0685, 0x192, {}), 0x0692);      // in-page branch
    EXPECT_EQ(value(0x0685, 0x140, {}), 0x0140);      // page 2 call, wherever it stands
    EXPECT_EQ(value(0, 0x0E5, {}), 0x25);             // LXY
    EXPECT_EQ(value(0, 0x001, 0x0C9), -2);            // SEA outside its second-word range
    EXPECT_EQ(value(0, 0x06A, {}), 0xA);              // port of the second map triple
    EXPECT_EQ(value(0, 0x065, {}), -2);               // no triple holds port 5
    EXPECT_EQ(value(0x0800, 0x036, 0x045), -2);       // beyond the ROM
    EXPECT_EQ(value(0, 0x000, {}), -1);               // no operand
}

// Encodes v for the entry as the line assembler does; returns the words and the address.
struct Encoded {
    // Address the words are assumed to sit at; it matters only for the types whose page the words
    // do not hold.
    uint16_t address;
    uint16_t w1;
    std::optional<uint16_t> w2;
    // Operand value the decoder must report for these words.
    uint32_t value;
};

// Builds word pairs for each instruction type, spreading the operand over the opcode's low bits,
// the second-word template or both, and records the value each pair must decode to.
std::vector<Encoded> encodings(const McuData& mcu, const InstructionEntry& e) {
    std::vector<Encoded> out;
    const uint16_t sw = e.secondWord;
    // ORs operand bits into the entry's second-word template.
    const auto second = [&](uint32_t bits) -> std::optional<uint16_t> {
        return static_cast<uint16_t>(sw | bits);
    };
    switch (e.type) {
        case 0:
            out.push_back({0, e.opcode, sw == kNoSecondWord ? std::nullopt : std::optional<uint16_t>(sw), 0});
            break;
        case 1:
            if (e.operandClass == 2)
                for (uint32_t v = 0; v <= mcu.zMax; ++v) out.push_back({0, static_cast<uint16_t>(e.opcode | v), {}, v});
            if (e.operandClass == 3)
                for (uint32_t v = 0; v <= 3; ++v) out.push_back({0, static_cast<uint16_t>(e.opcode | v), {}, v});
            if (e.operandClass == 4)
                for (uint32_t v = 0; v <= 15; ++v) out.push_back({0, static_cast<uint16_t>(e.opcode | v), {}, v});
            if (e.operandClass == 5)
                for (uint32_t x = 0; x <= mcu.xMax; ++x)
                    for (uint32_t y = 0; y <= mcu.yMax; ++y) {
                        const uint32_t v = ((x << 4) & 0x30) + y;
                        out.push_back({0, static_cast<uint16_t>(e.opcode | v), {}, v});
                    }
            break;
        case 2:
            for (uint32_t v = 0; v <= 15; ++v) out.push_back({0, e.opcode, second(v), v});
            break;
        case 3:
            // Each map triple turns the port range first..last into words counted up from the
            // opcode plus the triple's code.
            for (uint16_t t = 0; t < mcu.operandMapCount; ++t)
                for (uint32_t v = mcu.operandMap[t].first; v <= mcu.operandMap[t].last; ++v)
                    out.push_back({0, static_cast<uint16_t>(e.opcode + v - mcu.operandMap[t].first +
                                                            mcu.operandMap[t].code),
                                   {}, v});
            break;
        case 4:
            // The words carry only v & 0x7F, so the expected 0x180 part must come from the address
            // 0x1A0, which lies in the page 0x180-0x1FF.
            for (uint32_t v = 0x180; v < 0x200; v += 7) out.push_back({0x1A0, e.opcode, second(v & 0x7F), v});
            break;
        case 5:
        case 6:
            // Bits 4-6 stay in place and bits 7-10 drop into the low nibble: v=0x2D0 gives 0x50 |
            // 0x5, so 0x55 is ORed into the second word.
            for (uint32_t v = 0; v <= mcu.romLast; v += 0x50)
                out.push_back({0, e.opcode, second((v & 0x70) | ((v >> 7) & 0xF)), v & ~0xFu});
            break;
        case 7:
        case 8:
            // Bits 7-11 go into the first word and the low 7 bits into the second: v=0x198 gives 3
            // and 0x18.
            for (uint32_t v = 0; v <= mcu.romLast; v += 0x33)
                out.push_back({0, static_cast<uint16_t>(e.opcode | ((v & 0xF80) >> 7)), second(v & 0x7F), v});
            break;
        case 9:
            for (uint32_t v = 0x300; v < 0x380; v += 5)
                out.push_back({0x345, static_cast<uint16_t>(e.opcode | (v & 0x7F)), {}, v});
            break;
        case 10:
            // The address 0x700 lies outside 0x100-0x17F, so the decoder must supply that page
            // itself rather than take it from the address.
            for (uint32_t v = 0x100; v < 0x180; v += 3)
                out.push_back({0x700, static_cast<uint16_t>(e.opcode | (v & 0x7F)), {}, v});
            break;
        // Types not listed produce no words, which the non-empty check below reports as a failure.
        default: break;
    }
    return out;
}

TEST(Decoder, EveryEntryRoundTripsThroughTheEncoder) {
    for (const char* file : {"Q90A20.DAT", "Q90B10.DAT"}) {
        const McuData mcu = load(file);
        for (const InstructionEntry& e : mcu.instructions) {
            // The table's idea of the length must agree with the fixed two-word list.
            EXPECT_EQ(wordCount(e.opcode), e.secondWord == kNoSecondWord ? 1 : 2) << file << " " << e.name();
            EXPECT_LE(e.operandClass, 6) << e.name();
            const std::vector<Encoded> list = encodings(mcu, e);
            EXPECT_FALSE(list.empty()) << file << " " << e.name();
            for (const Encoded& enc : list) {
                const Decoded d = decodeWord(mcu, enc.w1, enc.w2);
                // ASSERT ends the test at the first wrong name, since the operand checks after it
                // assume the right row.
                ASSERT_EQ(nameOf(mcu, d), e.name()) << file << std::hex << " word " << enc.w1;
                // Type 0 has no operand, so only its name is checked.
                if (e.type == 0) continue;
                const Operand op = operandOf(mcu, d, enc.address, enc.w1, enc.w2);
                ASSERT_EQ(op.kind, Operand::Kind::Value) << file << " " << e.name();
                EXPECT_EQ(op.value, enc.value) << file << " " << e.name() << std::hex << " " << enc.w1;
            }
        }
    }
}

}  // namespace
