#include "target/eventdefaults.h"

#include "protocol/connection.h"

namespace korvo::engine {

using protocol::sendStreamed;

void resetEventSettings() {}

int32_t sendMeasureModeDefault() {
    return sendStreamed("62", {"0"});
}

int32_t sendEventDefaults() {
    // Event unit: A1 and A2 one address 0 with pass count 1, T level 0 pass count 1, break mode
    // byte 23, combination 00, count source time with count 1.
    return sendStreamed("10", {"0", "0", "0001", "0000", "0001"}) &&
           sendStreamed("10", {"1", "0", "0001", "0000", "0001"}) &&
           sendStreamed("10", {"2", "0", "0001"}) && sendStreamed("12", {"23"}) &&
           sendStreamed("11", {"00"}) && sendStreamed("13", {"0", "0001"}) &&
           // Trace points: the same address events, timer not used with range BREAK,
           // combination 00, count source time with count 1, then "72".
           sendStreamed("50", {"0", "0", "0001", "0000", "0001"}) &&
           sendStreamed("50", {"1", "0", "0001", "0000", "0001"}) &&
           sendStreamed("50", {"2", "0", "0001"}) && sendStreamed("52", {"3", "0"}) &&
           sendStreamed("51", {"00"}) && sendStreamed("53", {"0", "0001"}) &&
           sendStreamed("72", {"1"});
}

}  // namespace korvo::engine
