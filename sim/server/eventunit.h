// One event unit of the emulator: two address events A1 and A2, the trigger
// event T, their combination (OR, AND, SEQ) with pass counts, and the timer
// that delays the result, limits the wait for it or holds the events off for
// a while. The break unit ("10"-"13") and the trace-point unit ("50"-"53")
// are two instances with their own settings.
//
// Meaning of the settings:
// - An address event passes each time an instruction at one of its addresses
//   (the list, or the range first..last) is about to execute; skipped
//   instructions are not events. The trigger event passes each time the
//   trigger input goes to its programmed level (a level already there when
//   the run starts counts as one pass at the start). An event occurs at its
//   pass-th pass (a pass count of 0 acts as 1).
// - OR: any listed event occurs. AND: every listed event has occurred, in any
//   order. SEQ: the events occur in the listed order; passes of an event count
//   only while the sequence waits for it.
// - Timer (counts of the count source: 10 us of target time, or instruction
//   cycles): DC delays the result by count after the combination is met; TO
//   gives the result when the combination is met or when count has passed
//   since the run started, whichever comes first; TC ignores every pass until
//   count has passed since the run started.
// - The unit gives its result at most once per run.
//
// Threading: none of its own; the Ice calls it under its lock (from the run
// loop's fetch hook, between batches or from a command).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace korvo::sim {

// One address event ("10"/"50" with event digit 0 or 1).
struct AddressEvent {
    bool range = false;               // form "2": first..last; form "0": the list
    std::vector<uint16_t> addresses;  // list form (1 to 4 addresses; 0xFFFF = none)
    uint16_t first = 0, last = 0;     // range form
    uint16_t pass = 1;
};

struct EventSettings {
    std::array<AddressEvent, 2> address{};  // A1, A2
    uint8_t triggerLevel = 0;               // 0: active high, 1: active low
    uint16_t triggerPass = 1;
    uint8_t combination = 0;  // 0..22
    uint8_t mode = 0x23;      // break unit: BP, SO, TE, TF bits and the timer field
    uint8_t countSource = 0;  // 0: counts of 10 us, 1: instruction cycles
    uint16_t count = 1;
};
inline constexpr uint8_t kModeBreak = 0x20;       // BP
inline constexpr uint8_t kModeStackBreak = 0x10;  // SO
inline constexpr uint8_t kModeTraceEvent = 0x08;  // TE
inline constexpr uint8_t kModeTraceFull = 0x04;   // TF
inline constexpr uint8_t kMaxCombination = 22;

enum class TimerMode : uint8_t { Delay = 0, TimeOut = 1, TimeCount = 2, None = 3 };

inline constexpr uint64_t kNoDeadline = UINT64_MAX;
inline constexpr std::size_t kEventT = 2;  // index of the trigger event

class EventUnit {
public:
    // Starts watching for a run that begins at cycle now; cyclesPerCount
    // converts the timer's counts into instruction cycles.
    void arm(const EventSettings& settings, TimerMode timer, double cyclesPerCount, uint64_t now);
    void disarm() {
        m_armed = false;
        m_watch = m_pending = 0;
    }
    bool armed() const { return m_armed; }
    bool fired() const { return m_fired; }

    // Which events the combination looks at: bit 0 A1, bit 1 A2, bit 2 T.
    static uint8_t eventsUsed(uint8_t combination);

    // A fetch at an address of the address events in hits (bit 0 A1, bit 1
    // A2) at cycle now; true when the unit gives its result now. Inline: the
    // run loop asks it at every marked fetch, and most passes only count.
    bool address(uint8_t hits, uint64_t now) {
        if (!(hits & m_watch)) return false;
        if (m_timer == TimerMode::TimeCount && now - m_start < m_timerCycles) return false;
        for (std::size_t e = 0; e < 2; ++e) {
            if (!((hits & m_watch) >> e & 1) || ++m_passes[e] < m_passCount[e]) continue;
            if (occurred(e, now)) return true;
            if (m_sequence) return false;  // one SEQ step per fetch
        }
        return false;
    }
    // The events that may still count in this run (bit 0 A1, 1 A2, 2 T):
    // marks of the others can be dropped.
    uint8_t pending() const { return m_pending; }
    // Set when the unit's state moved on (an event occurred) since the last
    // call; its deadline may have changed.
    bool takeChanged() {
        const bool changed = m_changed;
        m_changed = false;
        return changed;
    }
    // The trigger input went to the trigger event's level.
    bool trigger(uint64_t now);
    // The cycle at which the timer acts (kNoDeadline: none).
    uint64_t deadline() const;
    // The cycle count reached deadline(): true when the unit gives its result.
    bool timeUp(uint64_t now);

private:
    bool occurred(std::size_t event, uint64_t now);
    bool conditionMet(uint64_t now);
    void updateWatch();

    bool m_armed = false;
    bool m_fired = false;
    bool m_changed = false;
    uint8_t m_watch = 0;
    bool m_sequence = false;
    uint8_t m_pending = 0;  // the events whose passes count now (bit 0 A1, 1 A2, 2 T)
    uint8_t m_combination = 0;
    TimerMode m_timer = TimerMode::None;
    std::array<uint16_t, 3> m_passCount{};
    std::array<uint32_t, 3> m_passes{};
    std::array<bool, 3> m_occurred{};
    int m_stage = 0;  // SEQ: index of the awaited event
    uint64_t m_timerCycles = 0;
    uint64_t m_start = 0;
    uint64_t m_delayUntil = kNoDeadline;
};

}  // namespace korvo::sim
