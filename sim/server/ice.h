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
#include <string>
#include <thread>
#include <vector>

#include "machine.h"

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

// One address event of the event unit ("10" with event digit 0 or 1).
struct AddressEvent {
    bool range = false;               // form "2": first..last; form "0": the list
    std::vector<uint16_t> addresses;  // list form (1 to 4 addresses)
    uint16_t first = 0, last = 0;     // range form
    uint16_t pass = 1;
};

struct EventSettings {
    std::array<AddressEvent, 2> address{};  // A1, A2
    uint8_t triggerLevel = 0;               // 0 high, 1 low
    uint16_t triggerPass = 1;
    uint8_t combination = 0;  // 0..22
    uint8_t mode = 0x23;      // BP, SO, TE, TF bits and the timer field
    uint8_t countSource = 0;
    uint16_t count = 1;
};
inline constexpr uint8_t kModeBreak = 0x20;
inline constexpr uint8_t kModeStackBreak = 0x10;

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

enum class StopCause { None, Reset, Stopped, Break, TempBreak, StackFault, OutOfControl };

struct StepOutcome {
    bool stackFault = false;
    uint64_t instructions = 0;
};

// Instructions per batch of the free run: the longest a command handler waits
// for the run thread (about 40 us at full speed).
inline constexpr uint64_t kRunBatch = 4096;

class Ice {
public:
    Ice(std::unique_ptr<Machine> machine, IceIdentity identity, FirmwareState firmware);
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
    Machine& machine() { return *m_machine; }
    const McuGeometry& geometry() const { return m_machine->geometry(); }
    IceIdentity identity;
    FirmwareState firmware;
    TargetCondition condition = TargetCondition::Normal;
    uint8_t triggerInput = 0;  // level on the external trigger input
    LanSettings lan;
    std::array<uint32_t, 6> options{};
    McuDebugData debugData;
    EventSettings events;
    EventSettings traceEvents;  // "50"-"53", kept only
    uint8_t traceTimerMode = 3, traceRange = 0;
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
    // Starts a free run from start. withEvents: break on the event unit
    // (go-break); tempBreak: stop at the pass-th arrival at that address.
    // The first batch (kRunBatch instructions, or fewer when the run stops)
    // is executed before go returns; the run thread goes on from there.
    void go(uint16_t start, bool withEvents, std::optional<uint16_t> tempBreak, uint16_t pass);
    void stop();
    void reset();
    StepOutcome step(uint32_t count);
    // Execution status byte of "22".
    uint8_t statusByte() const;
    // Measurement: counts since the last go, and whether a run has completed.
    bool measurementComplete() const { return m_measureComplete; }
    uint64_t measuredCycles() const { return m_runCycles; }
    uint64_t measuredInstructions() const { return m_runInstructions; }

    // CPU time the run thread has used so far, in seconds (0 before the first
    // go); for the speed benchmark. Callable without the lock.
    double runThreadCpuSeconds() const;

private:
    friend class Lock;
    void runnerMain();
    void runBatch();
    void stopWith(StopCause cause);
    bool eventsMet(uint8_t marks);
    void buildMarks(bool withEvents, std::optional<uint16_t> tempBreak);
    bool stepOverCall(uint16_t returnAddress, uint32_t sp, StepOutcome& outcome, uint64_t& budget);

    std::unique_ptr<Machine> m_machine;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::atomic<int> m_waiters{0};  // threads waiting for the lock
    std::thread m_thread;
    std::atomic<bool> m_threadStarted{false};
    bool m_quit = false;
    bool m_halted = false;

    bool m_running = false;
    StopCause m_lastStop = StopCause::Reset;
    bool m_withEvents = false;
    std::vector<uint8_t> m_marks;  // per ROM word: bit 0 A1, bit 1 A2, bit 2 temporary break
    uint16_t m_tempPass = 1;
    uint32_t m_tempCount = 0;
    std::array<uint32_t, 3> m_eventCount{};
    std::array<bool, 3> m_eventLatched{};
    int m_sequenceIndex = 0;
    uint64_t m_runCycles = 0;
    uint64_t m_runInstructions = 0;
    bool m_measureComplete = false;
};

}  // namespace korvo::sim
