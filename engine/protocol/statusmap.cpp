#include "protocol/statusmap.h"

#include <wirelet/wirelet.h>

#include <array>

namespace korvo::engine::protocol {

std::optional<int32_t> streamedStatusError(uint8_t status) {
    switch (status) {
        case '0':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case 'A':
        case 'B':
        case 'F':
            return std::nullopt;
        case '1':
            return kErrMcuReset;
        case '2':
            return kErrChecksum;
        case '8':
            return kErrBadParameter;
        case '9':
            return 1430;  // measurement not completed
        case 'C':
            return 1431;  // stack overflow or underflow
        case 'D':
            return 1426;  // MCU in power-off status
        case 'E':
            return 1432;  // measurement counter overflow
        // Conditions of the target that the buffered status names too: reported as
        // such rather than as a lost connection.
        case 'K':
            return 1467;  // no clock
        case 'O':
            return 1468;  // no power
        case 'P':
            return 1475;  // not under control
        default:
            return kErrNoConnection;
    }
}

BufferedStatus bufferedStatus(uint8_t status) {
    // Index: "0".."9" then "A".."P".
    static constexpr std::array<int32_t, 26> kCodes = {
        0,    1464, 1483, 1483, 1484, 1485, 1486, 1487, 1481, 1488,  // "0".."9"
        1489, 1490, 1465, 1466, 1491, 1492, 1493, 1494, 1495, 1496,  // "A".."J"
        1467, 1497, 1498, 1499, 1468, 1475,                          // "K".."P"
    };
    std::size_t index;
    if (status >= '0' && status <= '9') {
        index = status - '0';
    } else if (status >= 'A' && status <= 'P') {
        index = 10 + (status - 'A');
    } else {
        return {};
    }
    return {true, kCodes[index]};
}

int32_t linkFailureError(int32_t linkError) {
    if (linkError < WIRELET_ERR_ALREADY_OPEN || linkError > WIRELET_ERR_OVERRUN)
        linkError = WIRELET_ERR_RECEIVE;
    return linkError - IN_LINK_ERROR_OFFSET;
}

}  // namespace korvo::engine::protocol
