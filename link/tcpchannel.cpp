/*
 * Carries the link over one TCP connection. Open resolves the host and connects a non-blocking
 * socket within m_timeOutMs. It then makes the socket blocking and sets its send and receive
 * time-outs, so every later Send and Receive is bounded by the socket itself. setTimeOutMs stores
 * the value and reapplies it to an open socket; when no socket is open, the next Open applies it.
 */
#include "tcpchannel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "linkwait.h"
#include "wirelet/wirelet.h"

namespace korvo::link {

namespace {
constexpr int32_t kConstructedTimeOutMs = 10000;
}

TcpChannel::TcpChannel() {
    // Ten seconds until SetTimeOut or setTimeOutMs changes it; this value also bounds the connect
    // in Open.
    m_timeOutMs = kConstructedTimeOutMs;
}

TcpChannel::~TcpChannel() {
    if (m_fd >= 0) ::close(m_fd);
}

void TcpChannel::applyTimeOut() {
    if (m_fd < 0) return;
    const timeval tv = toTimeval(m_timeOutMs);
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int32_t TcpChannel::Open(int32_t deviceType, const char* text, int32_t number) {
    // number is the TCP port, so it must fall within 0 to 65535 before the cast below.
    if (deviceType != WIRELET_DEV_TCP_OR_SIM || !text || !*text || number < 0 || number > 65535) {
        return fail(WIRELET_ERR_BAD_PARAMETER);
    }
    if (m_fd >= 0) return fail(WIRELET_ERR_ALREADY_OPEN);
    sockaddr_in peer{};
    if (!resolveIpv4(text, static_cast<uint16_t>(number), &peer)) {
        return fail(WIRELET_ERR_OPEN_FAILED);
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail(WIRELET_ERR_OPEN_FAILED);
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // The connect is bounded by the time-out: a host that drops the
    // connection request must not hang the open.
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            // Preset to a time-out, so a wait that ends without the socket becoming writable fails
            // the open. When it is writable, SO_ERROR gives the outcome of the connect, 0 on
            // success.
            error = ETIMEDOUT;
            if (waitFor(fd, POLLOUT, m_timeOutMs) > 0) {
                socklen_t len = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
            }
        }
    }
    // F_SETFL with 0 clears O_NONBLOCK, so recv and send block up to the SO_RCVTIMEO and
    // SO_SNDTIMEO limits set next.
    if (error != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        // Only a refused connection is reported as in use; a time-out, any other connect error or
        // a failed fcntl is an open failure.
        return fail(error == ECONNREFUSED ? WIRELET_ERR_IN_USE : WIRELET_ERR_OPEN_FAILED);
    }
    m_fd = fd;
    applyTimeOut();
    setDeviceType(deviceType);
    return 1;
}

int32_t TcpChannel::Close() {
    if (m_fd < 0) return fail(WIRELET_ERR_NOT_OPEN);
    ::close(m_fd);
    m_fd = -1;
    return 1;
}

int32_t TcpChannel::Send(std::span<const uint8_t> bytes) {
    if (m_fd < 0) return fail(WIRELET_ERR_NOT_OPEN);
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte send or any error, the send time-out included, ends the loop with a send
        // failure.
        if (n <= 0) return fail(WIRELET_ERR_SEND);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return 1;
}

int32_t TcpChannel::Receive(std::span<uint8_t> buffer) {
    if (m_fd < 0) return fail(WIRELET_ERR_NOT_OPEN);
    setReceivedCount(0);
    if (buffer.empty()) return 1;
    ssize_t n;
    do {
        n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
    } while (n < 0 && errno == EINTR);
    // Nothing within the time-out (SO_RCVTIMEO) is a time-out; a peer that closed
    // (0) or a failed socket is a lost link.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return fail(WIRELET_ERR_TIMEOUT);
    if (n <= 0) return fail(WIRELET_ERR_RECEIVE);
    setReceivedCount(static_cast<int32_t>(n));
    return static_cast<std::size_t>(n) < buffer.size() ? fail(WIRELET_ERR_SHORT_RECEIVE) : 1;
}

int32_t TcpChannel::Poll(int32_t* pending) {
    if (m_fd < 0) return fail(WIRELET_ERR_NOT_OPEN);
    // A zero wait only samples readiness and never blocks.
    const int ready = waitFor(m_fd, POLLIN, 0);
    if (ready < 0) return fail(WIRELET_ERR_RECEIVE);
    *pending = ready > 0 ? 1 : 0;
    return 1;
}

int32_t TcpChannel::SetTimeOut(int32_t seconds) {
    if (seconds <= 0 || seconds > INT32_MAX / 1000) return fail(WIRELET_ERR_BAD_PARAMETER);
    setTimeOutMs(seconds * 1000);
    return 1;
}

void TcpChannel::setTimeOutMs(int32_t ms) {
    m_timeOutMs = ms;
    applyTimeOut();
}

}  // namespace korvo::link
