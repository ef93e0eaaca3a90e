// A small emulator stand-in for the link tests: a device thread on the
// virtual USB layer that records what reaches it, answers control requests
// from a table and hands each data packet to the test's handler.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "korvo/platform/vusb.h"

namespace korvo::test {

namespace vusb = platform::vusb;

// One control request as the device received it. The equality and stream operators let gtest
// compare whole vectors and print any mismatch.
struct ControlRecord {
    uint32_t code;
    uint64_t input;
    bool operator==(const ControlRecord&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const ControlRecord& r) {
        return out << "{0x" << std::hex << r.code << ", " << std::dec << r.input << "}";
    }
};

// The device thread and the test thread share the answers, records, packets, counters and flags.
// All of them except the two atomics are read and written under m_mutex, and m_changed wakes the
// waiters.
class TestDevice {
public:
    using Bytes = std::vector<uint8_t>;
    // Called on the device thread for every data packet; may send replies.
    using DataHandler = std::function<void(TestDevice&, vusb::DeviceConnection&, const Bytes&)>;

    // Creates the device file at once; the device serves after start().
    explicit TestDevice(std::string serial) : m_serial(std::move(serial)) {
        std::string error;
        // The server is created in the constructor, so the device exists before start(). Failure
        // throws, so no TestDevice exists without a server.
        m_server = vusb::DeviceServer::create(m_serial, &error);
        if (!m_server) throw std::runtime_error("cannot create test device: " + error);
        // Defaults: polls answer 0 (no data waiting), and time-out, start and stop requests answer
        // 1.
        m_answers[vusb::kControlPoll] = 0;
        m_answers[vusb::kControlSetTimeOut] = 1;
        m_answers[vusb::kControlStart] = 1;
        m_answers[vusb::kControlStop] = 1;
    }
    ~TestDevice() {
        // Both run and serve wait in 20 ms slices and check m_stop between them, so the join
        // returns within one slice.
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    void onData(DataHandler handler) { m_handler = std::move(handler); }
    void start() {
        m_thread = std::thread([this] { run(); });
    }

    void setAnswer(uint32_t code, uint64_t output) {
        // Takes effect for the next request the device thread reads.
        std::lock_guard lock(m_mutex);
        m_answers[code] = output;
    }
    // From a handler: close the connection and remove the device, as when the
    // emulator process dies.
    void vanish() { m_vanish = true; }

    std::vector<ControlRecord> controls() {
        std::lock_guard lock(m_mutex);
        return m_controls;
    }
    void clearControls() {
        std::lock_guard lock(m_mutex);
        m_controls.clear();
    }
    std::vector<Bytes> packets() {
        std::lock_guard lock(m_mutex);
        return m_packets;
    }
    int connections() {
        std::lock_guard lock(m_mutex);
        return m_connections;
    }
    // Waits until at least count data packets arrived (or 10 s passed).
    bool waitForPackets(std::size_t count) {
        std::unique_lock lock(m_mutex);
        // Returns false if the count has not been reached after 10 s.
        return m_changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return m_packets.size() >= count; });
    }
    bool waitUntilGone() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_gone; });
    }

private:
    void run() {
        while (!m_stop && m_server) {
            // Accepting in 20 ms slices keeps m_stop checked while no client connects.
            auto connection = m_server->accept(20);
            if (!connection) continue;
            {
                std::lock_guard lock(m_mutex);
                ++m_connections;
            }
            serve(*connection);
            // After a vanish, dropping the connection and the server ends run's loop, because
            // m_server becomes null. m_gone is then set and notified for waitUntilGone.
            if (m_vanish) {
                connection.reset();
                m_server.reset();
                std::lock_guard lock(m_mutex);
                m_gone = true;
                m_changed.notify_all();
            }
        }
    }

    void serve(vusb::DeviceConnection& connection) {
        while (!m_stop && !m_vanish) {
            auto event = connection.next(20);
            switch (event.kind) {
                case vusb::DeviceConnection::EventKind::TimeOut:
                    break;
                case vusb::DeviceConnection::EventKind::Closed:
                    return;
                case vusb::DeviceConnection::EventKind::Control: {
                    uint64_t output = 0;
                    {
                        std::lock_guard lock(m_mutex);
                        m_controls.push_back({event.code, event.input});
                        // operator[] inserts 0 for a code with no entry, so unknown requests are
                        // answered with 0.
                        output = m_answers[event.code];
                    }
                    connection.answer(event.code, output);
                    break;
                }
                case vusb::DeviceConnection::EventKind::Data:
                    // The handler runs outside the mutex, so it may call setAnswer or vanish. The
                    // packet is recorded only after the handler returns, so waitForPackets sees it
                    // after any reply has been sent.
                    if (m_handler) m_handler(*this, connection, event.data);
                    {
                        std::lock_guard lock(m_mutex);
                        m_packets.push_back(std::move(event.data));
                        m_changed.notify_all();
                    }
                    break;
            }
        }
    }

    std::string m_serial;
    std::unique_ptr<vusb::DeviceServer> m_server;
    DataHandler m_handler;
    std::thread m_thread;
    // Atomic because the destructor and handlers set these while the device thread reads them.
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_vanish{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<uint32_t, uint64_t> m_answers;
    std::vector<ControlRecord> m_controls;
    std::vector<Bytes> m_packets;
    int m_connections = 0;
    // Guarded by m_mutex and read only through waitUntilGone's predicate.
    bool m_gone = false;
};

}  // namespace korvo::test
