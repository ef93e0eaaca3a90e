// The emulator commands of the coverage memory: one bit per program word.
// Streamed exchanges; upper-case hex.
//
//   "74" first4 count4  → header4 digits check2   coverage bits, one hex digit per four
//       words (count a multiple of 8); check2 = -(sum of the digit characters) mod 256
//   "7A" first4 last4   → executed4               words executed in the range
//   "79"                                          clear the coverage memory
//
// Functions return true on success; on failure xdb_err holds the codec's code,
// 1421 for a reply of the wrong shape or 1483 for a check that does not match.
#pragma once

#include <cstdint>
#include <span>

#include "protocol/framecodec.h"

namespace korvo::engine::protocol {

// "74" of count words from first: one digit value (0..15) per four words into
// out, which holds count / 4 values.
KORVO_ENGINE_INTERNAL bool readCoverage(FrameCodec& c, uint32_t first, uint32_t count,
                                        std::span<uint8_t> out);
KORVO_ENGINE_INTERNAL bool readCoverageCount(FrameCodec& c, uint32_t first, uint32_t last,
                                             uint32_t& executed);
KORVO_ENGINE_INTERNAL bool clearCoverage(FrameCodec& c);

}  // namespace korvo::engine::protocol
