// Free-running speed of the Q90 CPU core on a loop program (loads, arithmetic with skips, a call
// and its return, a two-word compare, an in-page branch), without and with the coverage and trace
// bookkeeping. The goal is at least 100 million instructions per second with both on.
//
// The trace is deferred by default: a run keeps snapshots and the records are produced when
// the trace is read. BM_FreeRunDirectTrace records every cycle while running instead (the
// reference the deferred records are tested against), and BM_TraceReadAfterRun is the price of
// the deferral: producing the last 32768 records after a run made of q90ice's batches.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "korvo/isa/mcudata.h"
#include "q90/cpu.h"
#include "sandbox.h"

namespace {

korvo::mcudata::McuData loadMcu() {
    korvo::mcudata::McuData mcu;
    const auto r = korvo::mcudata::readMcuDataFile(KORVO_DATA_DIR "/Q90A20.DAT", mcu);
    if (!r.ok()) std::fprintf(stderr, "Q90A20.DAT: %s\n", r.reason.c_str());
    return mcu;
}

q90::Cpu loopProgram(bool bookkeeping, q90::TraceMode mode = q90::TraceMode::Deferred) {
    static const korvo::mcudata::McuData mcu = loadMcu();
    q90::Cpu cpu(mcu);
    const uint16_t program[][2] = {
        {0x000, 0x1A0},  // B 0x020
        {0x020, 0x002},  // TAM
        {0x021, 0x0B1},  // AI 1 (skips on carry)
        {0x022, 0x003},  // TMA
        {0x023, 0x00F},  // IY (skips when Y wraps)
        {0x024, 0x140},  // BM 0x140
        {0x025, 0x001},  // SEA 5
        {0x026, 0x085},
        {0x027, 0x000},  // NOP
        {0x028, 0x1A0},  // B 0x020
        {0x140, 0x013},  // AMC
        {0x141, 0x044},  // RT
    };
    for (const auto& [address, word] : program) cpu.writeRom(address, word);
    cpu.enableCoverage(bookkeeping);
    cpu.setTraceMode(mode);
    cpu.enableTrace(bookkeeping);
    return cpu;
}

void run(benchmark::State& state, bool bookkeeping,
         q90::TraceMode mode = q90::TraceMode::Deferred) {
    q90::Cpu cpu = loopProgram(bookkeeping, mode);
    uint64_t instructions = 0;
    for (auto _ : state) {
        const q90::RunResult r = cpu.run(1'000'000);
        instructions += r.instructions;
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(static_cast<int64_t>(instructions));
    state.counters["MIPS"] = benchmark::Counter(static_cast<double>(instructions) / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_FreeRun(benchmark::State& state) { run(state, false); }
void BM_FreeRunCoverageAndTrace(benchmark::State& state) { run(state, true); }
void BM_FreeRunDirectTrace(benchmark::State& state) { run(state, true, q90::TraceMode::Direct); }

void BM_TraceReadAfterRun(benchmark::State& state) {
    q90::Cpu cpu = loopProgram(true);
    cpu.enableTrace(true, 32768);
    for (auto _ : state) {
        state.PauseTiming();
        for (int batch = 0; batch < 256; ++batch) cpu.run(4096);
        state.ResumeTiming();
        benchmark::DoNotOptimize(cpu.trace().written);
    }
}

BENCHMARK(BM_FreeRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeRunCoverageAndTrace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeRunDirectTrace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceReadAfterRun)->Unit(benchmark::kMillisecond);

}  // namespace
