// The emulator commands that program the event unit: the hardware break events
// ("10"-"13") and the trace point events ("50"-"53"), which share their shapes
// (the trace codes are the break codes + 0x40), the trace timer mode and range
// ("52"), the trace start-up ("72") and the software breakpoint address lists.
// Streamed exchanges; upper-case hex.
//
//   "10" event1 "0" "0001" address4 pass4          break address event, one address
//   "10" event1 "2" first4 last4 pass4             break address event, a range
//   "10" event1 "0" n4 n × address4 "0001"         break event on a list of n addresses
//   "10" "2" level1 pass4                          break trigger event
//   "11" value2                                    break event combination
//   "12" mode2                                     break mode byte
//   "13" source1 count4                            break count source ("1" cycles, "0" time)
//   "50" .. "53"                                   the same for the trace point, except:
//   "52" timer1 range1                             trace timer mode and range
//   "72" "1"                                       trace start-up
//
// event1 is "0" for event A1 and "1" for A2. Functions return true on success;
// on failure xdb_err holds the codec's code.
#pragma once

#include <cstdint>
#include <span>

#include <korvoeng/events.h>

#include "protocol/framecodec.h"

namespace korvo::engine::protocol {

// Which set of events a request programs.
enum class EventBank : uint8_t { Break, Trace };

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

// event IN_EVENT_A1 selects A1, any other A2.
KORVO_ENGINE_INTERNAL bool sendAddressEvent(FrameCodec& c, EventBank bank, int32_t event,
                                            const AddressEvent& e);
KORVO_ENGINE_INTERNAL bool sendTriggerEvent(FrameCodec& c, EventBank bank, const TriggerEvent& t);
KORVO_ENGINE_INTERNAL bool sendCombination(FrameCodec& c, EventBank bank, int32_t value);
KORVO_ENGINE_INTERNAL bool sendCountSource(FrameCodec& c, EventBank bank, const CountSource& s);
// "12": the break mode byte (kBreakModeSoftware for software breakpoints).
inline constexpr uint32_t kBreakModeSoftware = 0x23;
KORVO_ENGINE_INTERNAL bool sendBreakMode(FrameCodec& c, uint32_t mode);
// "10" with an address list: eventDigit '0' or '1', the addresses in order.
KORVO_ENGINE_INTERNAL bool sendAddressList(FrameCodec& c, char eventDigit,
                                           std::span<const uint32_t> addresses);
KORVO_ENGINE_INTERNAL bool sendTraceMode(FrameCodec& c, uint32_t timer, uint32_t range);

// The start-up programming of the event unit: both address events on address 0
// with pass count 1, the trigger high with pass count 1, break mode 0x23,
// combination 00, count source time with count 1; the same for the trace point
// with "52" "3" "0"; last "72" "1". Stops at the first failed exchange.
KORVO_ENGINE_INTERNAL bool sendEventDefaults(FrameCodec& c);

}  // namespace korvo::engine::protocol
