/*
 * Evaluates one event unit over a run. arm() loads the settings and clears all counters;
 * address(), trigger() and timeUp() then feed it passes and the cycle count. Each pass raises the
 * counter of its event, and when the counter reaches its pass count, occurred() marks the event
 * and checks the combination from kCombinations. A met combination goes through conditionMet(),
 * which either fires at once or, in DC mode, starts a delay that timeUp() ends later. After each
 * change updateWatch() recomputes which events still count; callers read pending() and deadline()
 * to drop marks and to schedule timer checks.
 */
#include "eventunit.h"

#include <algorithm>
#include <cmath>

namespace korvo::sim {

namespace {

enum class Kind : uint8_t { Or, And, Seq };
struct Combination {
    Kind kind;
    int count;
    std::array<uint8_t, 3> events;  // 0 = A1, 1 = A2, 2 = T
};
// The combinations 0..22, in their numbering.
constexpr std::array<Combination, 23> kCombinations{{
    {Kind::Or, 1, {0}},        {Kind::Or, 1, {1}},        {Kind::Or, 1, {2}},
    {Kind::Or, 2, {0, 1}},     {Kind::Or, 2, {0, 2}},     {Kind::Or, 2, {1, 2}},
    {Kind::Or, 3, {0, 1, 2}},  {Kind::And, 2, {0, 1}},    {Kind::And, 2, {0, 2}},
    {Kind::And, 2, {1, 2}},    {Kind::And, 3, {0, 1, 2}}, {Kind::Seq, 2, {0, 1}},
    {Kind::Seq, 2, {0, 2}},    {Kind::Seq, 2, {1, 0}},    {Kind::Seq, 2, {1, 2}},
    {Kind::Seq, 2, {2, 0}},    {Kind::Seq, 2, {2, 1}},    {Kind::Seq, 3, {0, 1, 2}},
    {Kind::Seq, 3, {0, 2, 1}}, {Kind::Seq, 3, {1, 0, 2}}, {Kind::Seq, 3, {1, 2, 0}},
    {Kind::Seq, 3, {2, 0, 1}}, {Kind::Seq, 3, {2, 1, 0}},
}};

}  // namespace

// Returns 0 for a combination above 22. Example: combination 8 is AND of A1 and T, giving bits 0
// and 2, 0x05.
uint8_t EventUnit::eventsUsed(uint8_t combination) {
    if (combination > kMaxCombination) return 0;
    const Combination& c = kCombinations[combination];
    uint8_t used = 0;
    for (int i = 0; i < c.count; ++i) used = static_cast<uint8_t>(used | 1u << c.events[static_cast<std::size_t>(i)]);
    return used;
}

void EventUnit::arm(const EventSettings& s, TimerMode timer, double cyclesPerCount, uint64_t now) {
    // A combination above 22 leaves the unit disarmed, so updateWatch clears watch and pending and
    // no pass ever counts.
    m_armed = s.combination <= kMaxCombination;
    m_fired = false;
    m_combination = s.combination;
    m_sequence = m_armed && kCombinations[s.combination].kind == Kind::Seq;
    m_timer = timer;
    // A pass count of 0 is raised to 1, so the event occurs at its first pass.
    m_passCount = {std::max<uint16_t>(s.address[0].pass, 1), std::max<uint16_t>(s.address[1].pass, 1),
                   std::max<uint16_t>(s.triggerPass, 1)};
    m_passes = {};
    m_occurred = {};
    m_stage = 0;
    // Rounded to whole cycles: a count of 3 at 2.5 cycles per count gives llround(7.5) = 8.
    m_timerCycles = static_cast<uint64_t>(std::llround(static_cast<double>(s.count) * cyclesPerCount));
    m_start = now;
    m_delayUntil = kNoDeadline;
    m_changed = false;
    updateWatch();
}

bool EventUnit::trigger(uint64_t now) {
    if (!(m_watch >> kEventT & 1)) return false;
    // In TC mode a trigger before the wait has passed is not counted at all.
    if (m_timer == TimerMode::TimeCount && now - m_start < m_timerCycles) return false;
    if (++m_passes[kEventT] < m_passCount[kEventT]) return false;
    return occurred(kEventT, now);
}

// Which events count passes: none once the result came or a delay runs; the
// awaited one in a SEQ; the combination's others until they occurred.
void EventUnit::updateWatch() {
    if (!m_armed || m_fired || m_delayUntil != kNoDeadline) {
        m_watch = m_pending = 0;
        return;
    }
    const Combination& c = kCombinations[m_combination];
    // A SEQ watches only the awaited event; pending covers it and every later one. Example:
    // combination 17 (A1, A2, T) at stage 1 watches 0x02 with pending 0x06.
    if (c.kind == Kind::Seq) {
        m_watch = static_cast<uint8_t>(1u << c.events[static_cast<std::size_t>(m_stage)]);
        m_pending = 0;
        for (int i = m_stage; i < c.count; ++i)
            m_pending = static_cast<uint8_t>(m_pending | 1u << c.events[static_cast<std::size_t>(i)]);
        return;
    }
    // For OR and AND, every event that has already occurred stops counting.
    m_watch = eventsUsed(m_combination);
    for (std::size_t e = 0; e < 3; ++e)
        if (m_occurred[e]) m_watch = static_cast<uint8_t>(m_watch & ~(1u << e));
    m_pending = m_watch;
}

// Event e reached its pass count.
bool EventUnit::occurred(std::size_t e, uint64_t now) {
    m_changed = true;
    m_passes[e] = 0;
    m_occurred[e] = true;
    const Combination& c = kCombinations[m_combination];
    bool met = false;
    switch (c.kind) {
    case Kind::Or:
        met = true;
        break;
    case Kind::And:
        met = true;
        for (int i = 0; i < c.count; ++i)
            if (!m_occurred[c.events[static_cast<std::size_t>(i)]]) met = false;
        break;
    case Kind::Seq:
        // Each occurrence advances the SEQ one stage; the combination is met once every listed
        // event has passed.
        met = ++m_stage >= c.count;
        break;
    }
    const bool result = met && conditionMet(now);
    // updateWatch runs after conditionMet, so a delay that just started or a result just given
    // already clears the watch.
    updateWatch();
    return result;
}

bool EventUnit::conditionMet(uint64_t now) {
    // In DC mode a nonzero count only starts the delay, and timeUp gives the result later; a count
    // of 0 fires at once.
    if (m_timer == TimerMode::Delay && m_timerCycles > 0) {
        m_delayUntil = now + m_timerCycles;
        return false;
    }
    m_fired = true;
    return true;
}

uint64_t EventUnit::deadline() const {
    if (!m_armed || m_fired) return kNoDeadline;
    // A running delay takes precedence; in TO mode the deadline is fixed at the run's start plus
    // the count, and TC and None have no deadline.
    if (m_delayUntil != kNoDeadline) return m_delayUntil;
    if (m_timer == TimerMode::TimeOut) return m_start + m_timerCycles;
    return kNoDeadline;
}

bool EventUnit::timeUp(uint64_t now) {
    const uint64_t at = deadline();
    if (at == kNoDeadline || now < at) return false;
    // A deadline reached by either the end of a delay or a TO timeout gives the result, and only
    // once, since deadline() returns none after m_fired is set.
    m_fired = true;
    m_changed = true;
    updateWatch();
    return true;
}

}  // namespace korvo::sim
