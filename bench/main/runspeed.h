// The speed of q90ice's run thread in windows of wall time: windows in which nobody talks
// to the emulator against windows in which a poller does at a fixed period, alternating, and
// the ratio of the two speeds. Speeds are given per second of wall time (MIPS) and per
// second of CPU time of the run thread (MIPS_cpu): on a machine busy with other work the
// second shows what the emulator itself achieves.
// Header-only: only benchmark programs that link q90ice_server include it.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "ice.h"

namespace korvo::bench {

using Clock = std::chrono::steady_clock;
inline constexpr auto kRunWindow = std::chrono::seconds(1);

struct RunSample {
    Clock::time_point when;
    uint64_t instructions;
    double cpuSeconds;
};

inline RunSample sampleRun(korvo::sim::Ice& ice) {
    auto lock = ice.lock();
    return RunSample{Clock::now(), ice.measuredInstructions(), ice.runThreadCpuSeconds()};
}

struct RunTotals {
    double instructions = 0, wall = 0, cpu = 0;
    void add(const RunSample& a, const RunSample& b) {
        instructions += static_cast<double>(b.instructions - a.instructions);
        wall += std::chrono::duration<double>(b.when - a.when).count();
        cpu += b.cpuSeconds - a.cpuSeconds;
    }
    double mips() const { return wall > 0 ? instructions / wall / 1e6 : 0; }
    double mipsCpu() const { return cpu > 0 ? instructions / cpu / 1e6 : 0; }
};

// One window without polls: the run thread has the machine to itself.
inline void quietWindow(korvo::sim::Ice& ice, RunTotals& totals) {
    const RunSample a = sampleRun(ice);
    std::this_thread::sleep_until(a.when + kRunWindow);
    totals.add(a, sampleRun(ice));
}

// One window in which poll() runs every period; false when a poll returned false.
template <class Poll>
bool polledWindow(korvo::sim::Ice& ice, RunTotals& totals, Clock::duration period, Poll& poll) {
    const RunSample a = sampleRun(ice);
    bool ok = true;
    for (auto next = a.when + period; next <= a.when + kRunWindow; next += period) {
        std::this_thread::sleep_until(next);
        ok = poll() && ok;
    }
    std::this_thread::sleep_until(a.when + kRunWindow);
    totals.add(a, sampleRun(ice));
    return ok;
}

// Each iteration a quiet and a polled window of the running target; the counters are both
// speeds and their ratio (the goal's figure), the iteration time the two windows' wall time.
template <class Poll>
void polledAgainstUnpolled(benchmark::State& state, korvo::sim::Ice& ice, Clock::duration period,
                           Poll poll) {
    RunTotals quiet, polled;
    for (auto _ : state) {
        const double before = quiet.wall + polled.wall;
        quietWindow(ice, quiet);
        if (!polledWindow(ice, polled, period, poll)) {
            state.SkipWithError("a poll failed or the target stopped");
            return;
        }
        state.SetIterationTime(quiet.wall + polled.wall - before);
    }
    state.counters["MIPS_unpolled"] = quiet.mips();
    state.counters["MIPS_polled"] = polled.mips();
    state.counters["ratio"] = quiet.mips() > 0 ? polled.mips() / quiet.mips() : 0;
    state.counters["ratio_cpu"] = quiet.mipsCpu() > 0 ? polled.mipsCpu() / quiet.mipsCpu() : 0;
}

}  // namespace korvo::bench
