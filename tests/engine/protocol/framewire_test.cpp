// Frames of every exchange kind on the wire: the codec over the real link
// library and the virtual USB device, against the scripted fake emulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <korvo/platform/scriptedhost.h>
#include <korvoeng/link.h>
#include <korvoeng/types.h>

#include "fakeemulator.h"
#include "protocol/framecodec.h"
#include "target/userquestions.h"

namespace korvo::engine::protocol {
namespace {

using namespace std::chrono_literals;
using platform::Answer;
using test::FakeEmulator;
using test::Reply;
using test::Request;
using testing::ElementsAre;
using testing::IsEmpty;

// Fixture for each test: the fake emulator serves a serial device, SetUp opens the real link on
// it, and the fixture's codec runs over that link. Its questions go to the ScriptedHost, so every
// dialog the codec raises shows up in host.calls(). If the fake cannot start or the open fails,
// SetUp stops with the reason.
class FrameWireTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.ok()) << emu.error();
        // The link's minimum; an earlier test of this process may have set another.
        COM_SetTimeOut(4);
        // COM_Open must report 1. Any other result prints the link's last error, and the test body
        // does not run.
        ASSERT_EQ(COM_Open(11, emu.serial().c_str(), 1), 1) << COM_GetLastError();
        // xdb_err is global and keeps its value between tests, so it is cleared here. Each test
        // then sees only the codes its own calls set.
        xdb_err = 0;
        // Only this codec gets the asker. StreamedRequestArrivesInOneWrite uses the engine's codec
        // instead and must never reach a question.
        codec.setAskUser(askUser);  // the engine's asker: the questions reach the host
    }
    void TearDown() override {
        // The link is closed even after a failed assertion. Afterwards, any request the fake
        // received that matched no expectation fails the test.
        COM_Close();
        EXPECT_THAT(emu.mismatches(), IsEmpty());
    }
    // Data packets the fake received (one per link write), without the
    // control traffic of the open.
    std::vector<std::string> packets() const { return emu.packets(); }
    // Copies the whole reply frame, parentheses included, so a test compares it as one string.
    std::string reply(const FrameCodec& c) const {
        return {c.replyFrame().begin(), c.replyFrame().end()};
    }
    // Turns text into the byte vector that blockRecord takes.
    static std::vector<uint8_t> data(std::string_view s) { return {s.begin(), s.end()}; }

    FakeEmulator emu;
    platform::ScriptedHost host;
    // Declared after host, so the host is installed for the whole test and removed before it is
    // destroyed.
    platform::ScopedHost hostInstalled{host};
    FrameCodec codec;  // on the real link
};

// The request is built piece by piece, yet it goes out as a single write. "(30" from commandBegin,
// then 0x100 in four digits "0100", then 2 as "0002", then ")" gives "(3001000002)".
TEST_F(FrameWireTest, StreamedRequestArrivesInOneWrite) {
    // The reply comes in three pieces 30 ms apart. replyReceive has to join them into one frame.
    emu.expect("(3001000002)", Reply("(0").wait(30ms).send("1FF").wait(30ms).send("0A5)"));
    FrameCodec& engineCodec = protocol::codec();
    ASSERT_EQ(engineCodec.commandBegin("30"), 1);
    ASSERT_EQ(engineCodec.commandPutHex(0x100, 4), 1);
    ASSERT_EQ(engineCodec.commandPutHex(2, 4), 1);
    ASSERT_EQ(engineCodec.commandPut(")"), 1);
    EXPECT_EQ(engineCodec.replyReceive(), 1);
    EXPECT_EQ(reply(engineCodec), "(01FF0A5)");
    EXPECT_THAT(packets(), ElementsAre("(3001000002)"));
    // The pauses are far below the time-out, so no question is asked.
    EXPECT_TRUE(host.calls().empty());
    // After a complete reply the busy entry is 0. TimeOutAnsweredYesAbortsAndResetsTheTarget shows
    // it at 1 after an abort.
    EXPECT_EQ(Info[KORVO_INFO_BUSY], 0);
}

TEST_F(FrameWireTest, AbortAsFirstReplyByteIsAnsweredWithOneAbort) {
    emu.expect("(22)", "!");
    // The fake sends nothing back to the codec's own "!".
    emu.expect("!", Reply::none());
    codec.commandBegin("22");
    codec.commandPut(")");
    EXPECT_EQ(codec.replyReceive(), 0);
    EXPECT_EQ(xdb_err, 1453);
    // Waits until the fake has handled everything. Only then does the count of '!' in all received
    // bytes prove that exactly one abort was sent.
    EXPECT_TRUE(emu.waitIdle());
    const auto all = emu.received();
    EXPECT_EQ(std::count(all.begin(), all.end(), '!'), 1);
}

