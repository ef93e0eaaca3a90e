// The transports of q90ice: the virtual USB device (one debugger at a time,
// reconnecting freely; the target's state stays), an optional plain TCP
// stream, and an optional control socket for fault commands. One thread runs
// them all in a poll loop; the target runs in the Ice's own thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "faults.h"
#include "ice.h"
#include "transport.h"

namespace korvo::sim {

struct ServerOptions {
    std::string serial = "SIM0001";  // virtual USB device; empty = none
    int tcpPort = -1;                // -1 = no TCP; 0 = any free port
    bool tcpAnyAddress = false;      // bind all interfaces instead of 127.0.0.1
    std::string controlPath;         // Unix stream socket for fault commands; empty = none
    TransportList transports;        // further ways in (serial line, LAN, mailbox)
    // A TCP client that has sent nothing for this long loses the emulator to another
    // debugger that connects (over any transport), so that a forgotten connection cannot
    // keep the others out; while nobody else asks, a paused debugger keeps it.
    int tcpIdleMs = 60000;
};

class Server {
public:
    // Opens the transports. nullptr with a message in *error.
    static std::unique_ptr<Server> create(Ice& ice, Faults& faults, const ServerOptions& options,
                                          std::string* error);
    ~Server();  // closes everything; removes the device and control socket files
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves until stopFd (when not -1) becomes readable or requestStop() is
    // called. Returns 0, or 1 after a failure of the loop itself.
    int run(int stopFd = -1);
    // Ends run() from any thread.
    void requestStop();
    // The TCP port actually bound (useful with port 0), or -1.
    int tcpPort() const { return m_tcpPort; }
    const std::string& devicePath() const;
    const TransportList& transports() const;

private:
    struct Impl;
    explicit Server(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
    int m_tcpPort = -1;
};

}  // namespace korvo::sim
