// A scripted fake emulator for protocol tests. It serves a virtual USB device
// (platform/vusb.h) with a serial number from its own thread, so the engine
// talks to it through the real link library exactly as to an emulator.
//
// The test queues expectations in order: the request it must receive next
// (exact bytes, a code, or a predicate) and the reply to send (bytes, pieces
// with pauses, "!", garbage, a partial reply and then silence, a disconnect).
// The fake records every data packet (one host write each), every frame and
// every control request, answers the control requests itself (poll 0,
// time-out and stop 1, start as set), and notes mismatches, which the test
// checks after the exchange:
//
//     korvo::test::FakeEmulator emu;                      // serial "FAKE0001"
//     emu.expect("(22)", "(000)");                        // exact request → reply
//     emu.expect(Request::code("30"),                     // any "30" frame
//                Reply("(0").wait(std::chrono::milliseconds(50)).send("123)"));
//     ASSERT_EQ(COM_Open(11, emu.serial().c_str(), 1), 1);
//     ... drive the engine ...
//     EXPECT_TRUE(emu.waitIdle());                        // every expectation used
//     EXPECT_THAT(emu.mismatches(), testing::IsEmpty());
//     EXPECT_EQ(emu.packets()[0], "(22");                 // wire-level checks
//
// Frames. "(" starts a frame; two code characters follow. Frames of the block
// transfer codes ("04" and "0B" unless given otherwise) are parsed as records
// (6-hex address, 4-hex length, escaped data, 2-hex check) up to "." and ")";
// the records are decoded and their checks verified. Other frames end at the
// first ")". A "!" outside a frame is a frame of its own (a lone abort);
// inside a frame it abandons the frame (aborted = true). An aborted block
// transfer is answered with "!" at once, as the emulator does, before the
// expectation's own reply (usually none).
//
// An expectation's reply is queued when its request has arrived completely;
// a "!" from the host drops whatever is still queued of an earlier reply. A
// frame that does not match its expectation is a mismatch and still gets
// that expectation's reply; a frame with no expectation left is a mismatch
// and gets the unexpected reply ("(Z)" by default; none for a lone "!").
//
// Threads: the public functions may be called from the test thread while the
// fake runs; the recorded data are returned as copies.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvo::platform::vusb {
class DeviceServer;
}

namespace korvo::test {

// One record of a block transfer, after removing the escapes.
struct BlockRecord {
    uint32_t address = 0;
    std::vector<uint8_t> data;
    bool checkOk = false;  // the check digits matched the transmitted bytes
};

// A unit received from the host: a frame "(" ... ")" or a lone "!".
struct ReceivedFrame {
    std::string bytes;                 // exactly as received
    std::string code;                  // the two code characters ("" for a lone "!")
    bool aborted = false;              // ended by "!" instead of ")"
    std::vector<BlockRecord> records;  // block transfers
    std::string error;                 // what was malformed ("" when sound)
    bool isLoneAbort() const { return bytes == "!"; }
};

// What the fake sends for one request: pieces of bytes with pauses between
// them, optionally followed by closing the connection. Default: nothing.
class Reply {
public:
    Reply() = default;
    Reply(std::string bytes) { send(std::move(bytes)); }  // NOLINT: bytes are a reply
    Reply(const char* bytes) { send(bytes); }             // NOLINT
    static Reply none() { return {}; }

    Reply& send(std::string bytes);
    Reply& wait(std::chrono::milliseconds pause);
    Reply& disconnect();

    struct Piece {
        std::chrono::milliseconds pause{0};  // before this piece
        std::string bytes;
        bool disconnect = false;
    };
    const std::vector<Piece>& pieces() const { return m_pieces; }

private:
    std::vector<Piece> m_pieces;
    std::chrono::milliseconds m_pause{0};
};

// Which frame an expectation accepts.
class Request {
public:
    Request(std::string bytes) : Request(exact(std::move(bytes))) {}  // NOLINT
    Request(const char* bytes) : Request(exact(bytes)) {}             // NOLINT
    static Request exact(std::string bytes);
    static Request code(std::string code);  // any complete frame with this code
    static Request where(std::function<bool(const ReceivedFrame&)> accepts,
                         std::string description);

    bool accepts(const ReceivedFrame& frame) const { return m_accepts(frame); }
    const std::string& description() const { return m_description; }

private:
    Request(std::function<bool(const ReceivedFrame&)> accepts, std::string description)
        : m_accepts(std::move(accepts)), m_description(std::move(description)) {}
    std::function<bool(const ReceivedFrame&)> m_accepts;
    std::string m_description;
};

struct ControlRequest {
    uint32_t code = 0;
    uint64_t input = 0;
};

class FakeEmulator {
public:
    static constexpr std::string_view kDefaultSerial = "FAKE0001";

    explicit FakeEmulator(std::string serial = std::string(kDefaultSerial),
                          std::set<std::string> blockCodes = {"04", "0B"});
    ~FakeEmulator();
    FakeEmulator(const FakeEmulator&) = delete;
    FakeEmulator& operator=(const FakeEmulator&) = delete;

    // False when the device could not be created (error() says why).
    bool ok() const { return m_server != nullptr; }
    const std::string& error() const { return m_error; }
    const std::string& serial() const { return m_serial; }

    // --- Script -------------------------------------------------------------
    void expect(Request request, Reply reply = {});
    // The reply to a frame that has no expectation left (default "(Z)").
    void setUnexpectedReply(Reply reply);
    // The output word of the start request (default 1 = started).
    void setStartAnswer(uint64_t output);
    // Sends bytes to the host now, outside any exchange.
    void inject(std::string bytes);

    // Waits until every expectation was used and every reply sent. False
    // when that did not happen within the limit.
    bool waitIdle(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // --- Records -------------------------------------------------------------
    std::vector<ReceivedFrame> frames() const;
    // Every data packet received (one per host write), and all data bytes.
    std::vector<std::string> packets() const;
    std::string received() const;
    std::vector<ControlRequest> controls() const;
    // Descriptions of the mismatches, in order; empty when all went as scripted.
    std::vector<std::string> mismatches() const;
    std::size_t pendingExpectations() const;
    int connections() const;  // host connections accepted so far
    void clearRecords();

    // Bytes shown readably: printable ASCII as is, the rest as \xNN.
    static std::string printable(std::string_view bytes);

private:
    struct Expectation {
        Request request;
        Reply reply;
    };
    class Parser;
    struct Outgoing {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
        bool disconnect = false;
    };

    void run();
    void onFrame(ReceivedFrame frame, std::deque<Outgoing>& out);
    void queueReply(const Reply& reply, std::deque<Outgoing>& out);
    bool idleLocked() const;

    std::string m_serial;
    std::set<std::string> m_blockCodes;
    std::string m_error;
    std::unique_ptr<platform::vusb::DeviceServer> m_server;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Expectation> m_expectations;
    Reply m_unexpectedReply{"(Z)"};
    uint64_t m_startAnswer = 1;
    std::vector<std::string> m_injected;
    std::vector<ReceivedFrame> m_frames;
    std::vector<std::string> m_packets;
    std::vector<ControlRequest> m_controls;
    std::vector<std::string> m_mismatches;
    int m_connections = 0;
    bool m_busy = false;  // a frame is half received or a reply not yet sent
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace korvo::test
