// The emulator commands that hand it the MCU debug data and change its clock.
//
//   "05" item                 one item of the MCU debug data (streamed; any length,
//                             sent in pieces of four characters): " " opens the data
//                             and separates the groups, "." ends them
//   "D0" first1 second1       change the clock (buffered; each "0" or "1")
//   "D0"          → a1 b1     read the clock setting
//
// Functions return true on success; on failure xdb_err holds the codec's code.
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/framecodec.h"

namespace korvo::engine::protocol {

inline constexpr std::string_view kDebugDataStart = " ";
inline constexpr std::string_view kDebugDataSeparator = " ";
inline constexpr std::string_view kDebugDataEnd = ".";

KORVO_ENGINE_INTERNAL bool sendDebugData(FrameCodec& c, std::string_view item);
// True when the status is "0".
KORVO_ENGINE_INTERNAL bool changeClock(FrameCodec& c, char first, char second);
KORVO_ENGINE_INTERNAL bool readClock(FrameCodec& c, char& first, char& second);

}  // namespace korvo::engine::protocol
