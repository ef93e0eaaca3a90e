// Free-running speed of q90ice's run thread: the emulator's real execution
// path (Ice, its run thread handing the lock over between batches, the CPU
// core with trace and coverage recorded), on a loop
// program of loads, arithmetic with skips, a call and its return, a two-word
// compare and an in-page branch. The server is up and a debugger is connected
// over the virtual USB link in both cases.
//
// BM_RunThreadFreeRun: nobody polls. Goal: at least 100 million instructions
//   per second.
// BM_RunThreadPolledVsUnpolled: windows of one second without polls alternate
//   with windows in which the debugger polls the execution status "22" every
//   100 ms with raw frames; the ratio of the two speeds. Goal: at least 0.95.
// BM_AnalysisIdleVsActive: windows of one second with trace, coverage, event
//   unit and measurement idle (nothing recorded, a plain go) alternate with
//   windows in which all of them work: the trace and the coverage recorded,
//   a go-break whose break unit counts passes of a loop address (AND A1 T,
//   the trigger never comes), a trace point counting another loop address,
//   and a measurement started in the loop whose end never comes; the ratio
//   of the two speeds. Goal: at least 0.8. BM_AnalysisRangeVsIdle is the
//   same with a trace-point range over the whole loop, so that every fetch
//   is an event (the worst case).
//
// Speeds are given per second of wall time (MIPS) and per second of CPU time
// of the run thread (MIPS_cpu), as bench/main/runspeed.h measures them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>

#include <wirelet/wirelet.h>

#include "faults.h"
#include "hex.h"
#include "ice.h"
#include "main/runspeed.h"
#include "mcufile.h"
#include "sandbox.h"
#include "server.h"

namespace {

using korvo::bench::RunTotals;
using korvo::sim::Ice;

constexpr const char* kSerial = "BENCHICE1";
constexpr auto kPollPeriod = std::chrono::milliseconds(100);

// The emulator as q90ice runs it, with one debugger connected.
class Emulator {
public:
    bool start(std::string* error) {
        setenv("Q90DAT", KORVO_DATA_DIR, 1);
        const std::string dat = korvo::sim::findMcuFile("Q90A20");
        if (dat.empty()) {
            *error = "Q90A20.DAT not found";
            return false;
        }
        korvo::mcudata::McuData mcu;
        if (!korvo::sim::loadMcuFile(dat, mcu, error)) return false;
        m_ice = std::make_unique<Ice>(mcu, korvo::sim::IceIdentity{}, korvo::sim::FirmwareState{});
        korvo::sim::ServerOptions options;
        options.serial = kSerial;
        m_server = korvo::sim::Server::create(*m_ice, m_faults, options, error);
        if (!m_server) return false;
        m_thread = std::thread([this] { m_server->run(); });
        if (COM_Open(11, kSerial, 1) != 1) {
            *error = "COM_Open failed";
            return false;
        }
        m_open = true;
        loadProgram();
        if (ask("(2010000 )") != "(0)") {
            *error = "go refused";
            return false;
        }
        return true;
    }
    ~Emulator() {
        if (m_open) {
            ask("(23)");
            COM_Close();
        }
        if (m_server) m_server->requestStop();
        if (m_thread.joinable()) m_thread.join();
    }

    std::string ask(std::string_view request) {
        if (COM_SendBlock(reinterpret_cast<const uint8_t*>(request.data()),
                          static_cast<int32_t>(request.size())) != 1)
            return {};
        std::string reply;
        uint8_t b = 0;
        while (COM_ReceiveBlock(&b, 1) == 1) {
            reply.push_back(static_cast<char>(b));
            if (b == ')' || b == '!') break;
        }
        return reply;
    }

    Ice& ice() { return *m_ice; }
    // Stops the target and restarts it with every frame of requests answered
    // "(0)"; recording turns the trace and coverage memories on or off.
    bool restart(bool recording, std::initializer_list<std::string_view> requests) {
        if (ask("(23)") != "(0)") return false;
        {
            auto lock = m_ice->lock();
            m_ice->recording = recording;
        }
        for (auto request : requests)
            if (ask(request) != "(0)") return false;
        return true;
    }

private:
    void loadProgram() {
        static constexpr uint16_t kProgram[][2] = {
            {0x000, 0x1A0},                  // B 0x020
            {0x020, 0x002},                  // TAM
            {0x021, 0x0B1},                  // AI 1 (skips on carry)
            {0x022, 0x003},                  // TMA
            {0x023, 0x00F},                  // IY (skips when Y wraps)
            {0x024, 0x140},                  // BM 0x140
            {0x025, 0x001},                  // SEA 5
            {0x026, 0x085}, {0x027, 0x000},  // NOP
            {0x028, 0x1A0},                  // B 0x020
            {0x140, 0x013},                  // AMC
            {0x141, 0x044},                  // RT
        };
        auto lock = m_ice->lock();
        for (const auto& [address, word] : kProgram) m_ice->cpu().writeRom(address, word);
    }

