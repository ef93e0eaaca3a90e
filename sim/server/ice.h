// The emulated in-circuit emulator: its identity and firmware, the settings
// the debugger sends it (LAN, MCU debug data, option words, event unit, trace
// and measurement settings) and the target machine with the thread that runs
// it freely between status polls.
//
// Threading: everything is guarded by one lock. Command handlers (the server
// thread) and tests take it with lock(). While the target runs, the run thread
// holds it and executes short batches of instructions (kRunBatch, some tens
// of microseconds at full speed); between batches it looks at one atomic
// count of threads waiting for the lock and, when there is one, hands the
// lock over until they are done. No lock is taken per instruction or per
// batch, and a poll, a stop, an abort or a memory read waits for at most the
// rest of one batch.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <korvo/isa/mcudata.h>
#include <q90/cpu.h>

#include "eventunit.h"

namespace korvo::sim {

// How the emulator identifies itself in the handshake "00".
struct IceIdentity {
    char identification = 'K';
    uint8_t h1 = 0x1, h2 = 0x0;  // board revision digits
    uint8_t modelCode = 0x51;
    uint8_t group1Digit0 = 0x1;
    uint8_t hardwareCode = 0x2A;  // group 1 digits d1, d2
    uint8_t group2Digit = 0x0;    // group 2 digit d2
    char kind = 'A';
};

struct FirmwareState {
    uint8_t major = 1, minor = 2, patch = 4;
    char present = '1';  // "0": no firmware
    uint8_t state = 0;   // 2: must be downloaded
    uint32_t version() const { return uint32_t{major} << 16 | uint32_t{minor} << 8 | patch; }
};

// A condition of the target board that the emulator reports (fault injection).
enum class TargetCondition { Normal, Reset, Hold, NoClock, NoPower };

struct LanSettings {
    uint32_t first = 0xC0A80001;  // stored as sent; the meaning is the board's
    uint16_t second = 0x1F90;
    uint32_t third = 0xFFFFFF00;
};

// What "05" delivered: the items of each group, in order, and what the
// emulator took from them.
struct McuDebugData {
    bool receiving = false;                       // between the start item and "."
    std::vector<std::vector<std::string>> groups;  // while receiving
    bool valid = false;                           // a complete set arrived
    std::vector<std::vector<std::string>> lastGroups;
    int clockIndex = 0;      // from [SYSTEM_CLK]: the CCK operand of the selected clock
    uint16_t clockCode = 0;  // the selected clock's CCK instruction word
    std::size_t receivedBytes = 0;
};

enum class StopCause { None, Reset, Stopped, Break, TempBreak, StackFault, OutOfControl, TraceFull };

// The trace memory's size in bus cycles.
inline constexpr uint32_t kTraceCycles = 16384;
// Trace ranges ("52"): what the trace memory keeps around the trace point.
enum TraceRange : uint8_t { kRangeBreak = 0, kRangeBefore = 1, kRangeAbout = 2, kRangeAfter = 3 };
// Cycles recorded after the trace point's cycle for a range ("75" positions).
uint16_t defaultTracePosition(uint8_t range);

// The valid area of the trace memory: cycle numbers first..last, relative to
// the trace point (or to the last cycle when there is none).
struct TraceArea {
    int32_t first = 0, last = 0;
};

// Measurement modes ("62"): where the counter starts and where it ends.
enum class MeasureMoment : uint8_t { Go, MpStart, MpEnd, TraceEvent, Break };

struct StepOutcome {
    bool stackFault = false;
    uint64_t instructions = 0;
};

// Instructions per batch of the free run: the longest a command handler waits
// for the run thread (about 40 us at full speed).
inline constexpr uint64_t kRunBatch = 4096;

// Register numbers of the frames beyond the CPU's main registers: the MCU's extra registers are
// its information file's number plus 16.
inline constexpr int kFirstExtraRegister = 16;

class Ice final : private q90::BreakUnit {
public:
    // The target is the CPU core of the MCU the information file describes.
    Ice(const mcudata::McuData& mcu, IceIdentity identity, FirmwareState firmware);
    ~Ice();
    Ice(const Ice&) = delete;
    Ice& operator=(const Ice&) = delete;

    // Exclusive access to everything below; the run thread pauses meanwhile.
    class Lock {
    public:
        explicit Lock(Ice& ice);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        Ice& m_ice;
    };
    [[nodiscard]] Lock lock() { return Lock(*this); }

    // --- state, read and changed under the lock ---
    q90::Cpu& cpu() { return m_cpu; }
    const q90::Cpu& cpu() const { return m_cpu; }
    const mcudata::McuData& mcu() const { return m_cpu.mcu(); }
    IceIdentity identity;
    FirmwareState firmware;
    TargetCondition condition = TargetCondition::Normal;
    LanSettings lan;
    std::array<uint32_t, 6> options{};
    McuDebugData debugData;
    EventSettings events;       // the break unit, "10"-"13"
    EventSettings traceEvents;  // the trace-point unit, "50"-"53"
    uint8_t traceTimerMode = 3, traceRange = kRangeBreak;
    uint16_t tracePosition = 0;  // cycles kept after the trace point ("75")
    // Whether runs record the trace and the coverage (the board always does;
    // the speed benchmark turns it off for its baseline).
    bool recording = true;
    uint8_t goMode = 0;
    bool stepOver = false;  // "25": kind of the following steps
    uint8_t measureClock = 0;  // "63": 0 time, 1 cycles
    uint8_t measureMode = 0;
    std::array<uint16_t, 2> measurePoints{};
    std::array<char, 2> clockChange{'0', '0'};  // "D0"
    bool codeDownloadAnnounced = false;

