/*
 * A scripted fake emulator for link tests. One thread accepts a virtual USB device connection,
 * splits the received bytes into frames with Parser, and matches each frame, in order, against the
 * queued expectations. Each matched expectation's reply is queued as timed pieces to be sent back.
 * Frames, raw packets, control requests and mismatch messages are recorded under m_mutex, which
 * the test thread also takes in expect, inject and the readers. waitIdle returns once every
 * expectation is used, injected bytes are out, no frame is half read and nothing is left to send.
 */
#include "fakeemulator.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include <korvo/platform/vusb.h>

namespace korvo::test {

namespace vusb = platform::vusb;
using Clock = std::chrono::steady_clock;

namespace {

// In block record data, this byte means the next byte is the original plus 0x40, so 0x11 arrives
// as 0x1B 0x51.
constexpr uint8_t kEscape = 0x1B;
// Bounds both accept and next, so the stop flag and injected bytes are noticed within about this
// long.
constexpr int kPollMs = 10;  // how long the thread waits before looking at its inbox again

// Only upper-case digits count; a lower-case 'a' in a header makes the record malformed.
bool isHexDigit(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}
// Valid only after isHexDigit has passed: 'B' gives 11.
uint32_t hexValue(uint8_t c) {
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

}  // namespace

// --- Reply and Request -------------------------------------------------------

Reply& Reply::send(std::string bytes) {
    // The piece takes all pause accumulated since the last piece; resetting it makes each wait
    // delay only the next piece. wait(5).wait(3).send("x") gives one piece delayed 8 ms.
    m_pieces.push_back({m_pause, std::move(bytes), false});
    m_pause = std::chrono::milliseconds(0);
    return *this;
}

// Pauses add up until send or disconnect takes them; a wait with no piece after it delays nothing.
Reply& Reply::wait(std::chrono::milliseconds pause) {
    m_pause += pause;
    return *this;
}

// When this piece comes due, run drops the connection along with anything still queued after it.
Reply& Reply::disconnect() {
    m_pieces.push_back({m_pause, {}, true});
    m_pause = std::chrono::milliseconds(0);
    return *this;
}

// Compares the whole frame as received, including the opening "(" and whatever ended it; the
// escaped description appears in mismatch messages.
Request Request::exact(std::string bytes) {
    std::string description = "\"" + FakeEmulator::printable(bytes) + "\"";
    return Request([bytes = std::move(bytes)](const ReceivedFrame& f) { return f.bytes == bytes; },
                   std::move(description));
}

// Accepts only frames with this two-character code that ended with ")" and parsed without an
// error.
Request Request::code(std::string code) {
    std::string description = "a complete \"" + code + "\" frame";
    return Request(
        [code = std::move(code)](const ReceivedFrame& f) {
            return f.code == code && !f.aborted && f.error.empty();
        },
        std::move(description));
}

Request Request::where(std::function<bool(const ReceivedFrame&)> accepts, std::string description) {
    return Request(std::move(accepts), std::move(description));
}

// Keeps printable ASCII except backslash; every other byte becomes \xHH, so a real backslash shows
// as \x5C and the text cannot be misread. "\x01(" becomes \x01( with a literal backslash.
std::string FakeEmulator::printable(std::string_view bytes) {
    std::string text;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && u != '\\') {
            text += c;
        } else {
            // "\xHH" plus its terminator needs 5 bytes.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            text += hex;
        }
    }
    return text;
}

// --- The frame parser ----------------------------------------------------------

// Turns the byte stream from the host into frames. Block transfer frames are
// parsed record by record, so that raw data bytes such as ")" are not taken
// for the end of the frame.
class FakeEmulator::Parser {
public:
    // Keeps only a reference: the set must outlive the parser, which holds in run because it is
    // the member m_blockCodes.
    explicit Parser(const std::set<std::string>& blockCodes) : m_blockCodes(blockCodes) {}

    bool inFrame() const { return m_state != State::Idle; }
    // Drops a half-read frame; begin clears m_frame when the next "(" arrives.
    void reset() { m_state = State::Idle; }

