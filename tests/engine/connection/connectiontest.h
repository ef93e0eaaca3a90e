// Helpers of the connection tests: files in the sandbox, a private data directory, handshake
// replies for the fake emulator, and q90ice's server running in-process.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <korvoeng/korvoeng.h>

#include "faults.h"
#include "ice.h"
#include "mcufile.h"
#include "protocol/connection.h"
#include "sandbox.h"
#include "iceserverthread.h"
#include "server.h"

namespace korvo::test {

inline std::string shippedData(const std::string& name) {
    return std::string(KORVO_TEST_DATA) + "/" + name;
}

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string writeText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// A fresh directory inside the sandbox, made the program's data directory.
inline std::string privateDataDir(const std::string& name = "data") {
    const std::string dir = sandboxDirectory() + "/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    setenv("KORVO_DATA_DIR", dir.c_str(), 1);
    return dir;
}

inline std::string hex2(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

struct Identity {
    char kind = 'A';
    unsigned major = 1, minor = 2, patch = 4;
    char present = '1';
    unsigned state = 0;
    unsigned model = 0x51;
    unsigned hardware = 0x2A;
    unsigned group2 = 0;
};

// The 39-character reply to "00".
inline std::string handshakeReply(const Identity& id = {}) {
    std::string r = "(0K10" + hex2(id.model);
    r += " 1" + hex2(id.hardware);
    r += " 00";
    r += "0123456789ABCDEF"[id.group2 & 0xF];
    r += " 000";
    r += "0000000000";
    r += id.kind;
    r += hex2(id.major) + hex2(id.minor) + hex2(id.patch);
    r += id.present;
    r += "0123456789ABCDEF"[id.state & 0xF];
    r += ")";
    return r;
}

// q90ice's server on its own thread, serving a virtual USB emulator with kSerial.
class IceRunner : public IceServerThread {
public:
    static constexpr const char* kSerial = "CONNTEST";
    IceRunner() : IceServerThread(kSerial) {}
    bool start(const std::string& mcu = "Q90A20") {
        return IceServerThread::start(shippedData(mcu + ".DAT"));
    }
};

}  // namespace korvo::test
