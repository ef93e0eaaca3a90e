// The Machine on top of the Q90 CPU core: the core decodes through the MCU
// information file, so the emulator and the debugger read words alike.
#include <q90/cpu.h>

#include <algorithm>

#include <korvo/mcudata/mcudata.h>

#include "machine.h"

namespace korvo::sim {

namespace {

// The core's trace ring: twice the emulator's trace memory, so that the
// records a run writes past a trace limit never overwrite the cycles the
// trace memory still holds.
constexpr std::size_t kTraceRing = 32768;

// Adapts the q90 CPU core to the Machine interface. Most overrides forward one to one to m_cpu. As
// the core's BreakUnit, the core calls shouldBreak back at marked fetches.
class CoreMachine final : public Machine, private q90::BreakUnit {
public:
    explicit CoreMachine(std::unique_ptr<korvo::mcudata::McuData> mcu, std::string name)
        : m_mcu(std::move(mcu)), m_cpu(*m_mcu) {
        m_geometry.name = std::move(name);
        m_geometry.romLast = m_mcu->romLast;
        // Each maximum keeps only its low four bits, so a value of 0x1F in the MCU file becomes
        // 0x0F here.
        m_geometry.ramZMax = static_cast<uint8_t>(m_mcu->ramZMax & 0xF);
        m_geometry.ramXMax = static_cast<uint8_t>(m_mcu->ramXMax & 0xF);
        m_geometry.ramYMax = static_cast<uint8_t>(m_mcu->ramYMax & 0xF);
        m_geometry.regXMax = static_cast<uint8_t>(m_mcu->xMax & 0xF);
        m_geometry.regYMax = static_cast<uint8_t>(m_mcu->yMax & 0xF);
        m_geometry.regZMax = static_cast<uint8_t>(m_mcu->zMax & 0xF);
        m_geometry.hasZ = m_mcu->hasZ;
        for (const auto& r : m_mcu->registers)
            m_geometry.extraRegisters.push_back(ExtraRegister{r.name, r.number, r.maximum, r.attribute});
        // Stack errors come back from every run; the Ice decides whether they break.
        m_cpu.setBreakOnStackError(true);
        // Coverage and trace recording start on; setRecording can switch either off later.
        m_cpu.enableCoverage(true);
        m_cpu.enableTrace(true, kTraceRing);
        // The core now calls shouldBreak at marked fetches. m_hook is null until setFetchHook, so
        // until then no mark stops a run.
        m_cpu.setBreakUnit(this);
        // One mark byte per ROM word, all clear; setMarks, setMark and run index it by ROM
        // address.
        m_marks.assign(m_cpu.romSize(), 0);
    }

    const McuGeometry& geometry() const override { return m_geometry; }
    void reset() override { m_cpu.reset(); }
    uint16_t readRom(uint16_t a) const override { return m_cpu.readRom(a); }
    void writeRom(uint16_t a, uint16_t w) override { m_cpu.writeRom(a, w); }
    uint8_t readRam(uint16_t a) const override { return m_cpu.readRam(a); }
    void writeRam(uint16_t a, uint8_t n) override { m_cpu.writeRam(a, n); }
    bool readRegister(int number, uint32_t* value) const override {
        // value must point to writable storage; it is dereferenced unconditionally.
        return m_cpu.readRegister(number, *value);
    }
    bool writeRegister(int number, uint32_t value) override { return m_cpu.writeRegister(number, value); }

