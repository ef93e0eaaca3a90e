#include "ice.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>

namespace korvo::sim {

namespace {

// The steps of one "24" request that step over calls run at most this many
// instructions in all (some 0.15 s at full speed, about 4 s of the real MCU at
// its fastest clock); a call that has not come back by then ends where it got
// to, so that the reply is never withheld for long.
constexpr uint64_t kStepOverLimit = 1 << 24;

// Marks per ROM word: which events a fetch there concerns.
constexpr uint8_t kMarkBreakA1 = 0x01;
constexpr uint8_t kMarkBreakA2 = 0x02;
constexpr uint8_t kMarkTraceA1 = 0x04;
constexpr uint8_t kMarkTraceA2 = 0x08;
constexpr uint8_t kMarkMpStart = 0x10;
constexpr uint8_t kMarkMpEnd = 0x20;
constexpr uint8_t kMarkTemp = 0x40;

// The core's trace ring: twice the emulator's trace memory, so that the records a run writes past
// a trace limit never overwrite the cycles the trace memory still holds.
constexpr std::size_t kTraceRing = 2 * kTraceCycles;

// Timer counts of the count source "0" are 10 us of target time.
constexpr double kTimerSeconds = 10e-6;

struct MeasureMode {
    MeasureMoment start, end;
};
// Measurement modes 0..7 ("62").
constexpr std::array<MeasureMode, 8> kMeasureModes{{
    {MeasureMoment::Go, MeasureMoment::Break},
    {MeasureMoment::Go, MeasureMoment::MpEnd},
    {MeasureMoment::Go, MeasureMoment::TraceEvent},
    {MeasureMoment::TraceEvent, MeasureMoment::MpEnd},
    {MeasureMoment::TraceEvent, MeasureMoment::Break},
    {MeasureMoment::MpStart, MeasureMoment::MpEnd},
    {MeasureMoment::MpStart, MeasureMoment::TraceEvent},
    {MeasureMoment::MpStart, MeasureMoment::Break},
}};

const MeasureMode& measureModeOf(uint8_t mode) { return kMeasureModes[mode & 7]; }

// Marks the addresses of the address events that a combination uses.
void markEvents(std::vector<uint8_t>& marks, const EventSettings& settings, uint8_t bitA1,
                uint8_t bitA2) {
    const uint8_t used = EventUnit::eventsUsed(settings.combination);
    const std::size_t size = marks.size();
    for (std::size_t e = 0; e < 2; ++e) {
        if (!(used >> e & 1)) continue;
        const AddressEvent& ev = settings.address[e];
        const uint8_t bit = e == 0 ? bitA1 : bitA2;
        if (ev.range) {
            for (uint32_t a = ev.first; a <= ev.last && a < size; ++a) marks[a] |= bit;
        } else {
            for (uint16_t a : ev.addresses)
                if (a < size) marks[a] |= bit;
        }
    }
}

}  // namespace

Ice::Lock::Lock(Ice& ice) : m_ice(ice) {
    ++m_ice.m_waiters;
    m_ice.m_mutex.lock();
    --m_ice.m_waiters;
}

Ice::Lock::~Lock() {
    m_ice.m_mutex.unlock();
    m_ice.m_cv.notify_all();
}

Ice::Ice(const mcudata::McuData& mcu, IceIdentity id, FirmwareState fw)
    : identity(id), firmware(fw), m_cpu(mcu) {
    m_marks.assign(std::size_t{mcu.romLast} + 1, 0);
    m_runMarks.assign(m_cpu.romSize(), 0);
    // Stack errors come back from every run; the Ice decides whether they break.
    m_cpu.setBreakOnStackError(true);
    m_cpu.setBreakUnit(this);
    // Steps are not traced: the trace memory keeps the last run.
    record(false, recording);
}

Ice::~Ice() {
    {
        // Through Lock, so that a target still running hands the lock over.
        Lock lock(*this);
        m_quit = true;
    }
    if (m_thread.joinable()) m_thread.join();
}

double Ice::runThreadCpuSeconds() const {
    if (!m_threadStarted.load(std::memory_order_acquire)) return 0;
    clockid_t clock{};
    timespec ts{};
    if (pthread_getcpuclockid(const_cast<std::thread&>(m_thread).native_handle(), &clock) != 0 ||
        clock_gettime(clock, &ts) != 0)
        return 0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

uint16_t defaultTracePosition(uint8_t range) {
    switch (range) {
    case kRangeBefore: return 0x0001;
    case kRangeAbout: return 0x1FFF;
    case kRangeAfter: return 0x3FFF;
    default: return 0;
    }
}

void Ice::buildMarks(std::optional<uint16_t> tempBreak) {
    std::fill(m_marks.begin(), m_marks.end(), 0);
    if (m_breakUnit.armed()) markEvents(m_marks, events, kMarkBreakA1, kMarkBreakA2);
    if (m_traceUnit.armed()) markEvents(m_marks, traceEvents, kMarkTraceA1, kMarkTraceA2);
    const MeasureMode& mode = measureModeOf(measureMode);
    if (mode.start == MeasureMoment::MpStart && measurePoints[0] < m_marks.size())
        m_marks[measurePoints[0]] |= kMarkMpStart;
    if (mode.end == MeasureMoment::MpEnd && measurePoints[1] < m_marks.size())
        m_marks[measurePoints[1]] |= kMarkMpEnd;
    if (tempBreak && *tempBreak < m_marks.size()) m_marks[*tempBreak] |= kMarkTemp;
    const std::size_t n = std::min(m_marks.size(), m_runMarks.size());
    for (std::size_t a = 0; a < n; ++a) m_runMarks[a] = m_marks[a] ? q90::kMarkEvent : 0;
}

void Ice::record(bool trace, bool coverage) {
    m_cpu.enableTrace(trace, kTraceRing);
    m_cpu.enableCoverage(coverage);
}

double Ice::cyclesPerTimerCount(const EventSettings& settings) const {
    const double clockHz = q90::kOscillatorHz / std::max(1, m_cpu.clockDivider());
    return settings.countSource == 1 ? 1.0 : kTimerSeconds * clockHz;
}

bool Ice::triggerActive(const EventSettings& settings) const {
    // Level code 0 is active high, 1 active low.
    return (m_triggerInput != 0) == (settings.triggerLevel == 0);
}

void Ice::go(uint16_t start, bool withEvents, std::optional<uint16_t> tempBreak, uint16_t pass) {
    if (!m_thread.joinable()) {
        m_thread = std::thread(&Ice::runnerMain, this);
        m_threadStarted.store(true, std::memory_order_release);
    }
    // A go from where the target stands goes on as if it had never stopped:
    // a skip that is due stays due (writing the PC would drop it).
    if (m_cpu.registers().pc != start) m_cpu.writeRegister(q90::kRegPC, start);
    const bool skipping = m_cpu.skipPending();
    const uint64_t now = m_cpu.cycles();
    m_withEvents = withEvents;
    // The break unit acts in a go-break only, and only when its result does
    // something (a break or a trace event); the trace point is watched in
    // every run.
    if (withEvents && (events.mode & (kModeBreak | kModeTraceEvent)))
        m_breakUnit.arm(events, static_cast<TimerMode>(events.mode & 3), cyclesPerTimerCount(events), now);
    else
        m_breakUnit.disarm();
    m_traceUnit.arm(traceEvents, static_cast<TimerMode>(traceTimerMode & 3),
                    cyclesPerTimerCount(traceEvents), now);
    buildMarks(tempBreak);
    m_tempPass = pass == 0 ? 1 : pass;
    m_tempCount = 0;
    m_runInstructions = 0;

    record(recording, recording);
    m_traceStart = m_traceEnd = m_tracePoint = m_cpu.traceWritten();
    m_tracePassed = false;
    m_traceFrozen = false;
    // Trace full in the BREAK range: the memory has taken its 16384 cycles.
    const bool breakWhenFull = withEvents && (events.mode & kModeTraceFull);
    m_cpu.setTraceLimit(breakWhenFull && traceRange == kRangeBreak && recording
                                 ? m_traceStart + kTraceCycles
                                 : UINT64_MAX);

    m_measureStarted = false;
    m_measureComplete = false;
    m_measureCycles = m_measurePeriods = 0;
    m_lastStop = StopCause::None;
    m_stackFaultPending = false;
    m_running = true;
    measureAt(MeasureMoment::Go);

    // The instruction at the start address runs before any break is looked
    // at, so that a go-break can leave a breakpoint; its fetch still counts
    // for the trace point and the measurement points, unless it is skipped.
    if (!skipping && start < m_marks.size() && m_marks[start])
        fetchEvents(m_marks[start], false, now);
    if (m_running) {
        const q90::RunResult r = m_cpu.run(1, m_runMarks, false);
        m_runInstructions += r.instructions;
        if (r.reason == q90::StopReason::StackError && withEvents && (events.mode & kModeStackBreak))
            stopWith(StopCause::StackFault);
        else if (r.reason == q90::StopReason::OutOfControl)
            stopWith(StopCause::OutOfControl);
        else if (r.reason == q90::StopReason::TraceFull)
            traceFull();
    }
    // A trigger input already at its level is the trigger event's first pass.
    const uint64_t after = m_cpu.cycles();
    if (m_running && triggerActive(traceEvents) && m_traceUnit.trigger(after)) traceEvent();
    if (m_running && triggerActive(events) && m_breakUnit.trigger(after)) breakUnitResult();
    // The first batch runs here, before the go is answered: whatever the
    // debugger asks next (a stop, a poll) finds the program on its way, even
    // when the run thread has not been scheduled yet.
    if (m_running) runBatch();
    m_cv.notify_all();
}

void Ice::stopWith(StopCause cause) {
    if (!m_running) return;
    m_running = false;
    m_lastStop = cause;
    if (cause == StopCause::OutOfControl) m_outOfControl = true;
    m_stackFaultPending = cause == StopCause::StackFault;
    measureAt(MeasureMoment::Break);
    if (!m_traceFrozen) {
        m_traceEnd = m_cpu.traceWritten();
        m_traceFrozen = true;
    }
    m_breakUnit.disarm();
    m_traceUnit.disarm();
    // Safe inside the break hook too: the core only stops recording.
    record(false, recording);
    m_cpu.setTraceLimit(UINT64_MAX);
    m_cycleLimit = UINT64_MAX;
    m_cpu.setCycleLimit(UINT64_MAX);
}

void Ice::stop() { stopWith(StopCause::Stopped); }

bool Ice::takeStackFault() {
    const bool pending = m_stackFaultPending;
    m_stackFaultPending = false;
    return pending;
}

void Ice::reset() {
    stopWith(StopCause::Reset);
    m_lastStop = StopCause::Reset;
    m_outOfControl = false;
    m_stackFaultPending = false;
    m_cpu.reset();
    m_measureComplete = false;
}

uint8_t Ice::statusByte() const {
    uint8_t status = 0;
    if (m_tracePassed) status |= 0x01;
    if (!m_running) status |= 0x08;
    if (condition == TargetCondition::NoPower || m_cpu.poweredOff()) status |= 0x10;
    if (traceArea()) status |= 0x40;
    if (m_measureComplete) status |= 0x80;
    return status;
}

void Ice::setTriggerInput(uint8_t level) {
    const uint8_t old = m_triggerInput;
    m_triggerInput = level ? 1 : 0;
    if (!m_running || old == m_triggerInput) return;
    const uint64_t now = m_cpu.cycles();
    if (triggerActive(traceEvents) && m_traceUnit.trigger(now)) traceEvent();
    if (triggerActive(events) && m_breakUnit.trigger(now)) breakUnitResult();
}

void Ice::setProbeInputs(uint8_t bits) { m_cpu.setProbe(bits & 0xF); }

// Runs inside the core's loop, before the instruction at address executes.
bool Ice::shouldBreak(uint16_t address, uint64_t cycles) {
    const uint8_t marks = address < m_marks.size() ? m_marks[address] : 0;
    if (!m_running) return false;
    if ((marks & kMarkTemp) && ++m_tempCount >= m_tempPass) {
        stopWith(StopCause::TempBreak);
        return true;
    }
    fetchEvents(marks, true, cycles);
    if (!m_running) return true;
    // A delay that started here must end the batch in time.
    // Both flags are taken, whichever is set.
    const bool traceUnitChanged = m_traceUnit.takeChanged();
    const bool breakUnitChanged = m_breakUnit.takeChanged();
    if (traceUnitChanged || breakUnitChanged) updateCycleLimit();
    // A mark whose events can no longer count is dropped from the core:
    // later fetches there cost nothing.
    uint8_t live = marks & kMarkTemp;
    if (!m_measureComplete) live |= marks & (m_measureStarted ? kMarkMpEnd : kMarkMpEnd | kMarkMpStart);
    live |= marks & static_cast<uint8_t>((m_traceUnit.pending() & 3) << 2);
    live |= marks & (m_breakUnit.pending() & 3);
    if (!live) m_runMarks[address] = 0;
    return false;
}

void Ice::fetchEvents(uint8_t marks, bool breakUnit, uint64_t now) {
    if (marks & (kMarkMpEnd | kMarkMpStart)) {
        if (marks & kMarkMpEnd) measureAt(MeasureMoment::MpEnd);
        if (marks & kMarkMpStart) measureAt(MeasureMoment::MpStart);
    }
    if (marks & (kMarkTraceA1 | kMarkTraceA2)) {
        const auto hits = static_cast<uint8_t>((marks & (kMarkTraceA1 | kMarkTraceA2)) >> 2);
        if (m_traceUnit.address(hits, now)) traceEvent();
    }
    if (breakUnit && (marks & (kMarkBreakA1 | kMarkBreakA2))) {
        const auto hits = static_cast<uint8_t>(marks & (kMarkBreakA1 | kMarkBreakA2));
        if (m_breakUnit.address(hits, now)) breakUnitResult();
    }
}

// The break unit's combination was met: a trace event with TE, a break with BP.
void Ice::breakUnitResult() {
    if (events.mode & kModeTraceEvent) traceEvent();
    if (events.mode & kModeBreak) stopWith(StopCause::Break);
}

// The trace point: cycle 0 of the trace is the next cycle recorded. In the
// BEFORE, ABOUT and AFTER ranges the memory keeps tracePosition cycles more
// and then stops recording.
void Ice::traceEvent() {
    measureAt(MeasureMoment::TraceEvent);
    if (m_tracePassed || m_traceFrozen) return;
    m_tracePassed = true;
    m_tracePoint = m_cpu.traceWritten();
    if (traceRange != kRangeBreak && recording)
        m_cpu.setTraceLimit(m_tracePoint + uint64_t{tracePosition} + 1);
}

// The core reached the trace limit: the trace memory holds its final cycles.
void Ice::traceFull() {
    if (m_traceFrozen) return;
    const uint64_t written = m_cpu.traceWritten();
    m_traceEnd = m_tracePassed && traceRange != kRangeBreak
                     ? std::min(written, m_tracePoint + uint64_t{tracePosition} + 1)
                     : written;
    m_traceFrozen = true;
    record(false, recording);
    m_cpu.setTraceLimit(UINT64_MAX);
    if (m_withEvents && (events.mode & kModeTraceFull)) stopWith(StopCause::TraceFull);
}

void Ice::measureAt(MeasureMoment moment) {
    if (m_measureComplete) return;
    const MeasureMode& mode = measureModeOf(measureMode);
    // The end first: a start and an end at the same place measure from one
    // arrival to the next.
    if (m_measureStarted && !m_measureComplete && mode.end == moment) {
        m_measureCycles = m_cpu.cycles() - m_measureStartCycles;
        m_measurePeriods = m_cpu.oscillatorPeriods() - m_measureStartPeriods;
        m_measureComplete = true;
    }
    if (!m_measureStarted && mode.start == moment && m_running) {
        m_measureStarted = true;
        m_measureStartCycles = m_cpu.cycles();
        m_measureStartPeriods = m_cpu.oscillatorPeriods();
    }
}

std::optional<TraceArea> Ice::traceArea() const {
    if (!m_traceFrozen) return std::nullopt;
    if (m_traceEnd <= m_traceStart) return std::nullopt;
    const uint64_t last = m_traceEnd - 1;
    const uint64_t first = std::max(m_traceStart, m_traceEnd - std::min<uint64_t>(m_traceEnd, kTraceCycles));
    const uint64_t zero = m_tracePassed && traceRange != kRangeBreak ? m_tracePoint : last;
    return TraceArea{static_cast<int32_t>(static_cast<int64_t>(first) - static_cast<int64_t>(zero)),
                     static_cast<int32_t>(static_cast<int64_t>(last) - static_cast<int64_t>(zero))};
}

q90::BusCycle Ice::traceCycle(int32_t cycle) const {
    const uint64_t zero = m_tracePassed && traceRange != kRangeBreak ? m_tracePoint : m_traceEnd - 1;
    const q90::TraceRing& ring = m_cpu.trace();
    return ring.records[static_cast<uint64_t>(static_cast<int64_t>(zero) + cycle) & ring.mask];
}

void Ice::updateCycleLimit() {
    const uint64_t limit = std::min(m_breakUnit.deadline(), m_traceUnit.deadline());
    if (limit == m_cycleLimit) return;
    m_cycleLimit = limit;
    m_cpu.setCycleLimit(limit);
}

void Ice::runBatch() {
    updateCycleLimit();
    if (m_cpu.cycles() < std::min(m_breakUnit.deadline(), m_traceUnit.deadline())) {
        const q90::RunResult r = m_cpu.run(kRunBatch, m_runMarks, true);
        m_runInstructions += r.instructions;
        switch (r.reason) {
        case q90::StopReason::Budget:
        case q90::StopReason::CycleLimit:  // the timers are looked at below
        case q90::StopReason::Breakpoint:  // the break hook has done what was needed
        case q90::StopReason::StepOverDone:
            break;
        case q90::StopReason::StackError:
            if (m_withEvents && (events.mode & kModeStackBreak)) stopWith(StopCause::StackFault);
            break;
        case q90::StopReason::PowerOff:
            m_halted = true;
            break;
        case q90::StopReason::OutOfControl:
            stopWith(StopCause::OutOfControl);
            break;
        case q90::StopReason::TraceFull:
            traceFull();
            break;
        }
    }
    if (!m_running) return;
    const uint64_t now = m_cpu.cycles();
    if (m_traceUnit.timeUp(now)) traceEvent();
    if (m_running && m_breakUnit.timeUp(now)) breakUnitResult();
    if (m_running) updateCycleLimit();
}

void Ice::runnerMain() {
    std::unique_lock<std::mutex> lk(m_mutex);
    for (;;) {
        m_cv.wait(lk, [&] { return m_quit || (m_running && m_waiters.load() == 0); });
        if (m_quit) return;
        m_halted = false;
        runBatch();
        // A powered-off CPU has nothing to do: wait instead of spinning.
        if (m_halted) m_cv.wait_for(lk, std::chrono::milliseconds(5));
    }
}

StepOutcome Ice::step(uint32_t count) {
    StepOutcome outcome;
    // Shared by every step over of this request, so that no request keeps
    // its reply (and the session) waiting for long.
    uint64_t budget = kStepOverLimit;
    for (uint32_t i = 0; i < count && budget > 0; ++i) {
        const q90::RunResult r = stepOver ? m_cpu.stepOver(budget) : m_cpu.step();
        if (stepOver) budget -= std::min(budget, r.instructions);
        outcome.instructions += r.instructions;
        if (r.reason == q90::StopReason::StackError) {
            outcome.stackFault = true;
            break;
        }
        if (r.reason == q90::StopReason::OutOfControl) {
            m_outOfControl = true;
            break;
        }
    }
    m_lastStop = StopCause::Stopped;
    return outcome;
}

}  // namespace korvo::sim
