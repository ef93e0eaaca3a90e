// Round trip of one small request and its reply: a raw ping-pong on a
// SOCK_SEQPACKET socket pair (the baseline), the same through the virtual USB
// layer (HostDevice/DeviceConnection), and through the link API
// (COM_SendBlock/COM_ReceiveBlock) against an echo device thread.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvo/platform/vusb.h"
#include "sandbox.h"
#include "wirelet/wirelet.h"

namespace {

namespace vusb = korvo::platform::vusb;
using Kind = vusb::DeviceConnection::EventKind;

// Echoes data packets and answers every control request with 1 until the
// host closes.
void serveEcho(vusb::DeviceConnection& connection) {
    // Waits without a time-out for each event; the loop ends only on Closed or when a send or
    // answer fails, so the thread lives as long as the host keeps the connection open.
    for (;;) {
        auto event = connection.next(-1);
        if (event.kind == Kind::Closed) return;
        if (event.kind == Kind::Data) {
            if (!connection.send(event.data)) return;
        } else if (event.kind == Kind::Control) {
            // The poll request is answered with 0 and every other control code with 1.
            if (!connection.answer(event.code, event.code == vusb::kControlPoll ? 0 : 1)) return;
        }
    }
}

// An echo device serving one host connection on its own thread.
class EchoDevice {
public:
    // When create fails, m_server stays null, no thread is started, and ok() reports false.
    explicit EchoDevice(const std::string& serial) : m_server(vusb::DeviceServer::create(serial)) {
        if (!m_server) return;
        // Serves at most one connection: if none arrives within accept's 10000 limit, the thread
        // ends without serving.
        m_thread = std::thread([this] {
            if (auto connection = m_server->accept(10000)) serveEcho(*connection);
        });
    }
    // Blocks until the serving thread ends, so the host side must be closed first or the join
    // waits for it.
    ~EchoDevice() {
        if (m_thread.joinable()) m_thread.join();
    }
    bool ok() const { return m_server != nullptr; }
    // Only valid after ok() is true, since m_server is dereferenced.
    const std::string& path() const { return m_server->path(); }

private:
    std::unique_ptr<vusb::DeviceServer> m_server;
    std::thread m_thread;
};

void BM_RawSocketPair(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    // The echo returns when read gives 0 or an error, which is what the shutdown after the loop
    // brings about.
    std::thread echo([fd = fds[1]] {
        std::vector<uint8_t> packet(vusb::kMaxPacket);
        for (;;) {
            const ssize_t n = read(fd, packet.data(), packet.size());
            if (n <= 0 || write(fd, packet.data(), static_cast<std::size_t>(n)) != n) return;
        }
    });
    // One byte more than the argument, e.g. 65 bytes for Arg(64).
    std::vector<uint8_t> request(size + 1, 'x');
    std::vector<uint8_t> reply(vusb::kMaxPacket);
    for (auto _ : state) {
        if (write(fds[0], request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
            read(fds[0], reply.data(), reply.size()) <= 0) {
            state.SkipWithError("raw exchange failed");
            break;
        }
    }
    // Shutdown first so the echo thread's read returns 0 and join does not block.
    shutdown(fds[0], SHUT_RDWR);
    echo.join();
    close(fds[0]);
    close(fds[1]);
}

void BM_VirtualUsb(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    EchoDevice device("BENCHVUSB");
    if (!device.ok()) {
        state.SkipWithError("cannot create the device");
        return;
    }
    {
        auto host = vusb::HostDevice::open(device.path());
        if (!host) {
            state.SkipWithError("cannot open the device");
            return;
        }
        std::vector<uint8_t> request(size, 'x');
        std::vector<uint8_t> reply(vusb::kMaxRead);
        for (auto _ : state) {
            if (!host->write(request, 4000) || host->read(reply, 4000) <= 0) {
                state.SkipWithError("exchange failed");
                break;
            }
        }
    }
}

void BM_LinkApi(benchmark::State& state) {
    const auto size = static_cast<int32_t>(state.range(0));
    EchoDevice device("BENCHLINK");
    // Short-circuit: COM_Open is not tried when the device could not be created.
    if (!device.ok() || COM_Open(WIRELET_DEV_USB, "BENCHLINK", 1) != 1) {
        state.SkipWithError("cannot open the link");
        return;
    }
    std::vector<uint8_t> request(static_cast<std::size_t>(size), 'x');
    std::vector<uint8_t> reply(static_cast<std::size_t>(size));
    for (auto _ : state) {
        // Both calls must return 1; the echo sends back exactly the size bytes that were sent.
        if (COM_SendBlock(request.data(), size) != 1 || COM_ReceiveBlock(reply.data(), size) != 1) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    // Closing the link lets the device thread see Closed and end before the device's destructor
    // joins it.
    COM_Close();
}

BENCHMARK(BM_RawSocketPair)->Arg(1)->Arg(64)->Arg(1024);
BENCHMARK(BM_VirtualUsb)->Arg(1)->Arg(64)->Arg(1024);
BENCHMARK(BM_LinkApi)->Arg(1)->Arg(64)->Arg(1024);

}  // namespace
