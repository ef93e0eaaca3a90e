// The command frame codec: every request the engine sends to the emulator
// and every reply it reads back goes through one FrameCodec.
//
// Frames. A request is "(" + two-character code + payload + ")"; a reply is
// "(" + status character + payload + ")". Payload fields are fixed-width
// upper-case hex (see hexcodec.h), single characters or a space; there is no
// checksum except in block transfer records.
//
// Three ways to exchange a frame:
//
//   Streamed (most commands): commandBegin("22"), one commandPut per field
//   (1..4 characters), commandPut(")"), replyReceive(), then replyNextChar()
//   for "(", the status and the payload. The pieces are collected and go out
//   in one link write when ")" is put (or before anything else is sent or
//   read, or on flush()): the emulator sees the same byte stream, and a
//   request costs one write instead of one per field. Replies are read
//   one byte per link call into a 1555-byte buffer. A read that times out
//   puts Question::StopAfterTimeOut to the asker (No: keep waiting; Yes:
//   abandon after the abort handshake, see below).
//
// Questions to the user go up through the asker that the layer above installs
// (setAskUser); the protocol layer never shows anything itself.
//
//   Buffered ("0B", "02", "0D", "75", "D0"): bufCommandBegin(code),
//   bufAppendChar/bufAppendHex, bufCommandSend() (one link write of the whole
//   frame), bufReplyStatus(), then bufReplyChar/bufReplyHex. Replies come in
//   blocks of up to 2048 bytes. A negative acknowledgement ("!") or the status
//   "2" from the emulator makes the codec send the request again, at most
//   twice; a good reply to the second retransmission is accepted, a third
//   refusal in a row fails the exchange ("[").
//
//   Block transfer (code and monitor download): bufCommandBegin(code) and
//   blockOpen() (or commandBegin(code) and blockOpenAfterCommand() for the
//   monitor download, whose reply is streamed), blockRecord() per record,
//   blockClose(); on a failure after opening, blockAbort(). Bytes go out
//   through a 2048-byte output buffer in writes of up to 2048 bytes.
//
// Limits and the codes they report (nothing is ever written past a buffer):
//   - a streamed reply that does not end with ")" within 1555 bytes, or a
//     buffered reply whose payload does not end within its 256-byte buffer:
//     the link is drained and the exchange fails with 1421 ("Communication
//     ERROR.\nCan't accept data."); LinkState becomes 0;
//   - a buffered request longer than 256 characters (code + payload), a
//     command code that is not two characters, a streamed piece that is not
//     1..4 characters, a block record over 65535 bytes or an address over six
//     hex digits: 1710 ("INTERNAL ERROR: Parameter is illegal."), nothing of
//     the offending piece is sent (nor of its streamed frame) and LinkState
//     becomes 0.
//
// Time-outs, aborts and late replies. Abandoning a streamed command sends "!"
// at once (no drain: polling a silent emulator costs a whole time-out) and
// waits for the emulator's three-byte abort answer "(X)" at most
// kAbortAnswerSeconds; whatever arrives before it is the abandoned reply and
// is dropped. The command then ends with 1453, or with 1707 ("Time Out
// ERROR.") when the answer did not come either: the emulator is hung. A
// buffered reply that does not come is abandoned the same way, without the
// question. An answer still owed is awaited (again at most
// kAbortAnswerSeconds) before the next request goes out, and that request
// fails with 1707 without being sent while the answer does not come: an
// answer and a reply without payload look alike ("(0)"), so a reply is never
// read while an answer is owed. Once an abort was answered, what is still
// pending is drained before the next request. A buffered exchange whose
// retransmissions were all refused fails with 1483 (checksum errors) or 1421.
//
// A lost link (any failed read other than a time-out, any failed write) ends
// the command with the link's own code (linkFailureError: 1713 send failed,
// 1714 receive failed, 1704 not open) and closes the link, so that later
// commands fail at once with 1704 until IN1_Init connects again.
//
// Link state (`linkState()`): 1 ready; 0 the last send or receive failed; -1 a
// negative acknowledgement arrived without a request (buffered only). Every
// request start sets it to 1, so one failed command never blocks the next.
// After a failed write the reply is not awaited and the command fails with
// the link's code (see above).
//
// Busy flag: Info word 6 is 1 from the start of a request until its reply was
// read completely; it stays 1 when a command is abandoned (abort, time-out
// answered Yes, over-long reply) until the next request.
//
// Errors go to the engine's error cell (xdb_err); results are 1/0 as in the
// rest of the engine. Not thread-safe: one exchange at a time, on the thread
// that drives the engine. Nothing here throws.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <span>
#include <string_view>

#include "linkport.h"

