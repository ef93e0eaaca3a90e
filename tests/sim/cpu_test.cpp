// The Q90 CPU core: every instruction from a table of cases (initial state, words, expected
// registers, RAM, cycles and PC), then reset, skips, the timer interrupt, the stack, breaks,
// step over, coverage, trace, clock and ROM rewrites.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "korvo/isa/decoder.h"
#include "q90/cpu.h"

namespace {

using namespace q90;
using korvo::isa::findMnemonicInfo;
using korvo::mcudata::McuData;
using korvo::isa::MnemonicInfo;

// Loads each member's description from its data file once, on first use, into a function-local
// static. 'B' selects the Q90B10 file and any other letter the Q90A20 one. A failed read is
// reported as a test failure, but the object is still returned.
const McuData& member(char which) {
    static const McuData a = [] {
        McuData m;
        EXPECT_TRUE(korvo::mcudata::readMcuDataFile(KORVO_DATA_DIR "/Q90A20.DAT", m).ok());
        return m;
    }();
    static const McuData b = [] {
        McuData m;
        EXPECT_TRUE(korvo::mcudata::readMcuDataFile(KORVO_DATA_DIR "/Q90B10.DAT", m).ok());
        return m;
    }();
    return which == 'B' ? b : a;
}

using Regs = std::vector<std::pair<int, uint32_t>>;
using Nibbles = std::vector<std::pair<uint16_t, uint8_t>>;
using Words = std::vector<std::pair<uint16_t, uint16_t>>;

// One row of the instruction table. It holds the registers and RAM nibbles to preload, the address
// where words are placed one after another, and how many single steps to take. It then holds the
// registers, RAM nibbles and total cycle count expected afterwards. extra places further ROM words
// such as call targets or tables, and mcu picks the member.
struct Case {
    const char* name;
    Regs init;
    Nibbles ram;
    uint16_t at;
    std::vector<uint16_t> words;
    int steps;
    Regs expect;  // PC always listed
    Nibbles expectRam;
    uint64_t cycles;
    Words extra = {};  // more ROM words elsewhere
    char mcu = 'A';
};

// Short aliases for the register indices, so the table rows stay readable; the same numbers go to
// readRegister and writeRegister.
constexpr int PC = kRegPC, CY = kRegCY, A = kRegA, B = kRegB, Z = kRegZ, X = kRegX, Y = kRegY,
              E = kRegE, D = kRegD, SP = kRegSP, TM = kRegTM, TC = kRegTC, IC = kRegIC, PS = kRegPS;

const std::vector<Case>& cases() {
    // As a worked row, TAM with Z 1, X 1 and Y 2 points at nibble 0x112, which holds 9, so A reads
    // 9. In "pending interrupt comes first", the interrupt is accepted before the DI at 0x10 runs.
    // PC ends at 0x3 with SP 1 and IC 3, and the single step costs 3 cycles.
    static const std::vector<Case> list = {
        {"NOP", {}, {}, 0x10, {0x000}, 1, {{PC, 0x11}}, {}, 1},
        {"unused word runs as NOP", {{A, 3}}, {}, 0x10, {0x029}, 1, {{PC, 0x11}, {A, 3}}, {}, 1},
        {"unused two-word pattern", {}, {}, 0x10, {0x050, 0x02B}, 1, {{PC, 0x12}}, {}, 2},
        {"LA", {}, {}, 0x10, {0x0A7}, 1, {{PC, 0x11}, {A, 7}}, {}, 1},
        {"AI without carry", {{A, 3}}, {}, 0x10, {0x0B4, 0x0A1}, 2, {{PC, 0x12}, {A, 1}}, {}, 2},
        {"AI carry skips", {{A, 0xE}, {CY, 0}}, {}, 0x10, {0x0B3, 0x0A9}, 2,
         {{PC, 0x12}, {A, 1}, {CY, 0}}, {}, 2},
        {"LXY", {}, {}, 0x10, {0x0E5}, 1, {{PC, 0x11}, {X, 2}, {Y, 5}}, {}, 1},
        {"LZ", {}, {}, 0x10, {0x04B}, 1, {{PC, 0x11}, {Z, 3}}, {}, 1},
        {"LZ code is unused without Z", {}, {}, 0x10, {0x04B}, 1, {{PC, 0x11}, {Z, 0}}, {}, 1, {}, 'B'},
        {"TAM", {{Z, 1}, {X, 1}, {Y, 2}}, {{0x112, 9}}, 0x10, {0x002}, 1, {{PC, 0x11}, {A, 9}}, {}, 1},
        {"TMA", {{A, 6}, {Y, 3}}, {}, 0x10, {0x003}, 1, {{PC, 0x11}}, {{0x003, 6}}, 1},
        {"XAM", {{A, 2}}, {{0x000, 0xC}}, 0x10, {0x004}, 1, {{PC, 0x11}, {A, 0xC}}, {{0x000, 2}}, 1},
        {"XAMI wraps Y and skips", {{A, 1}, {Y, 0xF}}, {{0x00F, 4}}, 0x10, {0x005, 0x0A9}, 2,
         {{PC, 0x12}, {A, 4}, {Y, 0}}, {{0x00F, 1}}, 2},
        {"XAMI", {{Y, 3}}, {}, 0x10, {0x005, 0x0A9}, 2, {{PC, 0x12}, {A, 9}, {Y, 4}}, {}, 2},
        {"XAMD wraps Y and skips", {{A, 5}, {Y, 0}}, {{0x000, 7}}, 0x10, {0x006, 0x0A9}, 2,
         {{PC, 0x12}, {A, 7}, {Y, 0xF}}, {{0x000, 5}}, 2},
        {"TAB", {{B, 0xB}}, {}, 0x10, {0x007}, 1, {{PC, 0x11}, {A, 0xB}}, {}, 1},
        {"TBA", {{A, 4}}, {}, 0x10, {0x008}, 1, {{PC, 0x11}, {B, 4}}, {}, 1},
        {"TAY", {{Y, 9}}, {}, 0x10, {0x009}, 1, {{PC, 0x11}, {A, 9}}, {}, 1},
        {"TYA", {{A, 6}}, {}, 0x10, {0x00A}, 1, {{PC, 0x11}, {Y, 6}}, {}, 1},
        {"TEAB", {{B, 3}, {A, 0xC}}, {}, 0x10, {0x00B}, 1, {{PC, 0x11}, {E, 0x3C}}, {}, 1},
        {"TABE", {{E, 0xA5}}, {}, 0x10, {0x00C}, 1, {{PC, 0x11}, {B, 0xA}, {A, 5}}, {}, 1},
        {"TDA", {{A, 0xD}}, {}, 0x10, {0x00D}, 1, {{PC, 0x11}, {D, 0xD}}, {}, 1},
        {"TAD", {{D, 2}}, {}, 0x10, {0x00E}, 1, {{PC, 0x11}, {A, 2}}, {}, 1},
        {"IY", {{Y, 3}}, {}, 0x10, {0x00F, 0x0A1}, 2, {{PC, 0x12}, {Y, 4}, {A, 1}}, {}, 2},
        {"IY wraps and skips", {{Y, 0xF}, {A, 0}}, {}, 0x10, {0x00F, 0x0A1}, 2, {{PC, 0x12}, {Y, 0}, {A, 0}}, {}, 2},
        {"DY wraps and skips", {{Y, 0}, {A, 0}}, {}, 0x10, {0x011, 0x0A1}, 2, {{PC, 0x12}, {Y, 0xF}, {A, 0}}, {}, 2},
        {"AM keeps CY", {{A, 9}, {CY, 1}}, {{0x000, 8}}, 0x10, {0x012}, 1, {{PC, 0x11}, {A, 1}, {CY, 1}}, {}, 1},
        {"AMC carry out", {{A, 9}, {CY, 1}}, {{0x000, 8}}, 0x10, {0x013}, 1, {{PC, 0x11}, {A, 2}, {CY, 1}}, {}, 1},
        {"AMC no carry", {{A, 1}, {CY, 0}}, {{0x000, 2}}, 0x10, {0x013}, 1, {{PC, 0x11}, {A, 3}, {CY, 0}}, {}, 1},
        {"CMA", {{A, 5}}, {}, 0x10, {0x014}, 1, {{PC, 0x11}, {A, 0xA}}, {}, 1},
        {"AND", {{A, 0xC}}, {{0x000, 0xA}}, 0x10, {0x015}, 1, {{PC, 0x11}, {A, 8}}, {}, 1},
        {"OR", {{A, 0xC}}, {{0x000, 0xA}}, 0x10, {0x016}, 1, {{PC, 0x11}, {A, 0xE}}, {}, 1},
        {"EOR", {{A, 0xC}}, {{0x000, 0xA}}, 0x10, {0x017}, 1, {{PC, 0x11}, {A, 6}}, {}, 1},
        {"RAR", {{A, 5}, {CY, 1}}, {}, 0x10, {0x018}, 1, {{PC, 0x11}, {A, 0xA}, {CY, 1}}, {}, 1},
        {"RAL", {{A, 9}, {CY, 0}}, {}, 0x10, {0x019}, 1, {{PC, 0x11}, {A, 2}, {CY, 1}}, {}, 1},
        {"SC", {}, {}, 0x10, {0x01A}, 1, {{PC, 0x11}, {CY, 1}}, {}, 1},
        {"RC", {{CY, 1}}, {}, 0x10, {0x01B}, 1, {{PC, 0x11}, {CY, 0}}, {}, 1},
        {"SZC skips on 0", {{CY, 0}}, {}, 0x10, {0x01C, 0x0A1}, 2, {{PC, 0x12}, {A, 0}}, {}, 2},
        {"SZC no skip on 1", {{CY, 1}}, {}, 0x10, {0x01C, 0x0A1}, 2, {{PC, 0x12}, {A, 1}}, {}, 2},
        {"SEAM skips when equal", {{A, 7}}, {{0x000, 7}}, 0x10, {0x01D, 0x0A1}, 2, {{PC, 0x12}, {A, 7}}, {}, 2},
        {"SEA skips a one-word", {{A, 5}}, {}, 0x10, {0x001, 0x085, 0x0A7}, 2, {{PC, 0x13}, {A, 5}}, {}, 3},
        {"SEA skips a two-word", {{A, 5}}, {}, 0x10, {0x001, 0x085, 0x036, 0x045}, 2, {{PC, 0x14}, {SP, 0}}, {}, 4},
        {"SEA no match", {{A, 4}}, {}, 0x10, {0x001, 0x085, 0x0A7}, 2, {{PC, 0x13}, {A, 7}}, {}, 3},
        {"EI", {}, {}, 0x10, {0x01E}, 1, {{PC, 0x11}, {IC, 8}}, {}, 1},
        {"DI", {{IC, 0xB}}, {}, 0x10, {0x01F}, 1, {{PC, 0x11}, {IC, 3}}, {}, 1},
        {"pending interrupt comes first", {{IC, 0xF}}, {}, 0x10, {0x01F}, 1, {{PC, 0x3}, {IC, 3}, {SP, 1}}, {}, 3},
        {"TTAB", {{B, 1}, {A, 2}}, {}, 0x10, {0x020}, 1, {{PC, 0x11}, {TM, 0x12}, {TC, 0x12}}, {}, 1},
        {"TABT", {{TC, 0x34}}, {}, 0x10, {0x021}, 1, {{PC, 0x11}, {B, 3}, {A, 4}}, {}, 1},
        {"TICA", {{A, 6}}, {}, 0x10, {0x022}, 1, {{PC, 0x11}, {IC, 6}}, {}, 1},
        {"TAIC", {{IC, 5}}, {}, 0x10, {0x023}, 1, {{PC, 0x11}, {A, 5}}, {}, 1},
        {"TPSA", {{A, 7}}, {}, 0x10, {0x026}, 1, {{PC, 0x11}, {PS, 3}}, {}, 1},
        {"TAZ", {{Z, 2}}, {}, 0x10, {0x027}, 1, {{PC, 0x11}, {A, 2}}, {}, 1},
        {"TZA", {{A, 0xF}}, {}, 0x10, {0x028}, 1, {{PC, 0x11}, {Z, 3}}, {}, 1},
        {"RB", {{Y, 1}}, {{0x001, 0xF}}, 0x10, {0x042}, 1, {{PC, 0x11}}, {{0x001, 0xB}}, 1},
        {"SB", {}, {{0x000, 0}}, 0x10, {0x054}, 1, {{PC, 0x11}}, {{0x000, 1}}, 1},
        {"SZB skips on 0", {}, {{0x000, 7}}, 0x10, {0x05B, 0x0A1}, 2, {{PC, 0x12}, {A, 0}}, {}, 2},
        {"SZB no skip on 1", {}, {{0x000, 8}}, 0x10, {0x05B, 0x0A1}, 2, {{PC, 0x12}, {A, 1}}, {}, 2},
        {"OAP then IAP", {{A, 9}}, {}, 0x10, {0x091, 0x0A0, 0x061}, 3, {{PC, 0x13}, {A, 9}}, {}, 3},
        {"IAP of a missing port", {{A, 3}}, {}, 0x10, {0x065}, 1, {{PC, 0x11}, {A, 0}}, {}, 1},
        {"IAP port B", {{A, 3}}, {}, 0x10, {0x09B, 0x0A0, 0x06B}, 3, {{PC, 0x13}, {A, 3}}, {}, 3},
        {"TABP", {{D, 1}, {A, 2}, {CY, 0}}, {}, 0x10, {0x085}, 1, {{PC, 0x11}, {A, 5}, {B, 0xA}, {CY, 1}}, {}, 3,
         {{0x292, 0x1A5}}},
        {"B in page", {}, {}, 0x200, {0x192}, 1, {{PC, 0x212}}, {}, 1},
        {"B at the page end stays in its page", {}, {}, 0x27F, {0x180}, 1, {{PC, 0x200}}, {}, 1},
        {"BM", {}, {}, 0x300, {0x140}, 1, {{PC, 0x140}, {SP, 1}}, {}, 2},
        {"BM then RT", {}, {}, 0x300, {0x140}, 2, {{PC, 0x301}, {SP, 0}}, {}, 4, {{0x140, 0x044}}},
        {"BM then RTS skips", {{A, 0}}, {}, 0x300, {0x140, 0x0A1}, 3, {{PC, 0x302}, {SP, 0}, {A, 0}}, {}, 5,
         {{0x140, 0x045}}},
        {"BL", {}, {}, 0x10, {0x036, 0x045}, 1, {{PC, 0x345}, {SP, 0}}, {}, 2},
        {"BL wraps past a small ROM", {}, {}, 0x10, {0x03C, 0x001}, 1, {{PC, 0x201}}, {}, 2, {}, 'B'},
        {"BML then RT", {}, {}, 0x10, {0x076, 0x145}, 2, {{PC, 0x12}, {SP, 0}}, {}, 4, {{0x345, 0x044}}},
        {"BLA", {{A, 3}}, {}, 0x10, {0x024, 0x134}, 1, {{PC, 0x233}, {SP, 0}}, {}, 2},
        {"BMLA", {{A, 0xF}}, {}, 0x10, {0x025, 0x134}, 1, {{PC, 0x23F}, {SP, 1}}, {}, 2},
        {"BAZ taken", {{A, 0}}, {}, 0x100, {0x010, 0x0A0}, 1, {{PC, 0x120}}, {}, 2},
        {"BAZ not taken", {{A, 1}}, {}, 0x100, {0x010, 0x0A0}, 1, {{PC, 0x102}}, {}, 2},
    };
    // Built once and returned by reference, so every test walks the same rows.
    return list;
}

// Runs each row on a fresh CPU. ROM words go in first, then extra words, RAM and the initial
// registers, and PC is written last so nothing in init can move the start address.
TEST(Cpu, InstructionTable) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Cpu cpu(member(c.mcu));
        for (std::size_t i = 0; i < c.words.size(); ++i)
            cpu.writeRom(static_cast<uint32_t>(c.at + i), c.words[i]);
        for (const auto& [address, word] : c.extra) cpu.writeRom(address, word);
        for (const auto& [address, nibble] : c.ram) cpu.writeRam(address, nibble);
        // Every register a row names must be writable on its member; a refused write stops the row
        // at once.
        for (const auto& [reg, value] : c.init) ASSERT_TRUE(cpu.writeRegister(reg, value));
        ASSERT_TRUE(cpu.writeRegister(kRegPC, c.at));
        // step() runs a single instruction, so each call must end for lack of budget rather than
        // for a break, a stack error or a power-off.
        for (int s = 0; s < c.steps; ++s) EXPECT_EQ(cpu.step().reason, StopReason::Budget);
        for (const auto& [reg, value] : c.expect) {
            uint32_t got = 0;
            ASSERT_TRUE(cpu.readRegister(reg, got));
            EXPECT_EQ(got, value) << "register " << reg;
        }
        for (const auto& [address, nibble] : c.expectRam) EXPECT_EQ(cpu.readRam(address), nibble) << address;
        // cycles() and instructions() count from construction, so they total the whole row. A
        // skipped instruction still counts as one step with its own cycles: the SEA rows take 2
        // steps but 3 or 4 cycles, depending on the size of the skipped word.
        EXPECT_EQ(cpu.cycles(), c.cycles);
        EXPECT_EQ(cpu.instructions(), static_cast<uint64_t>(c.steps));
    }
}

