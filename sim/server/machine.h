// The emulated target as the emulator's command handlers see it: program
// memory, data memory, registers, reset, single steps and free runs that stop
// at marked addresses. The CPU core sits behind this interface; BareMachine is
// the stand-in used when q90ice is built without the core.
//
// Threading: a Machine is not thread-safe; the Ice serialises every call
// under its own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace korvo::sim {

// Register numbers as the frames use them: 0..9 the main registers, 16 and up
// the MCU's extra registers (the MCU information file's number plus 16).
enum RegisterNumber : int {
    kRegPC = 0, kRegCY = 1, kRegA = 2, kRegB = 3, kRegZ = 4,
    kRegX = 5, kRegY = 6, kRegE = 7, kRegD = 8, kRegSP = 9,
    kFirstExtraRegister = 16,
};

struct ExtraRegister {
    std::string name;
    int number = 0;      // 16 and up
    uint16_t max = 0;    // highest value
    uint8_t attribute = 0;
};

// What the handlers need of the MCU information file.
struct McuGeometry {
    std::string name;
    uint16_t romLast = 0x0FFF;  // highest ROM word address
    uint8_t ramZMax = 0, ramXMax = 0xF, ramYMax = 0xF;
    uint8_t regXMax = 0xF, regYMax = 0xF, regZMax = 0;
    bool hasZ = false;
    std::vector<ExtraRegister> extraRegisters;

    uint16_t ramLast() const {
        return static_cast<uint16_t>((ramZMax & 0xF) << 8 | (ramXMax & 0xF) << 4 | (ramYMax & 0xF));
    }
    // A RAM nibble address is valid when its Z, X and Y parts lie within the rows.
    bool ramValid(uint32_t address) const {
        return address <= 0xFFF && ((address >> 8) & 0xF) <= ramZMax &&
               ((address >> 4) & 0xF) <= ramXMax && (address & 0xF) <= ramYMax;
    }
    const ExtraRegister* extraRegister(int number) const {
        for (const auto& r : extraRegisters)
            if (r.number == number) return &r;
        return nullptr;
    }
};

// Decoded facts about the instruction at an address, for step over.
struct InstructionInfo {
    int words = 1;       // 1 or 2
    bool isCall = false;
    bool isReturn = false;
};

enum class RunStop {
    Budget,       // the instruction budget ran out
    BreakMark,    // the fetch hook stopped the run before a marked address (not executed)
    StackFault,   // the last instruction over- or underflowed the stack
    Halted,       // the CPU waits (power-off: nothing to do until reset)
    OutOfControl, // the CPU did something the emulator cannot follow (the target stops)
    TraceFull,    // the trace reached the limit of setTraceLimit
    CycleLimit,   // the cycle count reached the limit of setCycleLimit
};

// One bus cycle of the trace memory.
struct TraceCycle {
    uint16_t address = 0;  // 14 bits
    uint16_t data = 0;     // 10 bits
    uint8_t aux = 0;       // 4 bits, opaque to the debugger
    uint8_t probe = 0;     // the four probe inputs
    uint8_t flags = 0;     // kCycle* bits
};
inline constexpr uint8_t kCycleInt = 1;    // interrupt acceptance
inline constexpr uint8_t kCycleSkip = 2;   // fetch of a skipped instruction
inline constexpr uint8_t kCycleStart = 4;  // first word of an instruction
inline constexpr uint8_t kCycleSo = 8;     // stack error line, active low

// Asked before an instruction at a marked address is executed (never for a
// skipped one, nor for the first instruction of a run unless it asks for
// that). Runs on the thread that runs the machine, inside run().
class FetchHook {
public:
    virtual ~FetchHook() = default;
    // true: stop the run before the instruction at address. cycles: the
    // machine's cycles() at that moment.
    virtual bool onFetch(uint16_t address, uint64_t cycles) = 0;
};

struct RunResult {
    RunStop stop = RunStop::Budget;
    uint64_t instructions = 0;
    uint64_t cycles = 0;
};

class Machine {
public:
    virtual ~Machine() = default;

    virtual const McuGeometry& geometry() const = 0;
    // Puts the documented reset state back (registers, PC 0; memory kept).
    virtual void reset() = 0;