    RunResult step() override { return convert(m_cpu.step()); }
    bool skipPending() const override { return m_cpu.skipPending(); }
    void setMarks(std::span<const uint8_t> marks) override {
        // Every mark of the Ice asks the hook, which decides in place whether
        // to stop: passes that only count cost no return from the core.
        const std::size_t n = std::min(marks.size(), m_marks.size());
        for (std::size_t i = 0; i < n; ++i) m_marks[i] = marks[i] ? q90::kMarkEvent : 0;
        std::fill(m_marks.begin() + static_cast<std::ptrdiff_t>(n), m_marks.end(), 0);
    }
    void setFetchHook(FetchHook* hook) override { m_hook = hook; }
    void setMark(uint16_t address, bool marked) override {
        // An address at or past the ROM size is ignored without error.
        if (address < m_marks.size()) m_marks[address] = marked ? q90::kMarkEvent : 0;
    }
    RunResult run(uint64_t budget, bool checkFirst) override {
        // The core checks m_marks at each fetch and asks shouldBreak at marked ones; checkFirst is
        // passed through unchanged.
        return convert(m_cpu.run(budget, m_marks, checkFirst));
    }
    uint64_t cycles() const override { return m_cpu.cycles(); }
    uint64_t oscillatorPeriods() const override { return m_cpu.oscillatorPeriods(); }
    void setRecording(bool trace, bool coverage) override {
        m_cpu.enableTrace(trace, kTraceRing);
        m_cpu.enableCoverage(coverage);
    }
    uint64_t traceWritten() const override { return m_cpu.traceWritten(); }
    uint64_t traceCapacity() const override { return m_cpu.traceCapacity(); }
    TraceCycle traceCycle(uint64_t number) const override {
        const q90::TraceRing& ring = m_cpu.trace();
        // The record number is masked into the ring, so numbers wrap. With a mask of 0x7FFF,
        // number 0x8002 reads slot 2, which by then holds whatever cycle was written there last.
        const q90::BusCycle& c = ring.records[number & ring.mask];
        return TraceCycle{c.address, c.data, c.aux, c.probe, c.flags};
    }
    void setTraceLimit(uint64_t limit) override { m_cpu.setTraceLimit(limit); }
    void setCycleLimit(uint64_t limit) override { m_cpu.setCycleLimit(limit); }
    void setProbe(uint8_t bits) override { m_cpu.setProbe(bits); }
    std::span<const uint8_t> coverage() const override { return m_cpu.coverage(); }
    void clearCoverage() override { m_cpu.clearCoverage(); }
    InstructionInfo decode(uint16_t address) const override {
        const q90::InstructionInfo info = m_cpu.decode(address);
        return InstructionInfo{info.words, (info.flags & q90::kFlagCall) != 0,
                               (info.flags & q90::kFlagReturn) != 0};
    }
    void selectClock(int cckOperand) override { m_cpu.selectClock(cckOperand); }
    void setStackLevels(int levels) override {
        // A level count of zero or less selects the default: 8 levels when the MCU has Z,
        // otherwise 4.
        m_cpu.setStackLevels(levels > 0 ? levels : (m_mcu->hasZ ? 8 : 4));
    }
    bool poweredOff() const override { return m_cpu.poweredOff(); }
    double clockHz() const override {
        // The divider is clamped to at least 1, so a divider of 0 cannot divide by zero; a divider
        // of 4 gives a quarter of kOscillatorHz.
        return q90::kOscillatorHz / std::max(1, m_cpu.clockDivider());
    }
    bool hasCpu() const override { return true; }

private:
    bool shouldBreak(uint16_t address, uint64_t cycles) override {
        // Without a hook this returns false, so a marked fetch then never stops the run.
        return m_hook && m_hook->onFetch(address, cycles);
    }

    static RunResult convert(const q90::RunResult& r) {
        RunResult out;
        out.instructions = r.instructions;
        out.cycles = r.cycles;
        // Breakpoint and StepOverDone both become BreakMark, so callers cannot tell them apart;
        // PowerOff becomes Halted.
        switch (r.reason) {
        case q90::StopReason::Budget: out.stop = RunStop::Budget; break;
        case q90::StopReason::Breakpoint:
        case q90::StopReason::StepOverDone: out.stop = RunStop::BreakMark; break;
        case q90::StopReason::StackError: out.stop = RunStop::StackFault; break;
        case q90::StopReason::PowerOff: out.stop = RunStop::Halted; break;
        case q90::StopReason::OutOfControl: out.stop = RunStop::OutOfControl; break;
        case q90::StopReason::TraceFull: out.stop = RunStop::TraceFull; break;
        case q90::StopReason::CycleLimit: out.stop = RunStop::CycleLimit; break;
        }
        return out;
    }

    std::unique_ptr<korvo::mcudata::McuData> m_mcu;  // the core refers to it
    q90::Cpu m_cpu;
    McuGeometry m_geometry;
    // One byte per ROM word, either 0 or kMarkEvent.
    std::vector<uint8_t> m_marks;
    FetchHook* m_hook = nullptr;
};

}  // namespace

std::unique_ptr<Machine> createCoreMachine(const std::string& mcuFile, std::string* error) {
    auto mcu = std::make_unique<korvo::mcudata::McuData>();
    const auto result = korvo::mcudata::readMcuDataFile(mcuFile, *mcu);
    if (!result.ok()) {
        if (error)
            *error = mcuFile + (result.line > 0 ? ":" + std::to_string(result.line) : "") + ": " +
                     result.reason;
        return nullptr;
    }
    // The machine name is the file name without directory and last extension: "/mcu/q91.mcu"
    // becomes "q91" and "a.b.mcu" becomes "a.b"; a name without a dot stays whole.
    std::string name = mcuFile;
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (const auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    return std::make_unique<CoreMachine>(std::move(mcu), std::move(name));
}

}  // namespace korvo::sim
