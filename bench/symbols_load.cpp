// Symbol loading against plain reading of the same file, and the cost of a
// line query that reads its line table from the file against one that finds
// the table in memory.
//
// The file: 1000 functions with two line tables of 100 pairs each (200 000
// pairs), 100 sections and 100 000 symbols (labels, equates, bit symbols).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <korvoeng/symbols.h>

#include "sandbox.h"

namespace {

constexpr int kFunctions = 1000;
constexpr int kPairsPerBlock = 100;
constexpr int kSymbols = 100'000;

std::string generateSymbolFile() {
    std::string s = "#TORQSQ90\n";
    char line[128];
    for (int f = 0; f < kFunctions; ++f) {
        std::snprintf(line, sizeof line, "#FUNC %04X func%d 0000 %04X-%04X\n", f + 1, f, f * 256,
                      f * 256 + 256);
        s += line;
    }
    for (int f = 0; f < kFunctions; ++f) {
        for (int half = 0; half < 2; ++half) {
            std::snprintf(line, sizeof line, "#SOURCE %04X file%02d.c\n", f + 1, (f + half) % 50);
            s += line;
            for (int i = 0; i < kPairsPerBlock; ++i) {
                std::snprintf(line, sizeof line, "%d %04X\n", (f / 50) * 400 + half * 200 + i + 1,
                              f * 256 + half * 128 + i);
                s += line;
            }
        }
    }
    s += "#SECTION INFO\n";
    for (int i = 0; i < 100; ++i) {
        std::snprintf(line, sizeof line, "%04X CODE obj%02d.obj REL ROM %04X 0A00 src%02d.c\n",
                      i + 1, i / 2, i * 0xA00, i / 2);
        s += line;
    }
    s += "#LABEL\n";
    for (int i = 0; i < 40'000; ++i) {
        std::snprintf(line, sizeof line, "label_%05d %04X\n", i, i % 0x4000);
        s += line;
    }
    s += "#EQU\n";
    for (int i = 0; i < 30'000; ++i) {
        std::snprintf(line, sizeof line, "EQU_%05d %04X\n", i, i);
        s += line;
    }
    s += "#SYMBOL\n";
    static const char* const kMarkers[] = {"0", "1", "2", "3", "*", "**"};
    for (int i = 0; i < kSymbols - 70'000; ++i) {
        std::snprintf(line, sizeof line, "RAM_%05d %s %03X\n", i, kMarkers[i % 6], i % 0x400);
        s += line;
    }
    return s;
}

// The generated file, written into the run's sandbox on first use (before any
// timed loop: every benchmark asks for it first).
const std::string& symbolFile() {
    static const std::string path = [] {
        std::string p = korvo::test::sandboxDirectory() + "/bench.sym";
        std::ofstream(p, std::ios::binary) << generateSymbolFile();
        return p;
    }();
    return path;
}

const LoadSymProgress kQuiet{nullptr, nullptr, nullptr};

void load() {
    if (LOAD_SymbolFile(symbolFile().c_str(), nullptr, &kQuiet) != 1) {
        std::fprintf(stderr, "symbol file did not load\n");
        std::abort();
    }
}

void BM_LoadSymbolFile(benchmark::State& state) {
    symbolFile();
    for (auto _ : state) {
        load();
    }
    state.SetBytesProcessed(
        state.iterations() *
        static_cast<int64_t>(std::ifstream(symbolFile(), std::ios::binary | std::ios::ate).tellg()));
}
BENCHMARK(BM_LoadSymbolFile)->Unit(benchmark::kMillisecond);

// Baseline: the file read once, byte by byte, through stdio's buffer.
void BM_PlainReadBytes(benchmark::State& state) {
    symbolFile();
    int64_t size = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen(symbolFile().c_str(), "rb");
        int lines = 0;
        int c;
        size = 0;
        while ((c = std::getc(f)) != EOF) {
            lines += c == '\n';
            ++size;
        }
        std::fclose(f);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_PlainReadBytes)->Unit(benchmark::kMillisecond);

// Baseline of the load goal (at most 3x this): the file read once in 64 KB
// blocks with plain buffered reads, every byte looked at (line feeds counted),
// so that the reading itself is not optimised away.
void BM_PlainReadBlocks(benchmark::State& state) {
    symbolFile();
    std::vector<char> buffer(65536);
    int64_t size = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen(symbolFile().c_str(), "rb");
        int lines = 0;
        size = 0;
        std::size_t got;
        while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
            for (std::size_t i = 0; i < got; ++i) lines += buffer[i] == '\n';
            size += static_cast<int64_t>(got);
        }
        std::fclose(f);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(BM_PlainReadBlocks)->Unit(benchmark::kMillisecond);

// A line query whose block is not in memory yet: it reopens the file, seeks
// and reads the block's 100 pairs. Each iteration takes the next block; after
// the last one the file is loaded again (not timed).
void BM_FirstLineQuery(benchmark::State& state) {
    load();
    int block = 0;
    for (auto _ : state) {
        if (block == 2 * kFunctions) {
            state.PauseTiming();
            load();
            block = 0;
            state.ResumeTiming();
        }
        const int f = block / 2;
        const int half = block % 2;
        int32_t line = 0;
        const char* file = nullptr;
        if (LOAD_AddrToLine(f * 256 + half * 128 + 50, &line, &file) != 1) {
            state.SkipWithError("line query failed");
            break;
        }
        ++block;
    }
}
BENCHMARK(BM_FirstLineQuery)->Unit(benchmark::kMicrosecond);

// The same query once the block is in memory.
void BM_RepeatedLineQuery(benchmark::State& state) {
    load();
    int32_t line = 0;
    const char* file = nullptr;
    LOAD_AddrToLine(500 * 256 + 50, &line, &file);
    for (auto _ : state) {
        if (LOAD_AddrToLine(500 * 256 + 50, &line, &file) != 1) {
            state.SkipWithError("line query failed");
            break;
        }
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_RepeatedLineQuery)->Unit(benchmark::kMicrosecond);

}  // namespace
