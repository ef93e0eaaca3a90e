#include "q90/cpu.h"

#include <algorithm>

#include "korvo/isa/decoder.h"

namespace q90 {

namespace md = korvo::mcudata;
namespace isa = korvo::isa;

namespace {

uint16_t romMaskFor(uint16_t romLast) {
    uint32_t mask = 1;
    while (mask < romLast) mask = (mask << 1) | 1;
    return static_cast<uint16_t>(mask);
}

constexpr uint8_t kInterruptBits = kIcMasterEnable | kIcTimerEnable | kIcTimerFlag;

}  // namespace

Cpu::Cpu(const md::McuData& mcu, CpuConfig config) : m_mcu(mcu) {
    m_romMask = romMaskFor(m_mcu.romLast);
    m_rom.assign(romSize(), 0);
    m_decoded.assign(romSize(), Decoded{});
    m_marks.assign(romSize(), 0);
    m_coverage.assign(romSize(), 0);
    m_noMarks.assign(romSize(), 0);
    for (uint32_t a = 0; a < m_ram.size(); ++a) m_ramMapped[a] = m_mcu.isRamAddress(a) ? 1 : 0;
    for (std::size_t i = 0; i < m_mcu.instructions.size() && i < m_opOfEntry.size(); ++i) {
        const isa::MnemonicInfo* info = isa::findMnemonicInfo(m_mcu.instructions[i].name());
        m_opOfEntry[i] = info ? info->op : Op::Unknown;
    }
    setStackLevels(config.stackLevels > 0 ? config.stackLevels : (m_mcu.hasZ ? 8 : 4));
    for (uint32_t a = 0; a < romSize(); ++a) predecode(a);
    reset();
}

void Cpu::reset() {
    materialize();
    m_r = Registers{};
    m_ports.fill(0);
    m_skip = false;
    m_state = State::Running;
    m_prescale = 0;
    m_periodsBeforeDivider = oscillatorPeriods();
    m_cyclesAtDivider = m_cycles;
    m_divider = 16;
    updateInterruptLine();
}

void Cpu::setStackLevels(int levels) {
    materialize();
    m_stackLevels = std::clamp(levels, 1, 15);
    m_stack.resize(static_cast<std::size_t>(m_stackLevels), 0);
    m_r.sp = static_cast<uint8_t>(std::min<int>(m_r.sp, m_stackLevels));
}

uint16_t Cpu::readRom(uint32_t address) const {
    return address <= m_mcu.romLast && address < m_rom.size() ? m_rom[address] : 0;
}

void Cpu::writeRom(uint32_t address, uint16_t word) {
    if (address > m_mcu.romLast || address >= m_rom.size()) return;
    // Deferred records and second-word coverage are derived from the words as they were.
    materialize();
    foldCoverage();
    m_rom[address] = word & 0x1FF;
    predecode(address);
    predecode((address - 1) & m_romMask);  // its second word may have changed
}

uint8_t Cpu::readRam(uint32_t address) const { return address < m_ram.size() ? m_ram[address] : 0; }

void Cpu::writeRam(uint32_t address, uint8_t nibble) {
    materialize();
    if (address < m_ram.size() && m_ramMapped[address]) m_ram[address] = nibble & 0xF;
}

bool Cpu::readRegister(int number, uint32_t& value) const {
    switch (number) {
        case kRegPC: value = m_r.pc; return true;
        case kRegCY: value = m_r.cy; return true;
        case kRegA: value = m_r.a; return true;
        case kRegB: value = m_r.b; return true;
        case kRegZ: value = m_r.z; return true;
        case kRegX: value = m_r.x; return true;
        case kRegY: value = m_r.y; return true;
        case kRegE: value = m_r.e; return true;
        case kRegD: value = m_r.d; return true;
        case kRegSP: value = m_r.sp; return true;
        case kRegTM: value = m_r.tm; return true;
        case kRegTC: value = m_r.tc; return true;
        case kRegIC: value = m_r.ic; return true;
        case kRegPS: value = m_r.ps; return true;
        default: return false;
    }
}

bool Cpu::writeRegister(int number, uint32_t value) {
    materialize();
    const auto nibble = static_cast<uint8_t>(value & 0xF);
    switch (number) {
        case kRegPC: m_r.pc = static_cast<uint16_t>(value & m_romMask); m_skip = false; return true;
        case kRegCY: m_r.cy = value & 1; return true;
        case kRegA: m_r.a = nibble; return true;
        case kRegB: m_r.b = nibble; return true;
        case kRegZ: m_r.z = static_cast<uint8_t>(value & m_mcu.zMax & 0xF); return true;
        case kRegX: m_r.x = static_cast<uint8_t>(value & m_mcu.xMax & 0xF); return true;
        case kRegY: m_r.y = static_cast<uint8_t>(value & m_mcu.yMax & 0xF); return true;
        case kRegE: m_r.e = static_cast<uint8_t>(value); return true;
        case kRegD: m_r.d = nibble; return true;
        case kRegSP: m_r.sp = static_cast<uint8_t>(std::min<uint32_t>(value, m_stackLevels)); return true;
        case kRegTM: m_r.tm = static_cast<uint8_t>(value); return true;
        case kRegTC: m_r.tc = static_cast<uint8_t>(value); return true;
        case kRegIC: m_r.ic = nibble; updateInterruptLine(); return true;
        case kRegPS: m_r.ps = value & 3; return true;
        default: return false;
    }
}

uint64_t Cpu::oscillatorPeriods() const {
    return m_periodsBeforeDivider + (m_cycles - m_cyclesAtDivider) * static_cast<uint64_t>(m_divider);
}

void Cpu::clearCounters() {
    materialize();
    m_cycles = m_instructions = m_cyclesAtDivider = m_periodsBeforeDivider = m_stackErrors = 0;
}

void Cpu::setBreakpoint(uint32_t address, bool on) {
    if (address >= m_marks.size()) return;
    m_marks[address] = static_cast<uint8_t>(on ? m_marks[address] | kMarkBreakpoint
                                               : m_marks[address] & ~kMarkBreakpoint);
}

void Cpu::setMark(uint32_t address, uint8_t bits) {
    if (address < m_marks.size()) m_marks[address] = bits;
}

uint8_t Cpu::mark(uint32_t address) const { return address < m_marks.size() ? m_marks[address] : 0; }

void Cpu::clearMarks() { std::fill(m_marks.begin(), m_marks.end(), 0); }

void Cpu::selectClock(std::optional<int> cckOperand) {
    materialize();
    m_selectedClock = cckOperand;
}

void Cpu::setProbe(uint8_t bits) {
    materialize();
    m_probe = bits & 0xF;
}

void Cpu::clearCoverage() { std::fill(m_coverage.begin(), m_coverage.end(), 0); }

std::span<const uint8_t> Cpu::coverage() const {
    foldCoverage();
    return m_coverage;
}

void Cpu::foldCoverage() const {
    if (!m_coverageUnfolded) return;
    // In the middle of a run (asked by the hook) the rest of the run marks more first words.
    m_coverageUnfolded = m_inRun && m_coverageOn;
    for (uint32_t a = 0; a < m_coverage.size(); ++a)
        if (m_coverage[a] && m_decoded[a].words == 2) m_coverage[(a + 1) & m_romMask] = 1;
}

void Cpu::enableTrace(bool on, std::size_t capacity) {
    if (!on) {
        // Switched off within a deferred stretch (possibly by the break unit's hook in the
        // middle of a run): the stretch ends here, its records are produced later.
        if (m_traceOn && !m_snapshots.empty()) m_recordEnd = std::min(m_recordEnd, traceWritten());
        m_traceOn = false;
        return;
    }
    std::size_t size = 1;
    while (size < capacity) size <<= 1;
    if (!m_traceOn || m_trace.records.size() != size) materialize();
    m_traceOn = true;
    if (m_trace.records.size() != size) {
        m_trace.records.assign(size, BusCycle{});
        m_trace.written = 0;
    }
    m_trace.mask = size - 1;
}

void Cpu::setTraceMode(TraceMode mode) {
    materialize();
    m_traceMode = mode;
}

void Cpu::clearTrace() {
    m_snapshots.clear();
    m_recordEnd = UINT64_MAX;
    m_trace.written = 0;
    if (m_inRun && m_traceOn && m_traceMode == TraceMode::Deferred) beginDeferredRun();
}

const TraceRing& Cpu::trace() const {
    // Producing the deferred records changes no state anyone can observe: the replay restores
    // the machine as it was.
    if (!m_snapshots.empty()) const_cast<Cpu*>(this)->materialize();
    return m_trace;
}

void Cpu::save(Snapshot& s) const {
    s.r = m_r;
    s.ram = m_ram;
    s.ports = m_ports;
    std::copy(m_stack.begin(), m_stack.end(), s.stack.begin());
    s.skip = m_skip;
    s.interruptLine = m_interruptLine;
    s.state = m_state;
    s.divider = m_divider;
    s.prescale = m_prescale;
    s.probe = m_probe;
    s.tableAddress = m_tableAddress;
    s.cycles = m_cycles;
    s.instructions = m_instructions;
    s.cyclesAtDivider = m_cyclesAtDivider;
    s.periodsBeforeDivider = m_periodsBeforeDivider;
    s.stackErrors = m_stackErrors;
}

void Cpu::restore(const Snapshot& s) {
    m_r = s.r;
    m_ram = s.ram;
    m_ports = s.ports;
    std::copy_n(s.stack.begin(), m_stack.size(), m_stack.begin());
    m_skip = s.skip;
    m_interruptLine = s.interruptLine;
    m_stackErrorNow = false;
    m_state = s.state;
    m_divider = s.divider;
    m_prescale = s.prescale;
    m_probe = s.probe;
    m_tableAddress = s.tableAddress;
    m_cycles = s.cycles;
    m_instructions = s.instructions;
    m_cyclesAtDivider = s.cyclesAtDivider;
    m_periodsBeforeDivider = s.periodsBeforeDivider;
    m_stackErrors = s.stackErrors;
}

// A deferred run keeps a snapshot now and then: enough that the last ring's worth of records
// can be produced from the oldest one kept.
void Cpu::beginDeferredRun() {
    const uint64_t capacity = m_trace.mask + 1;
    if (m_snapshots.empty()) {
        m_traceBase = m_trace.written - m_cycles;
        m_recordEnd = UINT64_MAX;
    } else if (traceWritten() - m_snapshots.back().written < capacity / 4) {
        return;
    }
    const uint64_t written = traceWritten();
    while (m_snapshots.size() >= 2 && m_snapshots[1].written + capacity <= written)
        m_snapshots.erase(m_snapshots.begin());
    Snapshot& s = m_snapshots.emplace_back();
    save(s);
    s.written = written;
}

void Cpu::materialize() {
    if (m_snapshots.empty() || m_replaying) return;
    const uint64_t end = traceWritten();
    Snapshot now;
    save(now);
    const bool traceOn = m_traceOn, coverageOn = m_coverageOn;
    const bool breakOnStackError = m_breakOnStackError;
    const uint64_t traceLimit = m_traceLimit, cycleLimit = m_cycleLimit;

    const Snapshot& from = m_snapshots.front();
    restore(from);
    m_trace.written = from.written;
    const uint64_t endCycles = end - (from.written - from.cycles);
    m_replaying = true;
    m_traceOn = true;
    m_coverageOn = false;
    m_breakOnStackError = false;
    m_traceLimit = UINT64_MAX;
    m_cycleLimit = endCycles;
    while (m_cycles < endCycles) {
        const RunResult r = loop<true, false>(UINT64_MAX, m_noMarks.data(), false);
        if (r.cycles == 0) break;  // stopped for good (power off, out of control)
    }
    m_replaying = false;

    restore(now);
    m_trace.written = end;
    m_traceOn = traceOn;
    m_coverageOn = coverageOn;
    m_breakOnStackError = breakOnStackError;
    m_traceLimit = traceLimit;
    m_cycleLimit = cycleLimit;
    m_snapshots.clear();
    m_recordEnd = UINT64_MAX;
    // Asked for the records in the middle of a run (by the hook): the rest of the run is a
    // new stretch from here.
    if (m_inRun && m_traceOn && m_traceMode == TraceMode::Deferred) beginDeferredRun();
}

InstructionInfo Cpu::decode(uint32_t address) const {
    const Decoded& d = m_decoded[address & m_romMask];
    const isa::MnemonicInfo* row = isa::infoOf(d.op);
    return InstructionInfo{d.op, d.words, row ? row->flags : uint8_t{0}};
}

// Decodes the word at address once, through the MCU's instruction table, into the record the
// run loop executes: the operation, its length and cycles, and its operand already resolved
// (targets as addresses, bit numbers as masks).
void Cpu::predecode(uint32_t address) {
    const uint16_t w = m_rom[address];
    Decoded d;
    d.word = w;
    d.words = static_cast<uint8_t>(isa::wordCount(w));
    const uint16_t w2 = d.words == 2 ? m_rom[(address + 1) & m_romMask] : 0;
    const std::optional<uint16_t> second = d.words == 2 ? std::optional<uint16_t>(w2) : std::nullopt;
    const md::Decoded found = md::decodeWord(m_mcu, w, second);
    d.op = found.known() ? m_opOfEntry[static_cast<std::size_t>(found.index)] : Op::Unknown;
    const uint32_t page = address & ~0x7Fu;
    uint32_t operand = 0;
    switch (d.op) {
        case Op::LA:
        case Op::AI: operand = w & 0xF; break;
        case Op::LXY: operand = w & 0x3F; break;
        case Op::LZ: operand = w & m_mcu.zMax; break;
        case Op::RB:
        case Op::SB:
        case Op::SZB: operand = 1u << (w & 3); break;
        case Op::CCK: operand = w & 3; break;
        case Op::TABP: operand = (w & 0xF) * 128u; break;
        case Op::IAP:
        case Op::OAP: {
            const md::Operand op = md::operandOf(m_mcu, found, static_cast<uint16_t>(address), w, second);
            operand = op.kind == md::Operand::Kind::Value && op.value < 16 ? op.value : 0xFF;
            break;
        }
        case Op::SEA: operand = w2 & 0xF; break;
        case Op::BAZ: operand = page | (w2 & 0x7F); break;
        case Op::BLA:
        case Op::BMLA: operand = (w2 & 0xF) * 128u + (w2 & 0x70); break;
        case Op::BL:
        case Op::BML: operand = (w & 0xF) * 128u + (w2 & 0x7F); break;
        case Op::B: operand = page | (w & 0x7F); break;
        case Op::BM: operand = 0x100u | (w & 0x7F); break;
        default: break;
    }
    switch (d.op) {
        case Op::BAZ:
        case Op::BLA:
        case Op::BMLA:
        case Op::BL:
        case Op::BML:
        case Op::B:
        case Op::BM: operand &= m_romMask; break;
        default: break;
    }
    d.operand = static_cast<uint16_t>(operand);
    const isa::MnemonicInfo* row = isa::infoOf(d.op);
    d.cycles = row ? row->cycles : d.words;
    m_decoded[address] = d;
}

void Cpu::updateInterruptLine() { m_interruptLine = (m_r.ic & kInterruptBits) == kInterruptBits; }

void Cpu::push(uint16_t value) {
    if (m_r.sp < m_stackLevels) {
        m_stack[m_r.sp++] = value;
    } else {
        m_stack[static_cast<std::size_t>(m_stackLevels - 1)] = value;
        m_stackErrorNow = true;
    }
}

uint16_t Cpu::pop() {
    if (m_r.sp > 0) return m_stack[--m_r.sp];
    m_stackErrorNow = true;
    return m_stack[0];
}

// The timer ticks every 4^PS cycles while TR is set; a tick that finds TC at 0 reloads it from
// TM and raises TF.
void Cpu::timerAdvance(uint32_t cycles) {
    const uint32_t divider = 1u << (2 * m_r.ps);
    m_prescale += cycles;
    while (m_prescale >= divider) {
        m_prescale -= divider;
        if (m_r.tc == 0) {
            m_r.tc = m_r.tm;
            m_r.ic |= kIcTimerFlag;
            updateInterruptLine();
        } else {
            --m_r.tc;
        }
    }
}

inline bool Cpu::markStops(uint8_t bits) {
    if (bits & kMarkBreakpoint) return true;
    if ((bits & kMarkEvent) && m_unit && m_unit->shouldBreak(m_r.pc, m_cycles)) return true;
    return (bits & kMarkReturn) && m_r.sp == m_returnDepth;
}

inline void Cpu::traceCycle(uint64_t& written, uint16_t address, uint8_t flags, uint8_t a) {
    if (!m_stackErrorNow) flags |= kTraceSo;
    BusCycle& c = m_trace.records[written++ & m_trace.mask];
    c.address = address;
    c.data = m_rom[address & m_romMask];
    c.aux = a;
    c.probe = m_probe;
    c.flags = flags;
    c.reserved = 0;
}

void Cpu::traceInstruction(uint64_t written, uint16_t pc, const Decoded& d, uint8_t flags,
                           uint8_t a) {
    if (d.cycles == 1 && flags == kTraceStart) {
        // The common case: a one-cycle instruction, one fetch record.
        m_trace.records[written++ & m_trace.mask] = BusCycle{
            pc, d.word, a, m_probe,
            static_cast<uint8_t>(kTraceStart | (m_stackErrorNow ? 0 : kTraceSo)), 0};
        return;
    }
    const bool skipped = (flags & kTraceSkip) != 0;
    traceCycle(written, pc, static_cast<uint8_t>(flags | (skipped ? kTraceStart : 0)), a);
    if (d.words == 2)
        traceCycle(written, static_cast<uint16_t>((pc + 1) & m_romMask), flags & kTraceSkip, a);
    if (skipped) return;
    const auto after = static_cast<uint16_t>((pc + d.words) & m_romMask);
    for (int extra = d.cycles - d.words; extra > 0; --extra) {
        const bool table = d.op == Op::TABP && extra == 1;
        traceCycle(written, table ? m_tableAddress : after, 0, a);
    }
}

RunResult Cpu::run(uint64_t budget) { return run(budget, {}); }

RunResult Cpu::run(uint64_t budget, std::span<const uint8_t> marks, bool checkFirst) {
    const uint8_t* m = marks.size() >= romSize() ? marks.data() : m_marks.data();
    const bool direct = m_traceOn && m_traceMode == TraceMode::Direct;
    if (m_traceOn && !direct) beginDeferredRun();
    if (m_coverageOn) m_coverageUnfolded = true;
    m_inRun = true;
    RunResult r;
    if (direct)
        r = m_coverageOn ? loop<true, true>(budget, m, checkFirst)
                         : loop<true, false>(budget, m, checkFirst);
    else
        r = m_coverageOn ? loop<false, true>(budget, m, checkFirst)
                         : loop<false, false>(budget, m, checkFirst);
    m_inRun = false;
    return r;
}

RunResult Cpu::step() { return run(1); }

RunResult Cpu::stepOver(uint64_t budget) {
    const InstructionInfo info = decode(m_r.pc);
    if (m_skip || !(info.flags & kFlagCall) || budget <= 1) return step();
    const auto returnAddress = static_cast<uint16_t>((m_r.pc + info.words) & m_romMask);
    const auto depth = m_r.sp;
    RunResult first = step();
    if (first.reason != StopReason::Budget) return first;
    const uint8_t saved = m_marks[returnAddress];
    const uint16_t savedDepth = m_returnDepth;
    m_marks[returnAddress] = static_cast<uint8_t>(saved | kMarkReturn);
    m_returnDepth = depth;
    // The return address may be reached at once (an overflowed call): check before running.
    RunResult rest;
    if (m_r.pc == returnAddress && m_r.sp == depth) {
        rest.reason = StopReason::StepOverDone;
    } else {
        rest = run(budget - 1);
    }
    m_marks[returnAddress] = saved;
    m_returnDepth = savedDepth;
    rest.instructions += first.instructions;
    rest.cycles += first.cycles;
    return rest;
}

template <bool kTrace, bool kCover>
RunResult Cpu::loop(uint64_t budget, const uint8_t* marks, bool checkFirst) {
    RunResult result;
    const uint64_t startCycles = m_cycles;
    const uint64_t startInstructions = m_instructions;
    const uint16_t mask = m_romMask;
    // Locals for the tables: byte stores (coverage, RAM) may alias any member, and the compiler
    // would otherwise reload these pointers after each of them.
    const Decoded* const decoded = m_decoded.data();
    uint8_t* const coverage = m_coverage.data();
    // Every cycle of a traced run is one trace record: the record count is the cycle count
    // plus m_traceBase, so the loop keeps no count of its own, and the trace limit is a cycle
    // count as well (one comparison per instruction covers both limits). The count is written
    // back before the event unit's hook runs (it reads it) and when the loop ends.
    if constexpr (kTrace) m_traceBase = m_trace.written - m_cycles;
    uint64_t stopCycles = stopCycleCount();
    bool first = !checkFirst;
    if (m_state == State::PowerOff) result.reason = StopReason::PowerOff;
    if (m_state == State::OutOfControl) result.reason = StopReason::OutOfControl;
    if (m_state != State::Running) budget = 0;

    for (uint64_t done = 0; done < budget;) {
        // A replay ends where the run it repeats ended: at the boundary of an instruction, a
        // skipped instruction or an interrupt acceptance, wherever its cycle count lies.
        if constexpr (kTrace) {
            if (m_replaying && m_cycles >= stopCycles) [[unlikely]] {
                result.reason = StopReason::CycleLimit;
                break;
            }
        }
        if (m_interruptLine && !m_skip) {
            // Acceptance: two cycles at the interrupted address, return address and CY saved.
            // They fetch no instruction; the second carries Int, so that a listing ends the
            // interrupted flow there and goes on with the vector.
            const uint16_t at = m_r.pc;
            push(static_cast<uint16_t>(at | (m_r.cy << 15)));
            m_r.ic &= static_cast<uint8_t>(~(kIcMasterEnable | kIcTimerFlag));
            updateInterruptLine();
            m_r.pc = kInterruptVector & mask;
            if constexpr (kTrace) {
                uint64_t written = m_cycles + m_traceBase;
                traceCycle(written, at, 0, m_r.a);
                traceCycle(written, at, kTraceInt, m_r.a);
            }
            m_cycles += 2;
            if (m_r.ic & kIcTimerRun) timerAdvance(2);
            if (m_stackErrorNow) {
                m_stackErrorNow = false;
                ++m_stackErrors;
                if (m_breakOnStackError) {
                    result.reason = StopReason::StackError;
                    break;
                }
            }
            continue;
        }

        const uint16_t pc = m_r.pc;
        if (!first && !m_skip && marks[pc]) {
            // The hook reads the record count and may move the limits.
            if constexpr (kTrace) m_trace.written = m_cycles + m_traceBase;
            const bool stops = markStops(marks[pc]);
            if constexpr (kTrace) m_traceBase = m_trace.written - m_cycles;
            stopCycles = stopCycleCount();
            if (stops) {
                result.reason = (marks[pc] & kMarkReturn) && !(marks[pc] & kMarkBreakpoint) &&
                                        m_r.sp == m_returnDepth
                                    ? StopReason::StepOverDone
                                    : StopReason::Breakpoint;
                break;
            }
        }
        first = false;
        const Decoded& d = decoded[pc];
        if constexpr (kCover) coverage[pc] = 1;  // the second word: foldCoverage
        const uint8_t a0 = m_r.a;
        ++done;
        ++m_instructions;

        if (m_skip) {
            // The skipped instruction is fetched and discarded: its words' cycles, no effect.
            m_skip = false;
            m_r.pc = (pc + d.words) & mask;
            m_cycles += d.words;
            if constexpr (kTrace)
                traceInstruction(m_cycles - d.words + m_traceBase, pc, d, kTraceSkip, a0);
            if (m_r.ic & kIcTimerRun) timerAdvance(d.words);
            continue;
        }

        uint16_t next = (pc + d.words) & mask;
        uint8_t& mem = m_ram[ramIndex()];
        const bool mapped = m_ramMapped[ramIndex()] != 0;
        const auto setM = [&](uint32_t v) {
            if (mapped) mem = static_cast<uint8_t>(v & 0xF);
        };
        Registers& r = m_r;
        switch (d.op) {
            case Op::Unknown:  // unused word: NOP
            case Op::NOP:      // 0 0000 0000
                break;
            case Op::SEA:  // 0 0000 0001, 0 1000 nnnn: skip if A = n
                m_skip = r.a == d.operand;
                break;
            case Op::TAM:  // 0 0000 0010: A <- M
                r.a = mem;
                break;
            case Op::TMA:  // 0 0000 0011: M <- A
                setM(r.a);
                break;
            case Op::XAM: {  // 0 0000 0100: A <-> M
                const uint8_t t = mem;
                setM(r.a);
                r.a = t;
                break;
            }
            case Op::XAMI: {  // 0 0000 0101: A <-> M, Y + 1, skip if Y becomes 0
                const uint8_t t = mem;
                setM(r.a);
                r.a = t;
                r.y = (r.y + 1) & 0xF;
                m_skip = r.y == 0;
                break;
            }
            case Op::XAMD: {  // 0 0000 0110: A <-> M, Y - 1, skip if Y becomes F
                const uint8_t t = mem;
                setM(r.a);
                r.a = t;
                r.y = (r.y - 1) & 0xF;
                m_skip = r.y == 0xF;
                break;
            }
            case Op::TAB:  // 0 0000 0111: A <- B
                r.a = r.b;
                break;
            case Op::TBA:  // 0 0000 1000: B <- A
                r.b = r.a;
                break;
            case Op::TAY:  // 0 0000 1001: A <- Y
                r.a = r.y;
                break;
            case Op::TYA:  // 0 0000 1010: Y <- A
                r.y = r.a;
                break;
            case Op::TEAB:  // 0 0000 1011: E <- B:A
                r.e = static_cast<uint8_t>((r.b << 4) | r.a);
                break;
            case Op::TABE:  // 0 0000 1100: B:A <- E
                r.b = r.e >> 4;
                r.a = r.e & 0xF;
                break;
            case Op::TDA:  // 0 0000 1101: D <- A
                r.d = r.a;
                break;
            case Op::TAD:  // 0 0000 1110: A <- D
                r.a = r.d;
                break;
            case Op::IY:  // 0 0000 1111: Y + 1, skip if Y becomes 0
                r.y = (r.y + 1) & 0xF;
                m_skip = r.y == 0;
                break;
            case Op::BAZ:  // 0 0001 0000, 0 1aaa aaaa: branch in page if A = 0
                if (r.a == 0) next = d.operand;
                break;
            case Op::DY:  // 0 0001 0001: Y - 1, skip if Y becomes F
                r.y = (r.y - 1) & 0xF;
                m_skip = r.y == 0xF;
                break;
            case Op::AM:  // 0 0001 0010: A <- A + M
                r.a = (r.a + mem) & 0xF;
                break;
            case Op::AMC: {  // 0 0001 0011: A <- A + M + CY, CY <- carry
                const unsigned s = r.a + mem + r.cy;
                r.a = s & 0xF;
                r.cy = static_cast<uint8_t>(s >> 4);
                break;
            }
            case Op::CMA:  // 0 0001 0100: A <- ~A
                r.a = ~r.a & 0xF;
                break;
            case Op::AND:  // 0 0001 0101: A <- A & M
                r.a &= mem;
                break;
            case Op::OR:  // 0 0001 0110: A <- A | M
                r.a |= mem;
                break;
            case Op::EOR:  // 0 0001 0111: A <- A ^ M
                r.a ^= mem;
                break;
            case Op::RAR: {  // 0 0001 1000: rotate A right through CY
                const uint8_t n = static_cast<uint8_t>((r.cy << 3) | (r.a >> 1));
                r.cy = r.a & 1;
                r.a = n;
                break;
            }
            case Op::RAL: {  // 0 0001 1001: rotate A left through CY
                const uint8_t n = static_cast<uint8_t>(((r.a << 1) | r.cy) & 0xF);
                r.cy = r.a >> 3;
                r.a = n;
                break;
            }
            case Op::SC:  // 0 0001 1010: CY <- 1
                r.cy = 1;
                break;
            case Op::RC:  // 0 0001 1011: CY <- 0
                r.cy = 0;
                break;
            case Op::SZC:  // 0 0001 1100: skip if CY = 0
                m_skip = r.cy == 0;
                break;
            case Op::SEAM:  // 0 0001 1101: skip if A = M
                m_skip = r.a == mem;
                break;
            case Op::EI:  // 0 0001 1110: IME <- 1
                r.ic |= kIcMasterEnable;
                updateInterruptLine();
                break;
            case Op::DI:  // 0 0001 1111: IME <- 0
                r.ic &= static_cast<uint8_t>(~kIcMasterEnable);
                updateInterruptLine();
                break;
            case Op::TTAB:  // 0 0010 0000: TM, TC <- B:A, prescaler restarts
                r.tm = r.tc = static_cast<uint8_t>((r.b << 4) | r.a);
                m_prescale = 0;
                break;
            case Op::TABT:  // 0 0010 0001: B:A <- TC
                r.b = r.tc >> 4;
                r.a = r.tc & 0xF;
                break;
            case Op::TICA:  // 0 0010 0010: IC <- A
                r.ic = r.a;
                updateInterruptLine();
                break;
            case Op::TAIC:  // 0 0010 0011: A <- IC
                r.a = r.ic;
                break;
            case Op::BLA:  // 0 0010 0100, 1 0ooo pppp: PC <- p:o:A
                next = (d.operand + r.a) & mask;
                break;
            case Op::BMLA:  // 0 0010 0101, 1 0ooo pppp: call p:o:A
                push(next);
                next = (d.operand + r.a) & mask;
                break;
            case Op::TPSA:  // 0 0010 0110: PS <- A & 3
                r.ps = r.a & 3;
                break;
            case Op::TAZ:  // 0 0010 0111: A <- Z
                r.a = r.z;
                break;
            case Op::TZA:  // 0 0010 1000: Z <- A
                r.z = static_cast<uint8_t>(r.a & m_mcu.zMax);
                break;
            case Op::BL:  // 0 0011 pppp, 0 0aaa aaaa: PC <- p:a
                next = d.operand;
                break;
            case Op::RB:  // 0 0100 00jj: bit j of M <- 0
                setM(mem & ~d.operand);
                break;
            case Op::RT:  // 0 0100 0100: PC <- pop
                next = pop() & 0x7FFF & mask;
                break;
            case Op::RTS:  // 0 0100 0101: PC <- pop, skip
                next = pop() & 0x7FFF & mask;
                m_skip = true;
                break;
            case Op::RTI: {  // 0 0100 0110: PC, CY <- pop, IME <- 1
                const uint16_t v = pop();
                next = v & 0x7FFF & mask;
                r.cy = static_cast<uint8_t>(v >> 15);
                r.ic |= kIcMasterEnable;
                updateInterruptLine();
                break;
            }
            case Op::LZ:  // 0 0100 10zz: Z <- z
                r.z = static_cast<uint8_t>(d.operand);
                break;
            case Op::CCK:  // 0 0100 11cc: system clock f(XIN)/2^(c+1)
                if (m_selectedClock && *m_selectedClock != d.operand) {
                    m_state = State::OutOfControl;
                } else {
                    // The new clock drives the cycles after CCK; its own cycle ran at the old.
                    m_periodsBeforeDivider = oscillatorPeriods() + static_cast<uint64_t>(m_divider);
                    m_cyclesAtDivider = m_cycles + d.cycles;
                    m_divider = 2 << d.operand;
                }
                break;
            case Op::POF:  // 0 0101 0000, 0 0010 1001: power-off until reset
                m_state = State::PowerOff;
                break;
            case Op::SB:  // 0 0101 01jj: bit j of M <- 1
                setM(mem | d.operand);
                break;
            case Op::SZB:  // 0 0101 10jj: skip if bit j of M is 0
                m_skip = (mem & d.operand) == 0;
                break;
            case Op::IAP:  // 0 0110 qqqq: A <- port q
                r.a = d.operand < 16 ? m_ports[d.operand] : 0;
                break;
            case Op::BML:  // 0 0111 pppp, 1 0aaa aaaa: call p:a
                push(next);
                next = d.operand;
                break;
            case Op::TABP: {  // 0 1000 pppp: B:A, CY <- ROM[p:(D&7):A]
                m_tableAddress = static_cast<uint16_t>((d.operand + ((r.d & 7) << 4) + r.a) & mask);
                const uint16_t w = m_rom[m_tableAddress];
                r.a = w & 0xF;
                r.b = (w >> 4) & 0xF;
                r.cy = (w >> 8) & 1;
                break;
            }
            case Op::OAP:  // 0 1001 qqqq: port q <- A
                if (d.operand < 16) m_ports[d.operand] = r.a;
                break;
            case Op::LA:  // 0 1010 nnnn: A <- n
                r.a = static_cast<uint8_t>(d.operand);
                break;
            case Op::AI: {  // 0 1011 nnnn: A <- A + n, skip on carry
                const unsigned s = r.a + d.operand;
                r.a = s & 0xF;
                m_skip = s > 0xF;
                break;
            }
            case Op::LXY:  // 0 11xx yyyy: X <- x, Y <- y
                r.x = static_cast<uint8_t>((d.operand >> 4) & m_mcu.xMax & 3);
                r.y = d.operand & 0xF;
                break;
            case Op::BM:  // 1 0aaa aaaa: call 0x100 + a
                push(next);
                next = d.operand;
                break;
            case Op::B:  // 1 1aaa aaaa: branch in page
                next = d.operand;
                break;
        }
        r.pc = next;
        m_cycles += d.cycles;
        if (r.ic & kIcTimerRun) timerAdvance(d.cycles);
        if constexpr (kTrace) {
            const uint64_t written = m_cycles - d.cycles + m_traceBase;
            BusCycle* const ring = m_trace.records.data();
            const uint64_t ringMask = m_trace.mask;
            if (d.cycles == 1 && !m_stackErrorNow) {
                ring[written & ringMask] =
                    BusCycle{pc, d.word, a0, m_probe, kTraceStart | kTraceSo, 0};
            } else if (d.cycles == 2 && !m_stackErrorNow) {
                // Two-word instructions, and BM and the returns with their extra cycle: both
                // fetch the word after the first one.
                const auto second = static_cast<uint16_t>((pc + 1) & mask);
                ring[written & ringMask] =
                    BusCycle{pc, d.word, a0, m_probe, kTraceStart | kTraceSo, 0};
                ring[(written + 1) & ringMask] =
                    BusCycle{second, m_rom[second], a0, m_probe, kTraceSo, 0};
            } else {
                traceInstruction(written, pc, d, kTraceStart, a0);
            }
        }
        if (m_stackErrorNow) [[unlikely]] {
            m_stackErrorNow = false;
            ++m_stackErrors;
            if (m_breakOnStackError) {
                result.reason = StopReason::StackError;
                break;
            }
        }
        if (m_state != State::Running) [[unlikely]] {
            result.reason = m_state == State::PowerOff ? StopReason::PowerOff : StopReason::OutOfControl;
            break;
        }
        if (m_cycles >= stopCycles) [[unlikely]] {
            if (m_traceOn && m_cycles + m_traceBase >= m_traceLimit) {
                result.reason = StopReason::TraceFull;
                break;
            }
            if (m_cycles >= m_cycleLimit) {
                result.reason = StopReason::CycleLimit;
                break;
            }
        }
    }
    if constexpr (kTrace) m_trace.written = m_cycles + m_traceBase;
    result.cycles = m_cycles - startCycles;
    result.instructions = m_instructions - startInstructions;
    return result;
}

}  // namespace q90