    // Feeds one byte; returns a frame when one is complete. Stray bytes
    // outside a frame come back as a frame with an error and no code.
    std::optional<ReceivedFrame> feed(uint8_t byte) {
        // Outside a frame, "(" opens one and any other byte is returned at once as a one-byte
        // frame without a code; "!" carries no error so onFrame can take it as an abort.
        if (m_state == State::Idle) {
            if (byte == '(') {
                begin();
                return std::nullopt;
            }
            ReceivedFrame stray;
            stray.bytes.assign(1, static_cast<char>(byte));
            if (byte != '!') stray.error = "stray byte outside a frame";
            return stray;
        }
        // The raw bytes, terminator included, are kept for Request::exact and the messages.
        m_frame.bytes += static_cast<char>(byte);
        // "!" aborts a frame in every state except as the byte right after an escape in record
        // data; an unescaped ")" in data does not end the frame.
        if (byte == '!' && !(m_state == State::Data && m_escaped)) return finish(true);
        switch (m_state) {
            case State::Idle:
                break;
            case State::Code:
                m_frame.code += static_cast<char>(byte);
                // After two code characters: codes in the block set are read as records, others
                // end at the first ")".
                if (m_frame.code.size() == 2) {
                    m_state =
                        m_blockCodes.contains(m_frame.code) ? State::RecordStart : State::Body;
                }
                break;
            case State::Body:
                if (byte == ')') return finish(false);
                break;
            case State::RecordStart:
                // "(0B)" with no records is the announcement that precedes a
                // block transfer of the same code: an ordinary frame.
                if (byte == ')' && m_frame.records.empty()) return finish(false);
                // "." closes the record list; only ")" may follow it.
                if (byte == '.') {
                    m_state = State::AfterDot;
                } else {
                    // Any other byte opens a new record and is taken as its first address digit.
                    m_record = {};
                    m_digits = 0;
                    m_number = 0;
                    m_state = State::Address;
                    return hexDigit(byte);
                }
                break;
            case State::Address:
            case State::Length:
            case State::Check:
                return hexDigit(byte);
            case State::Data:
                dataByte(byte);
                break;
            case State::AfterDot:
                if (byte == ')') return finish(false);
                malformed("no \")\" after \".\"");
                break;
            // Bytes are swallowed until ")" and the frame is returned with its error; a "!" still
            // aborts it.
            case State::Skip:
                if (byte == ')') return finish(false);
                break;
        }
        return std::nullopt;
    }

private:
    enum class State {
        Idle,
        Code,
        Body,
        RecordStart,
        Address,
        Length,
        Data,
        Check,
        AfterDot,
        Skip
    };

    void begin() {
        m_frame = {};
        m_frame.bytes = "(";
        m_state = State::Code;
    }

    ReceivedFrame finish(bool aborted) {
        m_frame.aborted = aborted;
        m_state = State::Idle;
        return std::move(m_frame);
    }

    // Only the first problem of a frame is reported; later ones just keep it in Skip.
    void malformed(std::string what) {
        if (m_frame.error.empty()) m_frame.error = std::move(what);
        m_state = State::Skip;
    }

    // One digit of the address (6), length (4) or check (2) field.
    std::optional<ReceivedFrame> hexDigit(uint8_t byte) {
        if (!isHexDigit(byte)) {
            malformed("a non-hex character in a record header or check");
            return std::nullopt;
        }
        m_number = (m_number << 4) | hexValue(byte);
        ++m_digits;
        if (m_state == State::Address && m_digits == 6) {
            m_record.address = m_number;
            m_state = State::Length;
            m_digits = 0;
            m_number = 0;
        } else if (m_state == State::Length && m_digits == 4) {
            // m_remaining counts decoded bytes, not wire bytes; m_sum restarts for each record and
            // covers only data bytes, not the header.
            m_remaining = m_number;
            m_sum = 0;
            m_escaped = false;
            m_digits = 0;
            m_number = 0;
            m_state = m_remaining == 0 ? State::Check : State::Data;
            // malformed switches to Skip, overriding Check, so the rest of the frame is ignored.
            if (m_remaining == 0) malformed("a record of length 0");
        } else if (m_state == State::Check && m_digits == 2) {
            // The check is right when data sum plus check is 0 mod 256: data 01 03 sums to 4,
            // check FC gives 0x100. A bad check only marks the record; parsing goes on.
            m_record.checkOk = ((m_sum + m_number) & 0xFF) == 0;
            m_frame.records.push_back(std::move(m_record));
            m_state = State::RecordStart;
        }
        return std::nullopt;
    }

    void dataByte(uint8_t byte) {
        // The sum includes the escape byte and the raw following byte, as sent, so 0x1B 0x51 adds
        // 0x6C.
        m_sum += byte;
        if (!m_escaped && byte == kEscape) {
            m_escaped = true;
            return;
        }
        // An escape pair yields one decoded byte and lowers m_remaining once.
        m_record.data.push_back(m_escaped ? static_cast<uint8_t>(byte - 0x40) : byte);
        m_escaped = false;
        if (--m_remaining == 0) m_state = State::Check;
    }

