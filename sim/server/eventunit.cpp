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

uint8_t EventUnit::eventsUsed(uint8_t combination) {
    if (combination > kMaxCombination) return 0;
    const Combination& c = kCombinations[combination];
    uint8_t used = 0;
    for (int i = 0; i < c.count; ++i) used = static_cast<uint8_t>(used | 1u << c.events[static_cast<std::size_t>(i)]);
    return used;
}

void EventUnit::arm(const EventSettings& s, TimerMode timer, double cyclesPerCount, uint64_t now) {
    m_armed = s.combination <= kMaxCombination;
    m_fired = false;
    m_combination = s.combination;
    m_timer = timer;
    m_passCount = {std::max<uint16_t>(s.address[0].pass, 1), std::max<uint16_t>(s.address[1].pass, 1),
                   std::max<uint16_t>(s.triggerPass, 1)};
    m_passes = {};
    m_occurred = {};
    m_stage = 0;
    m_timerCycles = static_cast<uint64_t>(std::llround(static_cast<double>(s.count) * cyclesPerCount));
    m_start = now;
    m_delayUntil = kNoDeadline;
}

bool EventUnit::address(uint8_t hits, uint64_t now) {
    if (!m_armed || m_fired) return false;
    const Combination& c = kCombinations[m_combination];
    if (c.kind == Kind::Seq) {
        // One stage per fetch: the awaited event alone counts.
        const uint8_t e = c.events[static_cast<std::size_t>(m_stage)];
        return e != kEventT && (hits >> e & 1) && pass(e, now);
    }
    bool result = false;
    for (std::size_t e = 0; e < 2 && !result; ++e)
        if (hits >> e & 1) result = pass(e, now);
    return result;
}

bool EventUnit::trigger(uint64_t now) {
    if (!m_armed || m_fired) return false;
    const Combination& c = kCombinations[m_combination];
    if (c.kind == Kind::Seq && c.events[static_cast<std::size_t>(m_stage)] != kEventT) return false;
    return pass(kEventT, now);
}

bool EventUnit::pass(std::size_t e, uint64_t now) {
    if (m_delayUntil != kNoDeadline) return false;  // met already, the delay runs
    if (m_timer == TimerMode::TimeCount && now - m_start < m_timerCycles) return false;
    const Combination& c = kCombinations[m_combination];
    if (!(eventsUsed(m_combination) >> e & 1)) return false;
    if (++m_passes[e] < m_passCount[e]) return false;
    m_passes[e] = 0;
    m_occurred[e] = true;
    switch (c.kind) {
    case Kind::Or:
        return conditionMet(now);
    case Kind::And:
        for (int i = 0; i < c.count; ++i)
            if (!m_occurred[c.events[static_cast<std::size_t>(i)]]) return false;
        return conditionMet(now);
    case Kind::Seq:
        if (++m_stage < c.count) return false;
        return conditionMet(now);
    }
    return false;
}

bool EventUnit::conditionMet(uint64_t now) {
    if (m_timer == TimerMode::Delay && m_timerCycles > 0) {
        m_delayUntil = now + m_timerCycles;
        return false;
    }
    m_fired = true;
    return true;
}

uint64_t EventUnit::deadline() const {
    if (!m_armed || m_fired) return kNoDeadline;
    if (m_delayUntil != kNoDeadline) return m_delayUntil;
    if (m_timer == TimerMode::TimeOut) return m_start + m_timerCycles;
    return kNoDeadline;
}

bool EventUnit::timeUp(uint64_t now) {
    const uint64_t at = deadline();
    if (at == kNoDeadline || now < at) return false;
    m_fired = true;
    return true;
}

}  // namespace korvo::sim
