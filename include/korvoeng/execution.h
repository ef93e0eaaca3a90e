// Execution control: go, go-break, stop, reset, go mode, break mode, the run
// state and stepping by instruction (into, over, to the return) and by source
// line.
//
// Results: 1 for success, 0 for failure with the code in xdb_err, unless
// stated. "Already running → 1" means the function returns 1 and does nothing
// when the target runs. Run states: KORVO_RUNNING (260), KORVO_STOPPED (261).
//
// Step sequences pump the program's pending messages (XDB_EventLoop) after
// every step or chunk of 256 steps; a cancel request seen there ends the
// sequence at once with 1 and 1411 ("STOP execution.") in xdb_err. During a
// sequence only IN1_Check_run (answering "running" without an exchange) and
// EVT_Cancel may be called re-entrantly.
//
// Threading: the thread that drives the engine only. No function throws.
#pragma once

#include <stdint.h>

#include <korvoeng/errors.h>
#include <korvoeng/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// Error codes: korvoeng/errors.h.

// Break modes: 100 software breakpoints planted; 101 hardware break events.
enum { IN_BREAK_SOFT = 100, IN_BREAK_HARD = 101 };
// IN1_Go_exe without a temporary break address.
enum { IN_NO_BREAK_ADDRESS = 0x10000 };
// Return instructions (RT, RTS, RTI): IN1_Return_exe runs until one executes.
enum { IN_OP_RETURN_FIRST = 0x044, IN_OP_RETURN_LAST = 0x046 };

// Go from start (1400 above the ROM). break_address IN_NO_BREAK_ADDRESS: plain
// go; otherwise a temporary break at break_address after pass_count passes
// (1400 for a break address above the ROM, 1462 for a pass count outside
// 1..65535). Already running → 1. The result is that of one run-state query.
KORVO_API int32_t IN1_Go_exe(int32_t start, int32_t break_address, int32_t pass_count);
// Go-break from start (the emulator's break events decide the stop).
KORVO_API int32_t IN1_Gb_exe(int32_t start);
// Stops the target, then polls once; Info word 4 := 0.
KORVO_API int32_t IN1_Stop_exe(void);
// Resets the target; when the PC is not 0 afterwards, resets once more.
KORVO_API int32_t IN1_Reset(void);
// Go mode (one hex digit, 0..15; 1429 otherwise), remembered on success.
KORVO_API int32_t IN1_Set_GM(int32_t mode);
KORVO_API int32_t IN1_Get_GM(int32_t* out);
// Break mode: stored only (IN_BREAK_SOFT after connecting). Set returns 1; Get
// returns the mode.
KORVO_API int32_t IN1_Set_BrkMode(int32_t mode);
KORVO_API int32_t IN1_Get_BrkMode(void);
// *out := the run state. During a step sequence: 260 without an exchange.
// A failed query sets Info word 4 := 0, resets the target and returns 0.
KORVO_API int32_t IN1_Check_run(int32_t* out);
// *out := the power-off status of the last poll (Info word 3). Returns 1.
KORVO_API int32_t IN1_Check_POF_status(int32_t* out);
// Does nothing; returns 1.
KORVO_API int32_t IN2_Go_WD(void);

// Steps count (0..65535; 1418 above) instructions into / over calls, in chunks
// of 256 and single steps; *pc := the PC afterwards. Already running or count
// 0 → 1.
KORVO_API int32_t IN1_Step_exe(int32_t* pc, int32_t count);
KORVO_API int32_t IN1_Over_exe(int32_t* pc, int32_t count);
// Runs (stepping over calls) until the current subroutine has returned.
KORVO_API int32_t IN1_Return_exe(int32_t* pc);

// Source-line stepping: steps instructions until count source lines were
// reached (a PC at the first address of a line counts one). ignored has no
// meaning; *result := 0.
KORVO_API int32_t IN1_SrcStep_exe(int32_t* pc, int32_t count, int32_t ignored, int32_t* result);
// The same stepping over calls; *line and *file := the last line reached
// (file: engine-owned text, valid until the symbols change; untouched when no
// line was reached).
KORVO_API int32_t IN1_SrcOver_exe(int32_t* pc, int32_t count, int32_t* line, const char** file);
// Return, then single steps until the PC is at the first address of a line.
KORVO_API int32_t IN1_SrcReturn_exe(int32_t* pc, int32_t* line, const char** file);

#ifdef __cplusplus
}
#endif
