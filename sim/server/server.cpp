/*
 * Serves every way a debugger can reach the emulator from one poll loop. create() opens the wake
 * eventfd, the virtual USB device, the TCP listener and the control socket as the options ask.
 * Each pass of run() rebuilds the poll set, serves the ready descriptors and flushes the replies
 * that are due. Impl owns the descriptors and is also the TransportHub that extra transports
 * report to: at most one of usbClient, tcpClient and transportClient is set, and all of them feed
 * one Session. Control clients send text fault commands, one per line, and each line gets an ok or
 * error line back.
 */
#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <korvo/platform/vusb.h>

#include "session.h"

namespace korvo::sim {

namespace vusb = korvo::platform::vusb;

namespace {

// A connection beyond the fourth is accepted and closed at once; a command longer than 512 bytes
// closes its connection.
constexpr std::size_t kMaxControlClients = 4;
constexpr std::size_t kMaxControlLine = 512;

// The steady clock keeps idle and due times unaffected by changes to the wall clock.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Owns one descriptor and can only be moved; it closes the descriptor unless release() has handed
// it over.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : m_fd(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            m_fd = o.release();
        }
        return *this;
    }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a signal; each stall may block the
// loop for up to 5 s, and a time-out returns false.
bool writeAll(int fd, const uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 5000) <= 0) return false;
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// line collects the bytes of a command until its newline arrives.
struct ControlClient {
    Fd fd;
    std::string line;
};

}  // namespace

struct Server::Impl final : TransportHub {
    Ice& ice;
    Faults& faults;
    Session session;
    std::unique_ptr<vusb::DeviceServer> usb;
    Fd tcpListen;
    Fd controlListen;
    std::string controlPath;
    Fd wake;  // eventfd for requestStop()
    std::string noPath;

    // The one debugger being served: a USB connection or a TCP stream.
    std::unique_ptr<vusb::DeviceConnection> usbClient;
    Fd tcpClient;
    // create() replaces this with the option, raised to at least 1 ms.
    int tcpIdleMs = 60000;
    int64_t tcpLastHeard = 0;  // when the TCP client last sent something
    std::vector<ControlClient> controls;
    TransportList transports;
    // Points into transports, whose shared pointers keep it alive.
    Transport* transportClient = nullptr;  // the one served through a transport, if any

    Impl(Ice& i, Faults& f) : ice(i), faults(f), session(i, f) {}
    // The control socket file this server made; only that file is removed at the end.
    dev_t controlDevice = 0;
    ino_t controlInode = 0;

    // Unlinks only when the listener was set up and the path still names the same socket file, so
    // a file someone else put there later stays.
    ~Impl() override {
        struct stat st {};
        if (!controlPath.empty() && controlListen && ::lstat(controlPath.c_str(), &st) == 0 &&
            st.st_dev == controlDevice && st.st_ino == controlInode)
            ::unlink(controlPath.c_str());
    }

