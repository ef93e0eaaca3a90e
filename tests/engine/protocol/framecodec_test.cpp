// The frame codec over an in-process link whose every call the test scripts:
// exact link writes, short receives, failed writes and time-outs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <korvo/platform/scriptedhost.h>
#include <korvoeng/types.h>

#include "protocol/framecodec.h"
#include "protocol/hexcodec.h"
#include "protocol/statusmap.h"
#include "scriptedlink.h"
#include "target/userquestions.h"

namespace korvo::engine::protocol {
namespace {

using platform::Answer;
using testing::ElementsAre;

class FrameCodecTest : public testing::Test {
protected:
    FrameCodecTest() {
        xdb_err = 0;
        Info[KORVO_INFO_BUSY] = 0;
        codec.setAskUser(askUser);  // the engine's asker: the questions reach the host
    }
    int32_t busy() const { return Info[KORVO_INFO_BUSY]; }
    std::string reply() const {
        const auto frame = codec.replyFrame();
        return {frame.begin(), frame.end()};
    }
    // A streamed "22" request (one write); its reply is queued by the test after it.
    int32_t statusRequest() {
        codec.commandBegin("22");
        codec.commandPut(")");
        return codec.replyReceive();
    }

    test::ScriptedLink link;
    FrameCodec codec{test::ScriptedLink::functions()};
    platform::ScriptedHost host;
    platform::ScopedHost hostInstalled{host};
};

// --- Streamed exchange ----------------------------------------------------------

TEST_F(FrameCodecTest, StreamedRequestIsOneWriteAtItsEndAndReplyIsReadByteByByte) {
    EXPECT_EQ(codec.commandBegin("30"), 1);
    EXPECT_EQ(busy(), 1);
    EXPECT_EQ(codec.commandPutHex(0x100, 4), 1);
    EXPECT_EQ(codec.commandPutHex(0x12345, 4), 1);  // wider than the field
    EXPECT_TRUE(link.writes().empty()) << "the pieces wait for the frame's end";
    EXPECT_EQ(codec.commandPut(")"), 1);
    link.queue("(0AB", 1);
    link.queue("C)", 1);

    EXPECT_EQ(codec.replyReceive(), 1);
    EXPECT_THAT(link.writes(), ElementsAre("(3001002345)"));
    EXPECT_EQ(link.receiveCalls(), 6);
    EXPECT_EQ(busy(), 0);
    EXPECT_EQ(codec.linkState(), 1);
    std::string chars;
    for (int i = 0; i < 6; ++i) chars += static_cast<char>(codec.replyNextChar());
    EXPECT_EQ(chars, "(0ABC)");
    EXPECT_EQ(codec.replyNextChar(), 0);
}

TEST_F(FrameCodecTest, StreamedStatusDecidesTheResultAndTheErrorCode) {
    struct Case {
        std::string reply;
        int32_t result;
        int32_t error;  // xdb_err afterwards (set to 0 before each case)
    };
    const Case cases[] = {
        {"(0)", 1, 0},  // status 0 and no payload
        {"(B123)", 1, 0}, {"(F)", 1, 0},    {"(1)", 0, 1464}, {"(2)", 0, 1483},
        {"(9)", 0, 1430}, {"(Z)", 0, 1704}, {")", 0, 1704},  // no status character at all
    };
    for (const auto& c : cases) {
        xdb_err = 0;
        link.queue(c.reply, link.writes().size() + 1);
        EXPECT_EQ(statusRequest(), c.result) << c.reply;
        EXPECT_EQ(xdb_err, c.error) << c.reply;
        EXPECT_EQ(reply(), c.reply);
        EXPECT_EQ(busy(), 0) << "the reply ended with \")\"";
    }
}

// A reply of fixed length (a six-character header, "(" and the status first, then six
// characters): the data may hold ")", "!" and "("; a ")" or "!" in the header, or a status
// other than "0", is read by the frame rules.
TEST_F(FrameCodecTest, FixedLengthReplyTakesFrameCharactersAsData) {
    struct Case {
        std::string reply;
        int32_t result;
        std::string frame;  // what the codec kept
        int32_t error;
    };
    const Case cases[] = {
        {"(00000)!(!))", 1, "(00000)!(!))", 0},
        {"(8)", 0, "(8)", kErrBadParameter},
        {"(B0000)", 1, "(B0000)", 0},
        {"(0)", 1, "(0)", 0},  // short: the caller finds no data
        {"(00000))))))+", 1, "(00000))))))", 0},  // exactly the count: "+" stays unread
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        xdb_err = 0;
        codec.commandBegin("54");
        codec.commandPut(")");
        link.queue(c.reply, link.writes().size());
        EXPECT_EQ(codec.replyReceiveFixed(6, 6), c.result);
        EXPECT_EQ(reply(), c.frame);
        EXPECT_EQ(xdb_err, c.error);
        EXPECT_EQ(busy(), 0);
    }
    EXPECT_EQ(link.unread(), 1u);
    codec.linkDrain();
    // An abort in the header abandons the reply as in any other.
    codec.commandBegin("54");
    codec.commandPut(")");
    link.queue("(0!", link.writes().size());
    EXPECT_EQ(codec.replyReceiveFixed(6, 6), 0);
    EXPECT_EQ(xdb_err, 1453);
    EXPECT_EQ(link.writes().back(), "!");
    // A length beyond the reply buffer is refused before anything is read.
    codec.commandBegin("54");
    codec.commandPut(")");
    EXPECT_EQ(codec.replyReceiveFixed(6, kReplyBufferSize), 0);
    EXPECT_EQ(xdb_err, 1710);
}

TEST_F(FrameCodecTest, AbortFromTheEmulatorDrainsAndAnswersWithOneAbort) {
    link.queue("!junk", 1);
    EXPECT_EQ(statusRequest(), 0);
    EXPECT_EQ(xdb_err, 1453);
    EXPECT_THAT(link.writes(), ElementsAre("(22)", "!"));
    EXPECT_EQ(link.unread(), 0u);
    EXPECT_EQ(busy(), 1) << "an abandoned command leaves the busy flag set";
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(FrameCodecTest, TimeOutAnsweredNoKeepsWaitingForTheSameReply) {
    host.queueAnswer(Answer::No);
    host.queueAnswer(Answer::No);
    link.queue("(0", 1);
    link.queueTimeOut(1);
    link.queueTimeOut(1);
    link.queue("12)", 1);

    EXPECT_EQ(statusRequest(), 1);
    EXPECT_EQ(reply(), "(012)");
    ASSERT_EQ(host.calls().size(), 2u);
    const auto& question = host.calls()[0];
    EXPECT_EQ(question.caption, "Timeout Error");
    EXPECT_EQ(question.text, "The timeout error was detected. Execution stop?");
    EXPECT_EQ(question.buttons, platform::Buttons::YesNo);
    EXPECT_THAT(link.writes(), ElementsAre("(22)"));
}

TEST_F(FrameCodecTest, TimeOutQuestionIsJapaneseForAJapaneseLocale) {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "ja_JP.UTF-8", 1);
    host.queueAnswer(Answer::No);
    link.queueTimeOut(1);
    link.queue("(0)", 1);
    EXPECT_EQ(statusRequest(), 1);
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].text, "タイムアウトエラーが発生しました。処理を中断しますか？");
    EXPECT_EQ(host.calls()[0].caption, "Timeout Error");
}

