// Fakes of the parallel channel tests: a byte peer behind the simulated hardware, a port
// driver that follows a script, and a register log around a simulated port.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "korvo/platform/portio.h"
#include "korvo/platform/simport.h"

namespace korvo::test {

namespace portio = korvo::platform::portio;

// The peer's traffic, kept by the test while the model owns the peer.
struct PeerTraffic {
    std::deque<uint8_t> toHost;     // what the peer will send
    std::vector<uint8_t> fromHost;  // what it received
    bool echo = false;              // send back whatever arrives
};

class QueuePeer : public portio::BytePeer {
public:
    explicit QueuePeer(std::shared_ptr<PeerTraffic> traffic) : m_traffic(std::move(traffic)) {}
    bool send(std::span<const uint8_t> bytes) override {
        m_traffic->fromHost.insert(m_traffic->fromHost.end(), bytes.begin(), bytes.end());
        if (m_traffic->echo) m_traffic->toHost.insert(m_traffic->toHost.end(), bytes.begin(), bytes.end());
        return true;
    }
    int receive(std::span<uint8_t> buffer, int) override {
        std::size_t n = 0;
        while (n < buffer.size() && !m_traffic->toHost.empty()) {
            buffer[n++] = m_traffic->toHost.front();
            m_traffic->toHost.pop_front();
        }
        return static_cast<int>(n);
    }

private:
    std::shared_ptr<PeerTraffic> m_traffic;
};

// Every register access of a port, in order.
struct Access {
    bool write;
    uint32_t port;
    uint8_t value;
};

class LoggingPortIo : public portio::PortIo {
public:
    LoggingPortIo(portio::PortIo& inner, std::vector<Access>& log) : m_inner(inner), m_log(log) {}
    uint8_t in(uint32_t port) override {
        const uint8_t value = m_inner.in(port);
        m_log.push_back({false, port, value});
        return value;
    }
    void out(uint32_t port, uint8_t value) override {
        m_log.push_back({true, port, value});
        m_inner.out(port, value);
    }

private:
    portio::PortIo& m_inner;
    std::vector<Access>& m_log;
};

// A port driver that answers as scripted: each request code succeeds with its output
// unless it is in `refuse`; reads deliver `incoming` a chunk at a time.
struct DriverScript {
    std::vector<uint32_t> requests;              // every request in order
    std::vector<std::vector<uint8_t>> inputs;    // and its input
    std::map<uint32_t, std::vector<uint8_t>> answers;
    std::vector<uint32_t> refuse;
    std::deque<std::vector<uint8_t>> incoming;   // one chunk per read
    std::vector<uint8_t> written;
    bool failWrites = false;
    bool failReads = false;
};

class ScriptedDriver : public portio::PortDriver {
public:
    explicit ScriptedDriver(std::shared_ptr<DriverScript> script) : m_script(std::move(script)) {}
    bool request(uint32_t code, std::span<const uint8_t> input,
                 std::span<uint8_t> output) override {
        m_script->requests.push_back(code);
        m_script->inputs.emplace_back(input.begin(), input.end());
        for (const uint32_t refused : m_script->refuse)
            if (refused == code) return false;
        const auto answer = m_script->answers.find(code);
        if (answer != m_script->answers.end()) {
            for (std::size_t i = 0; i < output.size() && i < answer->second.size(); ++i)
                output[i] = answer->second[i];
        }
        return true;
    }
    int write(std::span<const uint8_t> bytes) override {
        if (m_script->failWrites) return -1;
        m_script->written.insert(m_script->written.end(), bytes.begin(), bytes.end());
        return static_cast<int>(bytes.size());
    }
    int read(std::span<uint8_t> buffer) override {
        if (m_script->failReads) return -1;
        if (m_script->incoming.empty()) return 0;
        std::vector<uint8_t>& chunk = m_script->incoming.front();
        std::size_t n = 0;
        while (n < buffer.size() && n < chunk.size()) {
            buffer[n] = chunk[n];
            ++n;
        }
        chunk.erase(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
        if (chunk.empty()) m_script->incoming.pop_front();
        return static_cast<int>(n);
    }

private:
    std::shared_ptr<DriverScript> m_script;
};

}  // namespace korvo::test