    const std::set<std::string>& m_blockCodes;
    State m_state = State::Idle;
    ReceivedFrame m_frame;
    BlockRecord m_record;
    // Digit count and value of the header field being read.
    int m_digits = 0;
    uint32_t m_number = 0;
    uint32_t m_remaining = 0;
    uint32_t m_sum = 0;
    // True between an escape byte and the byte it modifies.
    bool m_escaped = false;
};

// --- The fake -------------------------------------------------------------------

FakeEmulator::FakeEmulator(std::string serial, std::set<std::string> blockCodes)
    : m_serial(std::move(serial)), m_blockCodes(std::move(blockCodes)) {
    // If creation fails no thread starts and m_error holds the message; the destructor then only
    // sets m_stop.
    m_server = vusb::DeviceServer::create(m_serial, &m_error);
    if (m_server) m_thread = std::thread([this] { run(); });
}

// The thread checks m_stop at the top of each loop, so the join waits at most about one poll
// interval plus any due sends.
FakeEmulator::~FakeEmulator() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    if (m_thread.joinable()) m_thread.join();
}

// Expectations are used first in, first out, one per frame, whether or not the frame matches.
void FakeEmulator::expect(Request request, Reply reply) {
    std::lock_guard lock(m_mutex);
    m_expectations.push_back({std::move(request), std::move(reply)});
}

void FakeEmulator::setUnexpectedReply(Reply reply) {
    std::lock_guard lock(m_mutex);
    m_unexpectedReply = std::move(reply);
}

void FakeEmulator::setStartAnswer(uint64_t output) {
    std::lock_guard lock(m_mutex);
    m_startAnswer = output;
}

void FakeEmulator::inject(std::string bytes) {
    std::lock_guard lock(m_mutex);
    m_injected.push_back(std::move(bytes));
}

// Caller must hold m_mutex.
bool FakeEmulator::idleLocked() const {
    return m_expectations.empty() && m_injected.empty() && !m_busy;
}

bool FakeEmulator::waitIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // False if the limit expires first; run notifies m_changed on every loop pass, so the
    // predicate is re-checked at least every poll interval.
    return m_changed.wait_for(lock, limit, [this] { return idleLocked(); });
}

std::vector<ReceivedFrame> FakeEmulator::frames() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

std::vector<std::string> FakeEmulator::packets() const {
    std::lock_guard lock(m_mutex);
    return m_packets;
}

std::string FakeEmulator::received() const {
    std::lock_guard lock(m_mutex);
    std::string all;
    for (const auto& p : m_packets) all += p;
    return all;
}

std::vector<ControlRequest> FakeEmulator::controls() const {
    std::lock_guard lock(m_mutex);
    return m_controls;
}

std::vector<std::string> FakeEmulator::mismatches() const {
    std::lock_guard lock(m_mutex);
    return m_mismatches;
}

std::size_t FakeEmulator::pendingExpectations() const {
    std::lock_guard lock(m_mutex);
    return m_expectations.size();
}

int FakeEmulator::connections() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

// Expectations, injected bytes and the connection count are kept.
void FakeEmulator::clearRecords() {
    std::lock_guard lock(m_mutex);
    m_frames.clear();
    m_packets.clear();
    m_controls.clear();
    m_mismatches.clear();
}

void FakeEmulator::queueReply(const Reply& reply, std::deque<Outgoing>& out) {
    // A reply starts no earlier than the last queued piece, so replies to successive frames never
    // interleave. With the last piece due at T+20 and pieces paused 5 and 0, they fall due at T+25
    // and T+25.
    auto due = out.empty() ? Clock::now() : std::max(Clock::now(), out.back().due);
    for (const auto& piece : reply.pieces()) {
        due += piece.pause;
        out.push_back({due, piece.bytes, piece.disconnect});
    }
}

