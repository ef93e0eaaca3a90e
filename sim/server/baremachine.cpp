// The stand-in machine for builds without the CPU core: memory and registers
// behave as on the target; execution only advances the PC by one word and one
// cycle per instruction, so runs, breaks and steps can be exercised.
#include <algorithm>
#include <array>
#include <vector>

#include "machine.h"

namespace korvo::sim {

namespace {

// Length of the trace ring: record n lands in slot n modulo this size, so after 32768 recorded
// cycles each new one overwrites the oldest, and traceCycle reads with the same modulo.
constexpr std::size_t kTraceRing = 32768;

class BareMachine final : public Machine {
public:
    // ROM gets romLast + 1 words, coverage one byte per ROM word, RAM 0x1000 cells and one slot
    // per extra register; m_marks stays empty until setMarks, so before that run finds no marks
    // and setMark does nothing.
    explicit BareMachine(McuGeometry g)
        : m_geometry(std::move(g)), m_rom(std::size_t{m_geometry.romLast} + 1, 0), m_ram(0x1000, 0),
          m_extra(m_geometry.extraRegisters.size(), 0), m_coverage(m_rom.size(), 0),
          m_trace(kTraceRing) {
        // Clears only the core registers; ROM, RAM, extra registers, coverage, trace and the cycle
        // count keep their contents.
        reset();
    }

    const McuGeometry& geometry() const override { return m_geometry; }
    void reset() override { m_regs.fill(0); }

    // Reads past ROM give 0 and writes past it are dropped; stored words keep their low 9 bits, so
    // writing 0x3FF stores 0x1FF.
    uint16_t readRom(uint16_t a) const override { return a < m_rom.size() ? m_rom[a] : 0; }
    void writeRom(uint16_t a, uint16_t w) override {
        if (a < m_rom.size()) m_rom[a] = w & 0x1FF;
    }
    // The address is masked to 12 bits, so 0x1005 reaches cell 5; stored values keep only their
    // low 4 bits.
    uint8_t readRam(uint16_t a) const override { return m_ram[a & 0xFFF]; }
    void writeRam(uint16_t a, uint8_t n) override { m_ram[a & 0xFFF] = n & 0xF; }

    // Numbers 0 to kRegSP index m_regs directly; any other number is searched among the geometry's
    // extra registers, and false leaves *value untouched.
    bool readRegister(int number, uint32_t* value) const override {
        if (number >= 0 && number <= kRegSP) {
            *value = m_regs[static_cast<std::size_t>(number)];
            return true;
        }
        for (std::size_t i = 0; i < m_geometry.extraRegisters.size(); ++i) {
            if (m_geometry.extraRegisters[i].number == number) {
                *value = m_extra[i];
                return true;
            }
        }
        return false;
    }
    // A core register is bounded by limit() and an extra one by its geometry max; a value above
    // the bound returns false and changes nothing.
    bool writeRegister(int number, uint32_t value) override {
        if (number >= 0 && number <= kRegSP) {
            if (value > limit(number)) return false;
            m_regs[static_cast<std::size_t>(number)] = value;
            return true;
        }
        for (std::size_t i = 0; i < m_geometry.extraRegisters.size(); ++i) {
            if (m_geometry.extraRegisters[i].number == number) {
                if (value > m_geometry.extraRegisters[i].max) return false;
                m_extra[i] = value;
                return true;
            }
        }
        return false;
    }