    bool busy() const { return usbClient || tcpClient || transportClient; }
    // Another debugger wants the emulator: a TCP client that has sent nothing for the
    // idle time gives it up (one merely paused keeps it while nobody else asks). True
    // when the emulator is free now.
    bool freeForAnother() {
        // Example: idle time 60000, last heard at 10000 ms, another debugger asks at 70000 ms:
        // 60000 >= 60000, so the TCP client is dropped.
        if (tcpClient && nowMs() - tcpLastHeard >= tcpIdleMs) dropClient();
        return !busy();
    }
    void dropClient() {
        usbClient.reset();
        tcpClient.reset();
        // transportClient is cleared before drop() so the transport is no longer the served one; a
        // serial line then turns deaf.
        if (Transport* t = std::exchange(transportClient, nullptr)) t->drop();
        // Discards half-received frames and queued replies so the next debugger starts clean.
        session.reset();
    }
    bool claim(Transport& t) override {
        if (transportClient == &t) return true;
        if (!freeForAnother()) return false;
        transportClient = &t;
        return true;
    }
    void deliver(Transport& t, std::span<const uint8_t> bytes) override {
        // Bytes from a transport that is not the served one are ignored.
        if (transportClient == &t) session.receive(bytes, nowMs());
    }
    void release(Transport& t) override {
        if (transportClient != &t) return;
        transportClient = nullptr;
        session.reset();
    }
    void flush() {
        // takeDue returns replies in queue order; with no client connected they are discarded.
        for (auto& out : session.takeDue(nowMs())) {
            bool ok = true;
            if (usbClient) {
                ok = usbClient->send(out.bytes);
            } else if (tcpClient) {
                ok = writeAll(tcpClient.get(), out.bytes.data(), out.bytes.size());
            } else if (transportClient) {
                ok = transportClient->send(out.bytes);
            }
            // After dropClient, the rest of this batch is not sent and the session queue is
            // already empty.
            if (!ok || out.closeAfter) {
                dropClient();
                return;
            }
        }
    }
    // Serves what the USB host has sent so far (its data, its control
    // requests, its leaving).
    void serveUsb() {
        // At most 64 events per call, so a busy host cannot starve the other descriptors; the loop
        // also stops once a close or a failed answer clears usbClient.
        for (int i = 0; i < 64 && usbClient; ++i) {
            if (!serveUsbPacket()) return;
        }
    }
    bool serveUsbPacket() {
        const auto event = usbClient->next(0);
        switch (event.kind) {
        case vusb::DeviceConnection::EventKind::Data:
            session.receive(event.data, nowMs());
            break;
        case vusb::DeviceConnection::EventKind::Control: {
            // Start and stop succeed; the poll answers 0 because every reply
            // is sent as soon as it is made; the time-out is the host's.
            const uint64_t output = event.code == vusb::kControlPoll ? 0 : 1;
            if (!usbClient->answer(event.code, output)) dropClient();
            break;
        }
        case vusb::DeviceConnection::EventKind::Closed:
            dropClient();
            return false;
        // A time-out means nothing more is waiting, which ends the batch.
        case vusb::DeviceConnection::EventKind::TimeOut:
            return false;
        }
        return true;
    }
    void serveTcp() {
        uint8_t buffer[4096];
        const ssize_t n = ::recv(tcpClient.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            tcpLastHeard = nowMs();
            session.receive(std::span<const uint8_t>(buffer, static_cast<std::size_t>(n)), nowMs());
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            dropClient();
        }
    }
    void serveControl(ControlClient& c) {
        char buffer[1024];
        const ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            // The closed entry stays in controls until run() erases it after this pass.
            c.fd.reset();
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char ch = buffer[i];
            if (ch == '\n') {
                std::string error;
                std::string line = std::move(c.line);
                // The moved-from string is cleared so the next command starts empty.
                c.line.clear();
                // Lines ending in CRLF are accepted as well as LF.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                const bool ok = applyFaultCommand(ice, faults, line, &error);
                const std::string answer = ok ? "ok\n" : "error: " + error + "\n";
                writeAll(c.fd.get(), reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
            } else if (c.line.size() < kMaxControlLine) {
                c.line.push_back(ch);
            } else {
                static constexpr char kTooLong[] = "error: line too long\n";
                writeAll(c.fd.get(), reinterpret_cast<const uint8_t*>(kTooLong), sizeof kTooLong - 1);
                c.fd.reset();
                return;
            }
        }
    }
};

