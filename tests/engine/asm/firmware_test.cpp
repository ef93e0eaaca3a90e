// Firmware tests: programs assembled by q90asm run in q90ice (its server in-process, the engine
// connected over the link); registers, RAM and cycle counts are checked. Also the demo program:
// it assembles, its symbol file loads and maps lines to addresses both ways, and it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>
#include <korvoeng/symbols.h>

#include "asmfixture.h"
#include "assembler.h"
#include "faults.h"
#include "ice.h"
#include "iceserverthread.h"
#include "output.h"
#include "sandbox.h"
#include "server.h"

namespace korvo::test {
namespace {

constexpr const char* kSerial = "ASMFIRM1";
enum Reg { PC = 0, CY, A, B, Z, X, Y, E, D, SP };

class Ice : public IceServerThread {
public:
    Ice() : IceServerThread(kSerial) {}
    bool start() { return IceServerThread::start(dataFile("Q90A20.DAT")); }
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class FirmwareTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("KORVO_DATA_DIR", KORVO_DATA_DIR, 1);
        setenv("Q90DAT", KORVO_DATA_DIR, 1);
        mcu = readMcu("Q90A20");
        ASSERT_TRUE(ice.start());
        ASSERT_EQ(IN1_Init(298, kSerial, 1), 1) << xdb_err << " " << xdb_err_info[0].text;
        char name[80] = "Q90A20";
        char info[80] = "";
        ASSERT_EQ(LOAD_Dat(name, info), 1) << xdb_err;
    }
    void TearDown() override { IN1_Dis_Connect(); }

