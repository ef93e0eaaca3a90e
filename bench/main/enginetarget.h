// The engine connected to q90ice's server in this process over the virtual USB device, with
// Q90A20's MCU information loaded and the symbols and expressions initialised: the set-up
// that the benchmarks of the windows, the trace listing and the coverage export start from.
// A benchmark program keeps one, started on first use by startOnce().
// Header-only: only benchmark programs that link q90ice_server include it.
#pragma once

#include <benchmark/benchmark.h>
#include <korvo/platform/scriptedhost.h>
#include <korvoeng/korvoeng.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "iceserverthread.h"
#include "sandbox.h"

namespace korvo::bench {

// Where the export benchmarks write their files: 0 the sandbox on the disk, 1 a directory on
// the memory file system (/dev/shm) when there is one. The disk's flush time, the same for any
// program that makes a file durable, is then seen apart from the export's own work.
inline std::string exportDirectory(int64_t onMemory) {
    struct MemoryDirectory {
        std::string path;
        MemoryDirectory() {
            char pattern[] = "/dev/shm/korvo-bench-XXXXXX";
            if (const char* made = mkdtemp(pattern)) path = made;
        }
        ~MemoryDirectory() {
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
    };
    static const MemoryDirectory memory;
    if (onMemory != 0 && !memory.path.empty()) return memory.path;
    return korvo::test::sandboxDirectory();
}

class EngineTarget {
public:
    explicit EngineTarget(const char* serial) : m_serial(serial), m_ice(serial) {}
    ~EngineTarget() { IN1_Dis_Connect(); }
    EngineTarget(const EngineTarget&) = delete;
    EngineTarget& operator=(const EngineTarget&) = delete;

    // False with what failed in error.
    bool start(std::string& error) {
        setenv("KORVO_DATA_DIR", KORVO_DATA_DIR, 1);
        setenv("Q90DAT", KORVO_DATA_DIR, 1);
        if (!m_ice.start(std::string(KORVO_DATA_DIR) + "/Q90A20.DAT")) {
            error = "q90ice did not start";
            return false;
        }
        if (IN1_Init(298, m_serial.c_str(), 1) != 1) return fail(error, "IN1_Init");
        char name[80] = "Q90A20";
        char info[80] = "";
        if (LOAD_Dat(name, info) != 1) return fail(error, "LOAD_Dat");
        LOAD_Init();
        EXP_Init();
        return true;
    }

    korvo::sim::Ice& ice() { return m_ice.ice(); }

    // Names the step that failed with the engine's code; always false.
    static bool fail(std::string& error, const char* what) {
        error = std::string(what) + " failed, code " + std::to_string(xdb_err);
        return false;
    }

private:
    std::string m_serial;
    korvo::platform::ScriptedHost m_host;
    korvo::platform::ScopedHost m_installed{m_host};
    korvo::test::IceServerThread m_ice;
};

// The program's one Setup (a class with bool start(std::string& error)), started by the
// first call; null, with the benchmark skipped for the reason, when it did not start.
template <class Setup>
Setup* startOnce(benchmark::State& state) {
    static Setup* started = nullptr;
    static std::string error;
    if (started == nullptr && error.empty()) {
        static Setup setup;
        if (setup.start(error)) {
            started = &setup;
        } else if (error.empty()) {
            error = "the set-up failed";
        }
    }
    if (started == nullptr) state.SkipWithError(error.c_str());
    return started;
}

}  // namespace korvo::bench