    // --- execution (under the lock) ---
    bool running() const { return m_running; }
    StopCause lastStop() const { return m_lastStop; }
    // A CCK other than the selected clock ran: the target is out of control until a reset.
    bool outOfControl() const { return m_outOfControl; }
    // True once after a run that a stack fault broke: the stop that completes the run
    // reports it.
    bool takeStackFault();
    // Starts a free run from start. withEvents: break on the event unit
    // (go-break); tempBreak: stop at the pass-th arrival at that address.
    // The first batch (kRunBatch instructions, or fewer when the run stops)
    // is executed before go returns; the run thread goes on from there.
    void go(uint16_t start, bool withEvents, std::optional<uint16_t> tempBreak, uint16_t pass);
    void stop();
    void reset();
    StepOutcome step(uint32_t count);
    // Execution status byte of "22": bit 0 trace point passed, 3 stopped, 4
    // power off, 6 trace data present, 7 measurement completed.
    uint8_t statusByte() const;

    // The external trigger input (1 high, 0 low) and the probe inputs; a
    // change reaches a running target between two batches.
    void setTriggerInput(uint8_t level);
    uint8_t triggerInput() const { return m_triggerInput; }
    void setProbeInputs(uint8_t bits);

    // Trace memory of the last run: its area when there is data to read (the
    // target stopped, or the recording around the trace point is complete).
    std::optional<TraceArea> traceArea() const;
    // The record of a cycle number of the area.
    q90::BusCycle traceCycle(int32_t cycle) const;
    bool tracePointPassed() const { return m_tracePassed; }

    // Coverage memory: one byte per ROM word.
    std::span<const uint8_t> coverage() const { return m_cpu.coverage(); }
    void clearCoverage() { m_cpu.clearCoverage(); }

    // Measurement: whether it completed, and the counter in cycles or in
    // oscillator periods (8 MHz).
    bool measurementComplete() const { return m_measureComplete; }
    uint64_t measuredCycles() const { return m_measureCycles; }
    uint64_t measuredPeriods() const { return m_measurePeriods; }
    uint64_t measuredInstructions() const { return m_runInstructions; }

    // CPU time the run thread has used so far, in seconds (0 before the first
    // go); for the speed benchmark. Callable without the lock.
    double runThreadCpuSeconds() const;

private:
    friend class Lock;
    void runnerMain();
    void runBatch();
    void stopWith(StopCause cause);
    void buildMarks(std::optional<uint16_t> tempBreak);
    // Whether runs and steps record the trace and the coverage.
    void record(bool trace, bool coverage);
    bool shouldBreak(uint16_t address, uint64_t cycles) override;
    void fetchEvents(uint8_t marks, bool breakUnit, uint64_t now);
    void breakUnitResult();
    void traceEvent();
    void traceFull();
    void updateCycleLimit();
    void measureAt(MeasureMoment moment);
    double cyclesPerTimerCount(const EventSettings& settings) const;
    bool triggerActive(const EventSettings& settings) const;

    q90::Cpu m_cpu;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::atomic<int> m_waiters{0};  // threads waiting for the lock
    std::thread m_thread;
    std::atomic<bool> m_threadStarted{false};
    bool m_quit = false;
    bool m_halted = false;

    bool m_running = false;
    StopCause m_lastStop = StopCause::Reset;
    bool m_outOfControl = false;
    bool m_stackFaultPending = false;
    bool m_withEvents = false;
    std::vector<uint8_t> m_marks;  // per ROM word: the kMark* bits of ice.cpp
    // The marks the core runs with (one byte per word of its ROM): every address with a mark
    // above asks shouldBreak, which decides in place whether to stop.
    std::vector<uint8_t> m_runMarks;
    uint16_t m_tempPass = 1;
    uint32_t m_tempCount = 0;
    EventUnit m_breakUnit;
    EventUnit m_traceUnit;
    uint8_t m_triggerInput = 0;
    uint64_t m_runInstructions = 0;
    uint64_t m_cycleLimit = UINT64_MAX;  // as last given to the core

    // Trace of the current or last run, in the core's record numbers.
    uint64_t m_traceStart = 0;   // first record of the run
    uint64_t m_traceEnd = 0;     // one past the last record kept (once frozen)
    uint64_t m_tracePoint = 0;   // the trace point's first record
    bool m_tracePassed = false;
    bool m_traceFrozen = false;  // recording ended: the area is final

    // Measurement of the current or last run.
    bool m_measureStarted = false;
    bool m_measureComplete = false;
    uint64_t m_measureStartCycles = 0, m_measureStartPeriods = 0;
    uint64_t m_measureCycles = 0, m_measurePeriods = 0;
};

}  // namespace korvo::sim