// Every mnemonic in both members' data files must have an entry in the mnemonic table. That
// entry's two-word flag must agree with what startsTwoWord reads from the opcode itself.
TEST(Cpu, EveryMnemonicOfTheShippedFilesHasASemanticRoutine) {
    for (char m : {'A', 'B'}) {
        for (const auto& entry : member(m).instructions) {
            const MnemonicInfo* info = findMnemonicInfo(entry.name());
            ASSERT_NE(info, nullptr) << entry.name();
            EXPECT_EQ((info->flags & kFlagTwoWord) != 0, korvo::isa::startsTwoWord(entry.opcode))
                << entry.name();
        }
    }
    // decode() must report the call flag for the BM word 0x140 and the return flag for the RT word
    // 0x044, which are the flags step over depends on.
    Cpu cpu(member('A'));
    cpu.writeRom(0x20, 0x140);
    cpu.writeRom(0x21, 0x044);
    EXPECT_EQ(cpu.decode(0x20).flags, kFlagCall);
    EXPECT_EQ(cpu.decode(0x21).flags, kFlagReturn);
}

// Every instruction of both members, executed once at 0x10: its cycles and the flags step over
// sees are those of its row in the instruction table.
TEST(Cpu, CyclesAndFlagsComeFromTheInstructionTable) {
    for (char m : {'A', 'B'}) {
        for (const auto& entry : member(m).instructions) {
            const MnemonicInfo* row = findMnemonicInfo(entry.name());
            ASSERT_NE(row, nullptr) << entry.name();
            Cpu cpu(member(m));
            cpu.writeRom(0x10, entry.opcode);
            // A two-word instruction gets its second word from the data file at 0x11; a one-word
            // instruction gets 0 there.
            cpu.writeRom(0x11, entry.secondWord == korvo::mcudata::kNoSecondWord ? 0 : entry.secondWord);
            cpu.writeRegister(kRegPC, 0x10);
            // The decoded op and flags, and the cycles one step takes, must all equal the
            // mnemonic's table row.
            const InstructionInfo info = cpu.decode(0x10);
            EXPECT_EQ(info.op, row->op) << m << " " << entry.name();
            EXPECT_EQ(info.flags, row->flags) << m << " " << entry.name();
            EXPECT_EQ(cpu.step().cycles, row->cycles) << m << " " << entry.name();
        }
    }
}

