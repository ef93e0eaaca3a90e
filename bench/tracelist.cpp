// Listing the whole trace memory (16 384 cycles) as disassembly through the
// engine, every block read from the emulator (the record cache is emptied
// before each listing), against reading the same cycles with bare "54"
// requests over the link. The goal: the listing takes at most twice the bare
// reads. The same goal for the trace written as a VCD file (`traceexport`),
// the file flushed to the disk as the command does.
//
// The emulator is q90ice's server in-process (Q90A20) running a loop with
// one-word, two-cycle and skipped instructions until its trace memory is full.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <korvoeng/korvoeng.h>

#include "command/traceexport.h"
#include "main/enginetarget.h"
#include "sandbox.h"

namespace {

constexpr const char* kSerial = "BENCHTRC1";

// 000 B 020; 020 TAM; 021 AI 1; 022 TMA; 023 IY; 024 BM 140; 025 SEA 5;
// 026 NOP (second word of SEA); 027 NOP; 028 B 020; 140 AMC; 141 RT.
constexpr uint16_t kProgram[][2] = {{0x000, 0x1A0}, {0x020, 0x002}, {0x021, 0x0B1}, {0x022, 0x003},
                                    {0x023, 0x00F}, {0x024, 0x140}, {0x025, 0x001}, {0x026, 0x085},
                                    {0x027, 0x000}, {0x028, 0x1A0}, {0x140, 0x013}, {0x141, 0x044}};

class TraceSource {
public:
    bool start(std::string& error) {
        if (!m_target.start(error)) return false;
        for (const auto& w : kProgram)
            if (IN1_Put_Rom(w[0], 1, &w[1]) != 1) return fail(error, "IN1_Put_Rom");
        if (IN1_Go_exe(0, IN_NO_BREAK_ADDRESS, IN_NO_BREAK_ADDRESS) != 1)
            return fail(error, "IN1_Go_exe");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (IN1_Stop_exe() != 1) return fail(error, "IN1_Stop_exe");
        int32_t state = 0;
        if (IN1_Check_run(&state) != 1) return fail(error, "IN1_Check_run");
        if (IN2_Get_rtt_area(&m_first, &m_last) != 1) return fail(error, "IN2_Get_rtt_area");
        return true;
    }
    int32_t first() const { return m_first; }
    int32_t last() const { return m_last; }

private:
    static bool fail(std::string& error, const char* what) {
        return korvo::bench::EngineTarget::fail(error, what);
    }

    korvo::bench::EngineTarget m_target{kSerial};
    int32_t m_first = 0;
    int32_t m_last = -1;
};

TraceSource* source(benchmark::State& state) {
    return korvo::bench::startOnce<TraceSource>(state);
}

void BM_ListAsDisassembly(benchmark::State& state) {
    TraceSource* s = source(state);
    if (s == nullptr) return;
    int64_t lines = 0;
    for (auto _ : state) {
        IN2_Clear_rtt_cache();
        for (int32_t cycle = s->first(); cycle <= s->last();) {
            int32_t next = 0, count = 0;
            const char* line = nullptr;
            const char* second = nullptr;
            if (IN2_Get_rtt_dasm(cycle, &next, &line, &second, &count) != 1) {
                state.SkipWithError("IN2_Get_rtt_dasm failed");
                return;
            }
            benchmark::DoNotOptimize(line);
            ++lines;
            cycle = next > cycle ? next : cycle + 1;
        }
    }
    state.counters["cycles"] = static_cast<double>(s->last() - s->first() + 1);
    state.counters["lines"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ListAsDisassembly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportVcd(benchmark::State& state) {
    TraceSource* s = source(state);
    if (s == nullptr) return;
    const std::string path = korvo::bench::exportDirectory(state.range(0)) + "/bench.vcd";
    for (auto _ : state) {
        IN2_Clear_rtt_cache();
        korvo::command::TraceExportInfo info;
        if (korvo::command::writeTraceExport(path, korvo::command::TraceExportFormat::Vcd, info) !=
            korvo::command::TraceExportResult::Written) {
            state.SkipWithError("the export failed");
            return;
        }
    }
    state.counters["cycles"] = static_cast<double>(s->last() - s->first() + 1);
}
BENCHMARK(BM_ExportVcd)
    ->ArgName("memory")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same cycles read with bare "54" requests of 256 records, the reply read
// byte by byte as the engine's codec reads it.
void BM_BareReads(benchmark::State& state) {
    TraceSource* s = source(state);
    if (s == nullptr) return;
    for (auto _ : state) {
        for (int32_t start = s->first(); start <= s->last(); start += 256) {
            const int32_t count = std::min(256, s->last() - start + 1);
            char request[32];
            std::snprintf(request, sizeof request, "(54%04X%04X)",
                          static_cast<unsigned>(start) & 0xFFFF, static_cast<unsigned>(count));
            if (COM_SendBlock(reinterpret_cast<const uint8_t*>(request), 12) != 1) {
                state.SkipWithError("send failed");
                return;
            }
            // The planes may hold ")": the reply is read by its length.
            const std::size_t length = 6 + 6 * (static_cast<std::size_t>(count) + 2) + 1;
            uint8_t b = 0;
            std::size_t received = 0;
            while (received < length && COM_ReceiveBlock(&b, 1) == 1) ++received;
            if (received != length) {
                state.SkipWithError("short reply");
                return;
            }
        }
    }
}
BENCHMARK(BM_BareReads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
