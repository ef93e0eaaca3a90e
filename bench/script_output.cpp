// 100 000 lines of command output into the Script window's line list (tab expansion, the
// open-line rule, the 1000-line limit) against the same lines written to /dev/null, as
// korvo-cli writes them. Goal: the Script window takes at most twice the console's time.
// The widget repaints only the visible rows on its next paint, so the line list is the
// cost that grows with the output.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "windows/model/scriptlines.h"

namespace {

constexpr int kLines = 100000;

// Dump-like lines, written in pieces as the command language prints them.
std::vector<std::string> pieces() {
    std::vector<std::string> out;
    out.reserve(kLines * 3);
    for (int i = 0; i < kLines; ++i) {
        char head[32];
        std::snprintf(head, sizeof head, "   %04X:  ", (i * 16) & 0xFFFF);
        out.emplace_back(head);
        out.emplace_back("184 000 034 009 01F 048 100 074  ");
        out.emplace_back("\t100 01E 000 000 01F 111 190 120\n");
    }
    return out;
}

void BM_ScriptWindowLines(benchmark::State& state) {
    const std::vector<std::string> text = pieces();
    for (auto _ : state) {
        korvo::windows::OutputLines lines;
        for (const std::string& piece : text) lines.append(piece);
        benchmark::DoNotOptimize(lines.size());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ScriptWindowLines)->Unit(benchmark::kMillisecond);

void BM_ConsoleToDevNull(benchmark::State& state) {
    const std::vector<std::string> text = pieces();
    std::FILE* out = std::fopen("/dev/null", "w");
    if (!out) {
        state.SkipWithError("/dev/null cannot be opened");
        return;
    }
    for (auto _ : state) {
        for (const std::string& piece : text) {
            std::fwrite(piece.data(), 1, piece.size(), out);
            std::fflush(out);
        }
    }
    std::fclose(out);
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ConsoleToDevNull)->Unit(benchmark::kMillisecond);

}  // namespace