// Dirties every register, RAM and ROM before reset, and the CCK 0 step below moves the clock
// divider to 2.
TEST(Cpu, ResetPutsTheDocumentedStateBack) {
    Cpu cpu(member('A'));
    for (int reg : {kRegA, kRegB, kRegZ, kRegX, kRegY, kRegE, kRegD, kRegPS, kRegTM, kRegTC})
        cpu.writeRegister(reg, 0xFF);
    cpu.writeRegister(kRegIC, kIcTimerRun | kIcMasterEnable);
    cpu.writeRegister(kRegPC, 0x123);
    cpu.writeRegister(kRegCY, 1);
    cpu.writeRam(0x105, 7);
    cpu.writeRom(0x123, 0x04C);  // CCK 0
    cpu.step();
    EXPECT_EQ(cpu.clockDivider(), 2);
    // Reset zeroes every register except TM and TC, which return to 0xFF. It restores divider 16,
    // leaves RAM and ROM untouched, and does not change the stack depth, which comes from the
    // member: 8 for A, 4 for B.
    cpu.reset();
    const Registers& r = cpu.registers();
    EXPECT_EQ(r.pc, 0);
    EXPECT_EQ(r.a | r.b | r.z | r.x | r.y | r.e | r.d | r.sp | r.cy | r.ic | r.ps, 0);
    EXPECT_EQ(r.tm, 0xFF);
    EXPECT_EQ(r.tc, 0xFF);
    EXPECT_EQ(cpu.clockDivider(), 16);
    EXPECT_EQ(cpu.readRam(0x105), 7);  // RAM keeps its contents
    EXPECT_EQ(cpu.readRom(0x123), 0x04C);
    EXPECT_EQ(cpu.stackLevels(), 8);
    EXPECT_EQ(Cpu(member('B')).stackLevels(), 4);
}

