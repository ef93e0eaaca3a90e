// q90ice's event unit, trace memory, coverage and measurement through raw
// frames: small programs run on the CPU core and stop, trace and measure
// where the instruction set says they must.
#include <array>

#include "icefixture.h"

namespace korvo::sim {
namespace {

using namespace korvo::sim::test;

// Instruction words (docs/isa.md).
constexpr uint16_t kNop = 0x000;
constexpr uint16_t kRt = 0x044;
constexpr uint16_t kLa5 = 0x0A5;
constexpr uint16_t kTabp0 = 0x080;
uint16_t branch(uint16_t target) { return static_cast<uint16_t>(0x180 | (target & 0x7F)); }
uint16_t call(uint16_t target) { return static_cast<uint16_t>(0x100 | (target & 0x7F)); }

class AnalysisTest : public IceServerTest {
protected:
    void load(uint16_t address, const std::vector<uint16_t>& words) {
        ASSERT_EQ(ask(chunkDownload(address, words)), "(0)");
    }
    // "10"/"50" address event: event digit, one address or a range, pass count.
    std::string addressEvent(char code, char event, uint16_t first, uint16_t last, uint16_t pass) {
        const std::string c = code == 'B' ? "10" : "50";
        if (first == last) return ask("(" + c + event + "00001" + hex(first, 4) + hex(pass, 4) + ")");
        return ask("(" + c + event + "2" + hex(first, 4) + hex(last, 4) + hex(pass, 4) + ")");
    }
    // The measurement counter of "64", or -1 for a failure status.
    int64_t counter() {
        const std::string r = ask("(64)");
        if (r.size() != 14 || r[1] != '0') return -1;
        int64_t value = 0;
        for (int i = 10; i >= 1; --i) value = value << 4 | hexValue(r[static_cast<std::size_t>(2 + i)]);
        return value;
    }
    void trigger(const char* level) {
        ASSERT_TRUE(applyFaultCommand(*ice, faults, std::string("trigger ") + level, nullptr));
    }
};

// A loop 000 NOP, 001 NOP, 002 NOP, 003 B 000: four cycles a turn.
constexpr uint16_t kLoopTurn = 4;

TEST_F(AnalysisTest, BreaksOnThePassOfAnAddressARangeAndTheTrigger) {
    load(0x000, {kNop, kNop, kNop, branch(0x000)});
    load(0x010, {kNop, kNop, kNop});
    EXPECT_EQ(ask("(631)"), "(0)");  // count cycles
    EXPECT_EQ(ask("(1223)"), "(0)");
    EXPECT_EQ(ask("(1100)"), "(0)");
    // The third pass of 001: the first at cycle 1, then one turn each.
    EXPECT_EQ(addressEvent('B', '0', 0x001, 0x001, 3), "(0)");
    EXPECT_EQ(ask("(2000000 )"), "(0)");
    waitStopped();
    EXPECT_EQ(pc(), 0x001u);
    EXPECT_EQ(counter(), 1 + 2 * kLoopTurn);
    // A plain go does not break on the event unit: it passes 001 a third time
    // (cycle 9) before it comes to 003 a third time (cycle 11).
    EXPECT_EQ(ask("(2010000 00030003)"), "(0)");
    waitStopped();
    EXPECT_EQ(pc(), 0x003u);

    // A range: the first fetch inside it.
    load(0x001, {branch(0x012)});
    EXPECT_EQ(addressEvent('B', '0', 0x011, 0x01F, 1), "(0)");
    EXPECT_EQ(ask("(2000000 )"), "(0)");
    waitStopped();
    EXPECT_EQ(pc(), 0x012u);
    EXPECT_EQ(counter(), 2);

    // The trigger, level high: the running loop stops when the input goes high.
    load(0x001, {kNop});
    EXPECT_EQ(ask("(1102)"), "(0)");
    EXPECT_EQ(ask("(10" "2" "0" "0001" ")"), "(0)");
    EXPECT_EQ(ask("(2000000 )"), "(0)");
    waitProgress([](uint32_t) { return true; });
    EXPECT_EQ(status() & 0x08, 0);
    trigger("high");
    waitStopped();
    // Already high at the go: the break follows the first instruction.
    EXPECT_EQ(ask("(2000002 )"), "(0)");
    waitStopped();
    EXPECT_EQ(pc(), 0x003u);
    // Level low with the input high never breaks; going low does.
    EXPECT_EQ(ask("(10" "2" "1" "0001" ")"), "(0)");
    EXPECT_EQ(ask("(2000000 )"), "(0)");
    EXPECT_EQ(status() & 0x08, 0);
    trigger("0");
    waitStopped();
    EXPECT_FALSE(applyFaultCommand(*ice, faults, "trigger 2", nullptr));
}

// SEQ A1 T A2 over the loop: A2 comes every turn but counts only after A1
// and then the trigger.
TEST_F(AnalysisTest, SequenceWaitsForEachEventInItsOrder) {
    load(0x000, {kNop, kNop, kNop, branch(0x000)});
    EXPECT_EQ(ask("(1223)"), "(0)");
    EXPECT_EQ(ask("(1112)"), "(0)");  // 18: SEQ A1 T A2
    EXPECT_EQ(addressEvent('B', '0', 0x001, 0x001, 1), "(0)");
    EXPECT_EQ(addressEvent('B', '1', 0x002, 0x002, 1), "(0)");
    EXPECT_EQ(ask("(10" "2" "0" "0001" ")"), "(0)");
    EXPECT_EQ(ask("(2000000 )"), "(0)");
    waitProgress([](uint32_t) { return true; });
    EXPECT_EQ(status() & 0x08, 0);
    trigger("1");
    waitStopped();
    EXPECT_EQ(pc(), 0x002u);
    // SEQ A2 A1 (13): after A2 the next A1 is a turn later.
    trigger("0");
    EXPECT_EQ(ask("(631)"), "(0)");
    EXPECT_EQ(ask("(110D)"), "(0)");
    EXPECT_EQ(ask("(2000000 )"), "(0)");
    waitStopped();
    EXPECT_EQ(pc(), 0x001u);
    EXPECT_EQ(counter(), 1 + kLoopTurn);
}

// The timer field of the break mode with the count source: DC delays the
// break, TO ends a run that never meets the condition, TC holds passes off.
TEST_F(AnalysisTest, TimerModesWithTheCountSource) {
    std::vector<uint16_t> nops(0x40, kNop);
    load(0x000, nops);
    load(0x020, {kNop, kNop, branch(0x020)});  // three cycles a turn
    EXPECT_EQ(ask("(631)"), "(0)");
    EXPECT_EQ(ask("(1100)"), "(0)");
    struct Case {
        const char* mode;
        const char* source;  // "13": digit and count
        uint16_t a1, start;
        uint32_t pc;
        int64_t cycles;
    } const cases[] = {
        {"20", "10005", 0x002, 0x000, 0x007, 7},  // DC: 5 cycles after the fetch of 002
        {"20", "00001", 0x002, 0x000, 0x007, 7},  // 10 us at f/16 are 5 cycles
        {"21", "1000A", 0x03F, 0x000, 0x00A, 10}, // TO: the condition never comes
        {"21", "10100", 0x004, 0x000, 0x004, 4},  // TO: the condition comes first
        {"22", "10007", 0x021, 0x020, 0x021, 7},  // TC: the pass at cycle 7 is the first
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(std::string("(12") + c.mode + ")"), "(0)");
        EXPECT_EQ(ask(std::string("(13") + c.source + ")"), "(0)");
        EXPECT_EQ(addressEvent('B', '0', c.a1, c.a1, 1), "(0)");
        EXPECT_EQ(ask("(200" + hex(c.start, 4) + " )"), "(0)");
        waitStopped();
        EXPECT_EQ(pc(), c.pc) << c.mode << " " << c.source;
        EXPECT_EQ(counter(), c.cycles) << c.mode << " " << c.source;
    }
}

// The trace point's second arrival at a subroutine, range ABOUT, the run
// ended by a break: cycle 0 is the fetch at the trace point and the records
// around it are the bus cycles of docs/isa.md.
TEST_F(AnalysisTest, TraceAroundATracePoint) {
    // 000 NOP; 001 LA 5; 002 BM 140; 003 B 000; 140 RT: 7 cycles a turn.
    load(0x000, {kNop, kLa5, call(0x140), branch(0x000)});
    load(0x140, {kRt});
    EXPECT_EQ(ask("(55)"), "(B)");
    EXPECT_EQ(ask("(5400000001)"), "(B0000)");
    EXPECT_EQ(addressEvent('T', '0', 0x140, 0x140, 2), "(0)");
    EXPECT_EQ(ask("(5100)"), "(0)");
    EXPECT_EQ(ask("(5232)"), "(0)");
    // Break before the fifth return to 000: 5 turns, 35 cycles.
    EXPECT_EQ(ask("(1223)"), "(0)");
    EXPECT_EQ(ask("(1100)"), "(0)");
    EXPECT_EQ(addressEvent('B', '0', 0x000, 0x000, 5), "(0)");
    EXPECT_EQ(ask("(2000000 )"), "(0)");
    waitStopped();
    EXPECT_EQ(status(), 0xC9);  // trace point passed, stopped, trace data, measured
    // The second fetch of 140 is cycle 11 of the run.
    EXPECT_EQ(ask("(55)"), "(0FFF50017)");
    EXPECT_EQ(ask("(54FFF40001)"), "(8)");  // before the area
    EXPECT_EQ(ask("(5400180001)"), "(8)");  // past it
    EXPECT_EQ(ask("(5400000000)"), "(8)");
    EXPECT_EQ(ask("(5400000101)"), "(8)");  // more than 256 records

    const std::size_t n = 35;
    // The planes hold ")" (LA 5 with A = 5: data bit 7 and aux 5): read by length.
    const std::string r = ask("(54FFF50023)", 6 + 6 * (n + 2) + 1);
    ASSERT_EQ(r.size(), 6 + 6 * (n + 2) + 1);
    EXPECT_EQ(r.substr(0, 6), "(00000");
    EXPECT_EQ(r.back(), ')');
    auto plane = [&](int p, std::size_t i) {
        return static_cast<uint8_t>(r[6 + static_cast<std::size_t>(p) * (n + 2) + i]);
    };
    for (int p = 0; p < 6; ++p) {
        uint32_t sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += plane(p, i);
        EXPECT_EQ(r.substr(6 + static_cast<std::size_t>(p) * (n + 2) + n, 2),
                  hex((0x100 - (sum & 0xFF)) & 0xFF, 2))
            << "plane " << p;
    }
    struct Record {
        uint16_t address, data;
        uint8_t aux, flags;
    };
    auto record = [&](int cycle) {
        const auto i = static_cast<std::size_t>(cycle + 11);
        return Record{static_cast<uint16_t>((plane(0, i) & 0x7F) | (plane(1, i) & 0x7F) << 7),
                      static_cast<uint16_t>((plane(2, i) & 0x7F) | (plane(3, i) & 7) << 7),
                      static_cast<uint8_t>((plane(3, i) >> 3) & 0xF), plane(5, i)};
    };
    const struct {
        int cycle;
        Record expected;
    } expected[] = {
        {-11, {0x000, kNop, 0, 0x0C}},          // the go's first fetch
        {-2, {0x002, call(0x140), 5, 0x0C}},    // BM: the fetch ...
        {-1, {0x003, branch(0x000), 5, 0x08}},  // ... and its second cycle
        {0, {0x140, kRt, 5, 0x0C}},             // the trace point
        {1, {0x141, 0x000, 5, 0x08}},           // RT's second cycle
        {23, {0x003, branch(0x000), 5, 0x0C}},  // the last cycle before the break
    };
    for (const auto& e : expected) {
        const Record got = record(e.cycle);
        EXPECT_EQ(got.address, e.expected.address) << e.cycle;
        EXPECT_EQ(got.data, e.expected.data) << e.cycle;
        EXPECT_EQ(got.aux, e.expected.aux) << e.cycle;
        EXPECT_EQ(got.flags, e.expected.flags) << e.cycle;
    }
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(plane(4, i), 0);  // probes low
}

// The ranges keep their part of the cycles around a trace point that comes
// late in a long run: BEFORE ends one cycle after it, ABOUT keeps half, AFTER
// starts at it; BREAK keeps the last 16384 cycles up to the stop. The trace
// is complete (status bit 6) while the target still runs.
TEST_F(AnalysisTest, TraceRangesAndTraceFull) {
    load(0x000, {kNop, kNop, kNop, branch(0x000)});
    EXPECT_EQ(ask("(5100)"), "(0)");
    EXPECT_EQ(addressEvent('T', '0', 0x002, 0x002, 6000), "(0)");
    ASSERT_TRUE(applyFaultCommand(*ice, faults, "probe A", nullptr));
    const struct {
        const char* range;
        const char* area;
    } cases[] = {{"1", "(0C0020001)"}, {"2", "(0E0001FFF)"}, {"3", "(000003FFF)"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ask(std::string("(523") + c.range + ")"), "(0)");
        EXPECT_EQ(ask("(2010000 )"), "(0)");
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(status() & 0x40) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(status() & 0x49, 0x41) << c.range;  // complete, passed, still running
        EXPECT_EQ(ask("(55)"), c.area) << c.range;
        EXPECT_EQ(ask("(23)"), "(0)");
        EXPECT_EQ(ask("(55)"), c.area) << c.range;
        const std::string r = ask("(5400000001)");  // the trace point
        ASSERT_EQ(r.size(), 6u + 6 * 3 + 1);
        EXPECT_EQ(static_cast<uint8_t>(r[6]) & 0x7F, 0x02);
        EXPECT_EQ(static_cast<uint8_t>(r[6 + 4 * 3]), 0x0A);  // the probe inputs
    }
    // BREAK: the last 16384 cycles, numbered up to 0 at the stop.
    EXPECT_EQ(ask("(5230)"), "(0)");
    EXPECT_EQ(ask("(2010000 )"), "(0)");
    waitProgress([&](uint32_t) { return ice->measuredInstructions() > 20000; });
    EXPECT_EQ(status() & 0x40, 0);
    EXPECT_EQ(ask("(23)"), "(0)");
    EXPECT_EQ(ask("(55)"), "(0C0010000)");

    // Trace full with the AFTER range breaks a go-break when the memory holds
    // its 16384 cycles from the trace point on.
    EXPECT_EQ(ask("(5233)"), "(0)");
    EXPECT_EQ(ask("(1207)"), "(0)");  // TF, timer not used
    EXPECT_EQ(ask("(2000000 )"), "(0)");
    waitStopped();
    EXPECT_EQ(ask("(55)"), "(000003FFF)");
    // "75": an explicit trigger position, and back to BREAK.
    EXPECT_EQ(ask("(750030100)"), "(0)");
    EXPECT_EQ(ask("(750034000)"), "(8)");
    EXPECT_EQ(ask("(750X)"), "(2)");
    EXPECT_EQ(ask("(2000000 )"), "(0)");
    waitStopped();
    EXPECT_EQ(ask("(55)"), "(0C1010100)");
    EXPECT_EQ(ask("(7502)"), "(0)");
}

TEST_F(AnalysisTest, CoverageOfARun) {
    // 000 NOP; 001 B 004; 004 NOP; 005 NOP: the break comes before 005.
    load(0x000, {kNop, branch(0x004), kNop, kNop, kNop, kNop});
    EXPECT_EQ(ask("(79)"), "(0)");
    EXPECT_EQ(ask("(7A000007FF)"), "(00000)");
    EXPECT_EQ(ask("(1223)"), "(0)");
    EXPECT_EQ(ask("(1100)"), "(0)");
    EXPECT_EQ(addressEvent('B', '0', 0x005, 0x005, 1), "(0)");
    EXPECT_EQ(ask("(2000000 )"), "(0)");
    waitStopped();
    // Words 0 and 1 (digit C: bit 3 is the group's first word), word 4 (digit 8); the
    // check is -(0x43 + 0x38).
    EXPECT_EQ(ask("(7400000008)"), "(00000C885)");
    EXPECT_EQ(ask("(7A000007FF)"), "(00003)");
    EXPECT_EQ(ask("(7A00040004)"), "(00001)");
    EXPECT_EQ(ask("(7400000006)"), "(8)");  // not whole digits of four words
    EXPECT_EQ(ask("(74080000080)"), "(8)");
    EXPECT_EQ(ask("(7A00050004)"), "(8)");
    // Steps cover what they fetch too.
    EXPECT_EQ(ask("(24)"), "(0)");
    EXPECT_EQ(ask("(7A000007FF)"), "(00004)");
    EXPECT_EQ(ask("(79)"), "(0)");
    EXPECT_EQ(ask("(7400000008)"), "(00000" "00" "A0)");
}

// From MP start to MP end: LA 5 (1), BM (2), TABP (3), RT (2), NOP (1) are
// 9 cycles; at the reset clock f(XIN)/16 a cycle is 2 us, 20 counts of 100 ns.
TEST_F(AnalysisTest, MeasurementBetweenTwoPoints) {
    EXPECT_EQ(ask("(64)"), "(9)");
    load(0x000, {kNop, kLa5, call(0x140), kNop, kNop, branch(0x005)});
    load(0x140, {kTabp0, kRt});
    EXPECT_EQ(ask("(60" "0" "0" "0001" "0001)"), "(0)");
    EXPECT_EQ(ask("(60" "1" "0" "0001" "0004)"), "(0)");
    EXPECT_EQ(ask("(625)"), "(0)");
    EXPECT_EQ(ask("(631)"), "(0)");
    EXPECT_EQ(ask("(2010000 )"), "(0)");
    // Completed while the loop at 005 still runs.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(status() & 0x80) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(status() & 0x88, 0x80);
    EXPECT_EQ(ask("(64)"), "(00" "90000000" "00)");
    EXPECT_EQ(ask("(23)"), "(0)");
    EXPECT_EQ(ask("(630)"), "(0)");
    EXPECT_EQ(counter(), 9 * 20);
    // An end point the run never reaches: not completed.
    EXPECT_EQ(ask("(60" "1" "0" "0001" "0100)"), "(0)");
    EXPECT_EQ(ask("(2010000 )"), "(0)");
    EXPECT_EQ(ask("(23)"), "(0)");
    EXPECT_EQ(status() & 0x80, 0);
    EXPECT_EQ(ask("(64)"), "(9)");
    EXPECT_EQ(ask("(628)"), "(8)");
}

}  // namespace
}  // namespace korvo::sim
