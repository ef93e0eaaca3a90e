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
