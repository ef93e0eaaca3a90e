// Round trip over every instruction of each shipped MCU's table: source text assembles (engine
// line assembler), disassembles to text naming the same operand, that text assembles to the
// same words again, and q90asm assembles the source line to the same words as the engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "asmfixture.h"
#include "assembler.h"

namespace korvo::test {
namespace {

std::string hexOperand(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0%XH", v);
    return buf;
}

struct Line {
    std::string text;
    int32_t address;
    uint32_t operand;  // the value the disassembler must show
    bool hasOperand;
};

// Source lines covering the operand values of one table entry.
std::vector<Line> linesFor(const mcudata::McuData& mcu, const mcudata::InstructionEntry& e) {
    std::vector<Line> out;
    const std::string m(e.name());
    auto add = [&](uint32_t v, int32_t address = 0) {
        out.push_back({m + " " + hexOperand(v), address, v, true});
    };
    if (e.type == 0) {
        out.push_back({m, 0, 0, false});
        return out;
    }
    switch (e.operandClass) {
        case 2:
            for (uint32_t z = 0; z <= mcu.zMax; ++z) add(z);
            break;
        case 3:
            for (uint32_t b = 0; b <= 3; ++b) add(b);
            break;
        case 4:
            if (e.type == 3) {
                for (uint16_t t = 0; t < mcu.operandMapCount; ++t)
                    for (uint32_t v = mcu.operandMap[t].first; v <= mcu.operandMap[t].last; ++v) add(v);
            } else {
                for (uint32_t v = 0; v <= 15; ++v) add(v);
            }
            break;
        case 5:
            for (uint32_t x = 0; x <= mcu.xMax; ++x)
                for (uint32_t y = 0; y <= mcu.yMax; ++y)
                    out.push_back({m + " " + hexOperand(x) + "," + hexOperand(y), 0, x * 16 + y, true});
            break;
        case 6:
            if (e.type == 9 || e.type == 4) {
                for (uint32_t a = 0x180; a < 0x200; ++a) add(a, 0x1A0);
            } else if (e.type == 10) {
                for (uint32_t a = 0x100; a < 0x180; ++a) add(a, 0x700 & mcu.romLast);
            } else if (e.type == 5 || e.type == 6) {
                for (uint32_t p = 0; p <= mcu.highestRomPage; ++p)
                    for (uint32_t o = 0; o < 128; o += 16) add(p * 128 + o);
            } else {
                for (uint32_t p = 0; p <= mcu.highestRomPage; ++p)
                    for (uint32_t o : {0u, 0x45u, 0x7Fu}) add(p * 128 + o);
            }
            break;
        default: break;
    }
    return out;
}

// The operand field of a disassembled text back as source: "0345(06/45)" gives its address,
// LXY's "25" gives "2,5".
std::string operandSource(const std::string& mnemonic, const std::string& field) {
    const std::string value = field.substr(0, field.find('('));
    if (mnemonic == "LXY" && value.size() == 2)
        return "0" + value.substr(0, 1) + "H,0" + value.substr(1, 1) + "H";
    return "0" + value + "H";
}

std::vector<uint16_t> q90asmWords(const mcudata::McuData& mcu, const Line& line, std::string& error) {
    q90asm::Assembler assembler(mcu);
    std::ostringstream source;
    source << " .ORG " << line.address << "\n" << line.text << "\n";
    assembler.addText("line.asm", source.str());
    std::vector<uint16_t> words;
    if (!assembler.assemble()) {
        error = assembler.diagnostics().empty() ? "?" : assembler.diagnostics().front().text();
        return words;
    }
    for (std::size_t a = static_cast<std::size_t>(line.address); a < assembler.program().rom.size() &&
                                                                 assembler.program().rom[a] >= 0;
         ++a)
        words.push_back(static_cast<uint16_t>(assembler.program().rom[a]));
    return words;
}

class RoundTripTest : public testing::TestWithParam<const char*> {};

TEST_P(RoundTripTest, EveryInstructionOfTheTable) {
    const std::string name = GetParam();
    useMcu(name);
    const mcudata::McuData mcu = readMcu(name);
    std::set<std::string> covered;
    for (const auto& entry : mcu.instructions) {
        for (const Line& line : linesFor(mcu, entry)) {
            const Assembled a = assemble(line.text, line.address);
            ASSERT_EQ(a.result, 1) << name << ": " << line.text << " error " << a.error;
            const Disassembled d = disassemble(line.address, a.words);
            ASSERT_EQ(d.next, line.address + static_cast<int32_t>(a.words.size())) << line.text;

            std::istringstream fields(d.text);
            std::string mnemonic, operand;
            fields >> mnemonic >> operand;
            ASSERT_EQ(mnemonic, std::string(entry.name())) << line.text << " -> " << d.text;
            ASSERT_EQ(d.text.substr(0, 8), (mnemonic + "        ").substr(0, 8)) << d.text;
            if (line.hasOperand) {
                ASSERT_FALSE(operand.empty()) << line.text << " -> " << d.text;
                EXPECT_EQ(std::stoul(operand.substr(0, operand.find('(')), nullptr, 16), line.operand)
                    << line.text << " -> " << d.text;
                const Assembled again = assemble(mnemonic + " " + operandSource(mnemonic, operand), line.address);
                EXPECT_EQ(again.words, a.words) << line.text << " -> " << d.text;
            } else {
                EXPECT_TRUE(operand.empty()) << d.text;
            }

            std::string error;
            EXPECT_EQ(q90asmWords(mcu, line, error), a.words) << line.text << " " << error;
            covered.insert(std::string(entry.name()));
        }
    }
    EXPECT_EQ(covered.size(), mcu.instructions.size()) << name;
}

// The disassembler's text typed back, for every word (and, after a word that starts a
// two-word instruction, every second word) that disassembles to an instruction: the engine and
// q90asm give the same first word; a one-word instruction gives its word back, a second word
// one that shows the same text (the text does not show every bit of a second word).
TEST_P(RoundTripTest, EveryWordAssemblesFromItsDisassembly) {
    const std::string name = GetParam();
    useMcu(name);
    const mcudata::McuData mcu = readMcu(name);
    constexpr int32_t kAt = 0x1A0;  // page 3, so that "current page" forms show page 3
    std::vector<std::string> faults;
    int checked = 0;
    for (uint16_t w = 0; w <= 0x1FF; ++w) {
        const bool twoWords = disassemble(kAt, {w, 0}).next == kAt + 2;
        for (uint16_t w2 = 0; w2 <= (twoWords ? 0x1FF : 0); ++w2) {
            const std::vector<uint16_t> words =
                twoWords ? std::vector<uint16_t>{w, w2} : std::vector<uint16_t>{w};
            const std::string text = disassemble(kAt, words).text;
            if (text.find('?') != std::string::npos) continue;
            ++checked;
            char where[64];
            std::snprintf(where, sizeof where, "%03X %03X \"", w, w2);
            const Assembled a = assemble(text, kAt);
            std::string error;
            const std::vector<uint16_t> byQ90asm =
                q90asmWords(mcu, Line{text, kAt, 0, true}, error);
            if (a.result != 1) {
                faults.push_back(where + text + "\": error " + std::to_string(a.error));
            } else if (a.words[0] != w || a.words.size() != words.size() ||
                       (!twoWords && a.words != words) || disassemble(kAt, a.words).text != text) {
                faults.push_back(where + text + "\": other words");
            } else if (byQ90asm != a.words) {
                faults.push_back(where + text + "\": q90asm " + error);
            }
        }
    }
    EXPECT_GT(checked, 512) << name;
    std::string shown;
    for (std::size_t i = 0; i < faults.size() && i < 20; ++i) shown += faults[i] + "\n";
    EXPECT_TRUE(faults.empty()) << name << ": " << faults.size() << " words\n" << shown;
}

INSTANTIATE_TEST_SUITE_P(ShippedMcus, RoundTripTest, testing::Values("Q90A20", "Q90B10"));

// Operand words that the engine reads with its expression evaluator and q90asm with its own
// reading of the same rules: both must give the same words or both fail.
TEST(OperandAgreementTest, EngineAndQ90asmReadOperandsAlike) {
    useMcu("Q90A20");
    const mcudata::McuData mcu = readMcu("Q90A20");
    const char* lines[] = {"LA 0AH", "LA @10", "LA B", "LA F", "LA f", "LA 101B", "LA 10O",
                           "LA 7",   "LA @9",  "LA 1H", "LA 0", "LA FFFFFFFFF", "LA nosuch",
                           "LA $1",  "LA _x",  "LA 0000000007", "LA 17O", "LA 9", "LA A"};
    for (const char* text : lines) {
        const Assembled a = assemble(text);
        std::string error;
        const std::vector<uint16_t> words = q90asmWords(mcu, Line{text, 0, 0, true}, error);
        EXPECT_EQ(words, a.words) << text << " engine error " << a.error << ", q90asm: " << error;
    }
}

}  // namespace
}  // namespace korvo::test