// Member B has no RAM at 0x100, so the write is lost and the read gives 0, and its Z register
// ignores writes. Register index 12 cannot be written and index 20 cannot be read, and both calls
// return false.
TEST(Cpu, UnmappedRamAndRegisterWidths) {
    Cpu cpu(member('B'));
    cpu.writeRam(0x100, 5);
    EXPECT_EQ(cpu.readRam(0x100), 0);
    cpu.writeRegister(kRegZ, 3);
    EXPECT_EQ(cpu.registers().z, 0);
    EXPECT_FALSE(cpu.writeRegister(12, 1));
    uint32_t v = 0;
    EXPECT_FALSE(cpu.readRegister(20, v));
}

// A program with the timer: 0x010 "B 0x010", vector 0x002 "SC", 0x003 "RTI".
Cpu timerProgram() {
    // Vector 0x002 runs SC and 0x003 returns, so after one interrupt CY shows that the handler
    // ran.
    Cpu cpu(member('A'));
    cpu.writeRom(0x002, 0x01A);
    cpu.writeRom(0x003, 0x046);
    cpu.writeRom(0x010, 0x190);
    cpu.writeRegister(kRegPC, 0x010);
    // TM and TC are both 3, so a reload comes every fourth tick. With PS 0 each cycle is one tick,
    // so the flag rises on the fourth cycle.
    cpu.writeRegister(kRegTM, 3);
    cpu.writeRegister(kRegTC, 3);
    // Running, enabled and master-enabled, so a raised flag leads straight to an interrupt.
    cpu.writeRegister(kRegIC, kIcTimerRun | kIcTimerEnable | kIcMasterEnable);
    return cpu;
}