Server::Server(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Server::~Server() = default;

const TransportList& Server::transports() const {
    return m_impl->transports;
}

const std::string& Server::devicePath() const {
    // Without a USB device an empty member string is returned, so the reference stays valid.
    return m_impl->usb ? m_impl->usb->path() : m_impl->noPath;
}

std::unique_ptr<Server> Server::create(Ice& ice, Faults& faults, const ServerOptions& options,
                                       std::string* error) {
    auto impl = std::make_unique<Impl>(ice, faults);
    auto fail = [&](std::string message) -> std::unique_ptr<Server> {
        if (error) *error = std::move(message);
        return nullptr;
    };
    // The eventfd is made first because requestStop() writes to it and run() polls it.
    impl->wake = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!impl->wake) return fail(std::string("eventfd: ") + std::strerror(errno));

    if (!options.serial.empty()) {
        std::string why;
        impl->usb = vusb::DeviceServer::create(options.serial, &why);
        if (!impl->usb) return fail("cannot present the USB device: " + why);
    }
    int boundPort = -1;
    if (options.tcpPort >= 0) {
        // Port 0 asks the system for any free port; getsockname below reads which one it chose.
        if (options.tcpPort > 65535) return fail("TCP port out of range");
        Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd) return fail(std::string("socket: ") + std::strerror(errno));
        const int yes = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(options.tcpPort));
        addr.sin_addr.s_addr = htonl(options.tcpAnyAddress ? INADDR_ANY : INADDR_LOOPBACK);
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd.get(), 4) != 0)
            return fail("cannot listen on TCP port " + std::to_string(options.tcpPort) + ": " +
                        std::strerror(errno));
        socklen_t len = sizeof addr;
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
        boundPort = ntohs(addr.sin_port);
        impl->tcpListen = std::move(fd);
        impl->tcpIdleMs = std::max(options.tcpIdleMs, 1);
    }
    if (!options.controlPath.empty()) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path needs room for its terminating zero, which memcpy copies along with it.
        if (options.controlPath.size() >= sizeof addr.sun_path) return fail("control path too long");
        std::memcpy(addr.sun_path, options.controlPath.c_str(), options.controlPath.size() + 1);
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!fd) return fail(std::string("socket: ") + std::strerror(errno));
        const auto* address = reinterpret_cast<const sockaddr*>(&addr);
        if (::bind(fd.get(), address, sizeof addr) != 0) {
            if (errno != EADDRINUSE)
                return fail("cannot bind " + options.controlPath + ": " + std::strerror(errno));
            // Only the stale socket of an earlier run is replaced: a live one answers a
            // connect, and any other file (a link included) is someone else's.
            struct stat st {};
            if (::lstat(options.controlPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
                return fail("cannot bind " + options.controlPath +
                            ": a non-socket file is in the way");
            Fd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            // A successful or pending connect, or a full backlog (EAGAIN), shows a live listener;
            // a refused connect shows a stale file that can be removed.
            if (probe && (::connect(probe.get(), address, sizeof addr) == 0 || errno == EAGAIN ||
                          errno == EINPROGRESS))
                return fail("control socket " + options.controlPath + " is in use");
            ::unlink(options.controlPath.c_str());
            if (::bind(fd.get(), address, sizeof addr) != 0)
                return fail("cannot bind " + options.controlPath + ": " + std::strerror(errno));
        }
        if (::listen(fd.get(), 4) != 0) {
            const int code = errno;
            ::unlink(options.controlPath.c_str());
            return fail("cannot listen on " + options.controlPath + ": " + std::strerror(code));
        }
        struct stat bound {};
        // The device and inode identify this socket file for the destructor.
        if (::lstat(options.controlPath.c_str(), &bound) == 0) {
            impl->controlDevice = bound.st_dev;
            impl->controlInode = bound.st_ino;
        }
        impl->controlListen = std::move(fd);
        impl->controlPath = options.controlPath;
    }
    impl->transports = options.transports;
    auto server = std::unique_ptr<Server>(new Server(std::move(impl)));
    server->m_tcpPort = boundPort;
    return server;
}

void Server::requestStop() {
    const uint64_t one = 1;
    // Adding 1 to the eventfd counter makes it readable, which wakes poll in run(); only the
    // eventfd is touched here.
    [[maybe_unused]] const ssize_t n = ::write(m_impl->wake.get(), &one, sizeof one);
}

