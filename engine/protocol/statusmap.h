// The status character that opens every reply frame, and the engine error
// codes it turns into. Streamed and buffered replies use different tables.
#pragma once

#include <korvoeng/errors.h>

#include <cstdint>
#include <optional>

#include "linkport.h"

namespace korvo::engine::protocol {

// Engine error codes set by the frame codec itself.
inline constexpr int32_t kErrMcuReset = IN_ERR_MCU_RESET;
inline constexpr int32_t kErrChecksum = IN_ERR_CHECKSUM;
inline constexpr int32_t kErrBadParameter = IN_ERR_PARAMETER;
inline constexpr int32_t kErrNoConnection = IN_ERR_NOT_CONNECTED;
inline constexpr int32_t kErrStop = IN_ERR_STOP;
inline constexpr int32_t kErrCannotAccept = IN_ERR_BAD_REPLY;
inline constexpr int32_t kErrCodecParameter = IN_ERR_LINK_PARAMETER;
inline constexpr int32_t kErrTimeOut = IN_ERR_TIME_OUT;  // the emulator is silent

// The engine code of a link failure: the link library's code minus 14300 (16014
// "receive failed" is 1714 "Communication ERROR.\nCan't accept data."); a code outside
// the link's range counts as a failed receive.
KORVO_ENGINE_INTERNAL int32_t linkFailureError(int32_t linkError);

// Streamed replies: nullopt for a success character ("0", "3"-"7", "A", "B",
// "F"); otherwise the error code to set ("1" 1464, "2" 1483, "8" 1429,
// "9" 1430, "C" 1431, "D" 1426, "E" 1432, anything else 1704).
KORVO_ENGINE_INTERNAL std::optional<int32_t> streamedStatusError(uint8_t status);

// Buffered replies: what a complete reply's status character means.
struct BufferedStatus {
    bool known = false;  // "0"-"9" or "A"-"P"; anything else is answered with "["
    int32_t error = 0;   // the code to set, 0 for "0" (success)
};
// "0" none, "1" 1464, "3" 1483, "4"-"7" 1484-1487, "8" 1481, "9" 1488,
// "A" 1489, "B" 1490, "C" 1465, "D" 1466, "E" 1491, "F" 1492, "G"-"J"
// 1493-1496, "K" 1467, "L"-"N" 1497-1499, "O" 1468, "P" 1475. "2" never gets
// here (it asks for a retransmission) and maps to 1483 should it ever do.
KORVO_ENGINE_INTERNAL BufferedStatus bufferedStatus(uint8_t status);

}  // namespace korvo::engine::protocol