    // Executes exactly one instruction, ignoring marks, the hook and both limits, and reports a
    // Budget stop with one instruction and one cycle.
    RunResult step() override {
        advance();
        return RunResult{RunStop::Budget, 1, 1};
    }
    bool skipPending() const override { return false; }
    // Marks are resized to the ROM size and zero-filled, then as much of the span as fits is
    // copied: entries past ROM are dropped, and addresses the span does not reach stay unmarked.
    void setMarks(std::span<const uint8_t> marks) override {
        m_marks.assign(m_rom.size(), 0);
        std::copy_n(marks.begin(), std::min(marks.size(), m_marks.size()), m_marks.begin());
    }
    void setFetchHook(FetchHook* hook) override { m_hook = hook; }
    void setMark(uint16_t address, bool marked) override {
        if (address < m_marks.size()) m_marks[address] = marked ? 1 : 0;
    }
    // The mark check runs before an instruction executes, so a break leaves the PC on the marked
    // word; the first instruction is checked only when checkFirst is set, which lets a run leave a
    // break address. When the budget runs out, stop keeps RunResult's default.
    RunResult run(uint64_t budget, bool checkFirst) override {
        RunResult r;
        for (; r.instructions < budget; ++r.instructions) {
            const uint32_t pc = m_regs[kRegPC];
            // A break needs the PC inside the marks, its mark set, a hook installed and the hook
            // agreeing; with no hook, marks are ignored.
            if ((r.instructions > 0 || checkFirst) && pc < m_marks.size() && m_marks[pc] && m_hook &&
                m_hook->onFetch(static_cast<uint16_t>(pc), m_cycles)) {
                r.stop = RunStop::BreakMark;
                break;
            }
            advance();
            // The limits are tested after advance, so the instruction that filled the trace or
            // reached the limit is counted by hand, since break skips the loop's increment.
            if (m_traceOn && m_written >= m_traceLimit) {
                ++r.instructions;
                r.stop = RunStop::TraceFull;
                break;
            }
            if (m_cycles >= m_cycleLimit) {
                ++r.instructions;
                r.stop = RunStop::CycleLimit;
                break;
            }
        }
        // One cycle per instruction, so both counts are equal.
        r.cycles = r.instructions;
        return r;
    }
    uint64_t cycles() const override { return m_cycles; }
    // Two periods per cycle: after 10 cycles this reports 20.
    uint64_t oscillatorPeriods() const override { return m_cycles * 2; }
    void setRecording(bool trace, bool coverage) override {
        m_traceOn = trace;
        m_coverageOn = coverage;
    }
    uint64_t traceWritten() const override { return m_written; }
    uint64_t traceCapacity() const override { return m_trace.size(); }
    // A number older than the ring's length returns the record that overwrote its slot.
    TraceCycle traceCycle(uint64_t number) const override { return m_trace[number % m_trace.size()]; }
    void setTraceLimit(uint64_t limit) override { m_traceLimit = limit; }
    void setCycleLimit(uint64_t limit) override { m_cycleLimit = limit; }
    void setProbe(uint8_t bits) override { m_probe = bits & 0xF; }
    std::span<const uint8_t> coverage() const override { return m_coverage; }
    void clearCoverage() override { std::fill(m_coverage.begin(), m_coverage.end(), 0); }
    InstructionInfo decode(uint16_t) const override { return {}; }
    void selectClock(int cckOperand) override { m_clockIndex = cckOperand; }
    void setStackLevels(int) override {}
    bool poweredOff() const override { return false; }
    double clockHz() const override { return 4.0e6; }  // f(XIN)/2: two periods a cycle
    bool hasCpu() const override { return false; }

private:
    // PC is bounded by romLast, CY to one bit, E to eight bits, X, Y and Z by the geometry, and
    // every other core register to 0xF.
    uint32_t limit(int number) const {
        switch (number) {
        case kRegPC: return m_geometry.romLast;
        case kRegCY: return 1;
        case kRegE: return 0xFF;
        case kRegX: return m_geometry.regXMax;
        case kRegY: return m_geometry.regYMax;
        case kRegZ: return m_geometry.regZMax;
        default: return 0xF;
        }
    }
    // One word, one cycle: recorded and covered like a fetch.
    void advance() {
        // Indexing m_coverage and m_rom by pc relies on the PC staying within 0..romLast, which
        // writeRegister's bound and the wrap below keep.
        uint32_t& pc = m_regs[kRegPC];
        if (m_coverageOn) m_coverage[pc] = 1;
        if (m_traceOn) {
            m_trace[m_written++ % m_trace.size()] =
                TraceCycle{static_cast<uint16_t>(pc), m_rom[pc], 0, m_probe, kCycleStart | kCycleSo};
        }
        ++m_cycles;
        // The PC wraps from romLast to 0; with romLast 0xFFF, 0xFFF is followed by 0.
        pc = pc >= m_geometry.romLast ? 0 : pc + 1;
    }

    McuGeometry m_geometry;
    std::vector<uint16_t> m_rom;
    std::vector<uint8_t> m_ram;
    std::array<uint32_t, 10> m_regs{};
    std::vector<uint32_t> m_extra;
    std::vector<uint8_t> m_marks;
    std::vector<uint8_t> m_coverage;
    std::vector<TraceCycle> m_trace;
    FetchHook* m_hook = nullptr;
    uint64_t m_cycles = 0;
    uint64_t m_written = 0;
    // UINT64_MAX leaves the trace and cycle limits in effect unreached until set.
    uint64_t m_traceLimit = UINT64_MAX;
    uint64_t m_cycleLimit = UINT64_MAX;
    // Trace and coverage record from construction until setRecording turns them off.
    bool m_traceOn = true;
    bool m_coverageOn = true;
    uint8_t m_probe = 0;
    int m_clockIndex = 0;
};

}  // namespace

// Returns the machine through the abstract Machine interface, holding its own copy of the
// geometry.
std::unique_ptr<Machine> createBareMachine(const McuGeometry& geometry) {
    return std::make_unique<BareMachine>(geometry);
}

}  // namespace korvo::sim