namespace korvo::engine::protocol {

inline constexpr uint8_t kFrameOpen = '(';
inline constexpr uint8_t kFrameClose = ')';
inline constexpr uint8_t kAbort = '!';            // abort, or a negative acknowledgement
inline constexpr uint8_t kRecordListEnd = '.';    // ends the records of a block transfer
inline constexpr uint8_t kEscape = 0x1B;          // introduces an escaped block data byte
inline constexpr char kBufFailed = '[';           // buffered exchange: no valid reply
inline constexpr char kBufUnsolicitedNak = '\\';  // buffered: "!" read without a request

inline constexpr std::size_t kReplyBufferSize = 1555;   // streamed reply, "(" to ")"
inline constexpr std::size_t kBufRequestSize = 256;     // buffered request, code + payload
inline constexpr std::size_t kBufReplySize = 256;       // buffered reply, status + payload + 0
inline constexpr std::size_t kReceiveBlockSize = 2048;  // buffered receive block
inline constexpr std::size_t kOutputBufferSize = 2048;  // block transfer output
inline constexpr int kMaxRetransmissions = 2;
inline constexpr std::size_t kMaxRecordLength = 0xFFFF;  // 4 hex digits
inline constexpr uint32_t kMaxRecordAddress = 0xFFFFFF;  // 6 hex digits
// The longest wait for the answer to an abort, in seconds (the link's minimum time-out).
inline constexpr int32_t kAbortAnswerSeconds = 4;

// Resets the target after an abandoned command whose abort answer asks for it
// (second byte "F"). Installed by the target interface; none = no reset.
using ResetHook = std::function<void()>;

// The questions the protocol layer puts to the user.
enum class Question {
    StopAfterTimeOut,  // a reply is overdue: Yes abandons the command, No keeps waiting
    DownloadFirmware,  // the emulator's firmware is not the monitor file's: OK downloads it
};
// Shows the question and returns true for the affirmative answer (Yes, OK).
// Installed by the target interface; without one a time-out abandons the
// command (nobody is there to wait for) and a download is declined.
using AskUser = std::function<bool(Question)>;

class KORVO_ENGINE_INTERNAL FrameCodec {
public:
    // The link functions are copied; the default is the real link library.
    explicit FrameCodec(const LinkFunctions& link = korvo::engine::link());

    // --- Streamed exchange -------------------------------------------------

    // Busy := 1, LinkState := 1, then "(" + code is collected for sending.
    // 1, or 0 when the write of an earlier unsent piece failed (LinkState 0).
    int32_t commandBegin(std::string_view code);
    // One field of 1..4 characters; ")" sends the collected frame in one link
    // write. Skipped (0) after an earlier failure of this command; 0 and
    // LinkState 0 when the write fails.
    int32_t commandPut(std::string_view chars);
    // A body of any length collected like a field (the program download's
    // chunk text, which has no fields). Skipped (0) after an earlier failure.
    int32_t commandPutBody(std::string_view text);
    // Sends the collected pieces now (a caller that pauses in the middle of a
    // frame). 1, or 0 when the write failed.
    int32_t flush();
    // The field value as `digits` upper-case hex digits (commandPut(hexFormat())).
    int32_t commandPutHex(uint32_t value, int digits);
    // Reads the reply frame; 1 for a success status, else 0 with xdb_err set.
    int32_t replyReceive();
    // Reads a reply whose data are a fixed count of characters of any value
    // (")" and "!" included): `header` characters ("(", the status and more)
    // read like any reply, so that ")" ends a short reply and "!" abandons
    // it; then, when the status is "0", exactly `body` characters, the
    // closing one included. Results as replyReceive; header + body must fit
    // the reply buffer (else 1710).
    int32_t replyReceiveFixed(std::size_t header, std::size_t body);
    // The character at the reply read position, then advances; 0 past the
    // buffer. The first two calls after replyReceive give "(" and the status.
    uint8_t replyNextChar();
    // The whole last streamed reply, "(" to ")" inclusive (empty when none).
    std::span<const uint8_t> replyFrame() const { return {m_reply.data(), m_replyLength}; }

    // --- Buffered exchange -------------------------------------------------

    // Busy := 1, LinkState := 1, request := code; nothing is sent.
    void bufCommandBegin(std::string_view code);
    void bufAppendChar(char c);
    // value as `digits` hex digits (masked to them when digits < 8).
    void bufAppendHex(uint32_t value, int digits);
    // Sends "(" + request + ")" in one write. Returns the new LinkState (1), 0
    // when the write failed or the request overflowed, or "[" without sending
    // when LinkState is neither 1 nor -1.
    int32_t bufCommandSend();
    // Reads the reply (retransmitting on "!" or status "2", at most twice) and
    // returns its status character with xdb_err set by the buffered status
    // table; "[" when no valid reply arrived or the status is unknown (1704);
    // "\" when, without a request just sent, the emulator sent "!".
    char bufReplyStatus();
    // The next payload character (0 after the end of the payload).
    char bufReplyChar();
    // The next `digits` payload characters as a hex number (32 bits, unvalidated).
    uint32_t bufReplyHex(int digits);

    // --- Block transfer ----------------------------------------------------

