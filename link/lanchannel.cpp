#include "lanchannel.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "korvo/platform/host.h"
#include "linkwait.h"
#include "wirelet/wirelet.h"

namespace korvo::link {

namespace {

constexpr int32_t kConstructedTimeOut = 15;  // seconds = attempts
constexpr int32_t kWritableWaitMs = 20000;
constexpr int32_t kCloseAttempts = 2;
// A peer answering "wait" to the query for ever is given up after this many.
constexpr int32_t kMaxQueryWaits = 60;
constexpr std::size_t kMaxDatagram = lan::kHeader + lan::kMaxReply;

uint16_t readLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t readLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

LanChannel::LanChannel() {
    m_timeOutSeconds = kConstructedTimeOut;
}

LanChannel::~LanChannel() {
    shutDown();
}

void LanChannel::shutDown() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool LanChannel::associate(uint16_t port) {
    sockaddr_in to = m_peer;
    to.sin_port = htons(port);
    return ::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
}

bool LanChannel::sendPacket(uint8_t type, bool more, uint16_t sequence,
                            std::span<const uint8_t> data, uint16_t reserved) {
    uint8_t packet[lan::kHeader + lan::kFragment] = {};
    packet[0] = type;
    packet[1] = more ? 1 : 0;
    packet[2] = static_cast<uint8_t>(sequence >> 8);
    packet[3] = static_cast<uint8_t>(sequence);
    packet[4] = static_cast<uint8_t>(reserved >> 8);
    packet[5] = static_cast<uint8_t>(reserved);
    const std::size_t size = std::min(data.size(), lan::kFragment);
    if (size > 0) std::memcpy(packet + lan::kHeader, data.data(), size);
    for (;;) {
        const ssize_t n = ::send(m_fd, packet, lan::kHeader + size, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<std::size_t>(n) == lan::kHeader + size;
        if (errno == EINTR) continue;
        // An earlier datagram found no listener; that is an answer missing, not a send failing.
        if (errno == ECONNREFUSED) continue;
        return false;
    }
}

std::optional<LanChannel::Packet> LanChannel::receivePacket(int64_t deadline) {
    for (;;) {
        const int64_t left = deadline - monotonicMs();
        if (left <= 0 && waitFor(m_fd, POLLIN, 0) <= 0) return std::nullopt;
        if (left > 0 && waitFor(m_fd, POLLIN, static_cast<int32_t>(left)) <= 0) return std::nullopt;
        uint8_t buffer[kMaxDatagram + 1];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) {
            // A refusal (nobody at the port) is a missing answer; go on waiting.
            if (errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED) continue;
            return std::nullopt;
        }
        // Runts and oversized datagrams are not packets of this protocol.
        if (static_cast<std::size_t>(n) < lan::kHeader ||
            static_cast<std::size_t>(n) > kMaxDatagram)
            continue;
        Packet packet;
        packet.type = buffer[0];
        packet.more = buffer[1] != 0;
        packet.sequence = static_cast<uint16_t>(buffer[2] << 8 | buffer[3]);
        packet.bytes.assign(buffer, buffer + n);
        return packet;
    }
}

// Up to `attempts` times: send the request (send() false: it could not be sent)
// and wait one attempt time for an answer. An older sequence number is an answer
// to an earlier packet: skipped, same wait, no resend; another newer number
// fails. onAnswer rules on an answer with the current number.
template <typename SendFn, typename AnswerFn>
LanChannel::Outcome LanChannel::exchange(int32_t attempts, SendFn send, AnswerFn onAnswer) {
    bool resend = true;
    int64_t deadline = 0;
    while (attempts > 0) {
        if (resend) {
            if (!send()) return Outcome::Failed;
            deadline = monotonicMs() + m_attemptWaitMs;
        }
        resend = true;
        const auto answer = receivePacket(deadline);
        if (!answer) {
            --attempts;
            continue;
        }
        if (lan::older(answer->sequence, m_sequence)) {
            resend = false;
            continue;
        }
        if (answer->sequence != m_sequence) return Outcome::Failed;
        switch (onAnswer(*answer)) {
            case Step::Done:
                return Outcome::Done;
            case Step::Failed:
                return Outcome::Failed;
            case Step::Resend:
                --attempts;
                break;
            case Step::WaitFresh:
                --attempts;
                resend = false;
                deadline = monotonicMs() + m_attemptWaitMs;
                break;
            case Step::WaitOn:
                resend = false;
                if (monotonicMs() >= deadline) {
                    --attempts;
                    resend = true;
                }
                break;
        }
    }
    return Outcome::TimedOut;
}

// The wait type keeps waiting (one attempt each); the acknowledgement succeeds;
// any other type fails.
bool LanChannel::acknowledged(uint8_t type, bool more, std::span<const uint8_t> data,
                              uint8_t ackType, uint8_t waitType, int32_t attempts) {
    const auto send = [&] { return sendPacket(type, more, m_sequence, data); };
    const auto onAnswer = [&](const Packet& answer) {
        if (answer.type == waitType) return Step::WaitFresh;
        return answer.type == ackType ? Step::Done : Step::Failed;
    };
    return exchange(attempts, send, onAnswer) == Outcome::Done;
}

bool LanChannel::checkConnection() {
    const uint8_t none[1] = {};
    int32_t waits = 0;
    std::optional<Packet> answer;
    for (int32_t attempts = m_timeOutSeconds; attempts > 0 && !answer;) {
        if (!sendPacket(lan::kQuery, false, 0, std::span<const uint8_t>(none, 0))) return false;
        const int64_t deadline = monotonicMs() + m_attemptWaitMs;
        std::optional<Packet> packet;
        while ((packet = receivePacket(deadline))) {
            if (packet->type == lan::kQueryWait || packet->type == lan::kQueryAnswerType) break;
        }
        if (packet && packet->type == lan::kQueryWait && ++waits < kMaxQueryWaits) {
            attempts = m_timeOutSeconds;  // the emulator is busy: a fresh count
            continue;
        }
        if (packet && packet->type == lan::kQueryAnswerType &&
            packet->bytes.size() >= lan::kQueryAnswer) {
            answer = std::move(packet);
            break;
        }
        --attempts;
    }
    if (!answer) return false;
    const uint8_t* a = answer->bytes.data();
    if (readLe16(a + 18) == 0) return true;
    char text[256];
    std::snprintf(text, sizeof text,
                  "Emulater is already connected to other F/E.\nF/E Info: Ethernet "
                  "Addr(%02hX%02hX%02hX) IP Addr(%08X) IP Port(%04hX).\nWould you like to connect "
                  "with current F/E?",
                  readLe16(a + 20), readLe16(a + 22), readLe16(a + 24), readLe32(a + 28),
                  readLe16(a + 32));
    platform::Host& host = platform::host();
    host.beep();
    if (host.messageBox("Connection Check", text, platform::Buttons::OkCancel,
                        platform::Icon::Question) != platform::Answer::Ok)
        return false;
    // Whatever the emulator answers, the connect that follows decides.
    acknowledged(lan::kTakeOver, false, {}, lan::kTakeOverAck, lan::kTakeOverWait,
                 m_timeOutSeconds);
    return true;
}

int32_t LanChannel::Open(int32_t deviceType, const char* text, int32_t number) {
    if (deviceType != WIRELET_DEV_LAN || !text || !*text || number < 1 || number > 65534)
        return fail(WIRELET_ERR_BAD_PARAMETER);
    if (m_fd >= 0) return fail(WIRELET_ERR_ALREADY_OPEN);
    m_port = static_cast<uint16_t>(number);
    auto failOpen = [this] {
        shutDown();
        return fail(WIRELET_ERR_OPEN_FAILED);
    };
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || !resolveIpv4(text, m_port, &m_peer)) return failOpen();
    // The query goes to port + 1 from the same socket, so the emulator sees
    // one front-end address for the query and the link.
    if (!associate(static_cast<uint16_t>(m_port + 1)) ||
        waitFor(m_fd, POLLOUT, kWritableWaitMs) <= 0)
        return failOpen();
    m_sequence = 0;
    if (!checkConnection()) return failOpen();
    if (!associate(m_port)) return failOpen();
    m_sequence = 0;
    if (!acknowledged(lan::kConnect, false, {}, lan::kConnectAck, lan::kConnectWait,
                      m_timeOutSeconds))
        return failOpen();
    setDeviceType(deviceType);
    return 1;
}

int32_t LanChannel::Close() {
    if (m_fd < 0) return fail(WIRELET_ERR_NOT_OPEN);
    ++m_sequence;
    // The emulator learns that we left; when it cannot, closing still succeeds.
    acknowledged(lan::kDisconnect, false, {}, lan::kDisconnectAck, lan::kDisconnectWait,
                 kCloseAttempts);
    shutDown();
    return 1;
}

int32_t LanChannel::Send(std::span<const uint8_t> bytes) {
    if (m_fd < 0) return fail(WIRELET_ERR_NOT_OPEN);
    while (!bytes.empty()) {
        const std::size_t size = std::min(bytes.size(), lan::kFragment);
        ++m_sequence;
        if (!acknowledged(lan::kData, size < bytes.size(), bytes.first(size), lan::kDataAck,
                          lan::kDataWait, m_timeOutSeconds))
            return fail(WIRELET_ERR_SEND);
        bytes = bytes.subspan(size);
    }
    return 1;
}

// One data request: sent again after each attempt time without an answer,
// not after an old packet; "none yet" keeps waiting.
LanChannel::Outcome LanChannel::requestData(std::size_t want, std::vector<uint8_t>& out) {
    ++m_sequence;
    const auto send = [&] {
        return sendPacket(lan::kDataRequest, false, m_sequence, {}, static_cast<uint16_t>(want));
    };
    const auto onAnswer = [&](const Packet& answer) {
        if (answer.type == lan::kNone) return Step::WaitOn;
        if (answer.type != lan::kData) return Step::Failed;
        out.insert(out.end(), answer.bytes.begin() + lan::kHeader, answer.bytes.end());
        return Step::Done;
    };
    // TimedOut: every attempt went unanswered or was answered "none yet".
    return exchange(m_timeOutSeconds, send, onAnswer);
}

int32_t LanChannel::Receive(std::span<uint8_t> buffer) {
    if (m_fd < 0) return fail(WIRELET_ERR_NOT_OPEN);
    setReceivedCount(0);
    if (buffer.empty()) return 1;
    std::vector<uint8_t> data;
    Outcome result = Outcome::Done;
    // A packet holds at most 454 bytes: a longer receive asks again until it
    // has all or the emulator delivers less than asked.
    while (result == Outcome::Done && data.size() < buffer.size()) {
        const std::size_t before = data.size();
        const std::size_t want = std::min(buffer.size() - before, lan::kMaxReply);
        result = requestData(want, data);
        if (result == Outcome::Done && data.size() - before < want) break;
    }
    const std::size_t count = std::min(data.size(), buffer.size());
    if (count > 0) std::memcpy(buffer.data(), data.data(), count);
    setReceivedCount(static_cast<int32_t>(count));
    if (count == buffer.size() && data.size() == buffer.size()) return 1;
    // Nothing within the time-out is a time-out for the engine (16007), as on USB.
    if (result == Outcome::TimedOut && count == 0) return fail(WIRELET_ERR_TIMEOUT);
    if (result == Outcome::Failed && count == 0) return fail(WIRELET_ERR_RECEIVE);
    return fail(WIRELET_ERR_SHORT_RECEIVE);
}

int32_t LanChannel::Poll(int32_t* pending) {
    if (m_fd < 0) return fail(WIRELET_ERR_NOT_OPEN);
    ++m_sequence;
    *pending = 0;
    const auto send = [&] { return sendPacket(lan::kPollRequest, false, m_sequence, {}); };
    const auto onAnswer = [&](const Packet& answer) {
        if (answer.type != lan::kPending && answer.type != lan::kNone) return Step::Resend;
        *pending = answer.type == lan::kPending ? 1 : 0;
        return Step::Done;
    };
    // Whatever went wrong, nothing is known to be pending.
    exchange(m_timeOutSeconds, send, onAnswer);
    return 1;
}

int32_t LanChannel::SetTimeOut(int32_t seconds) {
    if (seconds <= 0) return fail(WIRELET_ERR_BAD_PARAMETER);
    m_timeOutSeconds = seconds;
    return 1;
}

}  // namespace korvo::link
