// Software breakpoints: a table of up to eight ROM addresses, each enabled or
// disabled, kept sorted by address. In software break mode (IN_BREAK_SOFT,
// execution.h) every change plants the enabled addresses in the emulator as
// the address lists of break events 0 and 1; in any other mode the table only
// changes in the engine. A failure while planting is not reported by the table
// functions (the emulator keeps its previous list until the next planting).
//
// Results: 1 for success, 0 for failure with the code in xdb_err. Addresses are
// checked against the ROM first (1400).
//
// Threading: the thread that drives the engine only. No function throws.
#pragma once

#include <stdint.h>

#include <korvoeng/errors.h>
#include <korvoeng/types.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { IN_MAX_BREAKPOINTS = 8 };
// Breakpoint states in the table.
enum { IN_BP_ENABLED = 0, IN_BP_DISABLED = 1, IN_BP_FREE = 2 };
// IN1_Search_BP answers; IN1_Get_BP mode that starts from the first slot.
enum { IN_BP_FOUND = 256, IN_BP_NOT_FOUND = 257, IN_BP_FIRST = 258 };
// Error codes: korvoeng/errors.h.

// Adds an enabled breakpoint, or enables a disabled one; 1402 when eight exist.
KORVO_API int32_t IN1_Set_BP(int32_t address);
// Removes the breakpoint at address (none there: 1, table unchanged).
KORVO_API int32_t IN1_Reset_BP(int32_t address);
// Removes every breakpoint.
KORVO_API int32_t IN1_All_Reset_BP(void);
// Disables the breakpoint at address; 1403 when there is none.
KORVO_API int32_t IN1_Disable_BP(int32_t address);
// Disables / enables every breakpoint of the table.
KORVO_API int32_t IN1_All_Disable_BP(void);
KORVO_API int32_t IN1_All_Enable_BP(void);
// *out := IN_BP_FOUND for an enabled breakpoint at address, else IN_BP_NOT_FOUND.
KORVO_API int32_t IN1_Search_BP(int32_t address, int32_t* out);
// Iterates the table: mode IN_BP_FIRST starts at the first slot, any other mode
// continues. *address := the slot's address, *state := IN1_Search_BP of it;
// 1403 after the last used slot.
KORVO_API int32_t IN1_Get_BP(int32_t* address, int32_t* state, int32_t mode);
// Plants the table now (software break mode only).
KORVO_API int32_t IN1_Set_SoftBP(void);

#ifdef __cplusplus
}
#endif
