// The event unit on its own: combinations, pass counts and the timer, fed
// with event passes at given cycles.
#include <gtest/gtest.h>

#include <string>

#include "eventunit.h"

namespace korvo::sim {
namespace {

EventSettings settings(uint8_t combination, uint16_t passA1 = 1, uint16_t passA2 = 1,
                       uint16_t passT = 1) {
    EventSettings s;
    s.combination = combination;
    s.address[0].pass = passA1;
    s.address[1].pass = passA2;
    s.triggerPass = passT;
    return s;
}

// Feeds "1", "2" and "T" (A1, A2, trigger) one per cycle; the index of the
// pass at which the unit gave its result, or -1.
int firesAt(EventUnit& unit, const std::string& passes) {
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const uint64_t now = i + 1;
        const bool fired = passes[i] == 'T' ? unit.trigger(now)
                                            : unit.address(passes[i] == '1' ? 1 : 2, now);
        if (fired) return static_cast<int>(i);
    }
    return -1;
}

struct CombinationCase {
    uint8_t combination;
    uint16_t passA1, passA2, passT;
    std::string passes;
    int firesAt;
};

TEST(EventUnit, CombinationsWithPassCounts) {
    const CombinationCase cases[] = {
        {0, 3, 1, 1, "1212", -1},   // A1 alone: its third pass has not come
        {0, 3, 1, 1, "12121", 4},   // ... and here it has
        {0, 0, 1, 1, "1", 0},       // a pass count of 0 acts as 1
        {1, 1, 1, 1, "T1T2", 3},    // A2 alone ignores A1 and T
        {2, 1, 1, 2, "12T1T", 4},   // T on its second pass
        {3, 1, 2, 1, "22", 1},      // OR A1 A2: A2's second pass
        {6, 5, 5, 1, "12T", 2},     // OR A1 A2 T
        {7, 1, 1, 1, "2221", 3},    // AND A1 A2: both, in any order
        {8, 2, 1, 1, "1T1", 2},     // AND A1 T with A1 twice
        {10, 1, 1, 1, "T2T21", 4},  // AND of all three
        {11, 1, 1, 1, "2212", 3},   // SEQ A1 A2: A2 before A1 does not count
        {11, 1, 2, 1, "21212", 4},  // ... and A2's passes count from A1 on
        {12, 2, 1, 1, "T11T", 3},   // SEQ A1 T with A1 twice
        {17, 1, 1, 1, "T2121T", 5}, // SEQ A1 A2 T
    };
    for (const auto& c : cases) {
        EventUnit unit;
        unit.arm(settings(c.combination, c.passA1, c.passA2, c.passT), TimerMode::None, 1, 0);
        EXPECT_EQ(firesAt(unit, c.passes), c.firesAt)
            << "combination " << int(c.combination) << " passes " << c.passes;
        // The result comes once per run.
        if (c.firesAt >= 0) {
            EXPECT_FALSE(unit.address(3, 100) || unit.trigger(100));
        }
    }
}

// Every SEQ order: its events in the reverse order never complete it, in its
// own order they do at the last one.
TEST(EventUnit, EverySequenceNeedsItsOrder) {
    const char* const orders[] = {"12", "1T", "21", "2T", "T1", "T2",
                                  "12T", "1T2", "21T", "2T1", "T12", "T21"};
    for (uint8_t combination = 11; combination <= 22; ++combination) {
        const std::string order = orders[combination - 11];
        const std::string reversed(order.rbegin(), order.rend());
        EventUnit unit;
        unit.arm(settings(combination), TimerMode::None, 1, 0);
        // Reversed, only the last pass (the order's first event) is taken.
        EXPECT_EQ(firesAt(unit, reversed), -1) << int(combination);
        EventUnit fresh;
        fresh.arm(settings(combination), TimerMode::None, 1, 0);
        EXPECT_EQ(firesAt(fresh, order), static_cast<int>(order.size()) - 1) << int(combination);
    }
}

TEST(EventUnit, TimerDelaysLimitsOrHoldsOff) {
    EventSettings s = settings(0);
    s.count = 4;
    // DC: the result comes count cycles (here 2 per count) after the condition.
    EventUnit delay;
    delay.arm(s, TimerMode::Delay, 2.0, 100);
    EXPECT_FALSE(delay.address(1, 110));
    EXPECT_EQ(delay.deadline(), 118u);
    EXPECT_FALSE(delay.address(1, 111));  // met already
    EXPECT_FALSE(delay.timeUp(117));
    EXPECT_TRUE(delay.timeUp(118));
    EXPECT_EQ(delay.deadline(), kNoDeadline);

    // TO: the result comes at the latest count after the start.
    EventUnit timeout;
    timeout.arm(s, TimerMode::TimeOut, 2.0, 100);
    EXPECT_EQ(timeout.deadline(), 108u);
    EXPECT_TRUE(timeout.timeUp(109));
    EventUnit early;
    early.arm(s, TimerMode::TimeOut, 2.0, 100);
    EXPECT_TRUE(early.address(1, 103));
    EXPECT_FALSE(early.timeUp(200));

    // TC: passes before count after the start are ignored.
    s.address[0].pass = 2;
    EventUnit hold;
    hold.arm(s, TimerMode::TimeCount, 2.0, 100);
    EXPECT_FALSE(hold.address(1, 104));
    EXPECT_FALSE(hold.address(1, 107));
    EXPECT_FALSE(hold.address(1, 108));
    EXPECT_TRUE(hold.address(1, 109));
    EXPECT_EQ(hold.deadline(), kNoDeadline);
}

TEST(EventUnit, EventsUsedAndUnarmedUnits) {
    EXPECT_EQ(EventUnit::eventsUsed(0), 1);
    EXPECT_EQ(EventUnit::eventsUsed(5), 6);
    EXPECT_EQ(EventUnit::eventsUsed(20), 7);
    EXPECT_EQ(EventUnit::eventsUsed(23), 0);
    EventUnit unit;
    EXPECT_FALSE(unit.address(3, 1));
    EXPECT_FALSE(unit.trigger(1));
    unit.arm(settings(23), TimerMode::None, 1, 0);  // no such combination: never
    EXPECT_FALSE(unit.armed());
    EXPECT_FALSE(unit.address(3, 1));
}

}  // namespace
}  // namespace korvo::sim
