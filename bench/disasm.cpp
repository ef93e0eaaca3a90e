// Disassembling the whole ROM of the largest shipped MCU (Q90A20, 2048 words) into listing lines
// from a word buffer, with the engine's disassembler text and listing layout (korvo_asmcore) and
// names from a symbol source with a few hundred labels; baseline: the bare decode of each word.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <korvo/asmcore/disassembler.h>
#include <korvo/isa/decoder.h>
#include <korvo/isa/mcudata.h>

#include "sandbox.h"

namespace {

const korvo::mcudata::McuData& mcu() {
    static const korvo::mcudata::McuData data = [] {
        korvo::mcudata::McuData d;
        korvo::mcudata::readMcuDataFile(std::string(KORVO_DATA_DIR) + "/Q90A20.DAT", d);
        return d;
    }();
    return data;
}

// Every word value in turn, so every group and table entry is decoded.
std::vector<uint16_t> romImage() {
    std::vector<uint16_t> rom(std::size_t{mcu().romLast} + 1);
    for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint16_t>((i * 37) & 0x1FF);
    return rom;
}

class Labels final : public korvo::asmcore::NameSource {
public:
    Labels() {
        for (int32_t a = 0; a < 0x800; a += 8) m_names.emplace(a, "label_" + std::to_string(a));
    }
    const char* valueName(int, int32_t value) override { return labelAt(value); }
    const char* ramName(int, int32_t) override { return nullptr; }
    const char* labelAt(int32_t address) override {
        const auto it = m_names.find(address);
        return it == m_names.end() ? nullptr : it->second.c_str();
    }

private:
    std::unordered_map<int32_t, std::string> m_names;
};

void BM_ListWholeRom(benchmark::State& state) {
    const auto rom = romImage();
    Labels labels;
    korvo::asmcore::DisasmText text;
    std::array<char, korvo::asmcore::kListingLineSize> line{};
    std::size_t lines = 0;
    for (auto _ : state) {
        for (std::size_t a = 0; a < rom.size();) {
            const std::size_t left = rom.size() - a;
            const int used = korvo::asmcore::disassemble(
                mcu(), &labels, static_cast<uint32_t>(a),
                std::span<const uint16_t>(rom.data() + a, left < 2 ? left : 2), text);
            korvo::asmcore::listingLine(text, labels.labelAt(static_cast<int32_t>(a)), line);
            benchmark::DoNotOptimize(line.data());
            a += static_cast<std::size_t>(used);
            ++lines;
        }
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    state.counters["rom/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ListWholeRom)->Unit(benchmark::kMicrosecond);

void BM_DecodeOnlyBaseline(benchmark::State& state) {
    const auto rom = romImage();
    for (auto _ : state) {
        for (std::size_t a = 0; a + 1 < rom.size(); ++a) {
            const auto d = korvo::mcudata::decodeWord(mcu(), rom[a], rom[a + 1]);
            benchmark::DoNotOptimize(d);
        }
    }
}
BENCHMARK(BM_DecodeOnlyBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
