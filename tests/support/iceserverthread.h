// q90ice's server on a thread of the test process, serving the virtual USB
// emulator with the given serial number. The emulator (memory, registers,
// firmware state) is made by the first start() and outlives stop(), so a test
// can stop serving, watch the debugger lose the link, and serve again.
// Header-only: only the test programs that link q90ice_server include it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "faults.h"
#include "ice.h"
#include "mcufile.h"
#include "server.h"

namespace korvo::test {

class IceServerThread {
public:
    explicit IceServerThread(std::string serial) { m_options.serial = std::move(serial); }
    // Serves the transports of options (the virtual USB device only when its serial is set).
    explicit IceServerThread(korvo::sim::ServerOptions options) : m_options(std::move(options)) {}
    ~IceServerThread() { stop(); }
    IceServerThread(const IceServerThread&) = delete;
    IceServerThread& operator=(const IceServerThread&) = delete;

    // Serves the emulator; the first start creates it from the MCU information
    // file datFile. A failure is reported to GoogleTest and returns false.
    bool start(const std::string& datFile) {
        std::string error;
        if (!m_ice) {
            korvo::mcudata::McuData mcu;
            if (!korvo::sim::loadMcuFile(datFile, mcu, &error)) {
                ADD_FAILURE() << error;
                return false;
            }
            m_ice = std::make_unique<korvo::sim::Ice>(mcu, korvo::sim::IceIdentity{},
                                                      korvo::sim::FirmwareState{});
        }
        m_server = korvo::sim::Server::create(*m_ice, m_faults, m_options, &error);
        if (!m_server) {
            ADD_FAILURE() << error;
            return false;
        }
        m_thread = std::thread([this] { m_server->run(); });
        return true;
    }

    // Stops serving; the emulator stays for a restart.
    void stop() {
        if (m_server) m_server->requestStop();
        if (m_thread.joinable()) m_thread.join();
        m_server.reset();
    }

    // Applies one fault-injection command (see docs/q90ice.md).
    bool fault(const std::string& command) {
        std::string error;
        const bool ok = korvo::sim::applyFaultCommand(*m_ice, m_faults, command, &error);
        EXPECT_TRUE(ok) << command << ": " << error;
        return ok;
    }

    korvo::sim::Ice& ice() { return *m_ice; }
    // The fault rules, which also tally the requests served (requests(), resetTally()).
    korvo::sim::Faults& faults() { return m_faults; }
    // The running server (after a successful start).
    korvo::sim::Server& server() { return *m_server; }

    // Cycles of the last measured run.
    uint64_t cycles() {
        auto lock = m_ice->lock();
        return m_ice->measuredCycles();
    }

private:
    korvo::sim::ServerOptions m_options;
    std::unique_ptr<korvo::sim::Ice> m_ice;
    korvo::sim::Faults m_faults;
    std::unique_ptr<korvo::sim::Server> m_server;
    std::thread m_thread;
};

}  // namespace korvo::test
