// The emulator commands that read the real-time trace memory and set the
// trigger position in it. The trace point events and the trace mode are in
// eventcmds.h; the trace area bounds ("55") are read by the status poll
// (execcmds.h).
//
//   "54" start4 count4     → header4 plane1 .. plane6      trace records (streamed)
//       each plane: count characters of any value, then check2 =
//       -(sum of its characters) mod 256; the reply is read by its length.
//   "75" "0" "2"                                          trigger at the break (buffered)
//   "75" "0" "0" "3" position4                            trigger at a position
//
// Functions return true on success; on failure xdb_err holds the code:
// 1483 for a plane whose check does not match, 1421 for a reply of the wrong
// shape, IN_ERR_NO_TRACE when the emulator has no trace data (status "B").
#pragma once

#include <cstdint>
#include <span>

#include <korvoeng/events.h>

#include "protocol/framecodec.h"

namespace korvo::engine::protocol {

inline constexpr int kTracePlanes = 6;
inline constexpr std::size_t kTraceReplyHeader = 6;  // "(", the status and four more characters

// "54": out.size() records from cycle start (its low 16 bits go out).
KORVO_ENGINE_INTERNAL bool readTraceRecords(FrameCodec& c, int32_t start,
                                            std::span<TraceRecord> out);
// Parses a "54" reply frame of out.size() records.
KORVO_ENGINE_INTERNAL bool parseTraceRecords(std::span<const uint8_t> frame,
                                             std::span<TraceRecord> out);

// "75": atBreak sends the trigger at the break, else at position (0..0x3FFF).
// True when the status is "0".
KORVO_ENGINE_INTERNAL bool sendTriggerPosition(FrameCodec& c, bool atBreak, uint32_t position);

}  // namespace korvo::engine::protocol
