// The Q90 CPU core of q90ice: ROM, RAM, registers, stack, timer interrupt and clock, executing
// the instruction set of docs/isa.md. Words are decoded through the MCU information file (the
// same decoder as the debugger's disassembler) into a pre-decoded table, one record per ROM
// address, which a ROM write refreshes.
//
// Threading: a Cpu is not thread-safe; its owner serialises every call.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "korvo/isa/mcudata.h"
#include "korvo/isa/instructions.h"

namespace q90 {

using korvo::isa::InstructionFlag;
using korvo::isa::kFlagCall;
using korvo::isa::kFlagReturn;
using korvo::isa::kFlagSkip;
using korvo::isa::kFlagTwoWord;
using korvo::isa::Op;

// Register numbers as the emulator's frames use them.
enum RegisterNumber : int {
    kRegPC = 0, kRegCY = 1, kRegA = 2, kRegB = 3, kRegZ = 4, kRegX = 5, kRegY = 6, kRegE = 7,
    kRegD = 8, kRegSP = 9, kRegTM = 16, kRegTC = 17, kRegIC = 18, kRegPS = 19,
};

// Bits of the interrupt control register IC.
enum InterruptControl : uint8_t {
    kIcTimerRun = 1, kIcTimerEnable = 2, kIcTimerFlag = 4, kIcMasterEnable = 8,
};

inline constexpr uint16_t kInterruptVector = 0x002;
inline constexpr double kOscillatorHz = 8'000'000.0;

struct Registers {
    uint16_t pc = 0;
    uint8_t cy = 0, a = 0, b = 0, z = 0, x = 0, y = 0, e = 0, d = 0, sp = 0;
    uint8_t tm = 0xFF, tc = 0xFF, ic = 0, ps = 0;
};

// One bus cycle as the trace memory records it (8 bytes).
struct BusCycle {
    uint16_t address = 0;
    uint16_t data = 0;   // the 9-bit word on the bus (bit 9 is 0)
    uint8_t aux = 0;     // A at the start of the instruction
    uint8_t probe = 0;   // the four probe inputs
    uint8_t flags = 0;   // TraceFlag bits
    uint8_t reserved = 0;
};

enum TraceFlag : uint8_t {
    kTraceInt = 1,    // interrupt acceptance
    kTraceSkip = 2,   // fetch of a skipped instruction
    kTraceStart = 4,  // first word of an instruction
    kTraceSo = 8,     // stack error line, active low: clear in the cycles of a stack error
};

// The bus cycles of the last runs: a ring of a power-of-two number of records; `written` counts
// every record ever pushed, so the newest is at (written - 1) & mask.
struct TraceRing {
    std::vector<BusCycle> records;
    uint64_t written = 0;
    uint64_t mask = 0;
};

enum class StopReason : uint8_t {
    Budget,         // the instruction budget ran out
    Breakpoint,     // the PC reached a marked address; that instruction was not executed
    StackError,     // the last instruction over- or underflowed the stack (break on SO is on)
    PowerOff,       // POF executed: the clock stands until reset
    OutOfControl,   // a CCK other than the selected one executed: stopped until reset
    StepOverDone,   // stepOver: the call returned
    TraceFull,      // the trace ring reached the limit of setTraceLimit
    CycleLimit,     // the cycle count reached the limit of setCycleLimit
};

struct RunResult {
    StopReason reason = StopReason::Budget;
    uint64_t instructions = 0;  // instructions executed by this call (skipped ones included)
    uint64_t cycles = 0;        // instruction cycles of this call
};

// Decoded facts about the instruction at an address, for step over and the trace.
struct InstructionInfo {
    Op op = Op::Unknown;
    int words = 1;
    uint8_t flags = 0;  // InstructionFlag bits
};

// Hook of the emulator's event unit: asked before an instruction at an address whose break mark
// has kMarkEvent set, with the cycle count at that moment. Returns true to stop before that
// instruction. It may change the marks (setMark), the limits and the recording.
class BreakUnit {
public:
    virtual ~BreakUnit() = default;
    virtual bool shouldBreak(uint16_t address, uint64_t cycles) = 0;
};

// Bits of a break mark (one byte per ROM word).
enum BreakMark : uint8_t {
    kMarkBreakpoint = 1,  // stop unconditionally
    kMarkEvent = 2,       // ask the BreakUnit
    kMarkReturn = 0x80,   // internal: step over's return address
};

// How the trace ring is filled. Deferred: a run only keeps snapshots of the machine state, and
// the records are produced by re-executing from them when the trace is read or the machine is
// changed from outside; execution is deterministic between such changes, so the records are
// the same as Direct recording makes while running, at a fraction of the running cost.
enum class TraceMode : uint8_t { Deferred, Direct };

struct CpuConfig {
    int stackLevels = 0;  // 0: 8 when the MCU has a Z register, else 4
};

class Cpu {
public:
    explicit Cpu(const korvo::mcudata::McuData& mcu, CpuConfig config = {});

