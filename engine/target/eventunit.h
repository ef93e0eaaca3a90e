// The engine's model of the emulator's event unit: the stored hardware break
// events, trace point settings and measurement settings. One instance, reached
// through eventUnit(); the exported IN1_*_hb_*, IN2_*_tp_* and measurement
// functions forward to it. The commands that program the unit are in
// protocol/eventcmds.h.
#pragma once

#include <cstdint>
#include <string>

#include <korvoeng/events.h>

#include "protocol/eventcmds.h"

namespace korvo::engine {

using protocol::AddressEvent;
using protocol::CountSource;
using protocol::TriggerEvent;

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

}  // namespace events

// Brings the stored break event and trace point settings to their defaults.
KORVO_ENGINE_INTERNAL void resetEventSettings();
// The start-up programming of the event unit (protocol::sendEventDefaults). 1/0.
KORVO_ENGINE_INTERNAL int32_t sendEventDefaults();

}  // namespace korvo::engine
