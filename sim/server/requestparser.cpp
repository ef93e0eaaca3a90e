/*
 * Decodes the debugger's byte stream one byte at a time with a state machine. feed passes each
 * byte to byte, which handles the idle, code and plain-payload states and hands the block states
 * to blockByte. One Request is built in m_request and passed to the sink on ")"; a new "(" or a
 * reset discards it without a callback. Block fields are collected in m_field, with m_address,
 * m_remaining and m_sum carried across bytes, so a record may span any number of feed calls.
 */
#include "requestparser.h"

#include "hex.h"

namespace korvo::sim {

namespace {
constexpr uint8_t kOpen = '(';
constexpr uint8_t kClose = ')';
constexpr uint8_t kBang = '!';
constexpr uint8_t kEnd = '.';
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
// Per-record bookkeeping charged against the block limit, so that an endless
// run of empty records cannot grow the record list without bound.
constexpr std::size_t kRecordOverhead = 16;

bool isBlockCode(const std::string& code) { return code == "04" || code == "0B"; }
// Q, S, [ and a minus 0x40 give 0x11, 0x13, 0x1B and '!', the four bytes that cannot appear raw in
// block data.
bool isEscapedByte(uint8_t b) { return b == 'Q' || b == 'S' || b == '[' || b == 'a'; }
}  // namespace

void RequestParser::reset() {
    m_state = State::Idle;
    m_request = Request{};
    m_swallowBang = false;
    m_field.clear();
}

// m_blockBytes is cleared here, not in reset, so the block limit is counted afresh for every
// frame.
void RequestParser::startFrame() {
    m_request = Request{};
    m_field.clear();
    m_blockBytes = 0;
    m_state = State::Code;
}

// Only a plain payload uses this, and it starts after both code characters are known.
std::size_t RequestParser::payloadLimit() const {
    return m_request.code == "03" ? kDownloadPayloadLimit : kPayloadLimit;
}

void RequestParser::feed(std::span<const uint8_t> bytes, RequestSink& sink) {
    for (uint8_t b : bytes) byte(b, sink);
}

void RequestParser::byte(uint8_t b, RequestSink& sink) {
    // The swallow applies only to the very next byte; any other byte is processed normally.
    if (m_swallowBang) {
        m_swallowBang = false;
        if (b == kBang) return;
    }
    switch (m_state) {
    case State::Idle:
        if (b == kOpen) {
            startFrame();
        } else if (b == kBang) {
            sink.onAbort();
        } else {
            ++m_dropped;
        }
        return;
    case State::Code:
        if (b == kOpen) {
            startFrame();
        } else if (b == kBang) {
            m_state = State::Idle;
            sink.onAbort();
        } else if (b == kClose) {
            m_state = State::Idle;
            sink.onRequest(m_request);
        } else {
            m_request.code.push_back(static_cast<char>(b));
            // The code is complete after two characters; block codes then expect either ")" or the
            // first record.
            if (m_request.code.size() == 2)
                m_state = isBlockCode(m_request.code) ? State::BlockStart : State::Payload;
        }
        return;
    case State::BlockStart:
        // A bare "(04)" or "(0B)" is delivered with block still false, the announcement form.
        if (b == kClose) {
            m_state = State::Idle;
            sink.onRequest(m_request);
            return;
        }
        m_request.block = true;
        m_state = State::BlockAddress;
        // The byte is the first address digit, so it is passed on instead of being dropped.
        blockByte(b, sink);
        return;
    case State::Payload:
        if (b == kClose) {
            m_state = State::Idle;
            sink.onRequest(m_request);
        } else if (b == kOpen) {
            startFrame();
        } else if (b == kBang) {
            m_state = State::Idle;
            sink.onAbort();
        } else if (m_request.payload.size() < payloadLimit()) {
            m_request.payload.push_back(static_cast<char>(b));
        } else {
            // Excess bytes are discarded, but the frame still runs to ")" so the request is still
            // delivered.
            m_request.oversized = true;
        }
        return;
    default:
        blockByte(b, sink);
        return;
    }
}

void RequestParser::blockByte(uint8_t b, RequestSink& sink) {
    // A raw "!" never occurs in block data (it is always escaped): an abort.
    if (b == kBang) {
        m_state = State::Idle;
        m_request = Request{};
        sink.onBlockAbort();
        return;
    }
    switch (m_state) {
    case State::BlockAddress:
    case State::BlockLength:
    case State::BlockCheck: {
        if (b == kXon || b == kXoff) return;  // flow control, never data here
        // A "." is accepted only in place of a new record's first address digit and ends the
        // block.
        if (m_state == State::BlockAddress && m_field.empty() && b == kEnd) {
            m_state = State::BlockEnd;
            return;
        }
        if (hexValue(static_cast<char>(b)) < 0) {
            m_request.blockFormatError = true;
            // A ")" delivers the flagged request at once; any other bad byte skips ahead to the
            // ")".
            m_state = b == kClose ? State::Idle : State::BlockSkip;
            if (b == kClose) sink.onRequest(m_request);
            return;
        }
        m_field.push_back(static_cast<char>(b));
        const std::size_t width =
            m_state == State::BlockAddress ? 6 : m_state == State::BlockLength ? 4 : 2;
        if (m_field.size() < width) return;
        const uint32_t value = parseHex(m_field).value_or(0);
        m_field.clear();
        if (m_state == State::BlockAddress) {
            m_address = value;
            m_state = State::BlockLength;
        } else if (m_state == State::BlockLength) {
            m_remaining = value;
            m_sum = 0;
            // Each record costs 16 bytes, so 65536 empty records reach the 1 << 20 limit and the
            // next one sets oversized.
            m_blockBytes += kRecordOverhead;
            if (m_blockBytes > kBlockDataLimit) {
                m_request.oversized = true;
            } else {
                m_request.records.push_back(BlockRecord{m_address, {}});
            }
            // A zero-length record skips the data and goes straight to its check digits.
            m_state = m_remaining == 0 ? State::BlockCheck : State::BlockData;
        } else {
            // The check is the two's complement of the raw data sum, including ESC bytes: data 01
            // 02 sums to 3 and needs FD. A mismatch only sets the flag, and parsing continues.
            if (((0x100 - (m_sum & 0xFF)) & 0xFF) != value) m_request.blockCheckError = true;
            m_state = State::BlockAddress;
        }
        return;
    }
    case State::BlockData:
    case State::BlockEscape: {
        // After an ESC, an XON or XOFF byte is taken as the escaped byte; it fails isEscapedByte
        // and sets the format error.
        if (m_state == State::BlockData && (b == kXon || b == kXoff)) return;
        m_sum += b;
        if (m_state == State::BlockData && b == kEsc) {
            m_state = State::BlockEscape;
            return;
        }
        uint8_t value = b;
        if (m_state == State::BlockEscape) {
            if (!isEscapedByte(b)) m_request.blockFormatError = true;
            value = static_cast<uint8_t>(b - 0x40);
            m_state = State::BlockData;
        }
        // Once oversized is set, no data is appended, so records.back() is never reached for a
        // record that was not pushed.
        if (!m_request.oversized && ++m_blockBytes <= kBlockDataLimit) {
            m_request.records.back().data.push_back(value);
        } else {
            m_request.oversized = true;
        }
        // An escape pair counts as one byte of the length: a length of 2 sent as ESC Q 41 uses
        // three raw bytes.
        if (--m_remaining == 0) m_state = State::BlockCheck;
        return;
    }
    case State::BlockEnd:
        if (b == kClose) {
            finishBlock(sink);
        } else {
            m_request.blockFormatError = true;
            m_state = State::BlockSkip;
        }
        return;
    case State::BlockSkip:
        if (b == kClose) finishBlock(sink);
        return;
    default:
        return;
    }
}

// The request is delivered even when error flags are set; the handler decides how to answer.
void RequestParser::finishBlock(RequestSink& sink) {
    m_state = State::Idle;
    sink.onRequest(m_request);
}

}  // namespace korvo::sim