    // The documented reset state: registers, timer, clock, ports; RAM and stack levels stay.
    void reset();

    const korvo::mcudata::McuData& mcu() const { return m_mcu; }
    uint32_t romSize() const { return m_romMask + 1; }

    // Program memory (words) and data memory (nibbles). Addresses outside ROM or unmapped RAM
    // read 0 and ignore writes.
    uint16_t readRom(uint32_t address) const;
    void writeRom(uint32_t address, uint16_t word);
    uint8_t readRam(uint32_t address) const;
    void writeRam(uint32_t address, uint8_t nibble);

    // Registers by number (RegisterNumber). Raw access: read-only and unreadable registers are
    // readable and writable here; the caller applies the attributes. Values are masked to the
    // register's width. False for numbers the CPU does not have.
    bool readRegister(int number, uint32_t& value) const;
    bool writeRegister(int number, uint32_t value);
    const Registers& registers() const { return m_r; }
    uint8_t port(int number) const { return m_ports[static_cast<std::size_t>(number) & 0xF]; }
    bool skipPending() const { return m_skip; }

    // Counters since construction (reset keeps them; clearCounters zeroes them).
    uint64_t cycles() const { return m_cycles; }
    uint64_t instructions() const { return m_instructions; }
    // Oscillator periods elapsed (cycles times the divider in force at the time).
    uint64_t oscillatorPeriods() const;
    int clockDivider() const { return m_divider; }
    void clearCounters();

    // Clock chosen for the emulator (the CCK operand of the selected "[SYSTEM_CLK]" line):
    // executing another CCK stops the target as out of control. nullopt accepts every CCK.
    void selectClock(std::optional<int> cckOperand);
    void setStackLevels(int levels);
    int stackLevels() const { return m_stackLevels; }
    void setBreakOnStackError(bool on) { m_breakOnStackError = on; }
    uint64_t stackErrors() const { return m_stackErrors; }
    bool poweredOff() const { return m_state == State::PowerOff; }
    bool outOfControl() const { return m_state == State::OutOfControl; }
    void setProbe(uint8_t bits);

    // Break marks per ROM word (BreakMark bits); the unit answers for kMarkEvent.
    void setBreakpoint(uint32_t address, bool on);
    void setMark(uint32_t address, uint8_t bits);
    uint8_t mark(uint32_t address) const;
    void clearMarks();
    void setBreakUnit(BreakUnit* unit) { m_unit = unit; }

    // Coverage: one flag per ROM word, set when the word is fetched as an instruction word.
    void enableCoverage(bool on) { m_coverageOn = on; }
    std::span<const uint8_t> coverage() const;
    void clearCoverage();

    // Trace: one record per bus cycle into the ring (capacity rounded up to a power of two).
    void enableTrace(bool on, std::size_t capacity = 16384);
    void setTraceMode(TraceMode mode);
    // The ring with every record up to now (Deferred: produced here when needed).
    const TraceRing& trace() const;
    // Records written so far, and the ring's size, without producing deferred records.
    uint64_t traceWritten() const {
        return m_snapshots.empty() ? m_trace.written
                                   : std::min(m_cycles + m_traceBase, m_recordEnd);
    }
    uint64_t traceCapacity() const { return m_trace.mask + 1; }
    void clearTrace();
    // A run stops with TraceFull after the instruction whose cycles bring the count of records
    // ever written to limit or beyond (UINT64_MAX: never). The check is per instruction, so a
    // few records past the limit may be written.
    void setTraceLimit(uint64_t limit) { m_traceLimit = limit; }
    // A run stops with CycleLimit after the instruction that brings cycles() to limit or beyond
    // (UINT64_MAX: never).
    void setCycleLimit(uint64_t limit) { m_cycleLimit = limit; }

    InstructionInfo decode(uint32_t address) const;

    // Runs up to budget instructions; before every instruction but the first, stops at a marked
    // address (the marks of setBreakpoint/setMark).
    RunResult run(uint64_t budget);
    // The same with marks supplied by the caller (one byte per ROM word; a span shorter than
    // the ROM falls back to the CPU's own marks). checkFirst: the first instruction is checked
    // against the marks too (a run that goes on where the last one ended without a stop).
    RunResult run(uint64_t budget, std::span<const uint8_t> marks, bool checkFirst = false);
    // One instruction (a pending skip counts as the skipped instruction).
    RunResult step();
    // One instruction; a call runs until it has returned to the next instruction at the same
    // stack level, or until a stop, or until budget instructions.
    RunResult stepOver(uint64_t budget = UINT64_MAX);

private:
    enum class State : uint8_t { Running, PowerOff, OutOfControl };

