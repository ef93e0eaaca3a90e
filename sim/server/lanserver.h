// q90ice's LAN emulator side: the datagram protocol of the debugger's LAN
// channel (device type 2) on UDP PORT (data, requests, connect, disconnect)
// and PORT + 1 (the connection query and the take-over).
//
// Packet: 18-byte header (type, more-fragments flag, 16-bit sequence number
// in network order, 14 reserved bytes) and data. In a data request, reserved
// bytes 4-5 (network order) carry the number of bytes wanted; 0 = up to 454.
// Every answer carries the sequence number of its request; a request repeated
// with the same number (its answer was lost) gets the same answer again, and
// a repeated data fragment is not delivered twice.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transport.h"

namespace korvo::sim {

class LanServer final : public Transport {
public:
    // Binds PORT and PORT + 1 on 127.0.0.1 (every interface when anyAddress).
    // port 0: a free pair is chosen. nullptr with a message in *error.
    static std::unique_ptr<LanServer> create(int port, bool anyAddress, std::string* error);
    ~LanServer() override;

    int port() const { return m_port; }
    int pollFd() const override { return m_epoll; }
    void serve(TransportHub& hub) override;
    bool send(std::span<const uint8_t> bytes) override;
    // Like an emulator that lost the front end: it answers nothing from it
    // until it connects again.
    void drop() override;
    std::string describe() const override;

private:
    LanServer() = default;
    void serveLink(TransportHub& hub);
    void serveQuery(TransportHub& hub);
    void answer(int fd, const sockaddr_in& to, uint8_t type, uint16_t sequence,
                std::span<const uint8_t> data = {});
    // Sends the data of a waiting data request when there is some.
    void answerWaitingRequest();
    void forgetFrontEnd(TransportHub& hub);

    int m_link = -1;   // PORT
    int m_query = -1;  // PORT + 1
    int m_epoll = -1;
    int m_port = 0;
    std::optional<sockaddr_in> m_frontEnd;  // the connected debugger
    bool m_deaf = false;
    // The last answered request of the front end, for a repeat of it.
    std::optional<uint16_t> m_lastSequence;
    std::vector<uint8_t> m_lastAnswer;
    // A data request answered "none yet" that data is still owed to.
    std::optional<uint16_t> m_waitingSequence;
    std::size_t m_waitingWant = 0;
    std::deque<uint8_t> m_output;  // reply bytes not yet requested
};

}  // namespace korvo::sim
