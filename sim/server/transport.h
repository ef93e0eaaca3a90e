// A way for a debugger to reach q90ice besides the virtual USB device and the
// TCP stream: a serial line (pseudo-terminal), the LAN emulator protocol on
// UDP, a simulator mailbox. The server polls each transport with the others
// and still serves one debugger at a time, whatever its transport.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace korvo::sim {

class Transport;

// The server as a transport sees it. Called from the server's thread only.
class TransportHub {
public:
    virtual ~TransportHub() = default;
    // Makes transport the one being served; false while another debugger is.
    // Claiming again while served is true.
    virtual bool claim(Transport& transport) = 0;
    // Request bytes from transport's debugger (the transport has claimed).
    virtual void deliver(Transport& transport, std::span<const uint8_t> bytes) = 0;
    // transport's debugger has gone; another may be served.
    virtual void release(Transport& transport) = 0;
};

class Transport {
public:
    virtual ~Transport() = default;
    // The descriptor whose readability calls serve(); -1 when there is none now.
    virtual int pollFd() const = 0;
    // How long the server may sleep before calling serve() anyway (-1 = no limit).
    virtual int pollIntervalMs() const { return -1; }
    // Reads what arrived and hands it to hub.
    virtual void serve(TransportHub& hub) = 0;
    // Reply bytes for the served debugger; false when it is unreachable.
    virtual bool send(std::span<const uint8_t> bytes) = 0;
    // The server ended this transport's debugger (it failed or a fault closed
    // the link): forget it; the transport may accept the next one.
    virtual void drop() = 0;
    // One line for the start-up message: where a debugger reaches it.
    virtual std::string describe() const = 0;
};

using TransportList = std::vector<std::shared_ptr<Transport>>;

}  // namespace korvo::sim