TEST_F(FrameWireTest, TimeOutAnsweredNoKeepsWaitingUntilTheReplyArrives) {
    // The link's shortest time-out is 4 seconds: the reply comes after it.
    for (int i = 0; i < 3; ++i) host.queueAnswer(Answer::No);
    // Spare No answers cover any repeated question while the 4.5 s wait passes. Only the first
    // question's caption is checked.
    emu.expect("(22)", Reply().wait(4500ms).send("(008)"));
    codec.commandBegin("22");
    codec.commandPut(")");
    EXPECT_EQ(codec.replyReceive(), 1);
    EXPECT_EQ(reply(codec), "(008)");
    ASSERT_GE(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].caption, "Timeout Error");
    // Answering No never sends an abort.
    EXPECT_EQ(emu.received().find('!'), std::string::npos);
}

TEST_F(FrameWireTest, TimeOutAnsweredYesAbortsAndResetsTheTarget) {
    int resets = 0;
    codec.setResetHook([&] { ++resets; });
    host.queueAnswer(Answer::Yes);
    // Nothing answers the request, so the time-out question comes. The Yes queued above makes the
    // codec send "!", which the fake answers with "(F)".
    emu.expect("(22)", Reply::none());
    emu.expect("!", "(F)");
    codec.commandBegin("22");
    codec.commandPut(")");
    EXPECT_EQ(codec.replyReceive(), 0);
    EXPECT_EQ(xdb_err, 1453);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(Info[KORVO_INFO_BUSY], 1);
}

// The first reply is far longer than the reader accepts. The second expectation shows that its
// leftover bytes are not taken as the next reply.
TEST_F(FrameWireTest, OverlongStreamedReplyFailsAndTheNextCommandWorks) {
    emu.expect("(22)", "(0" + std::string(3000, '5') + ")");
    emu.expect("(22)", "(000)");
    codec.commandBegin("22");
    codec.commandPut(")");
    EXPECT_EQ(codec.replyReceive(), 0);
    EXPECT_EQ(xdb_err, 1421);

    codec.commandBegin("22");
    codec.commandPut(")");
    EXPECT_EQ(codec.replyReceive(), 1);
    EXPECT_EQ(reply(codec), "(000)");
}

TEST_F(FrameWireTest, DisconnectMidReplyFailsWithoutHanging) {
    // A vanished emulator is no time-out: nothing is asked, the link's receive error is
    // the result and the link is closed.
    emu.expect("(22)", Reply("(0").disconnect());
    codec.commandBegin("22");
    codec.commandPut(")");
    EXPECT_EQ(codec.replyReceive(), 0);
    EXPECT_EQ(xdb_err, 1714);
    EXPECT_TRUE(host.calls().empty());
    // After the disconnect the codec reports the link as lost.
    EXPECT_TRUE(codec.linkLost());
}

TEST_F(FrameWireTest, BufferedRequestIsOneWriteAndItsReplyMayArriveInPieces) {
    // Each piece is a short receive (16009) of the 2048 bytes the reader asks for.
    emu.expect("(D01000A)", Reply("(0A").wait(30ms).send("BC").wait(30ms).send("D)"));
    // "(D0" plus '1' plus 10 in four digits "000A" plus ")" gives the one packet "(D01000A)".
    codec.bufCommandBegin("D0");
    codec.bufAppendChar('1');
    codec.bufAppendHex(10, 4);
    ASSERT_EQ(codec.bufCommandSend(), 1);
    EXPECT_EQ(codec.bufReplyStatus(), '0');
    // The reply "(0ABCD)" gives status '0', then four hex digits read as 0xABCD.
    EXPECT_EQ(codec.bufReplyHex(4), 0xABCDu);
    EXPECT_THAT(packets(), ElementsAre("(D01000A)"));
}