// Called with m_mutex held.
void FakeEmulator::onFrame(ReceivedFrame frame, std::deque<Outgoing>& out) {
    // One-based position of this frame in m_frames, shown as "unit N" in messages.
    const std::size_t number = m_frames.size() + 1;
    // An abort discards every reply still queued; an aborted block-code frame is answered with
    // "!", and the frame then goes on to expectation matching.
    if (frame.aborted || frame.isLoneAbort()) {
        // The emulator drops the command in progress; a block transfer's
        // abort is answered with "!".
        out.clear();
        if (frame.aborted && m_blockCodes.contains(frame.code)) queueReply(Reply("!"), out);
    }
    // Stray bytes are recorded as a mismatch without using an expectation or sending a reply.
    if (!frame.error.empty() && frame.code.empty()) {
        m_mismatches.push_back("unit " + std::to_string(number) + ": \"" + printable(frame.bytes) +
                               "\": " + frame.error);
        m_frames.push_back(std::move(frame));
        return;
    }
    if (m_expectations.empty()) {
        m_mismatches.push_back("unit " + std::to_string(number) + ": unexpected \"" +
                               printable(frame.bytes) + "\"");
        // Frames that isLoneAbort reports get no reply when nothing is expected.
        if (!frame.isLoneAbort()) queueReply(m_unexpectedReply, out);
    } else {
        Expectation expectation = std::move(m_expectations.front());
        m_expectations.pop_front();
        // A mismatch still uses up the expectation and sends its reply, so the rest of the script
        // stays in step.
        if (!expectation.request.accepts(frame)) {
            std::string what = "unit " + std::to_string(number) + ": expected " +
                               expectation.request.description() + ", received \"" +
                               printable(frame.bytes) + "\"";
            if (!frame.error.empty()) what += " (" + frame.error + ")";
            m_mismatches.push_back(std::move(what));
        }
        queueReply(expectation.reply, out);
    }
    m_frames.push_back(std::move(frame));
}

void FakeEmulator::run() {
    std::unique_ptr<vusb::DeviceConnection> connection;
    Parser parser(m_blockCodes);
    std::deque<Outgoing> out;

    // The next connection starts with an empty parser and output queue; injected bytes stay
    // pending while no one is connected.
    auto dropConnection = [&] {
        connection.reset();
        parser.reset();
        out.clear();
    };

    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) return;
            if (connection) {
                // Injected bytes go out before any reply still queued.
                for (auto it = m_injected.rbegin(); it != m_injected.rend(); ++it) {
                    out.push_front({Clock::now(), std::move(*it)});
                }
                m_injected.clear();
            }
            m_busy = parser.inFrame() || !out.empty();
            m_changed.notify_all();
        }
        if (!connection) {
            connection = m_server->accept(kPollMs);
            if (connection) {
                std::lock_guard lock(m_mutex);
                ++m_connections;
            }
            continue;
        }

        // Send what is due, then wait for the host until the next piece is due.
        while (!out.empty() && out.front().due <= Clock::now()) {
            Outgoing piece = std::move(out.front());
            out.pop_front();
            if (piece.disconnect) {
                dropConnection();
                break;
            }
            if (!piece.bytes.empty()) {
                connection->send(
                    {reinterpret_cast<const uint8_t*>(piece.bytes.data()), piece.bytes.size()});
            }
        }
        if (!connection) continue;
        int waitMs = kPollMs;
        if (!out.empty()) {
            const auto until = std::chrono::duration_cast<std::chrono::milliseconds>(
                out.front().due - Clock::now());
            // Waits no longer than until the next piece is due, between 0 and kPollMs, so timed
            // pieces leave on time.
            waitMs = static_cast<int>(std::clamp<int64_t>(until.count(), 0, kPollMs));
        }

        vusb::DeviceConnection::Event event = connection->next(waitMs);
        switch (event.kind) {
            case vusb::DeviceConnection::EventKind::TimeOut:
                break;
            case vusb::DeviceConnection::EventKind::Closed:
                dropConnection();
                break;
            case vusb::DeviceConnection::EventKind::Control: {
                // Control codes other than poll and start are answered 1.
                uint64_t output = 1;
                std::lock_guard lock(m_mutex);
                m_controls.push_back({event.code, event.input});
                if (event.code == vusb::kControlPoll) output = 0;  // sent data is on its way
                if (event.code == vusb::kControlStart) output = m_startAnswer;
                connection->answer(event.code, output);
                break;
            }
            case vusb::DeviceConnection::EventKind::Data: {
                // Held while parsing because onFrame needs m_mutex and touches the shared records.
                std::lock_guard lock(m_mutex);
                m_packets.emplace_back(event.data.begin(), event.data.end());
                for (uint8_t byte : event.data) {
                    if (auto frame = parser.feed(byte)) onFrame(std::move(*frame), out);
                }
                // Still busy until the reply is out (waitIdle must not see the
                // expectation gone before its reply was sent).
                m_busy = parser.inFrame() || !out.empty();
                break;
            }
        }
    }
}

}  // namespace korvo::test