int Server::run(int stopFd) {
    Impl& s = *m_impl;
    // Fixed slots come first; after kFixed come the control clients, then one entry per transport.
    enum Slot { kStop, kWake, kUsbListen, kTcpListen, kControlListen, kClient, kFixed };
    for (;;) {
        // Rebuilt each pass because clients come and go and a transport's pollFd() changes; poll
        // ignores entries whose fd is -1.
        std::vector<pollfd> fds(kFixed, pollfd{-1, POLLIN, 0});
        fds[kStop].fd = stopFd;
        fds[kWake].fd = s.wake.get();
        fds[kUsbListen].fd = s.usb ? s.usb->fd() : -1;
        fds[kTcpListen].fd = s.tcpListen.get();
        fds[kControlListen].fd = s.controlListen.get();
        fds[kClient].fd = s.usbClient ? s.usbClient->fd() : s.tcpClient.get();
        for (const auto& c : s.controls) fds.push_back(pollfd{c.fd.get(), POLLIN, 0});
        const std::size_t firstTransport = fds.size();
        for (const auto& t : s.transports) fds.push_back(pollfd{t->pollFd(), POLLIN, 0});

        int timeout = -1;
        if (const auto due = s.session.nextDue())
            timeout = static_cast<int>(std::clamp<int64_t>(*due - nowMs(), 0, 60000));
        for (const auto& t : s.transports) {
            const int interval = t->pollIntervalMs();
            // The shortest interval wins, e.g. 20 ms while a serial line has nobody on its
            // terminal side.
            if (interval >= 0 && (timeout < 0 || interval < timeout)) timeout = interval;
        }
        const int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        // Stopping returns at once, without flushing queued replies.
        if (fds[kStop].revents || fds[kWake].revents) return 0;

        // The current client is served before any accept, so a disconnect seen in this pass frees
        // the emulator for a waiting debugger.
        if (fds[kClient].fd >= 0 && fds[kClient].revents) {
            if (s.usbClient) {
                s.serveUsb();
            } else if (s.tcpClient) {
                s.serveTcp();
            }
        }
        if (fds[kUsbListen].revents & POLLIN) {
            auto conn = s.usb->accept(0);
            // A debugger that reconnects at once may still count as connected:
            // look whether the current one has gone before turning this one away.
            if (conn && s.usbClient) s.serveUsb();
            // One debugger at a time: a second one finds the device closed.
            if (conn && s.freeForAnother()) s.usbClient = std::move(conn);
        }
        if (fds[kTcpListen].revents & POLLIN) {
            // A connection is accepted even while busy; if it is refused, conn closes it at the
            // end of this block.
            Fd conn(::accept4(s.tcpListen.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (conn && s.freeForAnother()) {
                const int yes = 1;
                ::setsockopt(conn.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                s.tcpClient = std::move(conn);
                s.tcpLastHeard = nowMs();
            }
        }
        if (fds[kControlListen].revents & POLLIN) {
            Fd conn(::accept4(s.controlListen.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (conn && s.controls.size() < kMaxControlClients)
                s.controls.push_back(ControlClient{std::move(conn), {}});
        }
        for (std::size_t i = 0; i < s.transports.size(); ++i) {
            const pollfd& p = fds[firstTransport + i];
            // Transports with an interval are served on every pass, even without readiness.
            if (p.revents || s.transports[i]->pollIntervalMs() >= 0) s.transports[i]->serve(s);
        }
        for (std::size_t i = kFixed; i < firstTransport; ++i) {
            if (!fds[i].revents) continue;
            for (auto& c : s.controls)
                if (c.fd.get() == fds[i].fd) s.serveControl(c);
        }
        // Closed control clients are removed only after the serving loop, so its references stay
        // valid.
        std::erase_if(s.controls, [](const ControlClient& c) { return !c.fd; });
        // Runs on every pass, including wake-ups caused by a due time alone.
        s.flush();
    }
}

}  // namespace korvo::sim