TEST(Cpu, TimerInterruptAndReturn) {
    Cpu cpu = timerProgram();
    // A 64-entry ring is larger than the nine bus cycles this test makes, so records keep their
    // indices from 0.
    cpu.enableTrace(true, 64);
    // TC counts 3, 2, 1, 0; the fourth tick reloads it and raises TF.
    EXPECT_EQ(cpu.run(3).cycles, 3u);
    EXPECT_EQ(cpu.registers().ic & kIcTimerFlag, 0);
    // The fourth cycle's tick finds TC at 0 and reloads it from TM.
    cpu.run(1);
    EXPECT_EQ(cpu.registers().tc, 3);
    EXPECT_NE(cpu.registers().ic & kIcTimerFlag, 0);
    // Accepted before the next fetch: two cycles, then SC at the vector.
    const RunResult r = cpu.step();
    // Two acceptance cycles plus the one-cycle SC at 0x002 give 3 cycles.
    EXPECT_EQ(r.cycles, 3u);
    EXPECT_EQ(cpu.registers().pc, 0x003);
    // Acceptance pushes the return state, so SP is 1.
    EXPECT_EQ(cpu.registers().sp, 1);
    EXPECT_EQ(cpu.registers().cy, 1);
    // Acceptance clears both the master enable and the timer flag, so the handler cannot be
    // re-entered.
    EXPECT_EQ(cpu.registers().ic, kIcTimerRun | kIcTimerEnable);
    cpu.step();  // RTI
    EXPECT_EQ(cpu.registers().pc, 0x010);
    EXPECT_EQ(cpu.registers().cy, 0);  // restored
    EXPECT_EQ(cpu.registers().sp, 0);
    // RTI brings the master enable back.
    EXPECT_NE(cpu.registers().ic & kIcMasterEnable, 0);
    // The trace shows the acceptance as two cycles at 0x010 that start no instruction, the
    // second with Int.
    const TraceRing& t = cpu.trace();
    // Four cycles of B, two for the acceptance, one for SC and two for RTI make nine records.
    ASSERT_EQ(t.written, 4u + 2u + 1u + 2u);
    EXPECT_EQ(t.records[4].address, 0x010);
    EXPECT_EQ(t.records[4].flags, kTraceSo);
    EXPECT_EQ(t.records[5].address, 0x010);
    EXPECT_EQ(t.records[5].flags, kTraceInt | kTraceSo);
    EXPECT_EQ(t.records[6].address, 0x002);
    EXPECT_EQ(t.records[6].flags, kTraceStart | kTraceSo);
}

TEST(Cpu, PrescalerAndPeriod) {
    Cpu cpu = timerProgram();
    // IC is rewritten with only the run bit, which drops the enable bits timerProgram set: the
    // flag can rise, but no interrupt follows.
    cpu.writeRegister(kRegIC, kIcTimerRun);
    cpu.writeRegister(kRegPS, 1);  // a tick every 4 cycles: period (3 + 1) * 4
    // One cycle short of the 16-cycle period, so the flag must still be clear.
    cpu.run(15);
    EXPECT_EQ(cpu.registers().ic & kIcTimerFlag, 0);
    cpu.run(1);
    EXPECT_NE(cpu.registers().ic & kIcTimerFlag, 0);
    EXPECT_EQ(cpu.registers().pc, 0x010);  // no interrupt without IME and TIE
}

TEST(Cpu, NoInterruptBetweenASkipAndTheSkippedInstruction) {
    Cpu cpu = timerProgram();
    cpu.writeRom(0x020, 0x01A);  // SC
    cpu.writeRom(0x021, 0x01C);  // SZC: no skip
    cpu.writeRom(0x022, 0x01B);  // RC
    cpu.writeRom(0x023, 0x01C);  // SZC: skips 0x024
    cpu.writeRom(0x024, 0x0A5);
    // Execution starts at the SZC at 0x023; with CY 0 it skips 0x024.
    cpu.writeRegister(kRegPC, 0x023);
    cpu.writeRegister(kRegCY, 0);
    cpu.writeRegister(kRegIC, kIcTimerEnable | kIcMasterEnable);
    cpu.step();
    // The flag is raised only after the skip has been decided, between the skipping instruction
    // and the skipped one.
    cpu.writeRegister(kRegIC, kIcTimerEnable | kIcMasterEnable | kIcTimerFlag);
    cpu.step();  // the skipped instruction, no acceptance
    EXPECT_EQ(cpu.registers().pc, 0x025);
    EXPECT_EQ(cpu.registers().sp, 0);
    // The skipped word really ran as skipped: A stays 0 even though 0x0A5 would load it.
    EXPECT_EQ(cpu.registers().a, 0);
    // With the skip done, the very next step accepts the pending interrupt and pushes.
    cpu.step();
    EXPECT_EQ(cpu.registers().sp, 1);
}

TEST(Cpu, StackOverflowAndUnderflow) {
    Cpu cpu(member('B'));  // 4 levels
    // BM 0x100 at 0x100 pushes and lands on itself, so each step adds one stack level.
    cpu.writeRom(0x100, 0x100);  // BM 0x100: recursion
    cpu.writeRegister(kRegPC, 0x100);
    cpu.enableTrace(true, 64);
    // Four calls fill member B's four levels without an error.
    EXPECT_EQ(cpu.run(4).reason, StopReason::Budget);
    EXPECT_EQ(cpu.registers().sp, 4);
    EXPECT_EQ(cpu.stackErrors(), 0u);
    // The fifth push counts a stack error and SP stays at 4.
    cpu.run(1);  // without break on SO the CPU goes on
    EXPECT_EQ(cpu.stackErrors(), 1u);
    EXPECT_EQ(cpu.registers().sp, 4);
    // The newest record sits at written - 1, wrapped into the ring by its mask.
    const BusCycle& last = cpu.trace().records[(cpu.trace().written - 1) & cpu.trace().mask];
    EXPECT_EQ(last.flags & kTraceSo, 0);  // the So line is low in that instruction
    cpu.setBreakOnStackError(true);
    // With the break on, the next overflowing call stops the run after that one instruction.
    const RunResult r = cpu.run(100);
    EXPECT_EQ(r.reason, StopReason::StackError);
    EXPECT_EQ(r.instructions, 1u);

    // RT with an empty stack underflows; SP stays at 0 instead of wrapping.
    Cpu under(member('B'));
    under.writeRom(0x000, 0x044);  // RT with an empty stack
    under.setBreakOnStackError(true);
    EXPECT_EQ(under.run(10).reason, StopReason::StackError);
    EXPECT_EQ(under.registers().sp, 0);
}

