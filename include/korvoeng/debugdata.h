// The MCU debug data sent to the emulator (command "05") from the debugger information file
// (*.dbg) and the MCU information record, and the clock selection.
//
// Files: the debugger information file is the path given to IN2_SetDbgFileName (the program
// finds it in its data directories, see docs/files.md). korvo.ini section "INIT" keys
// "CCK_CNT" (default 0) and "CCK_POS" (default -1) choose the "[SYSTEM_CLK]" line.
//
// Results: 1 for success, 0 for failure with the code in xdb_err. Threading: the engine's
// thread only. No function throws.
#pragma once

#include <stdint.h>

#include <korvoeng/errors.h>
#include <korvoeng/types.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    IN_DBG_GROUP_MAX = 255,    // group name characters kept
    IN_DBG_PATH_MAX = 2047,    // path characters kept
    IN_CLOCK_TABLE_SIZE = 16,  // clock words the table holds
    IN_SEARCH_PIECE = 15       // characters per IN2_SearchMcuDat piece (plus NUL)
};

// Error codes: korvoeng/errors.h.

// Keeps the debugger information file's path and the group name (the first six characters of
// the MCU name). Longer texts are cut to IN_DBG_PATH_MAX / IN_DBG_GROUP_MAX; NULL is "".
KORVO_API void IN2_SetDbgFileName(const char* path, const char* group);

// Resets the target and sends the register line of the MCU information record and the groups
// of the chosen section, in order, as "05" items; fills the clock table. Codes: 1456 the file is
// missing (path in xdb_err_info), 15002 the file is unusable (path in xdb_err_info; see above),
// 1458 "CCK_POS" below 0 or "CCK_CNT" over IN_CLOCK_TABLE_SIZE (detail "IN2_SetMcuDbgDat"), and
// the codes of the exchanges.
KORVO_API int32_t IN2_SetMcuDbgDat(void);

// Reads the debugger information file to its end in pieces of at most IN_SEARCH_PIECE
// characters, leaving the last piece in out (at least IN_SEARCH_PIECE + 1 bytes). Always 0;
// 1456 with the path when the file is missing.
KORVO_API int32_t IN2_SearchMcuDat(char* out);

// Clock selection: sel 0 or 1 (else 1458 with "IN2_Put_clock"), sent with command "63"; the
// target must be stopped.
KORVO_API int32_t IN2_Put_clock(int32_t sel);
// *out := the stored selection. Always 1.
KORVO_API int32_t IN2_Get_clock(int32_t* out);

// *nanoseconds := one instruction cycle at the system clock chosen for the MCU (the
// "[SYSTEM_CLK]" line IN2_SetMcuDbgDat sent), or at the reset clock f(XIN)/16 when none is
// chosen. 1; 1429 for a null pointer.
KORVO_API int32_t IN2_Get_CycleTime(int32_t* nanoseconds);

// Command "D0": first and second are the characters '0' or '1' (else 1458 with
// "IN2_ChangeClock").
KORVO_API int32_t IN2_ChangeClock(int32_t first, int32_t second);
// Command "D0" without payload: *first and *second := the two characters of the reply.
KORVO_API int32_t IN2_GetClock(int32_t* first, int32_t* second);

#ifdef __cplusplus
}
#endif
