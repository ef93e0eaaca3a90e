#include "protocol/framecodec.h"

#include <algorithm>
#include <utility>

#include <korvo/platform/system.h>
#include <wirelet/wirelet.h>

#include "core/engine.h"
#include "protocol/hexcodec.h"
#include "protocol/statusmap.h"
#include "core/errorcell.h"

namespace korvo::engine::protocol {
namespace {

constexpr int32_t kLinkTimeOut = WIRELET_ERR_TIMEOUT;            // nothing arrived within the time-out
constexpr int32_t kLinkShortReceive = WIRELET_ERR_SHORT_RECEIVE;  // fewer bytes than asked arrived

bool needsEscape(uint8_t byte) {
    return byte == 0x11 || byte == 0x13 || byte == kEscape || byte == kAbort;
}

}  // namespace

FrameCodec::FrameCodec(const LinkFunctions& link) : m_link(link) {}

// Everything written goes after the streamed pieces still collected.
bool FrameCodec::send(std::span<const uint8_t> bytes) { return sendPending() && write(bytes); }

bool FrameCodec::write(std::span<const uint8_t> bytes) {
    if (m_lost) {
        setError(kErrNoConnection);
        m_linkState = 0;
        return false;
    }
    if (m_link.sendBlock(bytes.data(), static_cast<int32_t>(bytes.size())) == 1) return true;
    loseLink(m_link.getLastError());
    return false;
}

// --- Link health --------------------------------------------------------------

int32_t FrameCodec::setLinkTimeOut(int32_t seconds) {
    if (m_link.setTimeOut == nullptr) return 0;
    const int32_t result = m_link.setTimeOut(seconds);
    if (result == 1) m_timeOut = seconds;
    return result;
}

void FrameCodec::resetLink() {
    m_lost = false;
    m_owedAnswers = 0;
    m_drainBeforeNext = false;
    m_staleLength = -1;
    m_pending.clear();
    discardReceiveBlock();
}

bool FrameCodec::receiveTimedOut() {
    if (m_link.getLastError() == kLinkTimeOut) return true;
    loseLink(m_link.getLastError());
    return false;
}

void FrameCodec::loseLink(int32_t linkError) {
    m_linkState = 0;
    m_pending.clear();
    if (m_lost) return;
    m_lost = true;
    m_owedAnswers = 0;
    m_drainBeforeNext = false;
    setError(linkFailureError(linkError));
    // Nothing is awaited any more and the target's state is unknown until the next
    // connection reads it again.
    setBusy(false);
    noteStopped();
    // Closing releases the device, so that a restarted emulator can be opened again.
    if (m_link.close != nullptr) m_link.close();
}

void FrameCodec::noteStopped() {
    if (m_stoppedHook) {
        m_stoppedHook();
    } else {
        infoBlock()[KORVO_INFO_RUNNING] = 0;
    }
}

void FrameCodec::skipStale(uint8_t byte) {
    if (byte == kFrameOpen) {
        m_staleLength = 0;
        return;
    }
    if (m_staleLength < 0) return;
    if (byte == kFrameClose) {
        if (m_staleLength == 1 && m_owedAnswers > 0) {
            --m_owedAnswers;
            m_abortStatus = m_staleStatus;
        }
        m_staleLength = -1;
        return;
    }
    if (m_staleLength == 0) m_staleStatus = byte;
    if (m_staleLength < 2) ++m_staleLength;
}

bool FrameCodec::awaitOwedAnswers() {
    while (m_owedAnswers > 0) {
        uint8_t byte = 0;
        if (m_link.receiveBlock(&byte, 1) != 1) {
            receiveTimedOut();
            return false;
        }
        skipStale(byte);
    }
    return true;
}

void FrameCodec::drainIfOutOfStep() {
    if (!m_drainBeforeNext || m_lost) return;
    m_drainBeforeNext = false;
    linkDrain();
}

// An abort answer and a reply without payload look alike ("(0)"): a new request goes
// out only once every owed answer has arrived, so that its reply can never be taken
// for one. An emulator still silent fails the command without burdening it further.
bool FrameCodec::settleBeforeRequest() {
    if (m_owedAnswers > 0 && !m_lost) {
        discardReceiveBlock();
        if (!awaitOwedAnswersShortly()) {
            if (!m_lost) setError(kErrTimeOut);
            m_linkState = 0;
            return false;
        }
        // What came with the answer is the abandoned command's and is stale.
        m_drainBeforeNext = true;
    }
    drainIfOutOfStep();
    return true;
}

bool FrameCodec::sendPending() {
    if (m_pending.empty()) return true;
    const bool sent = write({reinterpret_cast<const uint8_t*>(m_pending.data()), m_pending.size()});
    m_pending.clear();
    return sent;
}

int32_t FrameCodec::flush() { return sendPending() ? 1 : 0; }

void FrameCodec::setBusy(bool busy) {
    infoBlock()[KORVO_INFO_BUSY] = busy ? 1 : 0;
}

void FrameCodec::failParameter() {
    // A refused piece ends its frame: nothing of it goes out.
    m_pending.clear();
    m_linkState = 0;
    setError(kErrCodecParameter);
}

// --- Streamed exchange ------------------------------------------------------

int32_t FrameCodec::commandBegin(std::string_view code) {
    if (code.size() != 2) {
        failParameter();
        return 0;
    }
    setBusy(true);
    m_linkState = 1;
    if (!sendPending()) return 0;
    if (!settleBeforeRequest()) return 0;
    m_pending.push_back(static_cast<char>(kFrameOpen));
    m_pending.append(code);
    return 1;
}

int32_t FrameCodec::commandPut(std::string_view chars) {
    if (m_linkState != 1) return 0;
    if (chars.empty() || chars.size() > 4) {
        failParameter();
        return 0;
    }
    m_pending.append(chars);
    if (chars.back() != static_cast<char>(kFrameClose)) return 1;
    return sendPending() ? 1 : 0;
}

int32_t FrameCodec::commandPutBody(std::string_view text) {
    if (m_linkState != 1) return 0;
    m_pending.append(text);
    return 1;
}

int32_t FrameCodec::commandPutHex(uint32_t value, int digits) {
    return commandPut(hexFormat(value, digits));
}

int32_t FrameCodec::replyReceive() { return receiveReply(kReplyBufferSize, 0); }

int32_t FrameCodec::replyReceiveFixed(std::size_t header, std::size_t body) {
    if (header < 2 || header + body > kReplyBufferSize) {
        failParameter();
        return 0;
    }
    return receiveReply(header, body);
}

// Reads up to `header` characters by the frame rules (")" ends the reply, "!"
// abandons it); after a whole header whose status is "0", `body` more
// characters whatever they are. A reply with another status carries no data
// of fixed length: it is read on by the frame rules.
int32_t FrameCodec::receiveReply(std::size_t header, std::size_t body) {
    if (m_linkState != 1) return 0;
    if (!sendPending()) return 0;
    m_reply.fill(0);
    m_replyLength = 0;
    m_replyReadPos = 0;

    std::size_t pos = 0;
    std::size_t end = 0;  // the length of a fixed reply, once known
    for (;;) {
        if (end != 0 && pos == end) break;
        if (pos == kReplyBufferSize) {
            // No ")" within the buffer: whatever follows belongs to this reply.
            linkDrain();
            m_drainBeforeNext = true;
            m_linkState = 0;
            setError(kErrCannotAccept);
            return 0;
        }
        m_linkState = m_link.receiveBlock(&m_reply[pos], 1) == 1 ? 1 : 0;
        if (m_linkState == 1) {
            if (end == 0 && m_reply[pos] == kAbort) {
                // The emulator abandoned the command: acknowledge with "!".
                linkDrain();
                sendByte(kAbort);
                setError(kErrStop);
                return 0;
            }
            if (end == 0 && m_reply[pos] == kFrameClose) {
                ++pos;
                break;
            }
            ++pos;
            if (pos == header && body != 0 && m_reply[1] == '0') end = header + body;
            continue;
        }
        m_reply[pos] = 0;
        if (!receiveTimedOut()) return 0;
        // Each unanswered read took the link's whole time-out, so asking again
        // after a No is paced by the link, not a busy loop.
        if (ask(Question::StopAfterTimeOut)) {
            abandonAfterTimeOut();
            return 0;
        }
    }
    m_replyLength = pos;
    setBusy(false);
    if (const auto error = streamedStatusError(m_reply[1])) {
        setError(*error);
        return 0;
    }
    return 1;
}

uint8_t FrameCodec::replyNextChar() {
    if (m_replyReadPos >= kReplyBufferSize) return 0;
    return m_reply[m_replyReadPos++];
}

bool FrameCodec::ask(Question question) const {
    if (!m_askUser) return question == Question::StopAfterTimeOut;
    return m_askUser(question);
}

bool FrameCodec::awaitOwedAnswersShortly() {
    const int32_t timeOut = m_timeOut;
    const bool shorter = timeOut > kAbortAnswerSeconds;
    if (shorter) m_link.setTimeOut(kAbortAnswerSeconds);
    const bool answered = awaitOwedAnswers();
    if (shorter && !m_lost) m_link.setTimeOut(timeOut);
    return answered;
}

void FrameCodec::abandonAfterTimeOut() {
    // No drain first: the read just timed out, and polling an emulator that does not
    // answer would wait another whole time-out. What arrives late is skipped below.
    discardReceiveBlock();
    if (!sendByte(kAbort)) return;
    ++m_owedAnswers;
    m_staleLength = -1;
    const bool answered = awaitOwedAnswersShortly();
    if (m_lost) return;
    if (!answered) {
        // Silent even to the abort: the answer is looked for before the next reply.
        setError(kErrTimeOut);
        return;
    }
    // The emulator is back: anything it still sends is stale.
    m_drainBeforeNext = true;
    setError(kErrStop);
    // The answer's status says whether the target must be reset.
    if (m_abortStatus == 'F' && m_resetHook) {
        m_resetHook();
        // The command still ends as stopped, whatever the reset reported.
        setError(kErrStop);
    }
}

// --- Buffered exchange ------------------------------------------------------

void FrameCodec::bufCommandBegin(std::string_view code) {
    setBusy(true);
    m_linkState = 1;
    m_requestLength = 0;
    m_requestOverflow = code.size() != 2;
    m_sent = Sent::None;
    for (char c : code.substr(0, 2)) m_request[m_requestLength++] = static_cast<uint8_t>(c);
}

void FrameCodec::bufAppendChar(char c) {
    if (m_requestLength == kBufRequestSize) {
        m_requestOverflow = true;
        return;
    }
    m_request[m_requestLength++] = static_cast<uint8_t>(c);
}

void FrameCodec::bufAppendHex(uint32_t value, int digits) {
    const HexField field = hexFormat(value, digits);
    for (char c : field.view()) bufAppendChar(c);
}

int32_t FrameCodec::bufCommandSend() {
    if (m_linkState != 1 && m_linkState != -1) return kBufFailed;
    if (m_requestOverflow) {
        failParameter();
        return 0;
    }
    if (!settleBeforeRequest()) return 0;
    m_sent = Sent::Request;
    std::array<uint8_t, kBufRequestSize + 2> frame{};
    frame[0] = kFrameOpen;
    std::copy_n(m_request.begin(), m_requestLength, frame.begin() + 1);
    frame[m_requestLength + 1] = kFrameClose;
    // The reply to this request starts after it; nothing read before belongs to it.
    discardReceiveBlock();
    m_linkState = send({frame.data(), m_requestLength + 2}) ? 1 : 0;
    return m_linkState;
}

bool FrameCodec::receiveBufferedByte(uint8_t& byte) {
    if (m_rxPos >= m_rxFill) {
        discardReceiveBlock();
        if (m_link.receiveBlock(m_rx.data(), static_cast<int32_t>(m_rx.size())) == 1) {
            m_rxFill = m_rx.size();
        } else if (m_link.getLastError() == kLinkShortReceive) {
            int32_t count = 0;
            if (m_link.returnDataSize(&count) == 1) {
                m_rxFill = static_cast<std::size_t>(
                    std::clamp<int32_t>(count, 0, static_cast<int32_t>(m_rx.size())));
            }
            // Nothing at all within the time-out is a time-out, however the link says it.
            if (m_rxFill == 0) m_rxTimedOut = true;
        } else {
            m_rxTimedOut = receiveTimedOut();
        }
        if (m_rxFill == 0) return false;
    }
    byte = m_rx[m_rxPos++];
    return true;
}

FrameCodec::FrameRead FrameCodec::negativeAcknowledge() {
    discardReceiveBlock();
    return sendByte(kAbort) ? FrameRead::Retry : FrameRead::Failed;
}

FrameCodec::FrameRead FrameCodec::readBufferedFrame() {
    m_bufReply.fill(0);
    m_rxTimedOut = false;
    uint8_t byte = 0;
    // Any first byte other than "!" is taken for "(".
    if (!receiveBufferedByte(byte)) return FrameRead::Failed;
    if (byte == kAbort) return negativeAcknowledge();
    if (!receiveBufferedByte(byte)) return FrameRead::Failed;
    if (byte == kAbort) return negativeAcknowledge();
    m_bufReply[0] = byte;
    // Payload at 1..254; the ")" is stored as the terminating 0 (at most at 255).
    for (std::size_t pos = 1;; ++pos) {
        if (!receiveBufferedByte(byte)) return FrameRead::Failed;
        if (byte == kFrameClose) {
            m_bufReply[pos] = 0;
            break;
        }
        if (byte == kAbort) return negativeAcknowledge();
        if (pos == kBufReplySize - 1) {
            discardReceiveBlock();
            linkDrain();
            setError(kErrCannotAccept);
            return FrameRead::Failed;
        }
        m_bufReply[pos] = byte;
    }
    // "2": the emulator saw a checksum error and wants the request again.
    return m_bufReply[0] == '2' ? FrameRead::Retry : FrameRead::Good;
}

char FrameCodec::bufReplyStatus() {
    if (m_linkState != 1 && m_linkState != -1) return kBufFailed;
    const Sent sent = m_sent;
    m_sent = Sent::None;
    m_bufReadPos = 1;

    if (sent == Sent::None) {
        switch (readBufferedFrame()) {
            case FrameRead::Good:
                break;
            case FrameRead::Retry:
                m_linkState = -1;
                setBusy(false);
                return kBufUnsolicitedNak;
            case FrameRead::Failed:
                if (m_rxTimedOut) setError(kErrTimeOut);
                m_linkState = 0;
                setBusy(false);
                return kBufFailed;
        }
    } else {
        for (int retransmissions = 0;;) {
            const FrameRead read = readBufferedFrame();
            if (read == FrameRead::Good) break;
            if (read == FrameRead::Failed) {
                // A reply that did not come may still come: the request is abandoned
                // with an abort, as a streamed one is, so that it cannot be taken for
                // the next reply.
                if (m_rxTimedOut) abandonAfterTimeOut();
                m_linkState = 0;
                return kBufFailed;
            }
            if (sent == Sent::Block || retransmissions == kMaxRetransmissions) {
                // The emulator refused every transmission.
                setError(m_bufReply[0] == '2' ? kErrChecksum : kErrCannotAccept);
                m_linkState = 0;
                return kBufFailed;
            }
            ++retransmissions;
            if (bufCommandSend() != 1) return kBufFailed;
            m_sent = Sent::None;
        }
    }

    m_linkState = 1;
    setBusy(false);
    const uint8_t status = m_bufReply[0];
    const BufferedStatus meaning = bufferedStatus(status);
    if (!meaning.known) {
        setError(kErrNoConnection);
        return kBufFailed;
    }
    if (meaning.error != 0) setError(meaning.error);
    return static_cast<char>(status);
}

char FrameCodec::bufReplyChar() {
    if (m_bufReadPos >= kBufReplySize) return 0;
    return static_cast<char>(m_bufReply[m_bufReadPos++]);
}

uint32_t FrameCodec::bufReplyHex(int digits) {
    uint32_t value = 0;
    for (int i = 0; i < digits; ++i) value = (value << 4) | hexDigitValue(bufReplyChar());
    return value;
}

// --- Block transfer ---------------------------------------------------------

void FrameCodec::outStart() {
    m_out[0] = kFrameOpen;
    m_outCount = 1;
}

bool FrameCodec::outByte(uint8_t byte) {
    m_out[m_outCount++] = byte;
    return m_outCount < m_out.size() || outFlush();
}

bool FrameCodec::outText(std::string_view text) {
    for (char c : text) {
        if (!outByte(static_cast<uint8_t>(c))) return false;
    }
    return true;
}

bool FrameCodec::outFlush() {
    const std::size_t count = std::exchange(m_outCount, 0);
    if (count == 0) return true;
    return send({m_out.data(), count});
}

void FrameCodec::blockOpen() {
    discardReceiveBlock();
    m_sent = Sent::None;
    if (m_linkState == 1 && !settleBeforeRequest()) return;
    outStart();
    // Data bytes are never taken for frame characters: only the frame's own
    // "(" restarts the buffer and only its ")" or "!" flushes it early.
    for (std::size_t i = 0; i < 2 && i < m_requestLength; ++i) outByte(m_request[i]);
}

void FrameCodec::blockOpenAfterCommand() {
    m_outCount = 0;
}

int32_t FrameCodec::blockRecord(uint32_t address, std::span<const uint8_t> data) {
    if (m_linkState != 1) return 0;
    if (data.size() > kMaxRecordLength || address > kMaxRecordAddress) {
        failParameter();
        return 0;
    }
    if (data.empty()) return 1;
    bool ok =
        outText(hexFormat(address, 6)) && outText(hexFormat(static_cast<uint32_t>(data.size()), 4));
    uint8_t sum = 0;
    for (uint8_t byte : data) {
        if (!ok) break;
        if (needsEscape(byte)) {
            const auto escaped = static_cast<uint8_t>(byte + 0x40);
            sum = static_cast<uint8_t>(sum + kEscape + escaped);
            ok = outByte(kEscape) && outByte(escaped);
        } else {
            sum = static_cast<uint8_t>(sum + byte);
            ok = outByte(byte);
        }
    }
    return ok && outText(hexFormat(static_cast<uint8_t>(-sum), 2)) ? 1 : 0;
}

int32_t FrameCodec::blockClose() {
    if (m_linkState != 1) return 0;
    const bool ok = outByte(kRecordListEnd) && outByte(kFrameClose) && outFlush();
    m_sent = Sent::Block;
    return ok ? 1 : 0;
}

int32_t FrameCodec::blockAbort() {
    // outByte never leaves the buffer full, so "!" always fits behind the rest.
    m_out[m_outCount++] = kAbort;
    m_sent = Sent::None;
    if (!outFlush()) return 0;
    uint8_t byte = 0;
    while (m_link.receiveBlock(&byte, 1) == 1) {
        if (byte == kAbort) return 1;
    }
    receiveTimedOut();
    m_linkState = 0;
    return 0;
}

// --- Link -------------------------------------------------------------------

void FrameCodec::linkDrain() {
    for (;;) {
        int32_t pending = 0;
        if (m_link.receivePolling(&pending) != 1 || pending == 0) return;
        uint8_t byte = 0;
        if (m_link.receiveBlock(&byte, 1) != 1) return;
        skipStale(byte);
    }
}

FrameCodec& codec() {
    return currentEngine().codec();
}

}  // namespace korvo::engine::protocol