    std::unique_ptr<Ice> m_ice;
    korvo::sim::Faults m_faults;
    std::unique_ptr<korvo::sim::Server> m_server;
    std::thread m_thread;
    bool m_open = false;
};

// The execution status "22" polled with a raw frame; false when the reply says the target
// stopped or the poll failed.
bool pollStatus(Emulator& emulator) {
    const std::string reply = emulator.ask("(22)");
    const auto status = reply.size() == 5 && reply[1] == '0'
                            ? korvo::sim::parseHex(reply.substr(2, 2))
                            : std::nullopt;
    return status && (*status & 0x08) == 0;
}

void BM_RunThreadFreeRun(benchmark::State& state) {
    Emulator emulator;
    std::string error;
    if (!emulator.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    RunTotals quiet;
    for (auto _ : state) {
        const double before = quiet.wall;
        korvo::bench::quietWindow(emulator.ice(), quiet);
        state.SetIterationTime(quiet.wall - before);
    }
    state.counters["MIPS"] = quiet.mips();
    state.counters["MIPS_cpu"] = quiet.mipsCpu();
}
BENCHMARK(BM_RunThreadFreeRun)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_RunThreadPolledVsUnpolled(benchmark::State& state) {
    Emulator emulator;
    std::string error;
    if (!emulator.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    korvo::bench::polledAgainstUnpolled(state, emulator.ice(), kPollPeriod,
                                        [&emulator] { return pollStatus(emulator); });
}
BENCHMARK(BM_RunThreadPolledVsUnpolled)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Plain go, nothing recorded, no event in the loop (the trace point at 000).
bool goIdle(Emulator& emulator) {
    return emulator.restart(false, {"(50" "0" "0" "0001" "0000" "0001" ")", "(5100)", "(620)",
                                    "(2010020 )"});
}

// Go-break with the trace and coverage recorded, the break unit and the trace
// point counting passes that never complete, and a measurement running.
// rangeTracePoint: the trace point's A1 is a range over the whole loop.
bool goActive(Emulator& emulator, bool rangeTracePoint) {
    return emulator.restart(
        true, {"(1223)", "(1108)", "(10" "0" "0" "0001" "0024" "FFFF" ")",
               "(10" "2" "0" "0001" ")", "(5108)",
               rangeTracePoint ? "(50" "0" "2" "0020" "0028" "FFFF" ")"
                               : "(50" "0" "0" "0001" "0025" "FFFF" ")",
               "(50" "2" "0" "0001" ")", "(5232)", "(60" "0" "0" "0001" "0020" ")",
               "(60" "1" "0" "0001" "07FF" ")", "(625)", "(2000020 )"});
}

void idleVsActive(benchmark::State& state, bool rangeTracePoint) {
    Emulator emulator;
    std::string error;
    if (!emulator.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    RunTotals idle, active;
    for (auto _ : state) {
        const double before = idle.wall + active.wall;
        if (!goIdle(emulator)) {
            state.SkipWithError("the idle run was refused");
            return;
        }
        korvo::bench::quietWindow(emulator.ice(), idle);
        if (!goActive(emulator, rangeTracePoint)) {
            state.SkipWithError("the active run was refused");
            return;
        }
        korvo::bench::quietWindow(emulator.ice(), active);
        if (!pollStatus(emulator)) {
            state.SkipWithError("the active run stopped");
            return;
        }
        state.SetIterationTime(idle.wall + active.wall - before);
    }
    state.counters["MIPS_idle"] = idle.mips();
    state.counters["MIPS_active"] = active.mips();
    state.counters["ratio"] = idle.mips() > 0 ? active.mips() / idle.mips() : 0;
    state.counters["ratio_cpu"] = idle.mipsCpu() > 0 ? active.mipsCpu() / idle.mipsCpu() : 0;
}

void BM_AnalysisIdleVsActive(benchmark::State& state) { idleVsActive(state, false); }
BENCHMARK(BM_AnalysisIdleVsActive)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_AnalysisRangeVsIdle(benchmark::State& state) { idleVsActive(state, true); }
BENCHMARK(BM_AnalysisRangeVsIdle)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