// First command: "!" is answered with "!" and the command is sent again. "(2)" causes another
// resend, and "(0)" ends it with 4 frames. Second command: three refusals leave status '[', a
// character the buffered status table lists as unknown. 4 + 3 = 7 frames in all.
TEST_F(FrameWireTest, BufferedRefusalsAreRetransmittedAtMostTwice) {
    emu.expect("(750)", "!");
    emu.expect("!", Reply::none());
    emu.expect("(750)", "(2)");
    emu.expect("(750)", "(0)");  // the good reply to the second retransmission counts
    codec.bufCommandBegin("75");
    codec.bufAppendChar('0');
    ASSERT_EQ(codec.bufCommandSend(), 1);
    EXPECT_EQ(codec.bufReplyStatus(), '0');
    EXPECT_TRUE(emu.waitIdle());

    emu.expect("(751)", "(2)");
    emu.expect("(751)", "(2)");
    emu.expect("(751)", "(2)");
    codec.bufCommandBegin("75");
    codec.bufAppendChar('1');
    ASSERT_EQ(codec.bufCommandSend(), 1);
    EXPECT_EQ(codec.bufReplyStatus(), '[');
    EXPECT_TRUE(emu.waitIdle());
    EXPECT_EQ(emu.frames().size(), 7u);
}

TEST_F(FrameWireTest, BlockTransferRecordsArriveEscapedAndChecked) {
    std::vector<uint8_t> big(5000);
    // The index times 7 is cut to a byte. Because 7 and 256 share no factor, every 256 indices hit
    // each byte value once, so the 5000 bytes include every byte the codec has to escape.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    // Matches any frame with code 0B. The exact bytes are checked below.
    emu.expect(Request::code("0B"), "(0)");
    codec.bufCommandBegin("0B");
    codec.blockOpen();
    ASSERT_EQ(codec.blockRecord(0x000100, std::vector<uint8_t>{0x11, 0x21}), 1);
    ASSERT_EQ(codec.blockRecord(0x012345, big), 1);
    ASSERT_EQ(codec.blockClose(), 1);
    EXPECT_EQ(codec.bufReplyStatus(), '0');

    const auto frames = emu.frames();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].records.size(), 2u);
    EXPECT_EQ(frames[0].records[0].address, 0x100u);
    EXPECT_EQ(frames[0].records[0].data, (std::vector<uint8_t>{0x11, 0x21}));
    EXPECT_TRUE(frames[0].records[0].checkOk);
    EXPECT_EQ(frames[0].records[1].address, 0x12345u);
    EXPECT_EQ(frames[0].records[1].data, big);
    EXPECT_TRUE(frames[0].records[1].checkOk);
    // After the address "000100" and the length "0002", both data bytes of the first record go out
    // as escape pairs.
    const std::string head =
        "(0B0001000002\x1bQ\x1b"
        "a18";
    EXPECT_EQ(frames[0].bytes.substr(0, head.size()), head);
    const auto p = packets();
    ASSERT_GE(p.size(), 3u);
    // The escaped frame is written in 2048-byte packets, so the 5000-byte record needs at least
    // three writes.
    EXPECT_EQ(p[0].size(), 2048u);
    EXPECT_EQ(p[1].size(), 2048u);
}

TEST_F(FrameWireTest, BlockAbortIsAnsweredWithAbort) {
    // Matches only a 0B frame that the fake parsed as aborted.
    emu.expect(Request::where([](const auto& f) { return f.code == "0B" && f.aborted; },
                              "an aborted code download"));
    codec.bufCommandBegin("0B");
    codec.blockOpen();
    ASSERT_EQ(codec.blockRecord(0x000010, data("ABC")), 1);
    EXPECT_EQ(codec.blockAbort(), 1);
    const auto frames = emu.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].records.size(), 1u);
    EXPECT_TRUE(frames[0].aborted);
}

TEST_F(FrameWireTest, MonitorDownloadIsABlockTransferWithAStreamedReply) {
    emu.expect(Request::code("04"), "(0)");
    ASSERT_EQ(codec.commandBegin("04"), 1);
    codec.blockOpenAfterCommand();
    // These payload bytes include the frame's own parentheses. They come back intact and with a
    // correct check, so they were escaped.
    ASSERT_EQ(codec.blockRecord(0x000000, data("\x13()")), 1);
    ASSERT_EQ(codec.blockClose(), 1);
    EXPECT_EQ(codec.replyReceive(), 1);
    const auto frames = emu.frames();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].records.size(), 1u);
    EXPECT_EQ(frames[0].records[0].data, data("\x13()"));
    EXPECT_TRUE(frames[0].records[0].checkOk);
    // The streamed command header "(04" is written on its own, before the block records.
    EXPECT_EQ(packets()[0], "(04");
}

}  // namespace
}  // namespace korvo::engine::protocol