    struct Decoded {
        Op op = Op::Unknown;
        uint8_t words = 1;
        uint8_t cycles = 1;
        uint8_t reserved = 0;
        uint16_t operand = 0;
        uint16_t word = 0;
    };

    void predecode(uint32_t address);
    template <bool kTrace, bool kCover>
    RunResult loop(uint64_t budget, const uint8_t* marks, bool checkFirst);
    [[gnu::always_inline]] bool markStops(uint8_t bits);
    void push(uint16_t value);
    uint16_t pop();
    void timerAdvance(uint32_t cycles);
    void updateInterruptLine();
    // Records the cycles of an instruction from record number written on.
    void traceInstruction(uint64_t written, uint16_t pc, const Decoded& d, uint8_t flags,
                          uint8_t a);
    [[gnu::always_inline]] void traceCycle(uint64_t& written, uint16_t address, uint8_t flags,
                                           uint8_t a);
    // The cycle count at which a run stops for the cycle limit or, while tracing with
    // written records, for the trace limit (records and cycles grow together in a run).
    uint64_t stopCycleCount() const {
        if (!m_traceOn || m_traceLimit == UINT64_MAX) return m_cycleLimit;
        const uint64_t written = m_cycles + m_traceBase;
        const uint64_t recordsLeft = m_traceLimit > written ? m_traceLimit - written : 0;
        return std::min(m_cycleLimit, m_cycles + recordsLeft);
    }
    // Deferred trace: the execution state a replay starts from.
    struct Snapshot {
        Registers r;
        std::array<uint8_t, 4096> ram{};
        std::array<uint8_t, 16> ports{};
        std::array<uint16_t, 16> stack{};
        bool skip = false, interruptLine = false;
        State state = State::Running;
        int divider = 16;
        uint32_t prescale = 0;
        uint8_t probe = 0;
        uint16_t tableAddress = 0;
        uint64_t cycles = 0, instructions = 0, cyclesAtDivider = 0, periodsBeforeDivider = 0;
        uint64_t stackErrors = 0;
        uint64_t written = 0;  // trace records written when it was taken
    };
    void save(Snapshot& s) const;
    void restore(const Snapshot& s);
    void beginDeferredRun();
    // Produces the deferred records (replays from the oldest snapshot) and ends the stretch.
    void materialize();
    // Marks the second words of covered two-word instructions (the loop marks first words).
    void foldCoverage() const;
    uint8_t& ram() { return m_ram[ramIndex()]; }
    uint32_t ramIndex() const { return (uint32_t{m_r.z} << 8) | (uint32_t{m_r.x} << 4) | m_r.y; }

    korvo::mcudata::McuData m_mcu;
    uint16_t m_romMask = 0;
    std::vector<uint16_t> m_rom;
    std::vector<Decoded> m_decoded;
    std::vector<uint8_t> m_marks;
    // The run loop marks only the first word of an instruction; foldCoverage adds the second
    // words of two-word instructions before anyone looks (or the words change).
    mutable std::vector<uint8_t> m_coverage;
    mutable bool m_coverageUnfolded = false;
    std::vector<uint8_t> m_noMarks;
    std::array<uint8_t, 4096> m_ram{};
    std::array<uint8_t, 4096> m_ramMapped{};
    std::array<uint8_t, 16> m_ports{};
    std::array<Op, korvo::mcudata::kMaxInstructions> m_opOfEntry{};
    std::vector<uint16_t> m_stack;
    Registers m_r;
    int m_stackLevels = 4;
    bool m_skip = false;
    bool m_interruptLine = false;
    bool m_stackErrorNow = false;
    bool m_breakOnStackError = false;
    bool m_coverageOn = false;
    bool m_traceOn = false;
    State m_state = State::Running;
    std::optional<int> m_selectedClock;
    int m_divider = 16;
    uint32_t m_prescale = 0;
    uint8_t m_probe = 0;
    uint16_t m_tableAddress = 0;
    uint16_t m_returnDepth = 0;
    uint64_t m_cycles = 0;
    uint64_t m_instructions = 0;
    uint64_t m_cyclesAtDivider = 0;
    uint64_t m_periodsBeforeDivider = 0;
    uint64_t m_stackErrors = 0;
    uint64_t m_traceLimit = UINT64_MAX;
    uint64_t m_cycleLimit = UINT64_MAX;
    BreakUnit* m_unit = nullptr;
    TraceRing m_trace;
    // During a traced run, and through a deferred stretch: records written minus cycles.
    uint64_t m_traceBase = 0;
    TraceMode m_traceMode = TraceMode::Deferred;
    // The deferred stretch: snapshots oldest first (none: nothing deferred), and the record
    // count at which recording was switched off within it.
    std::vector<Snapshot> m_snapshots;
    uint64_t m_recordEnd = UINT64_MAX;
    bool m_replaying = false;
    bool m_inRun = false;
};

}  // namespace q90
