/*
 * Wraps the POSIX calls the channels share: a steady-clock millisecond counter, a poll on one
 * descriptor, IPv4 resolution and a millisecond-to-timeval split. waitFor fixes its deadline once
 * and recomputes the time left on every pass, so signals never stretch the whole wait.
 */
#include "linkwait.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace korvo::link {

int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int waitFor(int fd, short events, int32_t waitMs) {
    const int64_t deadline = monotonicMs() + (waitMs > 0 ? waitMs : 0);
    for (;;) {
        const int64_t left = deadline - monotonicMs();
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left > 0 ? left : 0));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n;
        // A hang-up or an error counts as ready: the next call reports it.
        return 1;
    }
}

bool resolveIpv4(const char* host, uint16_t port, sockaddr_in* out) {
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    // A dotted address needs no lookup; any other text takes the first IPv4 result of getaddrinfo.
    if (::inet_pton(AF_INET, host, &out->sin_addr) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
    out->sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

timeval toTimeval(int32_t ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    // Example: 1500 ms gives 1 s and 500000 µs.
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

}  // namespace korvo::link
