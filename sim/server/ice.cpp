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

constexpr uint8_t kMarkA1 = 1;
constexpr uint8_t kMarkA2 = 2;
constexpr uint8_t kMarkTemp = 4;
constexpr uint8_t kMarkReturn = 8;

enum class CombinationKind { Or, And, Seq };
struct Combination {
    CombinationKind kind;
    int count;
    std::array<int, 3> events;  // 0 = A1, 1 = A2, 2 = T
};
// The event combinations 0..22, in their numbering.
constexpr std::array<Combination, 23> kCombinations{{
    {CombinationKind::Or, 1, {0}},        {CombinationKind::Or, 1, {1}},
    {CombinationKind::Or, 1, {2}},        {CombinationKind::Or, 2, {0, 1}},
    {CombinationKind::Or, 2, {0, 2}},     {CombinationKind::Or, 2, {1, 2}},
    {CombinationKind::Or, 3, {0, 1, 2}},  {CombinationKind::And, 2, {0, 1}},
    {CombinationKind::And, 2, {0, 2}},    {CombinationKind::And, 2, {1, 2}},
    {CombinationKind::And, 3, {0, 1, 2}}, {CombinationKind::Seq, 2, {0, 1}},
    {CombinationKind::Seq, 2, {0, 2}},    {CombinationKind::Seq, 2, {1, 0}},
    {CombinationKind::Seq, 2, {1, 2}},    {CombinationKind::Seq, 2, {2, 0}},
    {CombinationKind::Seq, 2, {2, 1}},    {CombinationKind::Seq, 3, {0, 1, 2}},
    {CombinationKind::Seq, 3, {0, 2, 1}}, {CombinationKind::Seq, 3, {1, 0, 2}},
    {CombinationKind::Seq, 3, {1, 2, 0}}, {CombinationKind::Seq, 3, {2, 0, 1}},
    {CombinationKind::Seq, 3, {2, 1, 0}},
}};

