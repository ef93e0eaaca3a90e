// A step with the data windows open, against q90ice's server in-process: the step alone,
// the step followed by the reads the windows need (all registers, the Data nibble, one
// Memory window's and one Dump window's visible RAM, the run of twenty watch points) made
// directly, and the step with the windows' models subscribed to the document, which read
// and build their row texts on the broadcast as the windows do.
// Goal: the step with the windows costs at most 1.5x the step plus those reads.
#include <benchmark/benchmark.h>

#include <korvo/platform/host.h>
#include <korvo/platform/scriptedhost.h>
#include <korvoeng/korvoeng.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "command/document.h"
#include "iceserverthread.h"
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
        setenv("KORVO_DATA_DIR", KORVO_DATA_DIR, 1);
        setenv("Q90DAT", KORVO_DATA_DIR, 1);
        if (!m_ice.start(std::string(KORVO_DATA_DIR) + "/Q90A20.DAT")) return fail(error, "q90ice");
        if (IN1_Init(298, kSerial, 1) != 1) return fail(error, "IN1_Init");
        char name[80] = "Q90A20";
        char info[80] = "";
        if (LOAD_Dat(name, info) != 1) return fail(error, "LOAD_Dat");
        IN2_SetDbgFileName((std::string(KORVO_DATA_DIR) + "/q90.dbg").c_str(), "Q90A20");
        if (IN2_SetMcuDbgDat() != 1) return fail(error, "IN2_SetMcuDbgDat");
        LOAD_Init();
        EXP_Init();
        document.EnableBroadcast();
        return true;
    }
    ~Target() { IN1_Dis_Connect(); }
    bool step() {
        int32_t pc = 0;
        return document.Step(&pc, 1) == 1;
    }
    korvo::command::Document document;

private:
    static bool fail(std::string& error, const char* what) {
        error = std::string(what) + " failed, code " + std::to_string(xdb_err);
        return false;
    }
    korvo::platform::ScriptedHost m_host;
    korvo::platform::ScopedHost m_installed{m_host};
    korvo::test::IceServerThread m_ice{kSerial};
};

Target* target(benchmark::State& state) {
    static Target* started = nullptr;
    static std::string error;
    if (started == nullptr && error.empty()) {
        static Target t;
        if (t.start(error)) started = &t;
    }
    if (started == nullptr) state.SkipWithError(error.c_str());
    return started;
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
    for (auto _ : state) {
        bool ok = t->step();
        ok = ok && IN1_Get_all_reg(registers) == 1;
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

}  // namespace
