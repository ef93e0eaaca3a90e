// Exporting the coverage of a whole 2K-word program with 2000 source lines as an lcov
// tracefile (`coverageexport`), against reading the same coverage data as the commands read
// it. The goal: the export takes at most twice the read.
//
// The emulator is q90ice's server in-process (Q90A20, 2048 words of ROM) after a run of NOPs
// from 0 to 7D0; the symbol file gives words 0-7CF one source line each (2000 lines) and a
// label every 16 words.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <korvoeng/korvoeng.h>

#include "command/coverage.h"
#include "command/document.h"
#include "command/outputsink.h"
#include "command/session.h"
#include "main/enginetarget.h"
#include "sandbox.h"

namespace {

constexpr const char* kSerial = "BENCHCVX1";
constexpr int kLines = 2000;
constexpr uint32_t kRomLast = 0x7FF;

std::string symbolFile() {
    std::string s = "#TORQSQ90\n#FUNC 0001 program 0000 0000-0800\n#SOURCE 0001 program.asm\n";
    char line[64];
    for (int i = 0; i < kLines; ++i) {
        std::snprintf(line, sizeof line, "%d %04X\n", i + 1, i);
        s += line;
    }
    s += "#LABEL\n";
    for (int i = 0; i < kLines; i += 16) {
        std::snprintf(line, sizeof line, "label_%04d %04X\n", i, i);
        s += line;
    }
    return s;
}

class NullSink : public korvo::command::OutputSink {
public:
    void write(std::string_view text) override { m_last.assign(text); }
    const std::string& last() const { return m_last; }

private:
    std::string m_last;
};

class CoverageSource {
public:
    bool start(std::string& error) {
        if (!m_target.start(error)) return false;
        const std::string sym = korvo::test::sandboxDirectory() + "/program.sym";
        std::ofstream(sym, std::ios::binary) << symbolFile();
        const LoadSymProgress quiet{nullptr, nullptr, nullptr};
        if (LOAD_SymbolFile(sym.c_str(), nullptr, &quiet) != 1) return fail(error, "symbols");
        if (!line("fill 0, 7FF, 0") || !line("cv clear")) return fail(error, "fill");
        if (m_document.Go(0, 0x7D0, 1) != 1) return fail(error, "go");
        int32_t state = 0;
        for (int i = 0; i < 2000 && state != KORVO_STOPPED; ++i) m_document.CheckRun(&state, 1);
        if (state != KORVO_STOPPED) return fail(error, "the run did not stop");
        return true;
    }
    bool line(const std::string& text) { return m_session.runInteractiveLine(text) == 1; }
    const std::string& lastOutput() const { return m_sink.last(); }

private:
    static bool fail(std::string& error, const char* what) {
        return korvo::bench::EngineTarget::fail(error, what);
    }

    korvo::bench::EngineTarget m_target{kSerial};
    NullSink m_sink;
    korvo::command::Document m_document;
    korvo::command::CommandSession m_session{m_document, &m_sink};
};

CoverageSource* source(benchmark::State& state) {
    return korvo::bench::startOnce<CoverageSource>(state);
}

void BM_ExportLcov(benchmark::State& state) {
    CoverageSource* s = source(state);
    if (s == nullptr) return;
    const std::string command =
        "cvx " + korvo::bench::exportDirectory(state.range(0)) + "/program.info";
    for (auto _ : state) {
        if (!s->line(command)) {
            state.SkipWithError("the export failed");
            return;
        }
    }
    state.SetLabel(s->lastOutput());
}
BENCHMARK(BM_ExportLcov)
    ->ArgName("memory")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// The coverage of the whole program memory read as `coverage` and the export read it.
void BM_ReadCoverage(benchmark::State& state) {
    if (source(state) == nullptr) return;
    std::vector<bool> executed;
    for (auto _ : state) {
        if (!korvo::command::readCoverage(0, kRomLast, executed)) {
            state.SkipWithError("the read failed");
            return;
        }
        benchmark::DoNotOptimize(executed);
    }
}
BENCHMARK(BM_ReadCoverage)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
