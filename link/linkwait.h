// Small helpers shared by the socket and device channels.
#pragma once

#include <netinet/in.h>
#include <sys/time.h>

#include <cstdint>

namespace korvo::link {

// poll() on one descriptor for events, at most waitMs (0 = look only),
// retried after a signal with the time left. >0 ready, 0 time-out, <0 error.
int waitFor(int fd, short events, int32_t waitMs);

// The host as an IPv4 address: a dotted address first, then a name lookup.
bool resolveIpv4(const char* host, uint16_t port, sockaddr_in* out);

timeval toTimeval(int32_t ms);

// Milliseconds of a monotonic clock.
int64_t monotonicMs();

}  // namespace korvo::link