TEST_F(FrameCodecTest, TimeOutAnsweredYesAbortsAndResetsWhenTheAnswerSaysF) {
    struct Case {
        std::vector<std::string> answer;  // the emulator's answer to "!", in pieces
        int resets;
        int32_t error;
    };
    const Case cases[] = {
        {{"(F)"}, 1, 1453},
        {{"(", "F)"}, 1, 1453},      // split on the way
        {{"(0)"}, 0, 1453},
        {{"12)(F)"}, 1, 1453},      // the rest of the abandoned reply comes first
        {{}, 0, 1707},              // no answer at all: the emulator is silent
    };
    for (const auto& c : cases) {
        test::ScriptedLink caseLink;
        FrameCodec caseCodec{test::ScriptedLink::functions()};
        caseCodec.setAskUser(askUser);
        int resets = 0;
        caseCodec.setResetHook([&] {
            ++resets;
            xdb_err = 1464;  // whatever the reset reports, the command ends stopped
        });
        host.queueAnswer(Answer::Yes);
        caseLink.queue("(0", 1);
        caseLink.queueTimeOut(1);
        for (const auto& piece : c.answer) caseLink.queue(piece, 2);

        caseCodec.commandBegin("22");
        caseCodec.commandPut(")");
        EXPECT_EQ(caseCodec.replyReceive(), 0);
        EXPECT_EQ(xdb_err, c.error);
        EXPECT_EQ(resets, c.resets);
        EXPECT_THAT(caseLink.writes(), ElementsAre("(22)", "!"));
        EXPECT_EQ(busy(), 1);
    }
}

