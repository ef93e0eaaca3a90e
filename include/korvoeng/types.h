// Shared types and the engine's data exports. The program reads these blocks
// in place; the engine owns them for the whole run and never frees them.
#pragma once

#include <stdint.h>

#if defined(KORVOENG_BUILDING)
#define KORVO_API __attribute__((visibility("default")))
#else
#define KORVO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Run states reported to the program.
enum { KORVO_RUNNING = 260, KORVO_STOPPED = 261, KORVO_STOPPED_INTERNAL = 259 };

enum { KORVO_ERR_TEXT_SIZE = 512, KORVO_ERR_INFO_COUNT = 10 };

// One detail record of the current error: the "%d" and "%s" parameters of its message.
typedef struct XdbErrInfo {
    int32_t number;
    char text[KORVO_ERR_TEXT_SIZE];
} XdbErrInfo;

enum { KORVO_INFO_WORDS = 32, KORVO_CONF_WORDS = 32, KORVO_MAIN_REGISTERS = 10 };

// Indices into the Info run-status block.
enum {
    KORVO_INFO_TARGET_TYPE = 0,
    KORVO_INFO_TRACE_DATA = 1,
    KORVO_INFO_TRACE_POINT_PASSED = 2,
    KORVO_INFO_POF = 3,
    KORVO_INFO_RUNNING = 4,
    KORVO_INFO_BUSY = 6,
    KORVO_INFO_TRACE_FIRST = 7,
    KORVO_INFO_TRACE_LAST = 8,
    KORVO_INFO_STATUS_BIT7 = 11
};

// Words of the Conf block as the handshake fills them (characters sign-extended).
enum {
    KORVO_CONF_ID = 0,            // identification character
    KORVO_CONF_MODEL = 3,         // model code (also word 24)
    KORVO_CONF_KIND = 18,         // emulator kind: '1', 'F', 'A' or another character
    KORVO_CONF_FW_MAJOR = 19,     // firmware version
    KORVO_CONF_FW_MINOR = 20,
    KORVO_CONF_FW_PATCH = 21,
    KORVO_CONF_FW_PRESENT = 22,   // '0': no firmware
    KORVO_CONF_FW_STATE = 23,     // 2: must be downloaded
    KORVO_CONF_MODEL_KEY = 24,    // model code, for the firmware lookup
    KORVO_CONF_HARDWARE = 25,     // hardware code (group 1 d1 << 4 | d2)
    KORVO_CONF_HW_HIGH = 26,      // group 1 d1
    KORVO_CONF_HW_MIDDLE = 27,    // (group 1 d2 & 0xE) >> 1
    KORVO_CONF_HW_LOW = 28,       // group 1 d2 & 1
    KORVO_CONF_GROUP2_DIGIT = 29  // group 2 d2
};

// One entry of the Register table of the ten main registers.
typedef struct RegisterRecord {
    int32_t value;
    int32_t digits;
    char name[20];
} RegisterRecord;

// Engine error code of the most recent failure; success never clears it.
extern KORVO_API int32_t xdb_err;
// Parameters of the current error message; record 0 is the one messages use.
extern KORVO_API XdbErrInfo xdb_err_info[KORVO_ERR_INFO_COUNT];
// Run-status block of KORVO_INFO_WORDS words.
extern KORVO_API int32_t* const Info;
// Emulator configuration block of KORVO_CONF_WORDS words, filled by the handshake.
extern KORVO_API int32_t* const Conf;
// The ten main registers in register-number order (PC CY A B Z X Y E D SP).
extern KORVO_API RegisterRecord Register[KORVO_MAIN_REGISTERS];

#ifdef __cplusplus
}
#endif