TEST(Cpu, BreakpointsStopBeforeTheInstruction) {
    Cpu cpu(member('A'));
    // Words 0 to 7 are 0x000 and 8 branches back to 0, forming an endless loop.
    for (uint32_t a = 0; a < 8; ++a) cpu.writeRom(a, 0x000);
    cpu.writeRom(8, 0x180);  // B 0x000
    cpu.setBreakpoint(5, true);
    RunResult r = cpu.run(1000);
    EXPECT_EQ(r.reason, StopReason::Breakpoint);
    // The run stops before executing address 5, after 0 to 4 have run.
    EXPECT_EQ(r.instructions, 5u);
    EXPECT_EQ(cpu.registers().pc, 5);
    r = cpu.run(1000);  // the first instruction is not checked: the run goes on
    // From 5 the loop runs 5, 6, 7, 8 and then 0 to 4, nine instructions, before the breakpoint at
    // 5 stops it again.
    EXPECT_EQ(r.instructions, 9u);
    EXPECT_EQ(cpu.registers().pc, 5);

    // A break unit that asks to break only on its third consultation.
    struct CountingUnit : BreakUnit {
        int asked = 0;
        bool shouldBreak(uint16_t, uint64_t) override { return ++asked == 3; }
    } unit;
    cpu.setBreakpoint(5, false);
    cpu.setMark(2, kMarkEvent);
    cpu.setBreakUnit(&unit);
    // Only address 2 carries an event mark, so the run stops there once the unit has been
    // consulted three times.
    r = cpu.run(1000);
    EXPECT_EQ(r.reason, StopReason::Breakpoint);
    EXPECT_EQ(cpu.registers().pc, 2);
    EXPECT_EQ(unit.asked, 3);

    // A mark array passed to run holds one byte per ROM word; its nonzero byte at 7 stops this run
    // before address 7 even with no break unit.
    std::vector<uint8_t> marks(cpu.romSize(), 0);
    marks[7] = 1;
    cpu.setBreakUnit(nullptr);
    r = cpu.run(1000, marks);
    EXPECT_EQ(r.reason, StopReason::Breakpoint);
    EXPECT_EQ(cpu.registers().pc, 7);
}

TEST(Cpu, StepOverRunsTheCallToItsReturn) {
    Cpu cpu(member('A'));
    // 0x150 increments Y and calls itself until the increment wraps. From Y 0xC it nests three
    // more calls through 0xD, 0xE and 0xF. The wrap to 0 skips the call, and four RTs unwind to
    // 0x001.
    cpu.writeRom(0x000, 0x150);  // BM 0x150
    cpu.writeRom(0x001, 0x0A1);
    cpu.writeRom(0x150, 0x00F);  // IY (recursion until Y wraps)
    cpu.writeRom(0x151, 0x150);  // BM 0x150 again while Y != 0: nested calls return here
    cpu.writeRom(0x152, 0x044);  // RT
    cpu.writeRegister(kRegY, 0xC);
    // stepOver sees a call at PC and runs until control returns to the word after it, however deep
    // the nesting goes in between.
    const RunResult r = cpu.stepOver();
    EXPECT_EQ(r.reason, StopReason::StepOverDone);
    EXPECT_EQ(cpu.registers().pc, 0x001);
    EXPECT_EQ(cpu.registers().sp, 0);
    EXPECT_EQ(cpu.mark(0x001), 0);  // the temporary mark is gone
    EXPECT_EQ(cpu.stepOver().reason, StopReason::Budget);  // not a call: one step
    EXPECT_EQ(cpu.registers().a, 1);
}

TEST(Cpu, CoverageMarksFetchedInstructionWords) {
    Cpu cpu(member('A'));
    // A is 0, so SEA 0 matches and skips the two-word BL at 2 and 3.
    cpu.writeRom(0x000, 0x001);  // SEA 0: skips the BL
    cpu.writeRom(0x001, 0x080);
    cpu.writeRom(0x002, 0x036);
    cpu.writeRom(0x003, 0x045);
    cpu.writeRom(0x004, 0x085);  // TABP 5 reads 0x280, which is not covered
    cpu.enableCoverage(true);
    cpu.run(3);
    const auto cov = cpu.coverage();
    // Skipped words still count as fetched, as do SEA's second word and the TABP at 4. Address 5
    // is never reached, and the table word TABP reads is not an instruction fetch.
    for (uint32_t a = 0; a <= 4; ++a) EXPECT_EQ(cov[a], 1) << a;
    EXPECT_EQ(cov[5], 0);
    EXPECT_EQ(cov[0x280], 0);
    // clearCoverage() zeroes every entry, so address 0 reads 0 again.
    cpu.clearCoverage();
    EXPECT_EQ(cpu.coverage()[0], 0);
}

TEST(Cpu, TraceRecordsSkipsAndTableReads) {
    Cpu cpu(member('A'));
    cpu.writeRom(0x000, 0x0A0);  // LA 0
    cpu.writeRom(0x001, 0x001);  // SEA 0: skips the BL
    cpu.writeRom(0x002, 0x080);
    cpu.writeRom(0x003, 0x036);
    cpu.writeRom(0x004, 0x045);
    cpu.writeRom(0x005, 0x083);  // TABP 3
    cpu.writeRom(0x180, 0x1FF);
    // The probe value that the later table-read record must carry.
    cpu.setProbe(0x5);
    cpu.enableTrace(true, 16);
    cpu.run(4);
    const auto& rec = cpu.trace().records;
    // LA takes one record, SEA two, the skipped BL two and TABP three, eight in all.
    ASSERT_EQ(cpu.trace().written, 1u + 2u + 2u + 3u);
    // Both words of the skipped BL are flagged Skip, and only the first also starts an
    // instruction.
    EXPECT_EQ(rec[3].flags, kTraceSkip | kTraceStart | kTraceSo);
    EXPECT_EQ(rec[4].flags, kTraceSkip | kTraceSo);
    EXPECT_EQ(rec[4].data, 0x045);
    // TABP starts at 0x005; its third record is the table read.
    EXPECT_EQ(rec[5].address, 0x005);
    EXPECT_EQ(rec[7].address, 0x180);  // the table word
    EXPECT_EQ(rec[7].data, 0x1FF);
    EXPECT_EQ(rec[7].probe, 0x5);
    EXPECT_EQ(rec[7].aux, 0);  // A before the instruction
}

