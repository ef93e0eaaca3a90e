// The engine's model of the emulator's event unit: the stored hardware break
// events, trace point settings and measurement settings, and the commands
// that program them. One instance, reached through eventUnit(); the exported
// IN1_*_hb_*, IN2_*_tp_* and measurement functions forward to it.
//
// Wire forms (streamed requests, upper-case hex):
//   address event  event digit, "0" "0001" address4 pass4   (single address)
//                  event digit, "2" first4 last4 pass4      (range)
//   trigger        "2", level digit, pass4
//   combination    2 digits; mode byte 2 digits
//   count source   source digit ("1" cycles, "0" time), count4
// Break events use "10"-"13", trace points "50"-"53" ("52": timer, range).
#pragma once

#include <cstdint>
#include <string>

#include <korvoeng/events.h>

#include "protocol/framecodec.h"

namespace korvo::engine {

struct AddressEvent {
    int32_t form = IN_FORM_SINGLE;
    int32_t first = 0;
    int32_t last = 0;
    int32_t pass = 1;
};

struct TriggerEvent {
    int32_t level = 0;
    int32_t pass = 1;
};

struct CountSource {
    int32_t source = 0;
    int32_t count = 2;
};

// The hardware break events, or the trace point events: the same shape.
struct EventSet {
    AddressEvent a1;
    AddressEvent a2;
    TriggerEvent trigger;
    int32_t combination = 0;
    CountSource countSource;

    AddressEvent& address(int32_t event) { return event == IN_EVENT_A1 ? a1 : a2; }
};

struct BreakEvents : EventSet {
    int32_t mode = IN_HB_MODE_DEFAULT;
};

struct TracePoint : EventSet {
    int32_t timer = IN_HB_TIMER_NONE;
    int32_t range = IN_TP_RANGE_BREAK;
};

struct MeasureSettings {
    int32_t start = 0;
    int32_t end = 0;
    int32_t mode = 0;
};

class KORVO_ENGINE_INTERNAL EventUnit {
public:
    BreakEvents hardBreak;
    TracePoint tracePoint;
    MeasureSettings measure;
    // The text of IN1_Get_Measure, valid until its next call.
    std::string measureText;

    // Break and trace settings back to their start-up values; the
    // measurement points survive (they are never sent at start-up).
    void resetSettings() {
        hardBreak = BreakEvents{};
        tracePoint = TracePoint{};
    }
};

KORVO_ENGINE_INTERNAL EventUnit& eventUnit();

namespace events {

// The pass count as stored: 0 becomes 1.
constexpr int32_t storedPass(int32_t pass) {
    return pass == 0 ? 1 : pass;
}

// One request of the shapes above; `base` is "10" for break events, "50" for
// trace points (the combination and count source codes follow it).
KORVO_ENGINE_INTERNAL bool sendAddress(protocol::FrameCodec& c, bool trace, int32_t event,
                                       const AddressEvent& e);
KORVO_ENGINE_INTERNAL bool sendTrigger(protocol::FrameCodec& c, bool trace, const TriggerEvent& t);
KORVO_ENGINE_INTERNAL bool sendCombination(protocol::FrameCodec& c, bool trace, int32_t value);
KORVO_ENGINE_INTERNAL bool sendCountSource(protocol::FrameCodec& c, bool trace,
                                           const CountSource& s);

}  // namespace events

// Brings the stored break event and trace point settings to their defaults.
KORVO_ENGINE_INTERNAL void resetEventSettings();
// The start-up programming of the event unit: "10"-"13", then "50"-"53" and
// last "72". Stops at the first failed exchange (0).
KORVO_ENGINE_INTERNAL int32_t sendEventDefaults();

}  // namespace korvo::engine
