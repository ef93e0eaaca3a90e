// The in-process q90ice fixture of the server tests: the emulator with the
// shipped Q90A20 behind its server thread, reached through the link library
// with raw frames, and helpers that build download frames.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wirelet/wirelet.h>

#include "faults.h"
#include "hex.h"
#include "ice.h"
#include "mcufile.h"
#include "server.h"

namespace korvo::sim::test {

inline constexpr const char* kSerial = "SIMTEST1";

inline std::string blockRecord(uint32_t address, const std::vector<uint8_t>& data) {
    std::string out = hex(address, 6) + hex(static_cast<uint32_t>(data.size()), 4);
    uint32_t sum = 0;
    for (uint8_t b : data) {
        if (b == 0x11 || b == 0x13 || b == 0x1B || b == 0x21) {
            out.push_back('\x1B');
            out.push_back(static_cast<char>(b + 0x40));
            sum += 0x1B + b + 0x40;
        } else {
            out.push_back(static_cast<char>(b));
            sum += b;
        }
    }
    return out + hex((0x100 - (sum & 0xFF)) & 0xFF, 2);
}

// "03" chunk layout: markers " :AAAA", chunk characters, " " + check.
inline std::string chunkDownload(uint16_t address, const std::vector<uint16_t>& words) {
    std::string body = " :" + hex(address, 4);
    for (uint16_t w : words) body.push_back(static_cast<char>(0x40 + (w & 0x1F)));
    body += " :" + hex(address + 0x4000u, 4);
    for (uint16_t w : words) body.push_back(static_cast<char>(0x80 + ((w >> 5) & 0xF)));
    body.push_back(' ');
    uint32_t sum = 0;
    for (char c : body) sum += static_cast<uint8_t>(c);
    return "(03" + body + hex((0x100 - (sum & 0xFF)) & 0xFF, 2) + ")";
}

class IceServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The MCU file comes from the shipped data through $Q90DAT.
        setenv("Q90DAT", KORVO_DATA_DIR, 1);
        const std::string dat = findMcuFile("Q90A20");
        ASSERT_FALSE(dat.empty()) << "Q90A20.DAT not found";
        std::string error;
        mcudata::McuData mcu;
        ASSERT_TRUE(loadMcuFile(dat, mcu, &error)) << error;
        ice = std::make_unique<Ice>(mcu, IceIdentity{}, FirmwareState{});
        ServerOptions options;
        options.serial = kSerial;
        server = Server::create(*ice, faults, options, &error);
        ASSERT_TRUE(server) << error;
        thread = std::thread([this] { server->run(); });
        // The debugger's own time-out after connecting: a loaded machine (or a
        // sanitizer build) must not turn a slow reply into a lost one.
        COM_SetTimeOut(30);
        ASSERT_EQ(COM_Open(WIRELET_DEV_USB, kSerial, 1), 1) << COM_GetLastError();
    }
    void TearDown() override {
        COM_Close();
        if (server) server->requestStop();
        if (thread.joinable()) thread.join();
    }

    void send(std::string_view bytes) {
        ASSERT_EQ(COM_SendBlock(reinterpret_cast<const uint8_t*>(bytes.data()),
                                static_cast<int32_t>(bytes.size())),
                  1);
    }
    // Reads one reply: up to ")" or a lone "!"; "" on time-out.
    std::string receive() {
        std::string reply;
        for (;;) {
            uint8_t b = 0;
            if (COM_ReceiveBlock(&b, 1) != 1) return reply;
            reply.push_back(static_cast<char>(b));
            if (b == ')' || (b == '!' && reply.size() == 1)) return reply;
            if (b == '!') return reply;
        }
    }
    std::string ask(std::string_view request) {
        send(request);
        return receive();
    }
    // A request whose reply has a known length ("54": its planes may hold ")"
    // and "!"): exactly length bytes, fewer on time-out.
    std::string ask(std::string_view request, std::size_t length) {
        send(request);
        std::string reply;
        uint8_t b = 0;
        while (reply.size() < length && COM_ReceiveBlock(&b, 1) == 1)
            reply.push_back(static_cast<char>(b));
        return reply;
    }
    uint8_t status() {
        const std::string r = ask("(22)");
        EXPECT_EQ(r.size(), 5u) << r;
        return static_cast<uint8_t>(parseHex(r.substr(2, 2)).value_or(0));
    }
    // Polls until the target has stopped by itself. The limit only keeps a
    // broken emulator from hanging the test; a loaded machine never comes near it.
    void waitStopped() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!(status() & 0x08) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(status() & 0x08);
    }
    // Waits until the running target's PC satisfies done: the PC is read
    // between two run batches, so a loaded machine that is slow to schedule
    // the run thread cannot make the target look as if it never started.
    template <typename Done>
    void waitProgress(Done done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < giveUp) {
            {
                auto lock = ice->lock();
                uint32_t value = 0;
                if (ice->cpu().readRegister(0, value) && done(value)) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "the running target made no progress";
    }
    uint32_t pc() {
        const std::string r = ask("(2600)");
        EXPECT_EQ(r.size(), 7u) << r;
        return parseHex(r.substr(2, 4)).value_or(0xFFFF);
    }

    std::unique_ptr<Ice> ice;
    Faults faults;
    std::unique_ptr<Server> server;
    std::thread thread;
};

}  // namespace korvo::sim::test
