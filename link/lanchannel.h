// The LAN emulator channel (device type 2): a datagram protocol with sequence
// numbers, acknowledgements and a check that no other front end holds the
// emulator.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "linkchannel.h"

namespace korvo::link {

// Packet: an 18-byte header, then up to 452 data bytes from the PC (454 from
// the emulator).
//   0  type            1  more-fragments flag (1 = another fragment follows)
//   2  sequence number, 16 bits, network order
//   4  reserved (zero), except in a data request: bytes 4-5 carry the number
//      of bytes wanted (network order), which an emulator may ignore
//   18 data
// Types: 0 data (answers 3 acknowledged, 4 wait), 1 connect (5, 6),
// 2 disconnect (7, 8), 9 data request (0 data, 12 none yet), 10 poll
// request (11 data pending, 12 none), to port + 1: 128 connection query
// (130 answer, 131 wait), 129 take over (132, 133).
namespace lan {
inline constexpr std::size_t kHeader = 18;
inline constexpr std::size_t kFragment = 452;
inline constexpr std::size_t kMaxReply = 454;
inline constexpr std::size_t kQueryAnswer = 37;
enum Type : uint8_t {
    kData = 0,
    kConnect = 1,
    kDisconnect = 2,
    kDataAck = 3,
    kDataWait = 4,
    kConnectAck = 5,
    kConnectWait = 6,
    kDisconnectAck = 7,
    kDisconnectWait = 8,
    kDataRequest = 9,
    kPollRequest = 10,
    kPending = 11,
    kNone = 12,
    kQuery = 128,
    kTakeOver = 129,
    kQueryAnswerType = 130,
    kQueryWait = 131,
    kTakeOverAck = 132,
    kTakeOverWait = 133,
};
// True when sequence number a comes before b (16-bit serial-number order,
// so the numbers may wrap).
inline bool older(uint16_t a, uint16_t b) {
    return static_cast<int16_t>(static_cast<uint16_t>(a - b)) < 0;
}
}  // namespace lan

// The time-out field holds whole seconds (15 after construction, normally 4
// from COM_Open): it is the number of attempts of every exchange, each
// waiting one second for an answer.
class LanChannel : public LinkChannel {
public:
    LanChannel();
    ~LanChannel() override;

    // Open(2, host, port): the connection query on port + 1 (another front
    // end holding the emulator: the user is asked whether to take it over;
    // Cancel gives 16005), then the connect packet on port. 16005 on any failure.
    int32_t Open(int32_t deviceType, const char* text, int32_t number) override;
    // The disconnect packet with two attempts, then the socket is closed.
    int32_t Close() override;
    // Fragments of 452 bytes, each acknowledged (16013 otherwise).
    int32_t Send(std::span<const uint8_t> bytes) override;
    // Data requests until n bytes came (more than one packet's worth takes
    // several); fewer → 16009, no data within the time-out → 16007, a broken
    // exchange → 16014.
    int32_t Receive(std::span<uint8_t> buffer) override;
    int32_t Poll(int32_t* pending) override;
    int32_t SetTimeOut(int32_t seconds) override;

    // The wait for each answer (1 s; tests make it short).
    void setAttemptWaitMs(int32_t ms) { m_attemptWaitMs = ms; }

private:
    struct Packet {
        uint8_t type = 0;
        bool more = false;
        uint16_t sequence = 0;
        std::vector<uint8_t> bytes;  // the whole datagram
    };
    bool sendPacket(uint8_t type, bool more, uint16_t sequence, std::span<const uint8_t> data,
                    uint16_t reserved = 0);
    // The next datagram until deadline; nullopt when none came.
    std::optional<Packet> receivePacket(int64_t deadline);
    // What an exchange does with an answer that carries the current sequence
    // number: end it (Done, Failed), send again (one attempt spent), wait anew
    // without sending (the emulator asked to wait: one attempt spent), or wait on
    // without sending until the attempt's time is over.
    enum class Step { Done, Failed, Resend, WaitFresh, WaitOn };
    enum class Outcome { Done, Failed, TimedOut };
    template <typename SendFn, typename AnswerFn>
    Outcome exchange(int32_t attempts, SendFn send, AnswerFn onAnswer);
    // Sends a packet and waits for its acknowledgement (see the rules in the
    // .cpp); true when ackType came.
    bool acknowledged(uint8_t type, bool more, std::span<const uint8_t> data, uint8_t ackType,
                      uint8_t waitType, int32_t attempts);
    // The connection query and, when the user agrees, the take-over.
    bool checkConnection();
    // One data request for up to want bytes appended to out (Done); TimedOut when
    // no data came within the attempts.
    Outcome requestData(std::size_t want, std::vector<uint8_t>& out);
    bool associate(uint16_t port);
    void shutDown();

    int m_fd = -1;
    sockaddr_in m_peer{};
    uint16_t m_port = 0;
    uint16_t m_sequence = 0;
    int32_t m_timeOutSeconds = 15;
    int32_t m_attemptWaitMs = 1000;
};

}  // namespace korvo::link
