// Turns the byte stream from the debugger into requests.
//
// Frames are "(" + two code characters + payload + ")". Block transfers
// ("04" and "0B" followed by records instead of ")") are decoded as they
// arrive: address (6 hex), length (4 hex), data with ESC escapes removed,
// check (2 hex), ..., "." and ")". Nothing the parser receives can make it
// fail: bytes outside frames are dropped, an oversized payload is cut and
// flagged, a "(" inside a plain frame starts a new one (the old one was lost)
// and "!" aborts whatever is in progress.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvo::sim {

struct BlockRecord {
    uint32_t address = 0;
    std::vector<uint8_t> data;
};

struct Request {
    std::string code;     // two characters (shorter when the frame ended early)
    std::string payload;  // plain frames: everything between the code and ")"
    bool oversized = false;  // payload (or block data) over the limit, dropped
    bool block = false;      // a block transfer (records instead of a payload)
    std::vector<BlockRecord> records;
    bool blockCheckError = false;   // a record's check digits did not match
    bool blockFormatError = false;  // bad hex, a bad escape or a broken end
};

class RequestSink {
public:
    virtual ~RequestSink() = default;
    virtual void onRequest(Request& request) = 0;
    // "!" outside a block transfer: drop the command, answer a 3-byte frame.
    virtual void onAbort() = 0;
    // "!" inside a block transfer: answer "!".
    virtual void onBlockAbort() = 0;
};

class RequestParser {
public:
    static constexpr std::size_t kPayloadLimit = 4096;          // plain frames
    static constexpr std::size_t kDownloadPayloadLimit = 1 << 18;  // "03"
    static constexpr std::size_t kBlockDataLimit = 1 << 20;     // all records of a block

    // Feeds received bytes; requests and aborts go to sink in order.
    void feed(std::span<const uint8_t> bytes, RequestSink& sink);
    // Forgets any half-received frame (connection closed).
    void reset();
    // After the emulator sent "!" the debugger answers with one "!": swallow it.
    void expectBangAnswer() { m_swallowBang = true; }
    // Bytes dropped outside frames since the last reset (diagnostics, tests).
    uint64_t droppedBytes() const { return m_dropped; }

private:
    enum class State {
        Idle, Code, Payload,
        BlockStart, BlockAddress, BlockLength, BlockData, BlockEscape, BlockCheck,
        BlockEnd, BlockSkip,
    };
    void byte(uint8_t b, RequestSink& sink);
    void blockByte(uint8_t b, RequestSink& sink);
    void startFrame();
    void finishBlock(RequestSink& sink);
    std::size_t payloadLimit() const;

    State m_state = State::Idle;
    Request m_request;
    bool m_swallowBang = false;
    uint64_t m_dropped = 0;
    // Block record in progress.
    std::string m_field;
    uint32_t m_address = 0;
    uint32_t m_remaining = 0;
    uint32_t m_sum = 0;
    std::size_t m_blockBytes = 0;
};

}  // namespace korvo::sim
