// Trace data on the wire: the record cache's blocks, the "54" reply planes,
// and the bus and disassembly listings, against the scripted fake emulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <korvoeng/korvoeng.h>

#include "wirefixture.h"

namespace korvo::engine {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

struct Rec {
    int address = 0;
    int data = 0;
    int aux = 0;
    int probe = 0;
    int flags = 0;
};

// The "54" request for a block.
std::string request(int start, int count) {
    char text[32];
    std::snprintf(text, sizeof text, "(54%04X%04X)", start & 0xFFFF, count);
    return text;
}

// A "54" reply: the header, then six planes with their checks. The planes
// hold the bits as they are, so any character may appear, ")", "!" and "("
// included.
std::string reply(const std::vector<Rec>& records) {
    std::string planes[6];
    for (const Rec& r : records) {
        planes[0] += static_cast<char>(r.address & 0x7F);
        planes[1] += static_cast<char>((r.address >> 7) & 0x7F);
        planes[2] += static_cast<char>(r.data & 0x7F);
        planes[3] += static_cast<char>(((r.data >> 7) & 7) | (r.aux & 0xF) << 3);
        planes[4] += static_cast<char>(r.probe);
        planes[5] += static_cast<char>(r.flags);
    }
    std::string out = "(00000";
    for (const auto& p : planes) {
        unsigned sum = 0;
        for (char c : p) sum += static_cast<unsigned char>(c);
        char check[3];
        std::snprintf(check, sizeof check, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
        out += p + check;
    }
    return out + ")";
}

class TraceWireTest : public test::WireTest {
protected:
    void SetUp() override {
        WireTest::SetUp();
        IN2_Clear_rtt_cache();
    }
    void TearDown() override {
        IN2_Clear_rtt_cache();
        WireTest::TearDown();
    }
    void area(int first, int last) {
        Info[KORVO_INFO_TRACE_DATA] = 1;
        Info[KORVO_INFO_TRACE_FIRST] = first;
        Info[KORVO_INFO_TRACE_LAST] = last;
    }
    // Scripts the read of one block whose records come from trace (by cycle).
    void expectBlock(int start, int count) {
        std::vector<Rec> records;
        for (int c = start; c < start + count; ++c) records.push_back(trace(c));
        emu.expect(request(start, count), reply(records));
    }
    Rec trace(int cycle) const {
        const auto it = m_records.find(cycle);
        if (it != m_records.end()) return it->second;
        return Rec{cycle & 0x3FFF, 0, 0, 0, 0x0C};  // a one-word NOP fetch
    }

    std::map<int, Rec> m_records;
};

TEST_F(TraceWireTest, BlocksAroundZeroAndAtTheAreaEdges) {
    struct Case {
        int first, last, cycle, start, count;
    };
    for (const Case& c :
         {Case{-1000, 1000, -12, -255, 256}, Case{-1000, 1000, -256, -511, 256},
          Case{-1000, 1000, 300, 256, 256}, Case{-1000, 1000, 0, 0, 256},
          Case{-100, 50, -12, -100, 151}, Case{0, 299, 260, 256, 44},
          Case{-32768, 32767, -32768, -32768, 256}, Case{-32768, 32767, 32767, 32512, 256}}) {
        IN2_Clear_rtt_cache();
        area(c.first, c.last);
        expectBlock(c.start, c.count);
        TraceRecord r{};
        ASSERT_EQ(IN2_Get_rtt_data(c.cycle, &r), 1) << c.cycle;
        EXPECT_EQ(r.address, c.cycle & 0x3FFF);
        ASSERT_TRUE(emu.waitIdle());
    }
    // A cycle of a block read before comes from the cache.
    emu.clearRecords();
    TraceRecord r{};
    ASSERT_EQ(IN2_Get_rtt_data(32600, &r), 1);
    EXPECT_THAT(frames(), IsEmpty());
}

TEST_F(TraceWireTest, RecordFieldsComeFromTheirPlanes) {
    area(0, 3);
    m_records[1] = Rec{0x3ABC, 0x2F5, 0xA, 0x5, 0x0B};
    expectBlock(0, 4);
    TraceRecord r{};
    ASSERT_EQ(IN2_Get_rtt_data(1, &r), 1);
    EXPECT_EQ(r.address, 0x3ABC);
    EXPECT_EQ(r.data, 0x2F5);
    EXPECT_EQ(r.auxiliary, 0xA);
    EXPECT_EQ(r.probe, 0x5);
    EXPECT_EQ(r.flags, 0x0B);
}

// Plane characters that read as frame characters are data: ")" (0x29), "!" (0x21) and "("
// (0x28) in every plane, and ")" as the last character before a check.
TEST_F(TraceWireTest, PlanesHoldingFrameCharactersAreData) {
    area(0, 2);
    m_records[0] = Rec{0x21 << 7 | 0x29, 0x80 | 0x28, 0x5, 0x21, 0x29};
    m_records[1] = Rec{0x29 << 7 | 0x21, 0x29, 0x4, 0x28, 0x21};
    m_records[2] = Rec{0x28 << 7 | 0x28, 0x21, 0x5, 0x29, 0x28};
    expectBlock(0, 3);
    for (int cycle = 0; cycle <= 2; ++cycle) {
        TraceRecord r{};
        ASSERT_EQ(IN2_Get_rtt_data(cycle, &r), 1) << cycle << ": " << xdb_err;
        const Rec& want = m_records[cycle];
        EXPECT_EQ(r.address, want.address) << cycle;
        EXPECT_EQ(r.data, want.data) << cycle;
        EXPECT_EQ(r.auxiliary, want.aux) << cycle;
        EXPECT_EQ(r.probe, want.probe) << cycle;
        EXPECT_EQ(r.flags, want.flags) << cycle;
    }
    ASSERT_TRUE(emu.waitIdle());
    // Nothing was taken for an abort: the engine sent the request and nothing else.
    EXPECT_EQ(emu.received(), request(0, 3));
}

TEST_F(TraceWireTest, TheBlockAfterAFullCacheReplacesTheOldestInTurn) {
    area(-32768, 32767);
    TraceRecord r{};
    // Distinct whole blocks: -32767..-32512, ..., -255..0, then 0..255 (read
    // for cycle 1, as -255..0 holds cycle 0), 256..511, ...
    auto startOf = [](int block) {
        return block < 128 ? -32767 + block * 256 : (block - 128) * 256;
    };
    auto cycleOf = [&](int block) { return startOf(block) + (block < 128 ? 0 : 1); };
    for (int block = 0; block <= IN_RTT_CACHE_BLOCKS; ++block) {
        expectBlock(startOf(block), 256);
        ASSERT_EQ(IN2_Get_rtt_data(cycleOf(block), &r), 1) << block;
    }
    ASSERT_TRUE(emu.waitIdle());
    emu.clearRecords();
    // Block 0 gave way to block 130; block 1 is still cached.
    ASSERT_EQ(IN2_Get_rtt_data(cycleOf(1), &r), 1);
    EXPECT_THAT(frames(), IsEmpty());
    expectBlock(startOf(0), 256);
    ASSERT_EQ(IN2_Get_rtt_data(cycleOf(0), &r), 1);
    // ... which took the place of block 1.
    expectBlock(startOf(1), 256);
    ASSERT_EQ(IN2_Get_rtt_data(cycleOf(1), &r), 1);
    ASSERT_TRUE(emu.waitIdle());
    EXPECT_EQ(frames().size(), 2u);
}

TEST_F(TraceWireTest, ReadFailures) {
    TraceRecord r{};
    int32_t first = 0, last = 0;
    EXPECT_EQ(IN2_Get_rtt_area(&first, &last), 0);
    EXPECT_EQ(xdb_err, IN_ERR_NO_TRACE);
    EXPECT_EQ(IN2_Get_rtt_data(0, &r), 0);
    EXPECT_EQ(xdb_err, IN_ERR_NO_TRACE);
    area(-10, 10);
    ASSERT_EQ(IN2_Get_rtt_area(&first, &last), 1);
    EXPECT_EQ(first, -10);
    EXPECT_EQ(last, 10);
    EXPECT_EQ(IN2_Get_rtt_data(11, &r), 0);
    EXPECT_EQ(xdb_err, IN_ERR_CYCLE_RANGE);
    EXPECT_EQ(IN2_Get_rtt_data(-11, &r), 0);
    EXPECT_EQ(xdb_err, IN_ERR_CYCLE_RANGE);
    EXPECT_THAT(frames(), IsEmpty());

    std::string bad = reply(std::vector<Rec>(11));
    bad[6 + 11] = 'F';  // the first plane's check
    emu.expect(request(0, 11), bad);
    EXPECT_EQ(IN2_Get_rtt_data(0, &r), 0);
    EXPECT_EQ(xdb_err, 1483);
    emu.expect(request(0, 11), "(B0000)");
    EXPECT_EQ(IN2_Get_rtt_data(0, &r), 0);
    EXPECT_EQ(xdb_err, IN_ERR_NO_TRACE);
    // A ")" among the header characters ends the reply: no records.
    emu.expect(request(0, 11), "(0)");
    EXPECT_EQ(IN2_Get_rtt_data(0, &r), 0);
    EXPECT_EQ(xdb_err, 1421);
    emu.expect(request(0, 11), "(8)");
    EXPECT_EQ(IN2_Get_rtt_data(0, &r), 0);
    EXPECT_EQ(xdb_err, 1429);
    // Nothing of a failed read was kept.
    expectBlock(0, 11);
    EXPECT_EQ(IN2_Get_rtt_data(0, &r), 1);
    ASSERT_TRUE(emu.waitIdle());
}

TEST_F(TraceWireTest, BusLinesForEveryLayoutKind) {
    struct Case {
        uint16_t kind;
        const char* title;
        const char* line;
    };
    for (const Case& c : {
             Case{0, "Address Data             So  0123", "0123    1FF              0   1 1 "},
             Case{1, "Address Data        Int  So  0123", "0123    1FF         1    0   1 1 "},
             Case{2, "Address Data  Skip       So  0123", "0123    1FF   0          0   1 1 "},
             Case{3, "Address Data  Skip  Int  So  0123", "0123    1FF   0     1    0   1 1 "},
             Case{7, "Address Data             So  0123", "0123    1FF              0   1 1 "},
         }) {
        ASSERT_TRUE(
            test::loadMcuAdjusted("Q90A20", [&](mcudata::McuData& d) { d.traceKind = c.kind; }));
        const char* title = nullptr;
        ASSERT_EQ(IN2_Get_rtt_title(&title), 1);
        EXPECT_STREQ(title, c.title);
        IN2_Clear_rtt_cache();
        area(-1, 0);
        m_records[-1] = Rec{0x123, 0x1FF, 0, 0x5, 0x0B};  // Int, Skip, So; probes 0 and 2
        expectBlock(-1, 2);
        int32_t address = 0;
        const char* label = nullptr;
        const char* line = nullptr;
        ASSERT_EQ(IN2_Get_rtt_bus(-1, &address, &label, &line), 1);
        EXPECT_EQ(address, 0x123);
        EXPECT_STREQ(label, "");
        EXPECT_STREQ(line, c.line) << c.kind;
    }
    // With no flag and no probe the columns are blank.
    area(-1, 0);
    int32_t address = 0;
    const char* label = nullptr;
    const char* line = nullptr;
    m_records.clear();
    ASSERT_EQ(IN2_Get_rtt_bus(0, &address, &label, &line), 1);  // cached: NOP with So clear
    EXPECT_STREQ(line, "0000    000              0       ");
}

// ---- Disassembly ---------------------------------------------------------------

class TraceDasmTest : public TraceWireTest {
protected:
    struct Line {
        int32_t next = 0;
        std::string line;
        std::string second;
        int32_t count = 0;
    };
    Line dasm(int32_t cycle) {
        Line out;
        const char* line = nullptr;
        const char* second = nullptr;
        EXPECT_EQ(IN2_Get_rtt_dasm(cycle, &out.next, &line, &second, &out.count), 1) << cycle;
        if (line != nullptr) out.line = line;
        if (second != nullptr) out.second = second;
        return out;
    }
    // The instruction text the disassembler gives for the words.
    static std::string instruction(int32_t address, std::vector<uint16_t> words) {
        const char *a = nullptr, *o = nullptr, *i = nullptr;
        ASM_TranslateUnAsm(&address, words.data(), static_cast<int32_t>(words.size()), &a, &o, &i);
        return i;
    }
};

TEST_F(TraceDasmTest, LinesOfOneAndTwoWordInstructions) {
    area(-16, 15);
    m_records[-12] = Rec{0x100, 0x010, 0, 0, 0x0C};  // two-word instruction
    m_records[-11] = Rec{0x101, 0x023, 0, 0, 0x08};
    m_records[-10] = Rec{0x102, 0x0C5, 0, 0, 0x04};  // one word, So active
    m_records[-9] = Rec{0x103, 0x0C6, 0, 0, 0x0C};
    m_records[-8] = Rec{0x104, 0x0C7, 0, 0, 0x08};  // an extra cycle of it
    m_records[-7] = Rec{0x105, 0x000, 0, 0, 0x0C};
    expectBlock(-16, 32);

    const Line two = dasm(-12);
    EXPECT_EQ(two.next, -10);
    EXPECT_EQ(two.count, 1);
    EXPECT_EQ(two.line.substr(0, 11), "    -0012  ");
    EXPECT_EQ(two.line.substr(11, 9), "0100     ");
    EXPECT_EQ(two.line.substr(20, 24), "010023" + std::string(18, ' '));
    EXPECT_EQ(two.line.substr(44), instruction(0x100, {0x010, 0x023}));

    const Line so = dasm(-10);
    EXPECT_EQ(so.next, -9);  // the next instruction start ends it
    EXPECT_EQ(so.line.substr(0, 11), "So  -0010  ");
    EXPECT_EQ(so.line.substr(20, 24), "0C5" + std::string(21, ' '));

    // A one-word instruction with an extra cycle: one word, the cycle skipped.
    const Line extra = dasm(-9);
    EXPECT_EQ(extra.next, -7);
    EXPECT_EQ(extra.line.substr(20, 3), "0C6");
    EXPECT_EQ(extra.line.substr(44), instruction(0x103, {0x0C6}));

    int32_t address = 0, next = 0, words = 0, start = 0;
    ASSERT_EQ(IN2_Check_rtt_isfetch(-12, &address, &next, &words, &start), 1);
    EXPECT_EQ(std::vector({address, next, words, start}), std::vector({0x100, 0x102, 2, 1}));
    ASSERT_EQ(IN2_Check_rtt_isfetch(-9, &address, &next, &words, &start), 1);
    EXPECT_EQ(std::vector({address, next, words, start}), std::vector({0x103, 0x105, 1, 1}));
    ASSERT_EQ(IN2_Check_rtt_isfetch(-8, &address, &next, &words, &start), 1);
    EXPECT_EQ(std::vector({address, words, start}), std::vector({0x104, 1, 0}));
}

TEST_F(TraceDasmTest, SkipInterruptAndEndOfData) {
    area(0, 9);
    m_records[0] = Rec{0x200, 0x0C5, 0, 0, 0x0C};  // skips the next instruction
    m_records[1] = Rec{0x201, 0x0C6, 0, 0, 0x0E};  // skipped
    m_records[2] = Rec{0x202, 0x010, 0, 0, 0x0C};  // two-word, interrupted
    m_records[3] = Rec{0x203, 0x023, 0, 0, 0x09};
    m_records[4] = Rec{0x010, 0x000, 0, 0, 0x08};
    m_records[5] = Rec{0x300, 0x001, 0, 0, 0x0D};  // interrupt acceptance at a start
    m_records[7] = Rec{0x310, 0x010, 0, 0, 0x0C};  // two-word at the end of the data
    m_records[8] = Rec{0x311, 0x033, 0, 0, 0x08};
    m_records[9] = Rec{0x312, 0x034, 0, 0, 0x08};
    expectBlock(0, 10);

    // The mark is on the skipped instruction, whose record has Skip.
    const Line skip = dasm(0);
    EXPECT_EQ(skip.line.substr(0, 11), "     0000  ");
    EXPECT_EQ(skip.next, 1);
    const Line skipped = dasm(1);
    EXPECT_EQ(skipped.line.substr(0, 11), "Sk   0001  ");
    EXPECT_EQ(skipped.next, 2);
    const Line interrupted = dasm(2);
    EXPECT_EQ(interrupted.count, 2);
    EXPECT_EQ(interrupted.second, "   ++++  INTERRUPT ");
    EXPECT_EQ(interrupted.next, 4);
    EXPECT_EQ(interrupted.line.substr(20, 3), "010");
    const Line accepted = dasm(5);
    EXPECT_EQ(accepted.count, 2);
    EXPECT_EQ(accepted.next, 7);
    const Line last = dasm(7);
    EXPECT_EQ(last.next, IN_RTT_END_OF_DATA);
    EXPECT_EQ(last.line.substr(20, 6), "010033");

    int32_t address = 0, next = 0, words = 0, start = 0;
    ASSERT_EQ(IN2_Check_rtt_isfetch(7, &address, &next, &words, &start), 1);
    EXPECT_EQ(std::vector({address, words, start}), std::vector({0x310, 1, 1}));
    // The look-ahead of the last cycle lies outside the area: a plain fetch.
    area(0, 7);
    ASSERT_EQ(IN2_Check_rtt_isfetch(7, &address, &next, &words, &start), 1);
    EXPECT_EQ(std::vector({address, words, start}), std::vector({0x310, 1, 0}));
}

// Whole lines: five-digit cycles on either side of zero, a label longer than its
// column (never cut), a short one padded, and operand names.
TEST_F(TraceDasmTest, WholeLinesWithLabelsAndWideCycleNumbers) {
    ASSERT_EQ(LOAD_StorSym(LOAD_KIND_LABEL, "start_of_a_long_label", 0x180), 1);
    ASSERT_EQ(LOAD_StorSym(LOAD_KIND_LABEL, "loop", 0x192), 1);
    area(-10001, 10001);
    m_records[-10000] = Rec{0x180, 0x192, 0, 0, 0x0C};  // B loop
    m_records[10000] = Rec{0x192, 0x0A7, 0, 0, 0x04};   // LA 7, So active
    m_records[10001] = Rec{0x193, 0x000, 0, 0, 0x0C};
    expectBlock(-10001, 256);
    expectBlock(9984, 18);

    EXPECT_EQ(dasm(-10000).line,
              "    -10000  0180     192        start_of_a_long_label: B       0192(03/12)  loop");
    EXPECT_EQ(dasm(10000).line, "So   10000  0192     0A7        loop:        LA      7");
    EXPECT_EQ(dasm(10001).line, "     10001  0193     000                     NOP     ");

    int32_t address = 0;
    const char* label = nullptr;
    const char* line = nullptr;
    ASSERT_EQ(IN2_Get_rtt_bus(10000, &address, &label, &line), 1);
    EXPECT_STREQ(label, "loop");
    EXPECT_STREQ(line, "0192    0A7                      ");
}

TEST_F(TraceDasmTest, LayoutWithoutIntAndSkipColumnsIgnoresThoseFlags) {
    ASSERT_TRUE(test::loadMcuAdjusted("Q90A20", [](mcudata::McuData& d) { d.traceKind = 0; }));
    area(0, 3);
    m_records[0] = Rec{0x200, 0x0C5, 0, 0, 0x0C};
    m_records[1] = Rec{0x201, 0x0C6, 0, 0, 0x0F};  // skipped, with Int
    expectBlock(0, 4);
    const Line skip = dasm(0);
    EXPECT_EQ(skip.line.substr(0, 3), "   ");
    const Line skipped = dasm(1);
    EXPECT_EQ(skipped.count, 1);
    EXPECT_EQ(skipped.next, 2);
}

}  // namespace
}  // namespace korvo::engine