    // Addresses are within the geometry (the caller checks).
    virtual uint16_t readRom(uint16_t address) const = 0;
    virtual void writeRom(uint16_t address, uint16_t word) = 0;
    virtual uint8_t readRam(uint16_t address) const = 0;
    virtual void writeRam(uint16_t address, uint8_t nibble) = 0;

    // false when the register does not exist (read) or the value does not fit (write).
    virtual bool readRegister(int number, uint32_t* value) const = 0;
    virtual bool writeRegister(int number, uint32_t value) = 0;

    // Executes one instruction.
    virtual RunResult step() = 0;
    // True between an instruction that skips and the instruction it skips:
    // the next instruction executed is discarded.
    virtual bool skipPending() const = 0;
    // The addresses whose fetch asks the hook: one byte per ROM word, non-zero
    // = marked (copied; a shorter span leaves the rest unmarked). Set once per
    // run, not per batch, so that short batches cost nothing extra.
    virtual void setMarks(std::span<const uint8_t> marks) = 0;
    // The hook that marked fetches ask (not owned; nullptr: marks are ignored).
    virtual void setFetchHook(FetchHook* hook) = 0;
    // Changes the mark of one address (also from the hook, for the next fetch).
    virtual void setMark(uint16_t address, bool marked) = 0;
    // Executes up to budget instructions. Before each instruction at a marked
    // address asks the hook, except for the first one unless checkFirst.
    virtual RunResult run(uint64_t budget, bool checkFirst = false) = 0;

    // Instruction cycles and oscillator periods (8 MHz) since the machine was
    // created; they only grow.
    virtual uint64_t cycles() const = 0;
    virtual uint64_t oscillatorPeriods() const = 0;

    // Trace memory: while recording, every bus cycle of a step or run is
    // stored as record number traceWritten() (counting from creation); the
    // last traceCapacity() records can be read back.
    virtual void setRecording(bool trace, bool coverage) = 0;
    virtual uint64_t traceWritten() const = 0;
    virtual uint64_t traceCapacity() const = 0;
    virtual TraceCycle traceCycle(uint64_t number) const = 0;
    // A run stops with TraceFull once traceWritten() reaches limit
    // (UINT64_MAX: never); a few records more may be written meanwhile.
    virtual void setTraceLimit(uint64_t limit) = 0;
    // A run stops with CycleLimit after the instruction that brings cycles()
    // to limit or beyond (UINT64_MAX: never). May be changed by the hook.
    virtual void setCycleLimit(uint64_t limit) = 0;
    // The levels of the four probe inputs, recorded with every cycle.
    virtual void setProbe(uint8_t bits) = 0;
    // Coverage: one byte per ROM word, non-zero once the word was fetched as
    // an instruction word while coverage is recorded.
    virtual std::span<const uint8_t> coverage() const = 0;
    virtual void clearCoverage() = 0;
    virtual InstructionInfo decode(uint16_t address) const = 0;

    // The clock chosen in the MCU debug data: the CCK operand (0-3) whose
    // instruction is allowed; executing another CCK puts the target out of
    // control. Kept across resets.
    virtual void selectClock(int cckOperand) = 0;
    // Stack levels from the MCU debug data (1-15); 0 puts the MCU's default
    // back (8 with a Z register, else 4). Kept across resets.
    virtual void setStackLevels(int levels) = 0;
    // True after a power-off instruction, until reset.
    virtual bool poweredOff() const = 0;
    // The CPU's instruction clock in Hz (for the time measurement).
    virtual double clockHz() const = 0;
    // True for the real CPU core; false for the stand-in.
    virtual bool hasCpu() const = 0;
};

// Creates the machine for an MCU: the CPU core when q90ice is built with it,
// else the BareMachine. nullptr with a message in *error.
std::unique_ptr<Machine> createMachine(const std::string& mcuFile, std::string* error);
// The stand-in: memory and registers only; every word executes as a one-word,
// one-cycle instruction that advances the PC.
std::unique_ptr<Machine> createBareMachine(const McuGeometry& geometry);

}  // namespace korvo::sim