TEST(Cpu, RomWritesRefreshTheDecodedInstructions) {
    Cpu cpu(member('A'));
    cpu.writeRom(0x000, 0x036);
    cpu.writeRom(0x001, 0x045);
    // Rewriting only the second word must change the branch target, so the decoded form has to
    // follow writes to either word.
    cpu.writeRom(0x001, 0x011);  // only the second word changes: BL 0x311
    cpu.step();
    EXPECT_EQ(cpu.registers().pc, 0x311);
    // Written after the jump landed on it, the new word must still take effect on the next step.
    cpu.writeRom(0x311, 0x0A6);
    cpu.step();
    EXPECT_EQ(cpu.registers().a, 6);
    cpu.writeRom(0x7FF, 0x036);  // a two-word instruction at the last word takes 0x000 as its second
    EXPECT_EQ(cpu.decode(0x7FF).words, 2);
}

TEST(Cpu, ClockSelectionPowerOffAndTime) {
    Cpu cpu(member('A'));
    cpu.writeRom(0x000, 0x000);
    cpu.writeRom(0x001, 0x04C);  // CCK 0: f/2
    cpu.writeRom(0x002, 0x000);
    cpu.writeRom(0x003, 0x04E);  // CCK 2
    cpu.selectClock(0);
    cpu.run(3);
    // NOP and CCK at f/16 (CCK's own cycle runs at the clock before it), then one at f/2.
    EXPECT_EQ(cpu.oscillatorPeriods(), 16u + 16u + 2u);
    // The next word is CCK 2 at 0x003. The run stops with OutOfControl, and that state sticks:
    // later runs stop at once without running anything until reset.
    EXPECT_EQ(cpu.run(5).reason, StopReason::OutOfControl);
    EXPECT_TRUE(cpu.outOfControl());
    EXPECT_EQ(cpu.run(5).reason, StopReason::OutOfControl);
    EXPECT_EQ(cpu.run(5).instructions, 0u);
    cpu.reset();
    // After reset, POF at 0 powers the CPU off, and the word after it never runs.
    cpu.writeRom(0x000, 0x050);  // POF
    cpu.writeRom(0x001, 0x029);
    EXPECT_EQ(cpu.run(5).reason, StopReason::PowerOff);
    EXPECT_TRUE(cpu.poweredOff());
    EXPECT_EQ(cpu.run(5).instructions, 0u);
    cpu.reset();
    // Reset also clears the power-off state.
    EXPECT_FALSE(cpu.poweredOff());
}


