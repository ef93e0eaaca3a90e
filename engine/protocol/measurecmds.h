// The emulator commands of the execution time measurement. Streamed
// exchanges; upper-case hex.
//
//   "60" point1 "0" "0001" address4           measurement point ("0" start, "1" end)
//   "62" mode1                                measurement mode
//   "63" source1                              count source ("0" time, "1" cycles)
//   "64"               → x1 low8 high2        the 40-bit counter, each part least
//                                             significant digit first
//
// Functions return true on success; on failure xdb_err holds the codec's code
// or 1421 for a reply of the wrong shape.
#pragma once

#include <cstdint>

#include "protocol/framecodec.h"

namespace korvo::engine::protocol {

struct MeasureCounter {
    uint32_t high = 0;  // 8 bits
    uint32_t low = 0;
};

KORVO_ENGINE_INTERNAL bool sendMeasurePoint(FrameCodec& c, bool end, uint32_t address);
KORVO_ENGINE_INTERNAL bool sendMeasureMode(FrameCodec& c, uint32_t mode);
KORVO_ENGINE_INTERNAL bool sendMeasureClock(FrameCodec& c, bool cycles);
KORVO_ENGINE_INTERNAL bool readMeasureCounter(FrameCodec& c, MeasureCounter& out);

}  // namespace korvo::engine::protocol