    // After bufCommandBegin(code): output buffer := "(" + code; nothing sent.
    // The reply is read with bufReplyStatus; it is never retransmitted (a
    // refusal fails the transfer, which the caller may repeat).
    void blockOpen();
    // After commandBegin(code) (monitor download): an empty output buffer
    // for the records of the frame already opened; the reply is streamed.
    void blockOpenAfterCommand();
    // One record: 6-hex address, 4-hex length, the data escaped (0x11, 0x13,
    // 0x1B, 0x21 → ESC, byte + 0x40), 2-hex check = -(sum of the data bytes as
    // transmitted) mod 256. An empty record is not sent (1). 0 after a failure.
    int32_t blockRecord(uint32_t address, std::span<const uint8_t> data);
    // Appends "." and ")" and sends what is buffered. 1, or 0 on failure.
    int32_t blockClose();
    // Sends what is buffered followed by "!", then reads and drops bytes until
    // the emulator's "!" (1) or a failed read (0). The busy flag stays 1.
    int32_t blockAbort();

    // --- Link ---------------------------------------------------------------

    // Drops every byte the link holds (poll, read one byte, until none pending).
    void linkDrain();
    int32_t linkState() const { return m_linkState; }
    // Sets the link's receive time-out and remembers it (the abort answer is
    // awaited with a shorter one and the value is then put back).
    int32_t setLinkTimeOut(int32_t seconds);
    // A fresh link: nothing owed, nothing lost (IN1_Init, before opening).
    void resetLink();
    // The link failed other than by a time-out and was closed.
    bool linkLost() const { return m_lost; }
    // Abort answers the emulator still owes (each precedes the next reply).
    int32_t owedAbortAnswers() const { return m_owedAnswers; }
    void setResetHook(ResetHook hook) { m_resetHook = std::move(hook); }
    void setAskUser(AskUser ask) { m_askUser = std::move(ask); }
    // Puts the question to the installed asker (the defaults above without one).
    bool ask(Question question) const;
    // Called when the target no longer runs for a reason the codec learnt (a stop it
    // completed, a lost link); installed by the owner of the run state. Without one the
    // Info block's running word is cleared.
    void setStoppedHook(ResetHook hook) { m_stoppedHook = std::move(hook); }
    void noteStopped();

private:
    enum class FrameRead { Good, Retry, Failed };

    int32_t receiveReply(std::size_t header, std::size_t body);
    enum class Sent { None, Request, Block };

    bool send(std::span<const uint8_t> bytes);
    bool write(std::span<const uint8_t> bytes);
    bool sendPending();
    bool sendByte(uint8_t byte) { return send(std::span<const uint8_t>(&byte, 1)); }
    void setBusy(bool busy);
    void failParameter();

    void abandonAfterTimeOut();
    // After a failed receive: true for a time-out; otherwise the link is lost.
    bool receiveTimedOut();
    void loseLink(int32_t linkError);
    // Takes one byte that belongs to no awaited reply; counts an abort answer
    // "(X)" against the owed ones.
    void skipStale(uint8_t byte);
    // Reads until every owed abort answer arrived; false on a time-out or loss.
    bool awaitOwedAnswers();
    // The same with the link's time-out shortened to kAbortAnswerSeconds.
    bool awaitOwedAnswersShortly();
    // Before a request: the owed abort answers (false when they do not come, 1707)
    // and the drain of what an answered abort left.
    bool settleBeforeRequest();
    void drainIfOutOfStep();

    bool receiveBufferedByte(uint8_t& byte);
    void discardReceiveBlock() { m_rxFill = m_rxPos = 0; }
    FrameRead readBufferedFrame();
    FrameRead negativeAcknowledge();

    void outStart();
    bool outByte(uint8_t byte);
    bool outText(std::string_view text);
    bool outFlush();

    LinkFunctions m_link;
    ResetHook m_resetHook;
    AskUser m_askUser;
    ResetHook m_stoppedHook;
    int32_t m_linkState = 0;
    int32_t m_timeOut = 0;  // seconds last set through setLinkTimeOut; 0 unknown
    bool m_lost = false;
    int32_t m_owedAnswers = 0;
    bool m_drainBeforeNext = false;
    int m_staleLength = -1;  // characters after "(" of a stale frame; -1 outside one
    uint8_t m_staleStatus = 0;
    uint8_t m_abortStatus = 0;  // status of the last abort answer
    // Pieces of the streamed request not yet written.
    std::string m_pending;

    std::array<uint8_t, kReplyBufferSize> m_reply{};
    std::size_t m_replyLength = 0;
    uint16_t m_replyReadPos = 0;

    std::array<uint8_t, kBufRequestSize> m_request{};
    std::size_t m_requestLength = 0;
    bool m_requestOverflow = false;
    std::array<uint8_t, kBufReplySize> m_bufReply{};
    std::size_t m_bufReadPos = 1;
    Sent m_sent = Sent::None;
    std::array<uint8_t, kReceiveBlockSize> m_rx{};
    std::size_t m_rxFill = 0;
    std::size_t m_rxPos = 0;
    bool m_rxTimedOut = false;  // the last failed buffered read was a time-out

    std::array<uint8_t, kOutputBufferSize> m_out{};
    std::size_t m_outCount = 0;
};

// The engine's one codec, on the real link.
KORVO_ENGINE_INTERNAL FrameCodec& codec();

}  // namespace korvo::engine::protocol
