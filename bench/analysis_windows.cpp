// The analysis windows' models over a full trace and a 2K-word program, against the reads
// they cannot avoid:
// - BM_TraceScreen/0 (the first screen of the bus listing) against BM_TraceScreen/1 (a screen
//   anywhere in the 16K cycles), the record cache emptied before each: at most 1.2x.
// - BM_TraceComeBackward (running backward to a source line through all 16K cycles, the
//   records read once by a fresh window) against BM_BareRecordReads (every record read once
//   from an empty cache): at most 2x.
// - BM_CoverageSourceOpen (the Coverage Source window of the 2000-line source showing its
//   first screen) against BM_CoverageRead (the coverage data of the whole program): at most
//   2x.
//
// The emulator is q90ice's server in-process (Q90A20) with a program of 2000 NOP lines and a
// branch back, assembled by q90asm's library; it runs until the trace memory is full.
#include <benchmark/benchmark.h>
#include <korvo/isa/mcudata.h>
#include <korvoeng/korvoeng.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "assembler.h"
#include "command/coverage.h"
#include "command/document.h"
#include "main/enginetarget.h"
#include "output.h"
#include "sandbox.h"
#include "windows/model/coveragewindows.h"
#include "windows/model/tracewindow.h"

namespace {

constexpr const char* kSerial = "BENCHANA1";
constexpr int kLines = 2000;
constexpr int kRows = 40;
// The source line after the branch back: never executed.
constexpr int kNeverLine = kLines + 2;

using korvo::bench::EngineTarget;

class Setup {
public:
    bool start(std::string& error) {
        if (!m_target.start(error)) return false;
        const std::string dat = std::string(KORVO_DATA_DIR) + "/Q90A20.DAT";
        const std::string dir = korvo::test::enterSandbox() + "/";
        std::string source;
        for (int i = 0; i < kLines; ++i) source += i == 0 ? "top:    NOP\n" : "        NOP\n";
        source += "        BL top\n        NOP\n";
        std::ofstream(dir + "big.asm") << source;
        korvo::mcudata::McuData mcu;
        if (!korvo::mcudata::readMcuDataFile(dat, mcu).ok()) return fail(error, "MCU file");
        korvo::q90asm::Assembler assembler(mcu);
        if (!assembler.addFile(dir + "big.asm") || !assembler.assemble())
            return fail(error, "q90asm");
        std::string message;
        if (!korvo::q90asm::writeFile(
                dir + "big.hex",
                korvo::q90asm::hexText(assembler.program(), korvo::q90asm::Layout::Byte),
                message) ||
            !korvo::q90asm::writeFile(dir + "big.sym", korvo::q90asm::symbolText(assembler, "big"),
                                      message))
            return fail(error, "writing the program");
        int32_t warning = 0;
        if (document.LoadFile((dir + "big.hex").c_str(), 4, &warning) != 1)
            return fail(error, "LoadFile");
        file = dir + "big.asm";
        if (document.Go(0, IN_NO_BREAK_ADDRESS, IN_NO_BREAK_ADDRESS) != 1) return fail(error, "Go");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (document.Stop() != 1) return fail(error, "Stop");
        int32_t state = 0;
        document.CheckRun(&state, 1);
        if (IN2_Get_rtt_area(&first, &last) != 1) return fail(error, "IN2_Get_rtt_area");
        return true;
    }

    korvo::command::Document document;
    std::string file;
    int32_t first = 0;
    int32_t last = -1;

private:
    static bool fail(std::string& error, const char* what) { return EngineTarget::fail(error, what); }
    EngineTarget m_target{kSerial};
};

Setup* setup(benchmark::State& state) {
    return korvo::bench::startOnce<Setup>(state);
}

void BM_TraceScreen(benchmark::State& state) {
    Setup* s = setup(state);
    if (s == nullptr) return;
    korvo::windows::TraceModel model(s->document);
    model.pageRows = kRows;
    model.readArea();
    std::mt19937 random(7);
    const std::size_t rows = model.rowCount();
    for (auto _ : state) {
        state.PauseTiming();
        IN2_Clear_rtt_cache();
        model.scrollTo(state.range(0) == 0 ? 0 : random() % rows);
        state.ResumeTiming();
        benchmark::DoNotOptimize(model.rows());
    }
    state.counters["cycles"] = static_cast<double>(rows);
}
BENCHMARK(BM_TraceScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_TraceComeBackward(benchmark::State& state) {
    Setup* s = setup(state);
    if (s == nullptr) return;
    for (auto _ : state) {
        IN2_Clear_rtt_cache();
        korvo::windows::TraceModel model(s->document);
        model.pageRows = kRows;
        model.readArea();
        model.selectPresentation(korvo::windows::kTraceSource);
        model.gotoCycle(std::to_string(s->last));
        model.setCursorLine(kNeverLine);
        if (model.come() || xdb_err != korvo::windows::kErrNoMoreCome) {
            state.SkipWithError("come did not search the whole trace");
            return;
        }
    }
    state.counters["cycles"] = static_cast<double>(s->last - s->first + 1);
}
BENCHMARK(BM_TraceComeBackward)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareRecordReads(benchmark::State& state) {
    Setup* s = setup(state);
    if (s == nullptr) return;
    for (auto _ : state) {
        IN2_Clear_rtt_cache();
        for (int32_t cycle = s->first; cycle <= s->last; ++cycle) {
            TraceRecord record{};
            if (IN2_Get_rtt_data(cycle, &record) != 1) {
                state.SkipWithError("IN2_Get_rtt_data failed");
                return;
            }
            benchmark::DoNotOptimize(record);
        }
    }
}
BENCHMARK(BM_BareRecordReads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CoverageSourceOpen(benchmark::State& state) {
    Setup* s = setup(state);
    if (s == nullptr) return;
    for (auto _ : state) {
        korvo::windows::CoverageSourceModel model(s->document);
        if (model.showAddress(0) != korvo::windows::CoverageSourceModel::Shown::File) {
            state.SkipWithError("no source");
            return;
        }
        benchmark::DoNotOptimize(model.rows(1, kRows));
    }
}
BENCHMARK(BM_CoverageSourceOpen)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CoverageRead(benchmark::State& state) {
    Setup* s = setup(state);
    if (s == nullptr) return;
    std::vector<bool> executed;
    for (auto _ : state) {
        if (!korvo::command::readCoverage(0, kLines, executed)) {
            state.SkipWithError("coverage read failed");
            return;
        }
    }
}
BENCHMARK(BM_CoverageRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