// Deferred trace recording replays the run from snapshots; whatever happens between runs
// (probe inputs, RAM and register writes, resets, trace limits, recording switched off and on,
// reads in the middle), its records, its counts and the machine state must equal what direct
// recording gives. Random programs exercise every instruction, skips, tables, the stack and
// the timer interrupt.
class RecordingHook final : public BreakUnit {
public:
    // Holds the CPU by reference only; the hook must not outlive it.
    explicit RecordingHook(Cpu& cpu) : m_cpu(cpu) {}
    // Logs the address, the cycle count and the CPU's trace counter at each consultation, and
    // breaks on every fifth one. Both CPUs must therefore stop at the same places and have exact
    // trace counts at those moments, even while recording is deferred.
    bool shouldBreak(uint16_t address, uint64_t cycles) override {
        seen.push_back({address, cycles, m_cpu.traceWritten()});
        return seen.size() % 5 == 0;
    }
    struct Seen {
        uint16_t address;
        uint64_t cycles, written;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;

private:
    Cpu& m_cpu;
};

// Compares the written counts first, then only the records still held in the ring.
void expectSameTrace(const Cpu& direct, const Cpu& deferred, const std::string& where) {
    const TraceRing& a = direct.trace();
    const TraceRing& b = deferred.trace();
    ASSERT_EQ(a.written, b.written) << where;
    // mask + 1 is the ring capacity, so the last min(written, capacity) indices are still stored;
    // each index is mapped into its ring by the mask.
    const uint64_t n = std::min<uint64_t>(a.written, a.mask + 1);
    for (uint64_t i = a.written - n; i < a.written; ++i) {
        const BusCycle& x = a.records[i & a.mask];
        const BusCycle& y = b.records[i & b.mask];
        ASSERT_TRUE(x.address == y.address && x.data == y.data && x.aux == y.aux &&
                    x.probe == y.probe && x.flags == y.flags)
            << where << ": record " << i << " " << x.address << "/" << y.address << " flags "
            << int{x.flags} << "/" << int{y.flags};
    }
}

TEST(Cpu, DeferredTraceEqualsDirectRecording) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        // Each seed drives a 32-bit xorshift generator (shifts 13, 17 and 5), so every run of the
        // test replays the same programs and operations.
        uint32_t state = seed * 2654435761u;
        auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return state;
        };
        // direct is switched to direct recording and deferred keeps the mode it was built with;
        // each CPU gets its own logging hook.
        Cpu direct(member('A')), deferred(member('A'));
        direct.setTraceMode(TraceMode::Direct);
        RecordingHook directHook(direct), deferredHook(deferred);
        direct.setBreakUnit(&directHook);
        deferred.setBreakUnit(&deferredHook);
        // Only seed 1 keeps POF words, since a powered-off CPU runs nothing until reset; other
        // seeds turn 0x050 into 0x000.
        const bool allowPowerOff = seed == 1;
        // A ring larger than the whole test compares every record; a small one makes the
        // snapshots be dropped and replays wrap around the ring.
        const std::size_t capacity = seed % 2 ? 256 : std::size_t{1} << 18;
        // Calls and returns about as often as each other, RAM traffic and in-page branches,
        // so that values saved long before (stack, RAM, timer) decide what runs later.
        auto programWord = [&next] {
            const uint32_t r = next();
            // The draws split as 45% any word below 0x100, 10% BM, 15% B, 10% RT, RTS or RTI, and
            // 20% TAM, TMA or XAM; bits 8 and up supply the operand.
            const uint32_t pick = r % 100;
            if (pick < 45) return static_cast<uint16_t>((r >> 8) & 0x0FF);
            if (pick < 55) return static_cast<uint16_t>(0x100 | ((r >> 8) & 0x7F));  // BM
            if (pick < 70) return static_cast<uint16_t>(0x180 | ((r >> 8) & 0x7F));  // B
            if (pick < 80) return static_cast<uint16_t>(0x044 + (r >> 8) % 3);       // RT, RTS, RTI
            return static_cast<uint16_t>(0x002 + (r >> 8) % 3);                     // TAM, TMA, XAM
        };
        // Both CPUs receive the same word at every ROM address.
        for (uint32_t a = 0; a < direct.romSize(); ++a) {
            auto word = programWord();
            if (word == 0x050 && !allowPowerOff) word = 0x000;
            direct.writeRom(a, word);
            deferred.writeRom(a, word);
        }
        for (Cpu* cpu : {&direct, &deferred}) {
            // TM 5 with the timer running and both enables set keeps interrupts arriving all
            // through the run.
            cpu->writeRegister(kRegTM, 5);
            cpu->writeRegister(kRegIC, kIcTimerRun | kIcTimerEnable | kIcMasterEnable);
            cpu->enableTrace(true, capacity);
            cpu->enableCoverage(true);
            // Event marks every 0x97 words from 0x40 make each hook be consulted at those
            // addresses.
            for (uint16_t a = 0x40; a < 0x7FF; a += 0x97) cpu->setMark(a, kMarkEvent);
        }
        for (int op = 0; op < 300; ++op) {
            const std::string where = "seed " + std::to_string(seed) + " op " + std::to_string(op);
            const uint32_t r = next();
            // r % 11 picks the operation. Values 0 to 4 run both CPUs, so runs make up about half
            // the operations; the rest set probe inputs, write RAM and PC, compare traces, make
            // untraced runs, set trace limits or reset.
            switch (r % 11) {
                case 0: case 1: case 2: case 3: case 4: {
                    // Between 1 and 3000 cycles.
                    const uint64_t budget = 1 + (r >> 8) % 3000;
                    const RunResult x = direct.run(budget);
                    const RunResult y = deferred.run(budget);
                    // Each pair of runs must agree in stop reason, instruction count and cycle
                    // count.
                    ASSERT_TRUE(x.reason == y.reason && x.instructions == y.instructions &&
                                x.cycles == y.cycles)
                        << where;
                    break;
                }
                case 10: {
                    const auto bits = static_cast<uint8_t>(r >> 8);
                    direct.setProbe(bits);
                    deferred.setProbe(bits);
                    break;
                }
                case 5: {
                    // The cell the program points at, so that the write matters.
                    const Registers& g = direct.registers();
                    // Z 1, X 1 and Y 2, for example, give 0x112.
                    const uint32_t address = (uint32_t{g.z} << 8) | (uint32_t{g.x} << 4) | g.y;
                    direct.writeRam(address, static_cast<uint8_t>(r >> 20));
                    deferred.writeRam(address, static_cast<uint8_t>(r >> 20));
                    // Somewhere else in the program, with another timer prescaler.
                    if (r & 0x10000000) {
                        // A random PC from 0x000 to 0x7FF, with PS taken from the top three bits
                        // of r, 0 to 7.
                        const uint32_t pc = next() & 0x7FF;
                        direct.writeRegister(kRegPC, pc);
                        deferred.writeRegister(kRegPC, pc);
                        direct.writeRegister(kRegPS, r >> 29);
                        deferred.writeRegister(kRegPS, r >> 29);
                    }
                    break;
                }
                case 6:
                    expectSameTrace(direct, deferred, where);
                    break;
                case 7: {
                    // Recording off for a while: those cycles leave no records.
                    direct.enableTrace(false);
                    deferred.enableTrace(false);
                    const uint64_t budget = 1 + (r >> 8) % 500;
                    direct.run(budget);
                    deferred.run(budget);
                    direct.enableTrace(true, capacity);
                    deferred.enableTrace(true, capacity);
                    break;
                }
                case 8: {
                    // Bit 8 lifts the limit; otherwise recording is capped 0 to 699 records past
                    // the current count.
                    const uint64_t limit = (r & 0x100) ? UINT64_MAX
                                                       : direct.traceWritten() + (r >> 12) % 700;
                    direct.setTraceLimit(limit);
                    deferred.setTraceLimit(limit);
                    break;
                }
                case 9:
                    // A powered-off CPU is always reset so that later runs execute again;
                    // otherwise bit 8 decides.
                    if (direct.poweredOff() || (r & 0x100)) {
                        direct.reset();
                        deferred.reset();
                    }
                    break;
            }
            // The counters, key registers, stack errors and oscillator periods are checked after
            // every operation, so a divergence is caught at the operation that caused it.
            ASSERT_EQ(direct.traceWritten(), deferred.traceWritten()) << where;
            ASSERT_EQ(direct.cycles(), deferred.cycles()) << where;
            ASSERT_EQ(direct.instructions(), deferred.instructions()) << where;
            ASSERT_EQ(direct.registers().pc, deferred.registers().pc) << where;
            ASSERT_EQ(direct.registers().a, deferred.registers().a) << where;
            ASSERT_EQ(direct.registers().sp, deferred.registers().sp) << where;
            ASSERT_EQ(direct.stackErrors(), deferred.stackErrors()) << where;
            ASSERT_EQ(direct.oscillatorPeriods(), deferred.oscillatorPeriods()) << where;
        }
        expectSameTrace(direct, deferred, "seed " + std::to_string(seed) + " end");
        // Both hooks must have been consulted at the same addresses, cycle counts and trace
        // counts, in the same order.
        ASSERT_TRUE(directHook.seen == deferredHook.seen) << "seed " << seed;
        const auto x = direct.coverage();
        const auto y = deferred.coverage();
        // The coverage maps must match word for word.
        ASSERT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end())) << "seed " << seed;
    }
}

}  // namespace
