// Wirelet: the link library. Moves byte blocks between the PC and one emulator
// over one channel at a time. Every function returns 1 on success and 0 on
// failure; the reason is read with COM_GetLastError (codes 16000..16020).
// One caller thread per process; no function throws.
#pragma once

#include <stdint.h>

#if defined(WIRELET_BUILDING)
#define WIRELET_API __attribute__((visibility("default")))
#else
#define WIRELET_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Device types accepted by COM_Open.
enum {
    WIRELET_DEV_SERIAL = 1,
    WIRELET_DEV_LAN = 2,
    WIRELET_DEV_TCP_OR_SIM = 3,  // text "sim..." selects the mailbox, any other text a TCP host
    WIRELET_DEV_PARA_CARD_NT = 4,
    WIRELET_DEV_PARA_CARD_9X = 5,
    WIRELET_DEV_LPT_EPP = 6,
    WIRELET_DEV_LPT_ECP = 7,
    WIRELET_DEV_LPT_BYTE = 8,
    WIRELET_DEV_LPT_NIBBLE = 9,
    WIRELET_DEV_LPT_BEST = 10,
    WIRELET_DEV_USB = 11,
    WIRELET_DEV_DC_CTRL_FIRST = 12,
    WIRELET_DEV_DC_CTRL_LAST = 15,
    WIRELET_DEV_QRTV_CTRL_FIRST = 17,
    WIRELET_DEV_QRTV_CTRL_LAST = 21,
    WIRELET_DEV_USB_QRTV_CTRL = 22
};

// Link error codes.
enum {
    WIRELET_ERR_ALREADY_OPEN = 16000,
    WIRELET_ERR_BAD_PARAMETER = 16003,
    WIRELET_ERR_NOT_OPEN = 16004,
    WIRELET_ERR_OPEN_FAILED = 16005,
    WIRELET_ERR_TIMEOUT = 16007,
    WIRELET_ERR_SHORT_RECEIVE = 16009,
    WIRELET_ERR_BAD_DEVICE_TYPE = 16010,
    WIRELET_ERR_LOCK_HANDSHAKE = 16012,
    WIRELET_ERR_SEND = 16013,
    WIRELET_ERR_RECEIVE = 16014,
    WIRELET_ERR_IN_USE = 16015,
    WIRELET_ERR_PLATFORM = 16016,
    WIRELET_ERR_PORT_ADDRESS = 16019,
    WIRELET_ERR_OVERRUN = 16020
};

// Opens the channel for deviceType. text and number are the channel's own
// (USB: serial-number text or null for any emulator, and the start flag).
WIRELET_API int32_t COM_Open(int32_t deviceType, const char* text, int32_t number);
WIRELET_API int32_t COM_Close(void);
// Receive time-out in seconds; values below 4 are ignored (result 1).
WIRELET_API int32_t COM_SetTimeOut(int32_t seconds);
WIRELET_API int32_t COM_SendBlock(const uint8_t* bytes, int32_t length);
// Receives exactly length bytes within the time-out; fewer → 0 with 16009 and
// the delivered count in COM_Return_data_size. Nothing at all → 0 with 16007
// when the time-out passed (the emulator may still answer) or 16014 when the
// device failed; the engine takes the second as a lost link.
WIRELET_API int32_t COM_ReceiveBlock(uint8_t* buffer, int32_t length);
WIRELET_API int32_t COM_ReceivePolling(int32_t* pending);
WIRELET_API int32_t COM_Return_data_size(int32_t* count);
// The current channel's last error, or the library's own when none is open.
WIRELET_API int32_t COM_GetLastError(void);
// deviceType may be null.
WIRELET_API int32_t COM_Is_Open(int32_t* deviceType);
WIRELET_API int32_t COM_Lock(void);
WIRELET_API int32_t COM_UnLock(void);

#ifdef __cplusplus
}
#endif
