// Start-up defaults of the emulator's event unit (hardware break events, trace points) and of
// the time measurement, as the connection sets them up.
#pragma once

#include <cstdint>

namespace korvo::engine {

// Brings the engine's stored event and trace point settings to their defaults.
void resetEventSettings();
// Measurement mode 0 ("62" with "0").
int32_t sendMeasureModeDefault();
// The default event unit and trace point settings: "10"-"13", then "50"-"53" and last "72".
// Stops at the first failed exchange (0).
int32_t sendEventDefaults();

}  // namespace korvo::engine
