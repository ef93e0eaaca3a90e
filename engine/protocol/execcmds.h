// The emulator commands that run, step, stop and reset the target and report
// whether it runs. Streamed exchanges; ROM addresses and counts 4 hex digits.
//
//   "20" "1" start4 " "                    go
//   "20" "1" start4 " " break4 pass4       go with a temporary break address
//   "20" "0" start4 " "                    go-break (the break events decide)
//   "21" mode1                             go mode
//   "22"                  → status2        execution status
//   "23"                  → (up to 9)      stop
//   "25" kind1                             step kind: "0" into, "1" over
//   "24" [count4]                          step count instructions (1 when left out)
//   "06"                                   reset
//   "55"                  → first4 last4   trace area bounds (status "0"; "B": no data)
//   "59"                                   start-of-run preparation
//
// Functions return true on success; on failure xdb_err holds the code.
#pragma once

#include <cstdint>

#include "protocol/framecodec.h"

namespace korvo::engine::protocol {

// Bits of the execution status byte.
inline constexpr uint8_t kStatusTracePassed = 0x01;
inline constexpr uint8_t kStatusStopped = 0x08;
inline constexpr uint8_t kStatusPowerOff = 0x10;
inline constexpr uint8_t kStatusTraceData = 0x40;
inline constexpr uint8_t kStatusBit7 = 0x80;

enum class StepKind : uint8_t { Into = 0, Over = 1 };
// One chunk of steps sent with a single "24".
inline constexpr uint32_t kStepChunk = 256;

// Go commands. Each sets stopPending (a later poll that finds the target
// stopped completes the stop with "23").
KORVO_ENGINE_INTERNAL bool sendGo(FrameCodec& c, uint32_t start, bool& stopPending);
KORVO_ENGINE_INTERNAL bool sendGoToBreak(FrameCodec& c, uint32_t start, uint32_t breakAddress,
                                         uint32_t passCount, bool& stopPending);
KORVO_ENGINE_INTERNAL bool sendGoBreak(FrameCodec& c, uint32_t start, bool& stopPending);
KORVO_ENGINE_INTERNAL bool sendGoMode(FrameCodec& c, uint32_t mode);
// "23"; clears stopPending. A reply "C" completes the stop as well: the run had
// been broken by a stack fault, which takeStopReport() then hands out (1431).
KORVO_ENGINE_INTERNAL bool sendStop(FrameCodec& c, bool& stopPending);
// The failure that the last completed stop reported (0: none); cleared by reading.
KORVO_ENGINE_INTERNAL int32_t takeStopReport();
// "25" with the kind, then "24" with count (left out when it is 1).
KORVO_ENGINE_INTERNAL bool sendStep(FrameCodec& c, StepKind kind, uint32_t count);
KORVO_ENGINE_INTERNAL bool sendReset(FrameCodec& c);
KORVO_ENGINE_INTERNAL bool sendPrepareRun(FrameCodec& c);

// "22": the status byte alone, no interpretation.
KORVO_ENGINE_INTERNAL bool readStatusByte(FrameCodec& c, uint8_t& status);

// The status poll: reads the status byte and
//   bit 3: state 259 (stopped), and when stopPending is set, the stop ("23")
//          and one more poll are made first (a failed stop fails the poll);
//          else state 260 (running);
//   bit 6: the trace area bounds are read with "55" into Info words 1, 7, 8
//          (status "0": word 1 = 1 and the bounds as signed 16-bit values;
//          "B": cleared; anything else fails the poll); else words 1, 7, 8
//          are cleared;
//   Info words 2, 3 and 11 := bits 0, 4 and 7.
// Returns the state (259 or 260), or 0 when the poll failed.
KORVO_ENGINE_INTERNAL int32_t pollExecutionStatus(FrameCodec& c, bool& stopPending);

}  // namespace korvo::engine::protocol
