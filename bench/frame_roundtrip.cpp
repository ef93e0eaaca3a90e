// Round trip of one streamed command ("22" with its two-digit status reply)
// through the engine's frame codec, the link library and the virtual USB
// device, against a raw ping-pong on the same kind of socket (one packet
// written, one read). Goal: the codec's round trip within 2x the raw one.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <thread>

#include <korvo/platform/vusb.h>
#include <korvoeng/link.h>

#include "../engine/protocol/framecodec.h"
#include "sandbox.h"

namespace {

namespace vusb = korvo::platform::vusb;

constexpr std::string_view kReply = "(008)";

// The baseline: one request packet out, one reply packet back, on a
// SOCK_SEQPACKET pair, with the same data-packet type byte the device layer uses.
void BM_RawSeqpacketPingPong(benchmark::State& state) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    std::thread echo([fd = sv[1]] {
        std::array<char, 64> packet;
        const std::string reply = "D" + std::string(kReply);
        for (;;) {
            if (::recv(fd, packet.data(), packet.size(), 0) <= 0) return;
            if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return;
        }
    });
    const std::string request = "D(22)";
    std::array<char, 64> packet;
    for (auto _ : state) {
        ::send(sv[0], request.data(), request.size(), MSG_NOSIGNAL);
        benchmark::DoNotOptimize(::recv(sv[0], packet.data(), packet.size(), 0));
    }
    ::shutdown(sv[0], SHUT_RDWR);
    echo.join();
    ::close(sv[0]);
    ::close(sv[1]);
}
BENCHMARK(BM_RawSeqpacketPingPong)->UseRealTime();

// A minimal emulator: answers control requests and every ")" with the reply.
void serveDevice(vusb::DeviceServer& server) {
    auto connection = server.accept(10000);
    if (!connection) return;
    for (;;) {
        auto event = connection->next(-1);
        switch (event.kind) {
            case vusb::DeviceConnection::EventKind::Closed:
                return;
            case vusb::DeviceConnection::EventKind::Control:
                connection->answer(event.code, event.code == vusb::kControlPoll ? 0 : 1);
                break;
            case vusb::DeviceConnection::EventKind::Data:
                if (std::memchr(event.data.data(), ')', event.data.size())) {
                    connection->send(
                        {reinterpret_cast<const uint8_t*>(kReply.data()), kReply.size()});
                }
                break;
            case vusb::DeviceConnection::EventKind::TimeOut:
                break;
        }
    }
}

void BM_CodecStreamedCommand(benchmark::State& state) {
    std::string error;
    auto server = vusb::DeviceServer::create("BENCH0001", &error);
    if (!server) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::thread device([&] { serveDevice(*server); });
    if (COM_Open(11, "BENCH0001", 1) != 1) {
        state.SkipWithError("COM_Open failed");
        device.join();
        return;
    }
    auto& codec = korvo::engine::protocol::codec();
    for (auto _ : state) {
        codec.commandBegin("22");
        codec.commandPut(")");
        if (codec.replyReceive() != 1) {
            state.SkipWithError("the exchange failed");
            break;
        }
    }
    COM_Close();
    device.join();
}
BENCHMARK(BM_CodecStreamedCommand)->UseRealTime();

}  // namespace
