/*
 * Serves the LAN channel as a UDP pair: a link socket for connect, data, data requests, polls and
 * disconnect, and a query socket for the in-use query and the take-over. serve reads both
 * non-blocking sockets in bounded batches. serveLink accepts one front end at a time, known by its
 * address, claims the TransportHub for it and passes data fragments to hub.deliver. Bytes from
 * send wait in m_output until a data request takes them, either at once or later through
 * answerWaitingRequest. answer builds every reply, and on the link socket it keeps a copy so that
 * a repeated request gets the same bytes again.
 */
#include "lanserver.h"

#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace korvo::sim {

namespace {

// Header length of every packet. Byte 0 holds the type, bytes 2-3 the sequence in big-endian order
// and, in a data request, bytes 4-5 the wanted count.
constexpr std::size_t kHeader = 18;
// Payload limit of one answer: longer data is cut, and a data request never takes more than this
// from m_output.
constexpr std::size_t kMaxData = 454;
// Total size of a query answer: the header plus a 19-byte payload.
constexpr std::size_t kQueryAnswer = 37;
enum : uint8_t {
    kData = 0,
    kConnect = 1,
    kDisconnect = 2,
    kDataAck = 3,
    kConnectAck = 5,
    kDisconnectAck = 7,
    kDataRequest = 9,
    kPollRequest = 10,
    kPending = 11,
    kNone = 12,
    kQuery = 128,
    kTakeOver = 129,
    kQueryAnswerType = 130,
    kTakeOverAck = 132,
};

// Front ends are told apart by IPv4 address and port together, so the same host on a new port
// counts as another front end.
bool sameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Opens a non-blocking UDP socket bound to loopback or to every interface. Returns -1 on any
// failure, and closes the socket when only bind failed.
int bindUdp(int port, bool anyAddress) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(anyAddress ? INADDR_ANY : INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes the low bytes of value least significant first, unlike the big-endian sequence in the
// header; e.g. 0x1234 with 2 bytes gives 34 12.
void putLe(uint8_t* p, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::unique_ptr<LanServer> LanServer::create(int port, bool anyAddress, std::string* error) {
    std::unique_ptr<LanServer> server(new LanServer);
    if (port < 0 || port > 65534) {
        if (error) *error = "LAN port out of range (1 to 65534)";
        return nullptr;
    }
    // With port 0, up to 200 random bases in 20000..59999 are tried, so base + 1 is at most 60000.
    // A fixed port gets one attempt.
    std::mt19937 pick(std::random_device{}());
    for (int attempt = 0; attempt < (port == 0 ? 200 : 1) && server->m_link < 0; ++attempt) {
        const int tried = port != 0 ? port : 20000 + static_cast<int>(pick() % 40000);
        server->m_link = bindUdp(tried, anyAddress);
        if (server->m_link < 0) continue;
        // Both ports of the pair must bind. When the second fails, the first is closed and, for
        // port 0, another base is tried.
        server->m_query = bindUdp(tried + 1, anyAddress);
        if (server->m_query < 0) {
            ::close(server->m_link);
            server->m_link = -1;
            continue;
        }
        server->m_port = tried;
    }
    if (server->m_link < 0) {
        if (error)
            *error = "cannot bind UDP ports " + std::to_string(port) + " and " +
                     std::to_string(port + 1) + ": " + std::strerror(errno);
        return nullptr;
    }
    // On an epoll failure the returned nullptr destroys the server, and its destructor closes the
    // sockets already bound.
    server->m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    for (const int fd : {server->m_link, server->m_query}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        if (server->m_epoll < 0 || ::epoll_ctl(server->m_epoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
            if (error) *error = std::string("epoll: ") + std::strerror(errno);
            return nullptr;
        }
    }
    return server;
}

LanServer::~LanServer() {
    for (const int fd : {m_link, m_query, m_epoll})
        if (fd >= 0) ::close(fd);
}

std::string LanServer::describe() const {
    return "LAN emulator on UDP ports " + std::to_string(m_port) + " and " +
           std::to_string(m_port + 1);
}

// Replies start zero-filled, so byte 1 and the reserved bytes go out as 0, and data beyond
// kMaxData is cut. Only link-socket answers are stored as the last answer, because repeats are
// recognised only there.
void LanServer::answer(int fd, const sockaddr_in& to, uint8_t type, uint16_t sequence,
                       std::span<const uint8_t> data) {
    uint8_t packet[kHeader + kMaxData] = {};
    const std::size_t size = std::min(data.size(), kMaxData);
    packet[0] = type;
    packet[2] = static_cast<uint8_t>(sequence >> 8);
    packet[3] = static_cast<uint8_t>(sequence);
    if (size > 0) std::memcpy(packet + kHeader, data.data(), size);
    ::sendto(fd, packet, kHeader + size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
    if (fd == m_link) {
        m_lastSequence = sequence;
        m_lastAnswer.assign(packet, packet + kHeader + size);
    }
}

void LanServer::serve(TransportHub& hub) {
    epoll_event events[2];
    [[maybe_unused]] const int n = ::epoll_wait(m_epoll, events, 2, 0);
    // Bounded per call, so that a flood cannot starve the other transports.
    for (int i = 0; i < 64; ++i) serveLink(hub);
    // Each serveLink or serveQuery call reads at most one datagram and returns at once when none
    // is waiting.
    for (int i = 0; i < 8; ++i) serveQuery(hub);
}

// Ends the session. The hub is released only if a front end held it, then every per-connection
// field is cleared, so the next connect starts with no cached answer, no owed request and no
// queued output.
void LanServer::forgetFrontEnd(TransportHub& hub) {
    if (m_frontEnd) hub.release(*this);
    m_frontEnd.reset();
    m_deaf = false;
    m_lastSequence.reset();
    m_lastAnswer.clear();
    m_waitingSequence.reset();
    m_output.clear();
}

void LanServer::serveQuery(TransportHub& hub) {
    uint8_t buffer[kHeader + 512];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(m_query, buffer, sizeof buffer, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &len);
    // Datagrams shorter than the header, and an empty socket (recvfrom returns -1), are ignored.
    if (n < static_cast<ssize_t>(kHeader)) return;
    const auto sequence = static_cast<uint16_t>(buffer[2] << 8 | buffer[3]);
    if (buffer[0] == kQuery) {
        // In use: another front end is connected (the asking one may reconnect freely).
        uint8_t data[kQueryAnswer - kHeader] = {};
        // The payload stays all zero when nobody is connected or when the asker is the connected
        // front end; otherwise it names the holder.
        if (m_frontEnd && !sameAddress(*m_frontEnd, from)) {
            putLe(data + 0, 1, 2);
            // Ethernet address parts (offsets 20, 22, 24) stay 0: not known on loopback.
            putLe(data + 10, ntohl(m_frontEnd->sin_addr.s_addr), 4);
            putLe(data + 14, ntohs(m_frontEnd->sin_port), 2);
        }
        answer(m_query, from, kQueryAnswerType, sequence, data);
    } else if (buffer[0] == kTakeOver) {
        // A take-over asked by the current front end itself changes nothing; either way the asker
        // gets an acknowledgement.
        if (m_frontEnd && !sameAddress(*m_frontEnd, from)) forgetFrontEnd(hub);
        answer(m_query, from, kTakeOverAck, sequence);
    }
}

void LanServer::serveLink(TransportHub& hub) {
    uint8_t buffer[kHeader + 1024];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(m_link, buffer, sizeof buffer, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &len);
    if (n < static_cast<ssize_t>(kHeader)) return;
    const uint8_t type = buffer[0];
    const auto sequence = static_cast<uint16_t>(buffer[2] << 8 | buffer[3]);
    // A connect from the connected address counts as a reconnect: its state is reset and the hub
    // is claimed anew.
    if (type == kConnect) {
        if (m_frontEnd && !sameAddress(*m_frontEnd, from)) {
            // Another front end holds the emulator and was not taken over.
            answer(m_link, from, kNone, sequence);
            return;
        }
        forgetFrontEnd(hub);
        // forgetFrontEnd has already run, so a failed claim leaves the emulator with no front end.
        if (!hub.claim(*this)) {
            answer(m_link, from, kNone, sequence);  // a debugger on another transport
            return;
        }
        m_frontEnd = from;
        answer(m_link, from, kConnectAck, sequence);
        return;
    }
    // From unknown addresses, and while dropped, everything except connect is ignored. Because
    // connect runs forgetFrontEnd, it also ends the deaf state.
    if (!m_frontEnd || !sameAddress(*m_frontEnd, from) || m_deaf) return;
    // A repeat of the last request: its answer was lost on the way.
    if (m_lastSequence && sequence == *m_lastSequence && !m_lastAnswer.empty() &&
        (type == kData || type == kDataRequest || type == kPollRequest || type == kDisconnect)) {
        ::sendto(m_link, m_lastAnswer.data(), m_lastAnswer.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&from), sizeof from);
        return;
    }
    // A repeat of a data request that is still owed data gets another none answer.
    if (m_waitingSequence && sequence == *m_waitingSequence && type == kDataRequest) {
        answer(m_link, from, kNone, sequence);  // still nothing
        return;
    }
    // Older than what was answered last: a stray duplicate.
    if (m_lastSequence &&
        static_cast<int16_t>(static_cast<uint16_t>(sequence - *m_lastSequence)) < 0)
        return;
    switch (type) {
        case kData:
            // The fragment is acknowledged before it is delivered. Its payload is the datagram
            // minus the header, at most 1024 bytes because of the buffer size.
            answer(m_link, from, kDataAck, sequence);
            hub.deliver(*this, std::span<const uint8_t>(buffer + kHeader,
                                                        static_cast<std::size_t>(n) - kHeader));
            break;
        case kDataRequest: {
            // The wanted count comes from bytes 4-5. A count of 0 means kMaxData and larger counts
            // are cut; e.g. 1000 gives 454 and 100 gives 100.
            const std::size_t wanted = static_cast<std::size_t>(buffer[4] << 8 | buffer[5]);
            m_waitingSequence = sequence;
            m_waitingWant = wanted == 0 ? kMaxData : std::min(wanted, kMaxData);
            answerWaitingRequest();
            // answerWaitingRequest clears m_waitingSequence when it sent data, so none goes out
            // only when m_output was empty.
            if (m_waitingSequence) answer(m_link, from, kNone, sequence);
            break;
        }
        case kPollRequest:
            // Pending tells the front end that output is queued, without handing the output over.
            answer(m_link, from, m_output.empty() ? kNone : kPending, sequence);
            break;
        case kDisconnect:
            // The acknowledgement goes out before the session is forgotten. A repeated disconnect
            // then comes from an unknown address and is ignored.
            answer(m_link, from, kDisconnectAck, sequence);
            forgetFrontEnd(hub);
            break;
        default:
            break;
    }
}

// Takes up to m_waitingWant bytes from the front of m_output and answers the owed request with
// them under its own sequence number; the rest stays queued. It runs both when a request arrives
// and when send adds bytes.
void LanServer::answerWaitingRequest() {
    if (!m_waitingSequence || m_output.empty() || !m_frontEnd) return;
    const std::size_t size = std::min(m_waitingWant, m_output.size());
    std::vector<uint8_t> data(m_output.begin(),
                              m_output.begin() + static_cast<std::ptrdiff_t>(size));
    m_output.erase(m_output.begin(), m_output.begin() + static_cast<std::ptrdiff_t>(size));
    const uint16_t sequence = *m_waitingSequence;
    m_waitingSequence.reset();
    answer(m_link, *m_frontEnd, kData, sequence, data);
}

// Returns false, queuing nothing, when no front end is connected or it was dropped. Otherwise the
// bytes are queued and may answer an owed request at once.
bool LanServer::send(std::span<const uint8_t> bytes) {
    if (!m_frontEnd || m_deaf) return false;
    m_output.insert(m_output.end(), bytes.begin(), bytes.end());
    answerWaitingRequest();
    return true;
}

// m_frontEnd and the hub claim are kept, but queued output and any owed request are discarded.
void LanServer::drop() {
    m_deaf = true;
    m_waitingSequence.reset();
    m_output.clear();
}

}  // namespace korvo::sim