bool usesTrigger(uint8_t combination) {
    if (combination >= kCombinations.size()) return false;
    const auto& c = kCombinations[combination];
    return std::find(c.events.begin(), c.events.begin() + c.count, 2) != c.events.begin() + c.count;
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

Ice::Ice(std::unique_ptr<Machine> machine, IceIdentity id, FirmwareState fw)
    : identity(id), firmware(fw), m_machine(std::move(machine)) {
    m_marks.assign(std::size_t{geometry().romLast} + 1, 0);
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

void Ice::buildMarks(bool withEvents, std::optional<uint16_t> tempBreak) {
    std::fill(m_marks.begin(), m_marks.end(), 0);
    const std::size_t size = m_marks.size();
    if (withEvents && (events.mode & kModeBreak)) {
        for (int e = 0; e < 2; ++e) {
            const auto& ev = events.address[static_cast<std::size_t>(e)];
            const uint8_t bit = e == 0 ? kMarkA1 : kMarkA2;
            if (ev.range) {
                for (uint32_t a = ev.first; a <= ev.last && a < size; ++a) m_marks[a] |= bit;
            } else {
                for (uint16_t a : ev.addresses)
                    if (a < size) m_marks[a] |= bit;
            }
        }
    }
    if (tempBreak && *tempBreak < size) m_marks[*tempBreak] |= kMarkTemp;
}

void Ice::go(uint16_t start, bool withEvents, std::optional<uint16_t> tempBreak, uint16_t pass) {
    if (!m_thread.joinable()) {
        m_thread = std::thread(&Ice::runnerMain, this);
        m_threadStarted.store(true, std::memory_order_release);
    }
    m_machine->writeRegister(kRegPC, start);
    buildMarks(withEvents, tempBreak);
    m_machine->setMarks(m_marks);
    m_withEvents = withEvents;
    m_tempPass = pass == 0 ? 1 : pass;
    m_tempCount = 0;
    m_eventCount = {};
    m_eventLatched = {};
    m_sequenceIndex = 0;
    m_runCycles = 0;
    m_runInstructions = 0;
    m_measureComplete = false;
    m_lastStop = StopCause::None;
    m_running = true;
    // The first batch runs here, before the go is answered: whatever the
    // debugger asks next (a stop, a poll) finds the program on its way, even
    // when the run thread has not been scheduled yet.
    runBatch();
    m_cv.notify_all();
}

void Ice::stopWith(StopCause cause) {
    m_running = false;
    m_lastStop = cause;
    m_measureComplete = true;
}

void Ice::stop() {
    if (m_running) stopWith(StopCause::Stopped);
}

void Ice::reset() {
    m_running = false;
    m_lastStop = StopCause::Reset;
    m_machine->reset();
    m_runCycles = 0;
    m_runInstructions = 0;
    m_measureComplete = false;
}

uint8_t Ice::statusByte() const {
    uint8_t status = 0;
    if (!m_running) status |= 0x08;
    if (condition == TargetCondition::NoPower || m_machine->poweredOff()) status |= 0x10;
    if (m_measureComplete) status |= 0x80;
    return status;
}

bool Ice::eventsMet(uint8_t marks) {
    if (events.combination >= kCombinations.size()) return false;
    const auto& c = kCombinations[events.combination];
    std::array<bool, 3> occurs{};
    const std::array<uint16_t, 3> pass{events.address[0].pass, events.address[1].pass,
                                       events.triggerPass};
    const std::array<bool, 3> hit{(marks & kMarkA1) != 0, (marks & kMarkA2) != 0,
                                  usesTrigger(events.combination) &&
                                      triggerInput == events.triggerLevel};
    for (std::size_t e = 0; e < 3; ++e) {
        if (!hit[e]) continue;
        if (++m_eventCount[e] >= std::max<uint16_t>(pass[e], 1)) {
            occurs[e] = true;
            m_eventCount[e] = 0;
        }
    }
    const auto first = c.events.begin();
    const auto last = c.events.begin() + c.count;
    switch (c.kind) {
    case CombinationKind::Or:
        return std::any_of(first, last, [&](int e) { return occurs[static_cast<std::size_t>(e)]; });
    case CombinationKind::And:
        for (auto it = first; it != last; ++it)
            if (occurs[static_cast<std::size_t>(*it)]) m_eventLatched[static_cast<std::size_t>(*it)] = true;
        return std::all_of(first, last,
                           [&](int e) { return m_eventLatched[static_cast<std::size_t>(e)]; });
    case CombinationKind::Seq:
        if (occurs[static_cast<std::size_t>(c.events[static_cast<std::size_t>(m_sequenceIndex)])])
            ++m_sequenceIndex;
        if (m_sequenceIndex >= c.count) {
            m_sequenceIndex = 0;
            return true;
        }
        return false;
    }
    return false;
}

void Ice::runBatch() {
    const RunResult r = m_machine->run(kRunBatch);
    m_runCycles += r.cycles;
    m_runInstructions += r.instructions;
    const bool breaking = m_withEvents && (events.mode & kModeBreak);
    switch (r.stop) {
    case RunStop::Budget:
        if (breaking && usesTrigger(events.combination) && eventsMet(0)) stopWith(StopCause::Break);
        break;
    case RunStop::BreakMark: {
        uint32_t pc = 0;
        m_machine->readRegister(kRegPC, &pc);
        const uint8_t marks = pc < m_marks.size() ? m_marks[pc] : 0;
        if ((marks & kMarkTemp) && ++m_tempCount >= m_tempPass) {
            stopWith(StopCause::TempBreak);
        } else if (breaking && (marks & (kMarkA1 | kMarkA2)) && eventsMet(marks)) {
            stopWith(StopCause::Break);
        }
        break;
    }
    case RunStop::StackFault:
        if (m_withEvents && (events.mode & kModeStackBreak)) stopWith(StopCause::StackFault);
        break;
    case RunStop::Halted:
        m_halted = true;
        break;
    case RunStop::OutOfControl:
        stopWith(StopCause::OutOfControl);
        break;
    }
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

bool Ice::stepOverCall(uint16_t returnAddress, uint32_t sp, StepOutcome& outcome,
                       uint64_t& budget) {
    std::fill(m_marks.begin(), m_marks.end(), 0);
    if (returnAddress >= m_marks.size()) return false;
    m_marks[returnAddress] = kMarkReturn;
    m_machine->setMarks(m_marks);
    while (budget > 0) {
        const RunResult r = m_machine->run(budget);
        budget -= std::min(budget, r.instructions);
        outcome.instructions += r.instructions;
        if (r.stop == RunStop::StackFault) {
            outcome.stackFault = true;
            return true;
        }
        if (r.stop == RunStop::Halted || r.stop == RunStop::OutOfControl) return true;
        if (r.stop == RunStop::BreakMark) {
            uint32_t nowSp = 0;
            m_machine->readRegister(kRegSP, &nowSp);
            if (nowSp == sp) return true;
        }
        if (r.instructions == 0) return true;
    }
    return true;
}

StepOutcome Ice::step(uint32_t count) {
    StepOutcome outcome;
    // Shared by every step over of this request, so that no request keeps
    // its reply (and the session) waiting for long.
    uint64_t budget = kStepOverLimit;
    for (uint32_t i = 0; i < count && budget > 0; ++i) {
        uint32_t pc = 0, sp = 0;
        m_machine->readRegister(kRegPC, &pc);
        if (stepOver) {
            const InstructionInfo info = m_machine->decode(static_cast<uint16_t>(pc));
            if (info.isCall) {
                m_machine->readRegister(kRegSP, &sp);
                const uint32_t ret = (pc + static_cast<uint32_t>(info.words)) %
                                     (uint32_t{geometry().romLast} + 1);
                stepOverCall(static_cast<uint16_t>(ret), sp, outcome, budget);
                if (outcome.stackFault) break;
                continue;
            }
        }
        const RunResult r = m_machine->step();
        outcome.instructions += r.instructions;
        if (r.stop == RunStop::StackFault) {
            outcome.stackFault = true;
            break;
        }
        if (r.stop == RunStop::OutOfControl) break;
    }
    m_lastStop = StopCause::Stopped;
    return outcome;
}

}  // namespace korvo::sim
