// The fake emulator itself: every protocol test relies on it to notice a
// wrong frame, so its own checks are tested here with raw link writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include <korvo/platform/vusb.h>
#include <korvoeng/link.h>

#include "fakeemulator.h"

namespace korvo::test {
namespace {

using testing::HasSubstr;
using testing::SizeIs;

// Each test gets a fresh FakeEmulator and opens the link to its serial name before the body runs;
// the helpers below talk to it only through the global COM_ link functions, as the code under test
// would.
class FakeEmulatorTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.ok()) << emu.error();
        ASSERT_EQ(COM_Open(11, emu.serial().c_str(), 1), 1);
    }
    void TearDown() override { COM_Close(); }

    static void write(std::string_view bytes) {
        // The whole string goes out in one send; an ASSERT inside a void helper returns only from
        // the helper, so the test goes on after a failed write.
        ASSERT_EQ(COM_SendBlock(reinterpret_cast<const uint8_t*>(bytes.data()),
                                static_cast<int32_t>(bytes.size())),
                  1);
    }
    // Reads n bytes of the reply (a few receives: replies may come in pieces).
    static std::string read(std::size_t n) {
        std::string text;
        std::array<uint8_t, 64> buffer{};
        while (text.size() < n) {
            const auto want = static_cast<int32_t>(n - text.size());
            int32_t count = want;
            // A full receive leaves count at want; otherwise the count of bytes that did arrive is
            // fetched instead.
            if (COM_ReceiveBlock(buffer.data(), want) != 1) COM_Return_data_size(&count);
            // When nothing arrives the loop stops, so a missing reply yields a short string and a
            // failed comparison rather than a hang.
            if (count <= 0) break;
            text.append(reinterpret_cast<const char*>(buffer.data()),
                        static_cast<std::size_t>(count));
        }
        return text;
    }

    FakeEmulator emu;
};

// The mismatch on "(23)" uses up the "(22)" expectation, so "(24)" finds none left and is answered
// with "(Z)".
TEST_F(FakeEmulatorTest, ReportsWrongAndUnexpectedFramesAndStillReplies) {
    emu.expect("(22)", "(000)");
    write("(23)");
    EXPECT_EQ(read(5), "(000)") << "a mismatch still gets its expectation's reply";
    write("(24)");
    EXPECT_EQ(read(3), "(Z)") << "a frame with no expectation left gets the unexpected reply";
    // Waits for the emulator to finish with both frames before its mismatch list is read.
    ASSERT_TRUE(emu.waitIdle());
    const auto mismatches = emu.mismatches();
    ASSERT_THAT(mismatches, SizeIs(2));
    EXPECT_THAT(mismatches[0], HasSubstr("expected \"(22)\", received \"(23)\""));
    EXPECT_THAT(mismatches[1], HasSubstr("unexpected \"(24)\""));
}

TEST_F(FakeEmulatorTest, DecodesBlockRecordsAndFlagsBadChecks) {
    emu.expect(Request::code("0B"), "(0)");
    // Record 1: ")" and an escaped "!" as data, check right (29+1B+61 = A5 → 5B).
    // Record 2: check wrong.
    write(std::string("(0B") +
          "0001000002)\x1b"
          "a5B" +
          "0002000001\x41"
          "00" +
          ".)");
    EXPECT_EQ(read(3), "(0)");
    ASSERT_TRUE(emu.waitIdle());
    const auto frames = emu.frames();
    ASSERT_THAT(frames, SizeIs(1));
    ASSERT_THAT(frames[0].records, SizeIs(2));
    EXPECT_EQ(frames[0].records[0].data, (std::vector<uint8_t>{')', '!'}));
    EXPECT_TRUE(frames[0].records[0].checkOk);
    EXPECT_EQ(frames[0].records[1].address, 0x200u);
    EXPECT_FALSE(frames[0].records[1].checkOk);
    EXPECT_TRUE(emu.mismatches().empty());
}

TEST_F(FakeEmulatorTest, TakesTheAnnouncementBeforeABlockTransferAsAnOrdinaryFrame) {
    emu.expect("(0B)", "(0)");
    emu.expect(Request::code("0B"), "(0)");
    write("(0B)");
    EXPECT_EQ(read(3), "(0)");
    // The literal is split so that "\x41" is not read as the longer hex escape "\x41BF"; the check
    // BF makes 0x41 + 0xBF = 0x100, a zero byte sum.
    write("(0B0000100001\x41" "BF.)");
    EXPECT_EQ(read(3), "(0)");
    ASSERT_TRUE(emu.waitIdle());
    const auto frames = emu.frames();
    ASSERT_THAT(frames, SizeIs(2));
    // The bare "(0B)" is matched by its exact expectation and carries no records.
    EXPECT_TRUE(frames[0].records.empty());
    ASSERT_THAT(frames[1].records, SizeIs(1));
    EXPECT_EQ(frames[1].records[0].address, 0x10u);
    EXPECT_TRUE(emu.mismatches().empty());
}

TEST_F(FakeEmulatorTest, AnswersControlRequestsAndRecordsThem) {
    // The time-out travels as a control request, not a frame, so controls() records it with its
    // argument.
    COM_SetTimeOut(7);
    const auto controls = emu.controls();
    ASSERT_GE(controls.size(), 3u);  // the open's time-out and start, then ours
    EXPECT_EQ(controls.back().code, platform::vusb::kControlSetTimeOut);
    EXPECT_EQ(controls.back().input, 7u);
    int32_t pending = -1;
    EXPECT_EQ(COM_ReceivePolling(&pending), 1);
    EXPECT_EQ(pending, 0);
    // The injected bytes reach the link with no request sent first.
    emu.inject("xy");
    EXPECT_EQ(read(2), "xy");
}

}  // namespace
}  // namespace korvo::test
