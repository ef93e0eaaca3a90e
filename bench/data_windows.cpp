// A step with the data windows open, against q90ice's server in-process: the step alone,
// the step followed by the reads the windows need (all main registers, each of the MCU's
// listed registers, the Data nibble, one Memory window's and one Dump window's visible RAM,
// the run of twenty watch points) made directly, and the step with the windows' models
// subscribed to the document, which read and build their row texts on the broadcast as the
// windows do.
// Goal: the step with the windows costs at most 1.5x the step plus those reads.
//
// BM_RunSampledVsUnsampled: the demo runs (its timer interrupt counts in RAM); windows of one
// second left alone alternate with windows in which the Watch window's model samples its
// twenty points (typed 0 to 19: RAM 000-019) at its sampling period (100 ms), as
// bench/main/runspeed.h measures them.
// Goal: the sampled run keeps at least 0.95x the unsampled speed (ratio).
#include <benchmark/benchmark.h>

#include <korvoeng/korvoeng.h>

#include <chrono>
#include <string>
#include <vector>

#include "command/document.h"
#include "main/enginetarget.h"
#include "main/runspeed.h"
#include "windows/model/memoryview.h"
#include "windows/model/registerview.h"
#include "windows/model/watchlist.h"

namespace {

constexpr const char* kSerial = "BENCHDW1";
constexpr int kMemoryRows = 24;
constexpr int kDumpRows = 4;
constexpr int kWatchPoints = 20;

using korvo::windows::MemoryView;
using korvo::windows::RegisterView;
using korvo::windows::WatchList;

// The windows' reaction to the step's broadcast, without the widgets.
class Layout : public korvo::command::UpdateListener {
public:
    explicit Layout(korvo::command::Document& doc)
        : registers(doc), memory(doc, MemoryView::Kind::Memory), dump(doc, MemoryView::Kind::Dump),
          watch(doc) {
        memory.setVisibleRows(kMemoryRows);
        dump.setVisibleRows(kDumpRows);
        for (int i = kWatchPoints - 1; i >= 0; --i)
            watch.addMemory(std::to_string(i), korvo::windows::kSize4Bit, 0);
    }
    void onUpdate(int32_t code) override {
        if (RegisterView::refreshOn(code)) registers.refresh(RegisterView::executionCode(code));
        if (MemoryView::refreshOn(code)) {
            memory.refresh();
            dump.refresh();
            benchmark::DoNotOptimize(memory.rows());
            benchmark::DoNotOptimize(dump.rows());
        }
        if (watch.onUpdate(code)) {
            watch.readRows(0, watch.rowCount());
            for (int row = 0; row < watch.rowCount(); ++row)
                benchmark::DoNotOptimize(watch.cellText(row, WatchList::kDataColumn));
        }
    }
    RegisterView registers;
    MemoryView memory;
    MemoryView dump;
    WatchList watch;
};

class Target {
public:
    bool start(std::string& error) {
        if (!m_target.start(error)) return false;
        IN2_SetDbgFileName((std::string(KORVO_DATA_DIR) + "/q90.dbg").c_str(), "Q90A20");
        if (IN2_SetMcuDbgDat() != 1)
            return korvo::bench::EngineTarget::fail(error, "IN2_SetMcuDbgDat");
        document.EnableBroadcast();
        return true;
    }
    bool step() {
        int32_t pc = 0;
        return document.Step(&pc, 1) == 1;
    }
    korvo::sim::Ice& ice() { return m_target.ice(); }
    korvo::command::Document document;

private:
    korvo::bench::EngineTarget m_target{kSerial};
};

Target* target(benchmark::State& state) {
    return korvo::bench::startOnce<Target>(state);
}

void BM_StepAlone(benchmark::State& state) {
    Target* t = target(state);
    if (t == nullptr) return;
    for (auto _ : state) {
        if (!t->step()) state.SkipWithError("step failed");
    }
}
BENCHMARK(BM_StepAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StepPlusReads(benchmark::State& state) {
    Target* t = target(state);
    if (t == nullptr) return;
    int32_t registers[KORVO_MAIN_REGISTERS] = {};
    uint8_t nibbles[64] = {};
    // The MCU's registers the Register window lists, each read on its own.
    const RegisterView view(t->document);
    std::vector<int32_t> mcuRegisters;
    for (const auto& r : view.mcuRegisters()) mcuRegisters.push_back(r.number);
    for (auto _ : state) {
        bool ok = t->step();
        ok = ok && IN1_Get_all_reg(registers) == 1;
        for (const int32_t number : mcuRegisters) {
            int32_t value = 0;
            ok = ok && IN1_Get_reg(number, nullptr, &value, nullptr) == 1;
        }
        ok = ok && IN1_Get_Ram_NC(0x000, 1, nibbles) == 1;
        ok = ok && IN1_Get_Ram(0x000, kMemoryRows, nibbles) == 1;
        ok = ok && IN1_Get_Ram(0x000, kDumpRows * 16, nibbles) == 1;
        ok = ok && IN1_Get_Ram_NC(0x000, kWatchPoints, nibbles) == 1;
        if (!ok) state.SkipWithError("step or read failed");
    }
}
BENCHMARK(BM_StepPlusReads)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StepWithDataWindows(benchmark::State& state) {
    Target* t = target(state);
    if (t == nullptr) return;
    Layout layout(t->document);
    t->document.addView(&layout);
    for (auto _ : state) {
        if (!t->step()) state.SkipWithError("step failed");
    }
    t->document.removeView(&layout);
}
BENCHMARK(BM_StepWithDataWindows)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RunSampledVsUnsampled(benchmark::State& state) {
    Target* t = target(state);
    if (t == nullptr) return;
    // The demo: its timer interrupt counts TICKS (RAM 010-011) while the main loop runs.
    int32_t warning = 0;
    bool ok = t->document.LoadFile(KORVO_DEMO_DIR "/demo.hex", 4, &warning) == 1;
    WatchList watch(t->document);
    for (int i = kWatchPoints - 1; i >= 0; --i)
        watch.addMemory(std::to_string(i), korvo::windows::kSize4Bit, 0);
    watch.samplingOn = true;
    ok = ok && t->document.Go(0, IN_NO_BREAK_ADDRESS, IN_NO_BREAK_ADDRESS) == 1;
    if (!ok) {
        state.SkipWithError("the demo did not start");
        return;
    }
    korvo::bench::polledAgainstUnpolled(
        state, t->ice(), std::chrono::milliseconds(watch.sampling), [&watch, t] {
            watch.sample(0, watch.rowCount());
            return t->document.runState() == KORVO_RUNNING &&
                   watch.cellText(0, WatchList::kDataColumn) != korvo::windows::kNotActive;
        });
    t->document.Stop();
}
BENCHMARK(BM_RunSampledVsUnsampled)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