    // Writes the words of an assembled program into the emulator's ROM.
    void download(const q90asm::Assembler& assembler) {
        const auto& rom = assembler.program().rom;
        for (std::size_t a = 0; a < rom.size();) {
            if (rom[a] < 0) {
                ++a;
                continue;
            }
            std::vector<uint16_t> run;
            const std::size_t start = a;
            while (a < rom.size() && rom[a] >= 0) run.push_back(static_cast<uint16_t>(rom[a++]));
            ASSERT_EQ(IN1_Put_Rom(static_cast<int32_t>(start), static_cast<int32_t>(run.size()),
                                  run.data()),
                      1)
                << xdb_err;
        }
    }
    // Assembles source with q90asm and downloads it.
    void download(const std::string& source) {
        program = std::make_unique<q90asm::Assembler>(mcu);
        program->addText("test.asm", source);
        ASSERT_TRUE(program->assemble())
            << (program->diagnostics().empty() ? std::string()
                                               : program->diagnostics().front().text());
        download(*program);
    }
    // The address of a label of the last program.
    int32_t label(const std::string& name) {
        const auto* s = program->symbols().find(name, {0});
        EXPECT_NE(s, nullptr) << name;
        return s != nullptr ? s->value : -1;
    }
    // Resets, runs from 0 to the temporary break at stop and waits for the stop.
    void runTo(int32_t stop, int32_t pass = 1) {
        ASSERT_EQ(IN1_Reset(), 1) << xdb_err;
        ASSERT_EQ(IN1_Go_exe(0, stop, pass), 1) << xdb_err;
        waitStopped();
    }
    void waitStopped() {
        int32_t state = KORVO_RUNNING;
        for (int i = 0; i < 2000 && state == KORVO_RUNNING; ++i) {
            ASSERT_EQ(IN1_Check_run(&state), 1) << xdb_err;
            if (state == KORVO_RUNNING) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(state, KORVO_STOPPED);
    }
    // The disassembly listing of the whole trace area (second lines included), or the bus
    // listing.
    std::vector<std::string> listing(bool bus = false) {
        std::vector<std::string> lines;
        int32_t first = 0, last = 0;
        EXPECT_EQ(IN2_Get_rtt_area(&first, &last), 1) << xdb_err;
        for (int32_t cycle = first; cycle <= last;) {
            int32_t next = cycle + 1, count = 1, address = 0;
            const char *line = nullptr, *second = nullptr, *label = nullptr;
            const int32_t ok = bus ? IN2_Get_rtt_bus(cycle, &address, &label, &line)
                                   : IN2_Get_rtt_dasm(cycle, &next, &line, &second, &count);
            if (ok != 1) {
                ADD_FAILURE() << "cycle " << cycle << ": " << xdb_err;
                break;
            }
            lines.emplace_back(line);
            if (count == 2) lines.emplace_back(second);
            if (next <= cycle) break;
            cycle = next;
        }
        return lines;
    }
    std::array<int32_t, 10> registers() {
        std::array<int32_t, 10> values{};
        EXPECT_EQ(IN1_Get_all_reg(values.data()), 1) << xdb_err;
        return values;
    }
    std::vector<uint8_t> ram(int32_t address, int32_t count) {
        std::vector<uint8_t> nibbles(static_cast<std::size_t>(count));
        EXPECT_EQ(IN1_Get_Ram(address, count, nibbles.data()), 1) << xdb_err;
        return nibbles;
    }

    mcudata::McuData mcu;
    Ice ice;
    std::unique_ptr<q90asm::Assembler> program;
};

TEST_F(FirmwareTest, ArithmeticLoopAndSkips) {
    download(R"(
        LXY  0,0
        LA   5
        TMA             ; M[000] = 5
        LA   7
        AM              ; A = C
        LXY  0,1
        TMA             ; M[001] = C
        LA   0
loop:   AI   1          ; sixteen rounds: the carry skips the branch
        B    loop
        SEA  0          ; A = 0: skips the NOP
        NOP
halt:   B    halt
)");
    runTo(label("halt"));
    const auto r = registers();
    EXPECT_EQ(r[PC], label("halt"));
    EXPECT_EQ(r[A], 0);
    EXPECT_EQ(r[X], 0);
    EXPECT_EQ(r[Y], 1);
    EXPECT_EQ(ram(0x000, 2), (std::vector<uint8_t>{5, 0xC}));
    // 8 set-up cycles, 15 rounds of AI + B, the last AI and its skip, SEA (2) and its skip.
    EXPECT_EQ(ice.cycles(), 8u + 15u * 2u + 2u + 3u);
}

TEST_F(FirmwareTest, CallsWithAndWithoutReturnSkip) {
    download(R"(
        BM   skipper        ; returns with RTS: the next line is skipped
        LA   1
        BML  plain
halt:   B    halt
        .ORG 100H
skipper: LA  9
        RTS
        .ORG 345H
plain:  TBA                 ; B = 9
        LA   3
        RT
)");
    runTo(label("halt"));
    const auto r = registers();
    EXPECT_EQ(r[PC], label("halt"));
    EXPECT_EQ(r[A], 3);
    EXPECT_EQ(r[B], 9);
    EXPECT_EQ(r[SP], 0);
    // BM 2, LA 1, RTS 2, skipped LA 1, BML 2, TBA 1, LA 1, RT 2.
    EXPECT_EQ(ice.cycles(), 12u);
}

TEST_F(FirmwareTest, TimerInterruptCountsTicks) {
    download(R"(
        B    start
        NOP
        BL   isr            ; interrupt vector
start:  LA   0
        TPSA                ; one tick per cycle
        TBA
        LA   0FH            ; period 16 cycles
        TTAB
        LA   0BH            ; run, timer interrupt, master enable
        TICA
wait:   B    wait
        .ORG 40H
isr:    LXY  0,0
        TAM
        AI   1
        NOP
        TMA                 ; M[000] counts the interrupts
        SEA  3              ; the third one stops here
        RTI
done:   B    done
)");
    ASSERT_EQ(IN1_Put_Ram(0x000, 1, std::vector<uint8_t>{0}.data()), 1);
    runTo(label("done"));
    EXPECT_EQ(ram(0x000, 1), std::vector<uint8_t>{3});
    EXPECT_EQ(registers()[SP], 1);  // still inside the third interrupt
    // The timer starts with TTAB at cycle 6; the third request comes three periods of 16
    // cycles later; then the acceptance (2) and the routine up to done (LXY TAM AI NOP TMA: 5,
    // SEA: 2, the skipped RTI: 1). The request is seen at the next instruction boundary and the
    // prescaler's first tick may fall one cycle late: up to 4 cycles more.
    const uint64_t cycles = ice.cycles();
    EXPECT_GE(cycles, 6u + 3u * 16u + 10u);
    EXPECT_LE(cycles, 6u + 3u * 16u + 10u + 4u);
}

// A go or go-break from where the target stands continues a pending skip: after the steps
// LA and SEA, the skip of B bad is still due.
TEST_F(FirmwareTest, APendingSkipSurvivesGoAndGoBreak) {
    download(R"(
        LA   0
loop:   SEA  0          ; A = 0: skips the branch
        B    bad
        B    loop
bad:    LA   0FH
halt:   B    halt
)");
    for (const bool goBreak : {false, true}) {
        SCOPED_TRACE(goBreak ? "gb" : "go");
        ASSERT_EQ(IN1_Reset(), 1) << xdb_err;
        int32_t pc = -1;
        ASSERT_EQ(IN1_Step_exe(&pc, 2), 1) << xdb_err;
        ASSERT_EQ(pc, label("loop") + 2);
        if (goBreak) {
            ASSERT_EQ(IN1_Set_BP(label("loop")), 1) << xdb_err;
            ASSERT_EQ(IN1_Set_BP(label("bad")), 1) << xdb_err;
            ASSERT_EQ(IN1_Gb_exe(pc), 1) << xdb_err;
        } else {
            ASSERT_EQ(IN1_Go_exe(pc, label("loop"), 1), 1) << xdb_err;
        }
        waitStopped();
        const auto r = registers();
        EXPECT_EQ(r[PC], label("loop"));
        EXPECT_EQ(r[A], 0);
        EXPECT_EQ(ice.cycles(), 2u);  // the skipped B bad and B loop
        ASSERT_EQ(IN1_All_Reset_BP(), 1);
    }
}

// CCK changes the clock for the cycles after its own: CCK at f(XIN)/16 (2 us), two NOPs at
// f(XIN)/2 (250 ns each).
TEST_F(FirmwareTest, CckRunsItsOwnCycleAtTheOldClock) {
    download(R"(
        CCK  0
        NOP
        NOP
halt:   B    halt
)");
    ASSERT_EQ(IN2_Set_MeasureMode(0), 1) << xdb_err;  // from the go to the break
    ASSERT_EQ(IN2_Put_clock(0), 1) << xdb_err;
    runTo(label("halt"));
    const char* text = nullptr;
    ASSERT_EQ(IN1_Get_Measure(&text), 1) << xdb_err;
    EXPECT_STREQ(text, "00 h 00 m 00 s 000 ms 002 us 500 ns ");
}

// The listing of a run with skips of every kind and timer interrupts, line by line.
TEST_F(FirmwareTest, TraceListingOfSkipsAndInterrupts) {
    download(R"(
        B    start
        NOP
        BL   isr            ; the interrupt vector
start:  RC
        SZC                 ; CY = 0: skips the NOP
        NOP
        LA   5
        SEA  5              ; skips a two-word instruction
        BL   start
        BM   skipper        ; returns with RTS: LA 1 is skipped
        LA   1
        LA   0
        TPSA
        TBA
        LA   3              ; timer period 4 cycles
        TTAB
        LA   0BH            ; run, timer interrupt, master enable
        TICA
wait:   NOP
        B    wait
        .ORG 40H
isr:    NOP
        RTI
        .ORG 100H
skipper: RTS
)");
    runTo(label("isr"), 2);
    // "Sk" marks each skipped instruction: one word, two words, and after RTS. An interrupt
    // ends the line of the instruction before it; the listing goes on at the vector.
    const std::vector<std::string> expected = {
        "    -0034  0000     184                     B       0004(00/04)",
        "    -0033  0004     01B                     RC      ",
        "    -0032  0005     01C                     SZC     ",
        "Sk  -0031  0006     000                     NOP     ",
        "    -0030  0007     0A5                     LA      5",
        "    -0029  0008     001085                  SEA     5",
        "Sk  -0027  000A     030004                  BL      0004(00/04)",
        "    -0025  000C     100                     BM      0100(02/00)",
        "    -0023  0100     045                     RTS     ",
        "Sk  -0021  000D     0A1                     LA      1",
        "    -0020  000E     0A0                     LA      0",
        "    -0019  000F     026                     TPSA    ",
        "    -0018  0010     008                     TBA     ",
        "    -0017  0011     0A3                     LA      3",
        "    -0016  0012     020                     TTAB    ",
        "    -0015  0013     0AB                     LA      B",
        "    -0014  0014     022                     TICA    ",
        "    -0013  0015     000                     NOP     ",
        "    -0012  0016     195                     B       0015(00/15)",
        "    -0011  0015     000                     NOP     ",
        "   ++++  INTERRUPT ",
        "    -0008  0002     030040                  BL      0040(00/40)",
        "    -0006  0040     000                     NOP     ",
        "    -0005  0041     046                     RTI     ",
        "   ++++  INTERRUPT ",
        "    -0001  0002     030040                  BL      0040(00/40)",
    };
    EXPECT_EQ(listing(), expected);
    // The records: Skip on every word of a skipped instruction; the acceptance is two cycles
    // at the interrupted address (0016), Int on the second.
    const std::vector<std::string> records = {
        "0000    184              0       ",
        "0004    01B              0       ",
        "0005    01C              0       ",
        "0006    000   0          0       ",
        "0007    0A5              0       ",
        "0008    001              0       ",
        "0009    085              0       ",
        "000A    030   0          0       ",
        "000B    004   0          0       ",
        "000C    100              0       ",
        "000D    0A1              0       ",
        "0100    045              0       ",
        "0101    000              0       ",
        "000D    0A1   0          0       ",
        "000E    0A0              0       ",
        "000F    026              0       ",
        "0010    008              0       ",
        "0011    0A3              0       ",
        "0012    020              0       ",
        "0013    0AB              0       ",
        "0014    022              0       ",
        "0015    000              0       ",
        "0016    195              0       ",
        "0015    000              0       ",
        "0016    195              0       ",
        "0016    195         1    0       ",
        "0002    030              0       ",
        "0003    040              0       ",
        "0040    000              0       ",
        "0041    046              0       ",
        "0042    000              0       ",
        "0016    195              0       ",
        "0016    195         1    0       ",
        "0002    030              0       ",
        "0003    040              0       ",
    };
    EXPECT_EQ(listing(true), records);
}

TEST_F(FirmwareTest, MakeAsmWritesListsAndRefusesOtherClockWords) {
    auto ini = korvo::platform::settings();
    ini.writeInt("INIT", "CCK_CNT", 4);
    ini.writeInt("INIT", "CCK_POS", 1);
    IN2_SetDbgFileName(dataFile("q90.dbg").c_str(), "Q90A20");
    ASSERT_EQ(IN2_SetMcuDbgDat(), 1) << xdb_err << " " << xdb_err_info[0].text;

    int32_t address = 0x10;
    ASSERT_EQ(ASM_MakeAsm(&address, "CCK 1"), 1) << xdb_err;  // the selected clock
    EXPECT_EQ(address, 0x11);
    EXPECT_EQ(ASM_MakeAsm(&address, "CCK 2"), 0);
    EXPECT_EQ(xdb_err, ASM_ERR_CCK);
    EXPECT_EQ(address, 0x11);
    uint16_t word = 0xFFFF;
    ASSERT_EQ(IN1_Get_Rom(0x10, 1, &word), 1);
    EXPECT_EQ(word, 0x04D);
    ASSERT_EQ(IN1_Get_Rom(0x11, 1, &word), 1);
    const uint16_t before = word;

    // A two-word instruction at the ROM's last address writes nothing.
    address = 0x7FF;
    const uint16_t nop = 0;
    ASSERT_EQ(IN1_Put_Rom(0x7FF, 1, &nop), 1);
    EXPECT_EQ(ASM_MakeAsm(&address, "SEA 1"), 0);
    EXPECT_EQ(xdb_err, ASM_ERR_ADDRESS);
    ASSERT_EQ(IN1_Get_Rom(0x7FF, 1, &word), 1);
    EXPECT_EQ(word, 0);
    address = 0x800;
    EXPECT_EQ(ASM_MakeAsm(&address, "NOP"), 0);
    EXPECT_EQ(xdb_err, ASM_ERR_ADDRESS);
    ASSERT_EQ(IN1_Get_Rom(0x11, 1, &word), 1);
    EXPECT_EQ(word, before);

    // A labelled line, then its listing line read back from the emulator.
    address = 0x20;
    ASSERT_EQ(ASM_MakeAsm(&address, "here: BL 0345"), 1) << xdb_err;
    EXPECT_EQ(address, 0x22);
    address = 0x20;
    const char* line = nullptr;
    ASSERT_EQ(ASM_MakeUnLasm(&address, &line), 1) << xdb_err;
    EXPECT_STREQ(line, "0020     036045         here:     BL      0345(06/45)\n");
    EXPECT_EQ(address, 0x22);
    // A two-word word at the last address: the second read lies beyond the ROM.
    const uint16_t bl = 0x030;
    ASSERT_EQ(IN1_Put_Rom(0x7FF, 1, &bl), 1);
    address = 0x7FF;
    EXPECT_EQ(ASM_MakeUnLasm(&address, &line), 0);
    EXPECT_EQ(xdb_err, 1400);
}

// The demo of examples/: five files on the command line and through the include directive.
std::unique_ptr<q90asm::Assembler> assembleDemo(const mcudata::McuData& mcu,
                                                const std::string& dir) {
    auto assembler = std::make_unique<q90asm::Assembler>(mcu);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    for (const char* f : {"demo.asm", "timer.asm", "subs.asm", "tables.asm"}) assembler->addFile(f);
    const bool ok = assembler->assemble();
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(ok) << (assembler->diagnostics().empty() ? std::string()
                                                         : assembler->diagnostics().front().text());
    return assembler;
}

int lineOf(const std::string& path, const std::string& text) {
    std::istringstream in(readFile(path));
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (line.rfind(text, 0) == 0) return n;
    return 0;
}

TEST_F(FirmwareTest, DemoAssemblesMapsLinesAndRuns) {
    const std::string dir = KORVO_EXAMPLES_DIR;
    auto assembler = assembleDemo(mcu, dir);
    const std::string sym = sandboxDirectory() + "/demo.sym";
    std::string error;
    ASSERT_TRUE(q90asm::writeFile(sym, q90asm::symbolText(*assembler, "demo.obj"), error)) << error;
    const LoadSymProgress quiet{nullptr, nullptr, nullptr};
    ASSERT_EQ(LOAD_SymbolFile(sym.c_str(), nullptr, &quiet), 1) << xdb_err;

    int32_t address = -1, value = -1, bit = -1, line = 0;
    ASSERT_EQ(LOAD_SymToVal(LOAD_KIND_LABEL, "main_loop", &address), 1);
    ASSERT_EQ(LOAD_SymToVal(LOAD_KIND_LABEL, "count_up", &value), 1);
    EXPECT_GE(value, 0x100);
    EXPECT_LT(value, 0x180);  // a BM target in page 2
    ASSERT_EQ(LOAD_SymToVal(LOAD_KIND_SYMBOL, "PERIOD", &value), 1);
    EXPECT_EQ(value, 0x63);
    ASSERT_EQ(LOAD_SymToVal(LOAD_KIND_RAM_XY, "COUNT_HI", &value), 1);
    EXPECT_EQ(value, 0x01);
    ASSERT_EQ(LOAD_SymToVal(LOAD_KIND_RAM_ZXY, "TICKS", &value), 1);
    EXPECT_EQ(value, 0x010);
    ASSERT_EQ(LOAD_BitToVal("WRAPPED", &bit, &value), 1);
    EXPECT_EQ(bit, 1);
    EXPECT_EQ(value, 0x030);

    // Source lines to addresses and back, in the main file and in another one.
    const int eiLine = lineOf(dir + "/demo.asm", "        EI");
    ASSERT_GT(eiLine, 0);
    int32_t eiAddress = -1;
    ASSERT_EQ(LOAD_LineToAddr("demo.asm", eiLine, &eiAddress), 1) << xdb_err;
    EXPECT_EQ(eiAddress, address);  // EI is the first instruction of main_loop
    const char* file = nullptr;
    ASSERT_EQ(LOAD_AddrToLine(eiAddress, &line, &file), 1) << xdb_err;
    EXPECT_EQ(line, eiLine);
    EXPECT_STREQ(file, "demo.asm");
    const int rtiLine = lineOf(dir + "/timer.asm", "        RTI");
    int32_t rtiAddress = -1;
    ASSERT_EQ(LOAD_LineToAddr("timer.asm", rtiLine, &rtiAddress), 1) << xdb_err;
    ASSERT_EQ(LOAD_AddrToLine(rtiAddress, &line, &file), 1);
    EXPECT_EQ(line, rtiLine);
    EXPECT_STREQ(file, "timer.asm");
    // The disassembler names the demo's operands.
    const char* text = nullptr;
    download(*assembler);
    int32_t at = eiAddress + 4;  // BM count_up
    ASSERT_EQ(ASM_MakeUnAsm(&at, nullptr, nullptr, &text), 1) << xdb_err;
    EXPECT_NE(std::string(text).find("count_up"), std::string::npos) << text;

    // It runs: after some time the timer has ticked and the main loop shown digits.
    ASSERT_EQ(IN1_Reset(), 1);
    int32_t halt = -1;
    ASSERT_EQ(LOAD_SymToVal(LOAD_KIND_LABEL, "set_carry_out", &halt), 1);
    ASSERT_EQ(IN1_Go_exe(0, IN_NO_BREAK_ADDRESS, 1), 1) << xdb_err;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(IN1_Stop_exe(), 1) << xdb_err;
    // The stop may fall between the two nibble writes of a digit: step on to the
    // top of the main loop, where every started digit has been written whole.
    int32_t pc = -1;
    ASSERT_EQ(IN1_Get_PC(&pc), 1) << xdb_err;
    for (int i = 0; i < 1000 && pc != eiAddress; ++i) ASSERT_EQ(IN1_Step_exe(&pc, 1), 1) << xdb_err;
    ASSERT_EQ(pc, eiAddress);
    const auto ticks = ram(0x010, 2);
    EXPECT_TRUE(ticks[0] != 0 || ticks[1] != 0);
    const auto digit = ram(0x020, 2);
    const uint8_t pattern = static_cast<uint8_t>(digit[1] << 4 | digit[0]);
    const std::array<uint8_t, 16> patterns = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07,
                                              0x7F, 0x6F, 0x77, 0x7C, 0x39, 0x5E, 0x79, 0x71};
    EXPECT_NE(std::find(patterns.begin(), patterns.end(), pattern), patterns.end())
        << std::hex << int{pattern};
}

}  // namespace
}  // namespace korvo::test
