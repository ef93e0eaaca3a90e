// Hardware break events, trace point settings, coverage and time measurement
// on the wire, against the scripted fake emulator (Q90A20: ROM 0x000-0x7FF).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include <korvoeng/korvoeng.h>

#include "target/eventunit.h"
#include "wirefixture.h"

namespace korvo::engine {
namespace {

using test::Request;
using testing::ElementsAre;
using testing::IsEmpty;

class EventsWireTest : public test::WireTest {
protected:
    // The base SetUp runs first so the wire fixture exists before resetEventSettings; test 346
    // relies on the reset, since Set_HardBP sends event A1 settings that the test never set.
    void SetUp() override {
        WireTest::SetUp();
        resetEventSettings();
    }
    // The target runs: the setters' poll finds it running.
    void running() {
        // The "(000)" reply to the "(22)" poll is the one that leaves the run state as running
        // (see GoPayloadsAndTheRunStateAfterwards), so a setter called after this sees a running
        // target and is refused.
        Info[KORVO_INFO_RUNNING] = 1;
        emu.expect("(22)", "(000)");
    }
};

// ---- Hardware break events ----------------------------------------------------

TEST_F(EventsWireTest, BreakSettersOnlyStoreInSoftwareBreakMode) {
    // The fixture starts in software break mode (IN1_Get_BrkMode returns IN_BREAK_SOFT in
    // StopGoModeAndBreakMode), so none of these six setters sends a frame; frames() stays empty.
    ASSERT_EQ(IN1_Set_hb_Addr(IN_EVENT_A1, IN_FORM_SINGLE, 0x100, 0x100, 0), 1);
    // Event 49 and form 295 are accepted: below, this setting is read back through event 0 with
    // form IN_FORM_RANGE.
    ASSERT_EQ(IN1_Set_hb_Addr(49, 295, 0x200, 0x2FF, 7), 1);
    ASSERT_EQ(IN1_Set_hb_Trg(5, 0), 1);
    ASSERT_EQ(IN1_Set_hb_Combination(17), 1);
    ASSERT_EQ(IN1_Set_hb_Mode(0x2B), 1);
    ASSERT_EQ(IN1_Set_hb_CountSource(1, 0), 1);
    EXPECT_THAT(frames(), IsEmpty());

    int32_t form = 0, first = 0, last = 0, pass = 0;
    ASSERT_EQ(IN1_Get_hb_Addr(IN_EVENT_A1, &form, &first, &last, &pass), 1);
    // A pass count of 0 is stored as 1, the same 0001 that the hardware-mode test sends for it.
    EXPECT_EQ(std::vector({form, first, last, pass}),
              std::vector<int32_t>({IN_FORM_SINGLE, 0x100, 0x100, 1}));
    ASSERT_EQ(IN1_Get_hb_Addr(0, &form, &first, &last, &pass), 1);
    EXPECT_EQ(std::vector({form, first, last, pass}),
              std::vector<int32_t>({IN_FORM_RANGE, 0x200, 0x2FF, 7}));
    int32_t a = 0, b = 0;
    ASSERT_EQ(IN1_Get_hb_Trg(&a, &b), 1);
    // The trigger was set as (5, 0) but reads back as (1, 1).
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    ASSERT_EQ(IN1_Get_hb_Combination(&a), 1);
    EXPECT_EQ(a, 17);
    ASSERT_EQ(IN1_Get_hb_Mode(&a), 1);
    EXPECT_EQ(a, 0x2B);
    ASSERT_EQ(IN1_Get_hb_CountSource(&a, &b), 1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);  // the count source's count is stored as given
}

TEST_F(EventsWireTest, BreakSettersSendAtOnceInHardwareBreakMode) {
    // In hardware break mode each setter sends its frame at once, in call order, so the
    // expectations are queued in that order.
    targetState().breakMode = IN_BREAK_HARD;
    emu.expect("(1000000101000001)", "(0)");
    // Event 49's range 0x200-0x2FF with pass 7 appears as 0200, 02FF and 0007.
    emu.expect("(1012020002FF0007)", "(0)");
    emu.expect("(1021000A)", "(0)");
    // The combination 22 is sent as 16, its hex value; likewise 0x2B gives "(122B)", and count
    // source 1 with count 0x1234 gives "(1311234)".
    emu.expect("(1116)", "(0)");
    emu.expect("(122B)", "(0)");
    emu.expect("(1311234)", "(0)");
    ASSERT_EQ(IN1_Set_hb_Addr(IN_EVENT_A1, IN_FORM_SINGLE, 0x100, 0x100, 0), 1);
    ASSERT_EQ(IN1_Set_hb_Addr(49, 295, 0x200, 0x2FF, 7), 1);
    // The trigger's second argument 10 appears as 000A in "(1021000A)".
    ASSERT_EQ(IN1_Set_hb_Trg(5, 10), 1);
    ASSERT_EQ(IN1_Set_hb_Combination(22), 1);
    ASSERT_EQ(IN1_Set_hb_Mode(0x2B), 1);
    ASSERT_EQ(IN1_Set_hb_CountSource(1, 0x1234), 1);
    // Waiting for idle lets the emulator consume every queued frame before its packet list is
    // read.
    ASSERT_TRUE(emu.waitIdle());
    ASSERT_FALSE(emu.packets().empty());
    EXPECT_EQ(emu.packets().front(), "(1000000101000001)");
}

TEST_F(EventsWireTest, BreakSetterFailures) {
    targetState().breakMode = IN_BREAK_HARD;
    // Beyond the ROM: nothing is sent, nothing stored.
    EXPECT_EQ(IN1_Set_hb_Addr(IN_EVENT_A1, IN_FORM_RANGE, 0x100, 0x800, 1), 0);
    EXPECT_EQ(xdb_err, IN_ERR_ADDRESS);
    // A negative address fails with the same code as one past the ROM.
    EXPECT_EQ(IN1_Set_hb_Addr(IN_EVENT_A1, IN_FORM_SINGLE, -1, -1, 1), 0);
    EXPECT_EQ(xdb_err, IN_ERR_ADDRESS);
    // A running target refuses every setter after the poll.
    running();
    // Only the "(22)" poll goes out; the combination frame is never sent.
    EXPECT_EQ(IN1_Set_hb_Combination(3), 0);
    EXPECT_EQ(xdb_err, IN_ERR_RUNNING);
    int32_t value = -1;
    IN1_Get_hb_Combination(&value);
    // A setter refused for a running target does not store its value: the combination stays 0.
    // Contrast this with the refused mode below, which is stored.
    EXPECT_EQ(value, 0);
    // A refused command fails the setter but the value stays stored.
    Info[KORVO_INFO_RUNNING] = 0;
    // The "(8)" reply refuses the command.
    emu.expect("(1204)", "(8)");
    EXPECT_EQ(IN1_Set_hb_Mode(0x04), 0);
    IN1_Get_hb_Mode(&value);
    EXPECT_EQ(value, 0x04);
    ASSERT_TRUE(emu.waitIdle());
    // The poll from running() and the refused mode frame are the only traffic; the refused
    // combination never reached the wire.
    EXPECT_THAT(frames(), ElementsAre("(22)", "(1204)"));
}

TEST_F(EventsWireTest, SetHardBpSendsEverySettingAndStopsAtTheFirstFailure) {
    // Set_HardBP works in software break mode too: it sends the stored settings whatever the mode.
    ASSERT_EQ(IN1_Set_hb_Addr(49, IN_FORM_RANGE, 0x010, 0x020, 2), 1);
    emu.expect("(1000000100000001)", "(0)");
    // The stored range 0x010-0x020 with pass 2 appears as 0010, 0020 and 0002.
    emu.expect("(1012001000200002)", "(0)");
    // The third frame is refused, so the combination, mode and count-source frames are never sent
    // and only three frames are recorded.
    emu.expect("(10200001)", "(8)");
    EXPECT_EQ(IN1_Set_HardBP(), 0);
    ASSERT_TRUE(emu.waitIdle());
    EXPECT_EQ(frames().size(), 3u);

    // Clearing the records lets the second call's frames be matched on their own. All six go out
    // this time, with the combination, mode and count source in their stored or default values.
    emu.clearRecords();
    for (const char* f : {"(1000000100000001)", "(1012001000200002)", "(10200001)", "(1100)",
                          "(1223)", "(1300002)"})
        emu.expect(f, "(0)");
    EXPECT_EQ(IN1_Set_HardBP(), 1);
    ASSERT_TRUE(emu.waitIdle());
}

TEST_F(EventsWireTest, StartUpProgrammingIsTheFixedSequenceAndKeepsTheStoredCount) {
    ASSERT_EQ(IN1_Set_hb_CountSource(1, 9), 1);
    // The count source (1, 9) was stored in software mode before the reset.
    resetEventSettings();
    // Break-event frames begin with 1 and trace-point frames with 5, as in the setter tests; the
    // sequence ends with "(721)".
    const std::vector<std::string> sequence = {"(1000000100000001)",
                                               "(1010000100000001)",
                                               "(10200001)",
                                               "(1223)",
                                               "(1100)",
                                               "(1300001)",
                                               "(5000000100000001)",
                                               "(5010000100000001)",
                                               "(50200001)",
                                               "(5230)",
                                               "(5100)",
                                               "(5300001)",
                                               "(721)"};
    for (const auto& f : sequence) emu.expect(f, "(0)");
    ASSERT_EQ(sendEventDefaults(), 1);
    ASSERT_TRUE(emu.waitIdle());
    int32_t source = -1, count = -1;
    // After the defaults, the break count source reads back as source 0 and count 2, not the (1,
    // 9) set before the reset; the trace point's count is also 2.
    IN1_Get_hb_CountSource(&source, &count);
    EXPECT_EQ(source, 0);
    EXPECT_EQ(count, 2);
    IN2_Get_tp_CountSource(&source, &count);
    EXPECT_EQ(count, 2);

    // A refusal ends the sequence there.
    emu.clearRecords();
    emu.expect(sequence[0], "(0)");
    // A refusal of the second frame ends the sequence: sendEventDefaults returns 0 after two
    // frames.
    emu.expect(sequence[1], "(8)");
    EXPECT_EQ(sendEventDefaults(), 0);
    ASSERT_TRUE(emu.waitIdle());
    EXPECT_EQ(frames().size(), 2u);
}

// ---- Trace point settings -----------------------------------------------------

TEST_F(EventsWireTest, TracePointSettersSendInEveryBreakMode) {
    // Unlike the break setters, trace point setters send in software break mode too. 0x7FF, the
    // last ROM address, is accepted, and pass 0 again goes out as 0001.
    emu.expect("(5000000107FF0001)", "(0)");
    emu.expect("(5012000000100003)", "(0)");
    emu.expect("(50210002)", "(0)");
    emu.expect("(510B)", "(0)");
    emu.expect("(5232)", "(0)");
    emu.expect("(5300000)", "(0)");
    ASSERT_EQ(IN2_Set_tp_Addr(IN_EVENT_A1, IN_FORM_SINGLE, 0x7FF, 0x7FF, 0), 1);
    ASSERT_EQ(IN2_Set_tp_Addr(49, 300, 0x000, 0x010, 3), 1);
    ASSERT_EQ(IN2_Set_tp_Trg(1, 2), 1);
    ASSERT_EQ(IN2_Set_tp_Combination(11), 1);
    // IN_TP_RANGE_ABOUT is the range that IN2_Get_rp_mode reports as IN_RP_ABOUT below.
    ASSERT_EQ(IN2_Set_tp_Mode(IN_HB_TIMER_NONE, IN_TP_RANGE_ABOUT), 1);
    ASSERT_EQ(IN2_Set_tp_CountSource(0, 0), 1);
    ASSERT_TRUE(emu.waitIdle());
    int32_t code = 0;
    ASSERT_EQ(IN2_Get_rp_mode(&code), 1);
    EXPECT_EQ(code, IN_RP_ABOUT);

    // One past the ROM fails with IN_ERR_CHECK_ADDRESS here, not the IN_ERR_ADDRESS of the break
    // setters.
    EXPECT_EQ(IN2_Set_tp_Addr(IN_EVENT_A1, IN_FORM_SINGLE, 0x800, 0x800, 1), 0);
    EXPECT_EQ(xdb_err, IN_ERR_CHECK_ADDRESS);
    running();
    // In the running state the trace setters also send only the poll and fail with IN_ERR_RUNNING.
    EXPECT_EQ(IN2_Set_tp_Trg(0, 1), 0);
    EXPECT_EQ(xdb_err, IN_ERR_RUNNING);
}

TEST_F(EventsWireTest, TraceRangeCodes) {
    struct Case {
        int32_t range;
        int32_t code;
        const char* frame;  // what IN2_Set_rp_mode(code) sends
    };
    for (const Case& c : {Case{IN_TP_RANGE_BREAK, IN_RP_BREAK, "(7502)"},
                          Case{IN_TP_RANGE_BEFORE, IN_RP_BEFORE, "(750030001)"},
                          Case{IN_TP_RANGE_ABOUT, IN_RP_ABOUT, "(750031FFF)"},
                          Case{IN_TP_RANGE_AFTER, IN_RP_AFTER, "(750033FFF)"}}) {
        // Setting the range directly in the event unit tests the mapping without a setter frame;
        // each case then sends its own rp frame.
        eventUnit().tracePoint.range = c.range;
        int32_t code = 0;
        ASSERT_EQ(IN2_Get_rp_mode(&code), 1);
        EXPECT_EQ(code, c.code);
        emu.expect(c.frame, "(0)");
        EXPECT_EQ(IN2_Set_rp_mode(c.code), 1) << c.frame;
    }
    ASSERT_TRUE(emu.waitIdle());

    // Range 4 has no rp code, so IN2_Get_rp_mode fails.
    eventUnit().tracePoint.range = 4;
    int32_t code = 0;
    EXPECT_EQ(IN2_Get_rp_mode(&code), 0);
    // Code 264 is not one of the four, so nothing is sent. The error records the function's name
    // as its text.
    EXPECT_EQ(IN2_Set_rp_mode(264), 0);
    EXPECT_EQ(xdb_err, IN_ERR_ILLEGAL_MODE);
    EXPECT_STREQ(xdb_err_info[0].text, "IN2_Set_rp_mode");
    // Only the four frames from the valid cases went out.
    EXPECT_EQ(frames().size(), 4u);
}

// ---- Coverage ---------------------------------------------------------------

// A "74" reply: four header characters after the status, the digits, their check.
std::string coverageReply(const std::string& digits) {
    unsigned sum = 0;
    // The sum is over the digit characters, not their hex values.
    for (char c : digits) sum += static_cast<unsigned char>(c);
    char check[3];
    // The check is the two's complement of the low byte of that sum, so sum plus check is 0 mod
    // 256. For "1E": 0x31 + 0x45 = 0x76, and the check is 0x100 - 0x76 = 0x8A.
    std::snprintf(check, sizeof check, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    // "(0" is the status and "0000" the four header characters.
    return "(00000" + digits + check + ")";
}

// The export keeps its five arguments: a caller written to them passes no capacity.
static_assert(std::is_same_v<decltype(&IN2_Get_cv_data),
                             int32_t (*)(int32_t, int32_t, int32_t*, int32_t*, uint8_t*)>);

TEST_F(EventsWireTest, CoverageRangesAreWidenedToGroupsOfEightWords) {
    struct Case {
        int32_t first, last, alignedFirst, alignedLast;
        const char* request;
        std::string digits;
    };
    // First is rounded down and last up to a group of eight: 0x123-0x130 becomes 0x120-0x137, 24
    // words, sent as length 0018. The reply has one digit per four words, six here.
    for (const Case& c : {Case{0x123, 0x130, 0x120, 0x137, "(7401200018)", "F05A9C"},
                          Case{0x008, 0x008, 0x008, 0x00F, "(7400080008)", "1E"},
                          Case{0x7F8, 0x7FF, 0x7F8, 0x7FF, "(7407F80008)", "00"}}) {
        emu.expect(c.request, coverageReply(c.digits));
        // The buffer is zeroed so that the check after the loop shows no byte past the digit count
        // was written.
        std::array<uint8_t, 16> buffer{};
        int32_t from = -1, to = -1;
        ASSERT_EQ(IN2_Get_cv_data(c.first, c.last, &from, &to, buffer.data()), 1) << c.request;
        EXPECT_EQ(from, c.alignedFirst);
        EXPECT_EQ(to, c.alignedLast);
        for (std::size_t i = 0; i < c.digits.size(); ++i)
            EXPECT_EQ(buffer[i], std::stoi(c.digits.substr(i, 1), nullptr, 16)) << c.request;
        EXPECT_EQ(buffer[c.digits.size()], 0) << "nothing written beyond the range";
    }
    ASSERT_TRUE(emu.waitIdle());
}

TEST_F(EventsWireTest, LongCoverageRangesAreReadInPieces) {
    // Raising romLast to 0x3FFF puts 0x000-0x17FF inside ROM for this test only.
    ASSERT_TRUE(test::loadMcuAdjusted("Q90A20", [](mcudata::McuData& d) { d.romLast = 0x3FFF; }));
    // The 0x1800 words are read as two requests: 0x1000 words from 0 (1024 digits), then 0x800
    // words from 0x1000 (512 digits).
    emu.expect("(7400001000)", coverageReply(std::string(1024, '8')));
    emu.expect("(7410000800)", coverageReply(std::string(512, '1')));
    // Prefilling 0xEE shows the end of what was written: 0x1800 words give 0x600 digits, so index
    // 0x600 keeps 0xEE.
    std::vector<uint8_t> buffer(0x700, 0xEE);
    int32_t from = 0, to = 0;
    ASSERT_EQ(IN2_Get_cv_data(0, 0x17FF, &from, &to, buffer.data()), 1);
    EXPECT_EQ(to, 0x17FF);
    // Index 1023 is the last digit of the first reply and 1024 the first of the second, so the
    // pieces join in order.
    EXPECT_EQ(buffer[1023], 8);
    EXPECT_EQ(buffer[1024], 1);
    EXPECT_EQ(buffer[0x5FF], 1);
    EXPECT_EQ(buffer[0x600], 0xEE);
}

TEST_F(EventsWireTest, CoverageFailures) {
    std::array<uint8_t, 4> buffer{};
    int32_t from = 0, to = 0;
    // The buffer must hold the widened range; nothing is sent otherwise.
    EXPECT_EQ(IN2_Get_cv_data_bounded(0x100, 0x10F, &from, &to, buffer.data(), 3), 0);
    EXPECT_EQ(xdb_err, IN_ERR_CHECK_ADDRESS);
    EXPECT_EQ(IN2_Get_cv_data(0x100, 0x800, &from, &to, buffer.data()), 0);
    EXPECT_EQ(xdb_err, IN_ERR_CHECK_ADDRESS);
    double percent = 0;
    // A reversed range is refused the same way.
    EXPECT_EQ(IN2_Get_cv_average(0x200, 0x100, &percent), 0);
    EXPECT_EQ(xdb_err, IN_ERR_CHECK_ADDRESS);
    EXPECT_THAT(frames(), IsEmpty());

    // A wrong check, and a reply cut short by ")".
    emu.expect("(7401000008)", "(00000F000)");
    EXPECT_EQ(IN2_Get_cv_data(0x100, 0x107, &from, &to, buffer.data()), 0);
    // A bad check and a reply cut short by ")" fail with different codes, 1483 and 1421.
    EXPECT_EQ(xdb_err, 1483);
    emu.expect("(7401000008)", "(00000F)");
    EXPECT_EQ(IN2_Get_cv_data(0x100, 0x107, &from, &to, buffer.data()), 0);
    EXPECT_EQ(xdb_err, 1421);

    running();
    // Clearing is refused for a running target after the poll.
    EXPECT_EQ(IN2_Clear_cv_data(), 0);
    EXPECT_EQ(xdb_err, IN_ERR_RUNNING);
    ASSERT_TRUE(emu.waitIdle());
    EXPECT_THAT(frames(), ElementsAre("(7401000008)", "(7401000008)", "(22)"));
}

TEST_F(EventsWireTest, CoveragePercentageAndClear) {
    // The reply's count, 0x40, is 64 of the 256 words in 0x000-0x0FF, which is 25 percent.
    emu.expect("(7A000000FF)", "(00040)");
    double percent = 0;
    ASSERT_EQ(IN2_Get_cv_average(0x000, 0x0FF, &percent), 1);
    EXPECT_DOUBLE_EQ(percent, 25.0);
    // "(79)" is the clear.
    emu.expect("(79)", "(0)");
    EXPECT_EQ(IN2_Clear_cv_data(), 1);
    ASSERT_TRUE(emu.waitIdle());
}

// ---- Time measurement ---------------------------------------------------------

// A "64" reply for a counter: one unused character, the low part's digits and
// the high part's, least significant first.
std::string counterReply(uint64_t value) {
    // "(0" is the status and X the unused character.
    std::string r = "(0X";
    // Each of the ten digits takes the next four bits from the lowest: 0x5A gives "A5" followed by
    // eight zeros. Ten digits cover 40 bits.
    for (int i = 0; i < 10; ++i) r += "0123456789ABCDEF"[(value >> (4 * i)) & 0xF];
    return r + ")";
}

TEST_F(EventsWireTest, MeasurementPointsAndMode) {
    // Point 0 at 0x1A0 and point 7 at 0x7FF are sent. Point 7 is read back below through index 1,
    // and mode 5 goes out as "(625)".
    emu.expect("(6000000101A0)", "(0)");
    emu.expect("(6010000107FF)", "(0)");
    emu.expect("(625)", "(0)");
    ASSERT_EQ(IN2_Set_MeasurePoint(0, 0x1A0), 1);
    ASSERT_EQ(IN2_Set_MeasurePoint(7, 0x7FF), 1);
    ASSERT_EQ(IN2_Set_MeasureMode(5), 1);
    ASSERT_TRUE(emu.waitIdle());
    int32_t value = 0;
    IN2_Get_MeasurePoint(0, &value);
    EXPECT_EQ(value, 0x1A0);
    IN2_Get_MeasurePoint(1, &value);
    EXPECT_EQ(value, 0x7FF);
    IN2_Get_MeasureMode(&value);
    EXPECT_EQ(value, 5);
    // 0x800 is past the ROM and fails with IN_ERR_CHECK_ADDRESS.
    EXPECT_EQ(IN2_Set_MeasurePoint(1, 0x800), 0);
    EXPECT_EQ(xdb_err, IN_ERR_CHECK_ADDRESS);
}

TEST_F(EventsWireTest, MeasurementBeforeACompletedRunSendsNothing) {
    uint32_t counter[2] = {};
    // While the Info block lacks status bit 7, neither call sends anything; both fail with
    // IN_ERR_MEASURE_INCOMPLETE.
    EXPECT_EQ(IN2_Measure_cycle(counter), 0);
    EXPECT_EQ(xdb_err, IN_ERR_MEASURE_INCOMPLETE);
    const char* text = nullptr;
    EXPECT_EQ(IN1_Get_Measure(&text), 0);
    EXPECT_EQ(xdb_err, IN_ERR_MEASURE_INCOMPLETE);
    EXPECT_THAT(frames(), IsEmpty());

    // With bit 7 set, the "(64)" counter read goes out, and an "(E)" reply fails with
    // IN_ERR_MEASURE_OVERFLOW.
    Info[KORVO_INFO_STATUS_BIT7] = 1;
    emu.expect("(64)", "(E)");
    EXPECT_EQ(IN2_Measure_cycle(counter), 0);
    EXPECT_EQ(xdb_err, IN_ERR_MEASURE_OVERFLOW);
}

TEST_F(EventsWireTest, CounterAsTime) {
    // One count is 100 ns. 36e9 counts are 3600 s, one hour. The 40-bit maximum 0xFFFFFFFFFF is
    // 1099511627775 counts, or 109951.1627775 s: 30 h, 32 min, 31 s, 162 ms, 777 us, 500 ns.
    Info[KORVO_INFO_STATUS_BIT7] = 1;
    struct Case {
        uint64_t counter;
        std::array<int32_t, 6> hmsmun;
        const char* text;
    };
    for (const Case& c :
         {Case{36'000'000'000ULL, {1, 0, 0, 0, 0, 0}, "01 h 00 m 00 s 000 ms 000 us 000 ns "},
          Case{1, {0, 0, 0, 0, 0, 100}, "00 h 00 m 00 s 000 ms 000 us 100 ns "},
          Case{0xFFFFFFFFFFULL,
               {30, 32, 31, 162, 777, 500},
               "30 h 32 m 31 s 162 ms 777 us 500 ns "}}) {
        // Measuretime and Get_Measure each read the counter, so each needs its own "(64)"
        // exchange.
        emu.expect("(64)", counterReply(c.counter));
        std::array<int32_t, 6> t{};
        ASSERT_EQ(IN2_Measuretime(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5]), 1);
        EXPECT_EQ(t, c.hmsmun) << c.text;
        emu.expect("(64)", counterReply(c.counter));
        const char* text = nullptr;
        ASSERT_EQ(IN1_Get_Measure(&text), 1);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(EventsWireTest, CounterAsCycles) {
    Info[KORVO_INFO_STATUS_BIT7] = 1;
    // Put_clock(1) sends "(631)". After it, Get_Measure formats the counter as hex digits
    // right-aligned in thirteen characters, followed by "H Cycle ".
    emu.expect("(631)", "(0)");
    ASSERT_EQ(IN2_Put_clock(1), 1);
    struct Case {
        uint64_t counter;
        const char* text;
    };
    for (const Case& c :
         {Case{0x120000005AULL, "   120000005AH Cycle "}, Case{0x5A, "           5AH Cycle "},
          Case{0xFFFFFFFFFFULL, "   FFFFFFFFFFH Cycle "}}) {
        emu.expect("(64)", counterReply(c.counter));
        uint32_t counter[2] = {};
        ASSERT_EQ(IN2_Measure_cycle(counter), 1);
        // The 40-bit counter is split: the bits above 32 go to counter[0] and the low 32 bits to
        // counter[1].
        EXPECT_EQ(counter[0], static_cast<uint32_t>(c.counter >> 32));
        EXPECT_EQ(counter[1], static_cast<uint32_t>(c.counter));
        emu.expect("(64)", counterReply(c.counter));
        const char* text = nullptr;
        ASSERT_EQ(IN1_Get_Measure(&text), 1);
        EXPECT_STREQ(text, c.text);
    }
    ASSERT_TRUE(emu.waitIdle());
}

}  // namespace
}  // namespace korvo::engine