TEST_F(FrameCodecTest, TimeOutQuestionGoesToTheInstalledAskerOnly) {
    std::vector<Question> asked;
    codec.setAskUser([&](Question q) {
        asked.push_back(q);
        return asked.size() == 2;  // No, then Yes
    });
    link.queue("(0", 1);
    link.queueTimeOut(1);
    link.queueTimeOut(1);
    link.queue("(X)", 2);
    EXPECT_EQ(statusRequest(), 0);
    EXPECT_EQ(xdb_err, 1453);
    EXPECT_THAT(asked, ElementsAre(Question::StopAfterTimeOut, Question::StopAfterTimeOut));
    EXPECT_THAT(link.writes(), ElementsAre("(22)", "!"));
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(FrameCodecTest, WithoutAnAskerATimeOutAbandonsTheCommandAndADownloadIsDeclined) {
    test::ScriptedLink quietLink;
    FrameCodec unattended{test::ScriptedLink::functions()};
    quietLink.queue("(0", 1);
    quietLink.queueTimeOut(1);
    quietLink.queue("(X)", 2);
    unattended.commandBegin("22");
    unattended.commandPut(")");
    EXPECT_EQ(unattended.replyReceive(), 0);
    EXPECT_EQ(xdb_err, 1453);
    EXPECT_THAT(quietLink.writes(), ElementsAre("(22)", "!"));
    EXPECT_FALSE(unattended.ask(Question::DownloadFirmware));
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(FrameCodecTest, OverlongStreamedReplyFailsWithoutOverrunAndDrainsTheLink) {
    link.queue("(0" + std::string(2000, '1'), 1);
    EXPECT_EQ(statusRequest(), 0);
    EXPECT_EQ(xdb_err, 1421);
    EXPECT_EQ(codec.linkState(), 0);
    EXPECT_EQ(link.unread(), 0u);
    EXPECT_TRUE(host.calls().empty());

    // The next request starts afresh; a reply of exactly 1555 bytes fits.
    const std::string longest = "(0" + std::string(1552, 'A') + ")";
    link.queue(longest, link.writes().size() + 1);
    EXPECT_EQ(statusRequest(), 1);
    EXPECT_EQ(reply(), longest);
}

TEST_F(FrameCodecTest, FailedWriteEndsTheCommandWithoutAwaitingAReply) {
    link.failWritesFrom(1);
    EXPECT_EQ(codec.commandBegin("40"), 1);
    EXPECT_EQ(codec.commandPutHex(0x123, 3), 1);
    EXPECT_EQ(codec.commandPut(")"), 0);  // the frame's one write fails
    EXPECT_EQ(codec.linkState(), 0);
    EXPECT_EQ(codec.commandPut(")"), 0);
    EXPECT_EQ(codec.replyReceive(), 0);
    EXPECT_TRUE(link.writes().empty());
    EXPECT_EQ(link.receiveCalls(), 0);
    EXPECT_EQ(xdb_err, 1713) << "the link's error: send failed";
    EXPECT_TRUE(codec.linkLost());
}

TEST_F(FrameCodecTest, BodyOfAnyLengthGoesOutWithItsFrame) {
    const std::string body(3000, 'A');
    EXPECT_EQ(codec.commandBegin("03"), 1);
    EXPECT_EQ(codec.commandPutBody(body), 1);
    EXPECT_EQ(codec.commandPut(")"), 1);
    EXPECT_THAT(link.writes(), ElementsAre("(03" + body + ")"));
    // Refused after a failure like any piece.
    link.failWritesFrom(2);
    EXPECT_EQ(codec.commandBegin("03"), 1);
    EXPECT_EQ(codec.commandPutBody(body), 1);
    EXPECT_EQ(codec.commandPut(")"), 0);
    EXPECT_EQ(codec.commandPutBody(body), 0);
}

TEST_F(FrameCodecTest, UnfinishedPiecesGoOutBeforeAnythingElse) {
    // A frame left without ")" still reaches the link ahead of the next one,
    // and flush() sends the pieces at once.
    codec.commandBegin("23");
    codec.commandBegin("22");
    codec.commandPut("1");
    EXPECT_THAT(link.writes(), ElementsAre("(23"));
    EXPECT_EQ(codec.flush(), 1);
    EXPECT_THAT(link.writes(), ElementsAre("(23", "(221"));
    EXPECT_EQ(codec.flush(), 1);
    EXPECT_EQ(link.writes().size(), 2u) << "nothing left to send";
    link.queue("(0)", 2);
    EXPECT_EQ(codec.commandPut(")"), 1);
    EXPECT_EQ(codec.replyReceive(), 1);
    EXPECT_THAT(link.writes(), ElementsAre("(23", "(221", ")"));
}

TEST_F(FrameCodecTest, MisusedPiecesAreRefusedWithoutSending) {
    EXPECT_EQ(codec.commandBegin("123"), 0);
    EXPECT_EQ(xdb_err, 1710);
    EXPECT_EQ(codec.commandBegin("31"), 1);
    EXPECT_EQ(codec.commandPut("12345"), 0);
    EXPECT_EQ(codec.commandPut(""), 0);
    EXPECT_EQ(codec.linkState(), 0);
    EXPECT_TRUE(link.writes().empty()) << "nothing of the refused frame goes out";
}

// --- Buffered exchange ----------------------------------------------------------

TEST_F(FrameCodecTest, BufferedRequestIsOneWriteAndShortReceivesAreServed) {
    codec.bufCommandBegin("D0");
    EXPECT_EQ(busy(), 1);
    codec.bufAppendChar('1');
    codec.bufAppendHex(0x12345, 4);
    codec.bufAppendChar(' ');
    codec.bufAppendHex(0xFEDCBA98, 8);
    EXPECT_EQ(codec.bufCommandSend(), 1);
    link.queue("(0A", 1);  // each chunk is a short receive (16009) of the 2048 asked
    link.queue("B", 1);
    link.queue("C9)", 1);

    EXPECT_EQ(codec.bufReplyStatus(), '0');
    EXPECT_THAT(link.writes(), ElementsAre("(D012345 FEDCBA98)"));
    EXPECT_EQ(link.receiveCalls(), 3);
    EXPECT_EQ(codec.bufReplyHex(2), 0xABu);
    EXPECT_EQ(codec.bufReplyChar(), 'C');
    EXPECT_EQ(codec.bufReplyHex(1), 9u);
    EXPECT_EQ(codec.bufReplyChar(), 0);
    EXPECT_EQ(busy(), 0);
    EXPECT_EQ(codec.linkState(), 1);
}

TEST_F(FrameCodecTest, BufferedRefusalsAreRetransmittedAtMostTwice) {
    struct Case {
        std::vector<std::string> replies;  // one per transmission
        char status;
        std::vector<std::string> writes;
        int32_t error;
    };
    const std::string f = "(750)";
    const Case cases[] = {
        {{"!", "(0)"}, '0', {f, "!", f}, 0},               // a negative acknowledgement
        {{"(2)", "(0)"}, '0', {f, f}, 0},                  // checksum error at the emulator
        {{"(2)", "!", "(4)"}, '4', {f, f, "!", f}, 1484},  // good reply to the second one
        {{"(2)", "(2)", "(2)"}, '[', {f, f, f}, 1483},     // a third refusal fails
        {{"!", "!", "!"}, '[', {f, "!", f, "!", f, "!"}, 1421},
    };
    for (const auto& c : cases) {
        test::ScriptedLink caseLink;
        FrameCodec caseCodec{test::ScriptedLink::functions()};
        // Reply i arrives after the i-th transmission and the "!" answers before it.
        std::size_t writes = 0;
        for (const auto& r : c.replies) {
            writes += 1;
            caseLink.queue(r, writes);
            if (r == "!") writes += 1;
        }
        xdb_err = 0;
        caseCodec.bufCommandBegin("75");
        caseCodec.bufAppendChar('0');
        ASSERT_EQ(caseCodec.bufCommandSend(), 1);
        EXPECT_EQ(caseCodec.bufReplyStatus(), c.status) << c.replies.size();
        EXPECT_EQ(xdb_err, c.error) << c.replies.size();
        EXPECT_EQ(caseLink.writes(), c.writes);
        EXPECT_EQ(caseCodec.linkState(), c.status == '[' ? 0 : 1);
        EXPECT_EQ(busy(), c.status == '[' ? 1 : 0);
    }
}

TEST_F(FrameCodecTest, BufferedStatusSetsItsErrorCodeAndUnknownStatusFails) {
    struct Case {
        std::string reply;
        char status;
        int32_t error;
    };
    const Case cases[] = {
        {"(0)", '0', 0},    {"(3)", '3', 1483}, {"(5xy)", '5', 1485},
        {"(P)", 'P', 1475}, {"(Q)", '[', 1704}, {"X0)", '0', 0},  // any first byte opens
    };
    for (const auto& c : cases) {
        xdb_err = 0;
        codec.bufCommandBegin("02");
        ASSERT_EQ(codec.bufCommandSend(), 1);
        link.queue(c.reply, link.writes().size());
        EXPECT_EQ(codec.bufReplyStatus(), c.status) << c.reply;
        EXPECT_EQ(xdb_err, c.error) << c.reply;
    }
}

TEST_F(FrameCodecTest, OverlongBufferedReplyFailsWithoutOverrun) {
    codec.bufCommandBegin("0D");
    ASSERT_EQ(codec.bufCommandSend(), 1);
    link.queue("(0" + std::string(300, '1') + ")", 1);
    EXPECT_EQ(codec.bufReplyStatus(), '[');
    EXPECT_EQ(xdb_err, 1421);
    EXPECT_EQ(link.unread(), 0u);

    // 254 payload characters are the most that fit.
    codec.bufCommandBegin("0D");
    ASSERT_EQ(codec.bufCommandSend(), 1);
    link.queue("(0" + std::string(254, '7') + ")", 2);
    EXPECT_EQ(codec.bufReplyStatus(), '0');
    EXPECT_EQ(codec.bufReplyHex(8), 0x77777777u);
}

TEST_F(FrameCodecTest, BufferedSendIsRefusedAfterAFailure) {
    link.failWritesFrom(1);
    codec.bufCommandBegin("02");
    EXPECT_EQ(codec.bufCommandSend(), 0);
    EXPECT_EQ(codec.linkState(), 0);
    EXPECT_EQ(codec.bufCommandSend(), '[');
    EXPECT_EQ(codec.bufReplyStatus(), '[');
    EXPECT_EQ(link.receiveCalls(), 0);
    EXPECT_EQ(busy(), 0) << "a lost link awaits nothing";
}

TEST_F(FrameCodecTest, BufferedReplyWithoutRequest) {
    // An "!" read without a request just sent is reported as "\" and leaves a
    // negative acknowledgement pending, after which a send is still allowed.
    codec.bufCommandBegin("02");
    link.queue("!");
    EXPECT_EQ(codec.bufReplyStatus(), '\\');
    EXPECT_EQ(codec.linkState(), -1);
    EXPECT_EQ(busy(), 0);
    EXPECT_EQ(codec.bufCommandSend(), 1);

    // Nothing arriving at all is "[".
    codec.bufCommandBegin("02");
    EXPECT_EQ(codec.bufReplyStatus(), '[');
}

TEST_F(FrameCodecTest, BufferedRequestOverflowIsRefused) {
    codec.bufCommandBegin("75");
    for (int i = 0; i < 300; ++i) codec.bufAppendChar('1');
    EXPECT_EQ(codec.bufCommandSend(), 0);
    EXPECT_EQ(xdb_err, 1710);
    EXPECT_TRUE(link.writes().empty());

    codec.bufCommandBegin("75");  // 254 payload characters fill the 256 exactly
    for (int i = 0; i < 254; ++i) codec.bufAppendChar('1');
    EXPECT_EQ(codec.bufCommandSend(), 1);
    EXPECT_EQ(link.writes().back().size(), 258u);
}

// --- Block transfer -------------------------------------------------------------

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

TEST_F(FrameCodecTest, BlockRecordsAreEscapedAndCheckedOverTheTransmittedBytes) {
    struct Case {
        std::vector<uint8_t> data;
        std::string wire;  // data bytes as transmitted + check digits
    };
    const Case cases[] = {
        // 1B+51+1B+61 = E8 → check 18
        {{0x11, 0x21}, bytes({0x1B, 0x51, 0x1B, 0x61}) + "18"},
        {{0x13, 0x1B}, bytes({0x1B, 0x53, 0x1B, 0x5B}) + "1C"},
        // Frame characters in the data are data: no restart, no early flush.
        {{0x28, 0x29, 0x2E, 0x00}, bytes({0x28, 0x29, 0x2E, 0x00}) + "81"},
        {{0xFF}, bytes({0xFF}) + "01"},
    };
    for (const auto& c : cases) {
        test::ScriptedLink caseLink;
        FrameCodec caseCodec{test::ScriptedLink::functions()};
        caseCodec.bufCommandBegin("0B");
        caseCodec.blockOpen();
        EXPECT_EQ(caseCodec.blockRecord(0x000120, c.data), 1);
        EXPECT_EQ(caseCodec.blockRecord(0x000200, {}), 1) << "an empty record is not sent";
        EXPECT_TRUE(caseLink.writes().empty()) << "nothing goes out before the buffer is full";
        EXPECT_EQ(caseCodec.blockClose(), 1);
        const std::string length = c.data.size() == 4   ? "0004"
                                   : c.data.size() == 2 ? "0002"
                                                        : "0001";
        EXPECT_THAT(caseLink.writes(), ElementsAre("(0B000120" + length + c.wire + ".)"));
        caseLink.queue("(0)", 1);
        EXPECT_EQ(caseCodec.bufReplyStatus(), '0');
    }
}

TEST_F(FrameCodecTest, BlockOutputGoesOutInWritesOf2048Bytes) {
    std::vector<uint8_t> data(3000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x40 + i % 32);
    codec.bufCommandBegin("0B");
    codec.blockOpen();
    ASSERT_EQ(codec.blockRecord(0xABCDEF, data), 1);
    ASSERT_EQ(codec.blockClose(), 1);

    ASSERT_EQ(link.writes().size(), 2u);
    EXPECT_EQ(link.writes()[0].size(), 2048u);
    uint8_t sum = 0;
    for (uint8_t b : data) sum = static_cast<uint8_t>(sum + b);
    const std::string expected = "(0BABCDEF0BB8" + std::string(data.begin(), data.end()) +
                                 std::string(hexFormat(static_cast<uint8_t>(-sum), 2)) + ".)";
    EXPECT_EQ(link.written(), expected);
}

TEST_F(FrameCodecTest, RefusedBlockTransferIsNotRetransmitted) {
    codec.bufCommandBegin("0B");
    codec.blockOpen();
    codec.blockRecord(0, std::vector<uint8_t>{1, 2, 3});
    codec.blockClose();
    link.queue("(2)", 1);
    EXPECT_EQ(codec.bufReplyStatus(), '[');
    EXPECT_EQ(link.writes().size(), 1u);
}

TEST_F(FrameCodecTest, BlockAbortSendsWhatIsBufferedThenWaitsForTheAbortAnswer) {
    codec.bufCommandBegin("0B");
    codec.blockOpen();
    codec.blockRecord(0x10, std::vector<uint8_t>{0x21});
    link.queue("xyz!", 1);
    link.queue("(0)", 1);
    EXPECT_EQ(codec.blockAbort(), 1);
    EXPECT_THAT(link.writes(), ElementsAre("(0B0000100001" + bytes({0x1B, 0x61}) + "84!"));
    EXPECT_EQ(link.unread(), 3u) << "reading stops at the abort answer";
    EXPECT_EQ(busy(), 1);

    // Without an answer the handshake ends at the first failed read.
    codec.bufCommandBegin("0B");
    codec.blockOpen();
    EXPECT_EQ(codec.blockAbort(), 0);
    EXPECT_EQ(link.unread(), 0u);
}

TEST_F(FrameCodecTest, MonitorDownloadRecordsFollowAStreamedFrameHead) {
    ASSERT_EQ(codec.commandBegin("04"), 1);
    codec.blockOpenAfterCommand();
    ASSERT_EQ(codec.blockRecord(0x000000, std::vector<uint8_t>{0xAA, 0x55}), 1);
    ASSERT_EQ(codec.blockClose(), 1);
    EXPECT_THAT(link.writes(), ElementsAre("(04", "0000000002" + bytes({0xAA, 0x55}) + "01.)"));
    link.queue("(0)", 2);
    EXPECT_EQ(codec.replyReceive(), 1);
}

// --- Time-outs, late replies and a lost link -----------------------------------

// The emulator is silent past the time-out and the abort: the command ends with the
// time-out error after one shortened wait for the answer. The next request goes out only
// once the answer has come (a reply without payload looks like it), and what the
// abandoned command still sent is skipped, whatever its form.
TEST_F(FrameCodecTest, OwedAbortAnswerIsAwaitedBeforeTheNextRequest) {
    struct Case {
        const char* abandoned;  // the abandoned reply as far as it came before the time-out
        const char* late;       // what the emulator sends when it is back: rest and answer
    };
    for (const Case& c : {Case{"(0A", "BC)(0)"}, Case{"", "(0)(0)"}, Case{"(", "0)(F)"},
                          Case{"", "(0)"}}) {
        test::ScriptedLink caseLink;
        FrameCodec caseCodec{test::ScriptedLink::functions()};
        ASSERT_EQ(caseCodec.setLinkTimeOut(30), 1);
        host.queueAnswer(Answer::Yes);
        if (*c.abandoned) caseLink.queue(c.abandoned, 1);
        caseLink.queueTimeOut(1);
        caseCodec.commandBegin("23");
        caseCodec.commandPut(")");
        EXPECT_EQ(caseCodec.replyReceive(), 0);
        EXPECT_EQ(xdb_err, 1707);
        EXPECT_THAT(caseLink.writes(), ElementsAre("(23)", "!"));
        EXPECT_THAT(caseLink.timeOuts(), ElementsAre(30, kAbortAnswerSeconds, 30));
        EXPECT_EQ(caseCodec.owedAbortAnswers(), 1);

        // Still silent: the next command fails at once, without a request.
        caseLink.queueTimeOut(2);
        caseCodec.commandBegin("22");
        EXPECT_EQ(caseCodec.commandPut(")"), 0);
        EXPECT_EQ(caseCodec.replyReceive(), 0);
        EXPECT_EQ(xdb_err, 1707);
        EXPECT_EQ(caseLink.writes().size(), 2u);

        // Back again: the late bytes are there before the next request goes out.
        caseLink.queue(c.late, 2);
        caseLink.queue("(0AB)", 3);
        caseCodec.commandBegin("22");
        caseCodec.commandPut(")");
        EXPECT_EQ(caseCodec.replyReceive(), 1) << c.late;
        const auto frame = caseCodec.replyFrame();
        EXPECT_EQ(std::string(frame.begin(), frame.end()), "(0AB)") << c.late;
        EXPECT_EQ(caseCodec.owedAbortAnswers(), 0);
        EXPECT_EQ(caseLink.unread(), 0u);
    }
}

// A buffered reply that does not come is abandoned like a streamed one (without the
// question): "!", the short wait for the answer, 1453 or 1707; the late reply is not
// taken for the next one.
TEST_F(FrameCodecTest, BufferedTimeOutAbortsAndSetsItsCode) {
    codec.bufCommandBegin("D0");
    ASSERT_EQ(codec.bufCommandSend(), 1);
    link.queueTimeOut(1);
    link.queue("(0)", 2);
    link.queue("(012)", 2);  // the abandoned reply, sent after all
    EXPECT_EQ(codec.bufReplyStatus(), '[');
    EXPECT_EQ(xdb_err, 1453);
    EXPECT_THAT(link.writes(), ElementsAre("(D0)", "!"));
    EXPECT_TRUE(host.calls().empty());

    codec.bufCommandBegin("0D");
    ASSERT_EQ(codec.bufCommandSend(), 1);
    link.queue("(0AB)", 3);
    EXPECT_EQ(codec.bufReplyStatus(), '0');
    EXPECT_EQ(codec.bufReplyHex(2), 0xABu);

    // Silent to the abort as well: the time-out error, and the answer stays owed.
    xdb_err = 0;
    codec.bufCommandBegin("D0");
    ASSERT_EQ(codec.bufCommandSend(), 1);
    EXPECT_EQ(codec.bufReplyStatus(), '[');
    EXPECT_EQ(xdb_err, 1707);
    EXPECT_EQ(codec.owedAbortAnswers(), 1);
    EXPECT_EQ(link.writes().back(), "!");
}

// An answered abort leaves the late bytes that are already there: they are drained
// before the next request, and a buffered reply is read in step too.
TEST_F(FrameCodecTest, BytesPendingAfterAnAnsweredAbortAreDrainedBeforeTheNextRequest) {
    host.queueAnswer(Answer::Yes);
    link.queueTimeOut(1);
    link.queue("(0)", 2);
    link.queue("(0123)", 2);  // a reply the emulator had already sent
    EXPECT_EQ(statusRequest(), 0);
    EXPECT_EQ(xdb_err, 1453);

    codec.bufCommandBegin("02");
    ASSERT_EQ(codec.bufCommandSend(), 1);
    link.queue("(0AB)", 3);
    EXPECT_EQ(codec.bufReplyStatus(), '0');
    EXPECT_EQ(codec.bufReplyHex(2), 0xABu);
}

// A receive that fails other than by a time-out is a lost link: no question, the
// link's code, the link closed, and later requests fail at once without a write.
TEST_F(FrameCodecTest, LostLinkIsReportedWithTheLinkCodeAndClosed) {
    link.queue("(0", 1);
    link.loseAt(1);
    EXPECT_EQ(statusRequest(), 0);
    EXPECT_EQ(xdb_err, 1714);
    EXPECT_TRUE(codec.linkLost());
    EXPECT_EQ(link.closeCalls(), 1);
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(busy(), 0);

    EXPECT_EQ(statusRequest(), 0);
    EXPECT_EQ(xdb_err, 1704);
    codec.bufCommandBegin("02");
    EXPECT_EQ(codec.bufCommandSend(), 0);
    EXPECT_EQ(link.writes().size(), 1u);
    EXPECT_EQ(link.closeCalls(), 1);

    codec.resetLink();
    EXPECT_FALSE(codec.linkLost());
}

TEST_F(FrameCodecTest, LinkDrainDropsEverythingPending) {
    link.queue("abc");
    link.queue("def");
    link.queue("later", 1);
    codec.linkDrain();
    EXPECT_EQ(link.unread(), 5u);
    EXPECT_EQ(link.receiveCalls(), 6);
}

}  // namespace
}  // namespace korvo::engine::protocol
