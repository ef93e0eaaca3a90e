// One instruction step through the engine (IN1_Step_exe with count 1: the
// step kind "25", the step "24" and the PC read "26", then the message pump)
// against one raw streamed round trip ("22") of the frame codec, both over the
// link library and the virtual USB device to the same minimal emulator.
// Goal: a step costs at most three round trips.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include <korvo/platform/vusb.h>
#include <korvoeng/korvoeng.h>

#include "../engine/protocol/framecodec.h"
#include "sandbox.h"

namespace {

namespace vusb = korvo::platform::vusb;

// Answers each request when its ")" arrives: "(22)" with a running-free
// status, "(2600)" with a PC, everything else with a bare success.
void serveDevice(vusb::DeviceServer& server) {
    auto connection = server.accept(10000);
    if (!connection) return;
    std::string request;
    auto reply = [&](std::string_view text) {
        connection->send({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    };
    for (;;) {
        auto event = connection->next(-1);
        switch (event.kind) {
            case vusb::DeviceConnection::EventKind::Closed:
                return;
            case vusb::DeviceConnection::EventKind::Control:
                connection->answer(event.code, event.code == vusb::kControlPoll ? 0 : 1);
                break;
            case vusb::DeviceConnection::EventKind::Data:
                for (uint8_t b : event.data) {
                    if (b == '(') request.clear();
                    request.push_back(static_cast<char>(b));
                    if (b != ')') continue;
                    if (request == "(22)")
                        reply("(008)");
                    else if (request == "(2600)")
                        reply("(00100)");
                    else
                        reply("(0)");
                }
                break;
            case vusb::DeviceConnection::EventKind::TimeOut:
                break;
        }
    }
}

class Device {
public:
    explicit Device(const char* serial) {
        m_server = vusb::DeviceServer::create(serial, &m_error);
        if (!m_server) return;
        m_thread = std::thread([this] { serveDevice(*m_server); });
        m_open = COM_Open(11, serial, 1) == 1;
        if (!m_open) m_error = "COM_Open failed";
    }
    ~Device() {
        COM_Close();
        if (m_thread.joinable()) m_thread.join();
    }
    bool ok() const { return m_open; }
    const std::string& error() const { return m_error; }

private:
    std::unique_ptr<vusb::DeviceServer> m_server;
    std::thread m_thread;
    std::string m_error;
    bool m_open = false;
};

void BM_FrameRoundTrip(benchmark::State& state) {
    Device device("BENCHSTEP1");
    if (!device.ok()) {
        state.SkipWithError(device.error().c_str());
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
}
BENCHMARK(BM_FrameRoundTrip)->UseRealTime();

void BM_InstructionStep(benchmark::State& state) {
    Device device("BENCHSTEP2");
    if (!device.ok()) {
        state.SkipWithError(device.error().c_str());
        return;
    }
    Info[KORVO_INFO_RUNNING] = 0;  // stopped, as after a connection
    int32_t pc = 0;
    for (auto _ : state) {
        if (IN1_Step_exe(&pc, 1) != 1 || pc != 0x100) {
            state.SkipWithError("the step failed");
            break;
        }
    }
}
BENCHMARK(BM_InstructionStep)->UseRealTime();

}  // namespace
