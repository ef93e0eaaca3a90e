// The debugging connection: opening the link to an emulator, identifying it, bringing its
// monitor firmware up to date, and the queries about the connected emulator (IN1_/IN2_).
//
// Results: 1 for success and 0 for failure unless stated; a failure leaves its code in xdb_err
// and, for file errors, the path in xdb_err_info[0].text. Success never clears xdb_err.
//
// Files: the firmware information file and the monitor firmware files are looked for in the
// program's data directories (see docs/files.md); "TIMEOUT" of section "OTHER" and "MCU" of
// section "INIT" are read from korvo.ini.
//
// Threading: the thread that drives the engine only. No function throws.
#pragma once

#include <stdint.h>

#include <korvoeng/errors.h>
#include <korvoeng/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// Interface kinds of IN1_Init.
enum {
    IN1_KIND_SERIAL = 284,      // not supported: 0 at once with 1705
    IN1_KIND_PARALLEL_5 = 285,  // parallel interface card, link device type 5
    IN1_KIND_PARALLEL_4 = 286,  // parallel interface card, link device type 4
    IN1_KIND_USB = 298          // arg1: serial number ("" = any emulator); arg2 to the link
};

enum { IN1_ENV_WORDS = 5 };

// Error codes: korvoeng/errors.h.

// Opens the link of kind (see IN1_KIND_), identifies the emulator (USB: up to ten handshakes),
// checks its firmware and, when the fifth environment word is 1 and the user agrees, downloads
// the monitor firmware; then resets the target and brings the engine's and the emulator's
// break, trace and measurement settings to their defaults. Codes: 1705 (unknown kind, the link
// did not open, no handshake answered; the link's own code stays in COM_GetLastError), 1456,
// 1461, 1470, 1471, 1502 (an emulator of another kind than "A") and the codes of the
// commands sent. A failed init may leave the link
// open: call IN1_Dis_Connect before trying again.
KORVO_API int32_t IN1_Init(int32_t kind, const char* arg1, int32_t arg2);

// Closes the link. Always 1.
KORVO_API int32_t IN1_Dis_Connect(void);

// Copies IN1_ENV_WORDS words; the fifth (words[4]) = 1 allows the monitor firmware download.
// NULL is ignored.
KORVO_API void IN1_SetEnv(const int32_t* words);

// An answer about the connected emulator (see the service table in docs): 275 → 1; 278-281 and
// 299-302 depend on the emulator kind ("A" is the kind whose firmware the engine downloads;
// 302 answers 2 for it); other codes → 0.
KORVO_API int32_t IN1_Get_service_info(int32_t code);

// Codes of IN1_Get_service_info that the engine and the programs ask.
enum {
    // 1: the MCU is chosen by name from a debugger information file; 0: the engine identifies
    // it through the emulator.
    IN1_SERVICE_MCU_BY_NAME = 299,
    // 2: a failed connection ends the start-up at once, and program files load in the byte
    // layout; else 1.
    IN1_SERVICE_END_ON_FAILURE = 302
};

// *out := an engine-owned text (valid until the next call) with the engine banner, the firmware
// version, the MCU data file of korvo.ini and a notice. 0 with 1709 when a needed handshake
// fails.
KORVO_API int32_t IN1_Get_Version_info(const char** out);

// Asks the emulator to identify itself (handshake). 0 with 1709 when it does not answer; else
// Info word 0 := 1 when info[4] is 'R' (0 otherwise), both buffers unchanged. info may be NULL.
KORVO_API int32_t IN1_Get_McuName(char* name, char* info);

// Info word 0 (target type flag).
KORVO_API int32_t IN2_Get_target_type(void);

// Polls the execution status into *out (260 running, 261 stopped); 1 only when the poll
// succeeded and the target is not running.
KORVO_API int32_t IN2_Check_MCU_status(int32_t* out);

// Progress callback of IN2_Download_monitorfile: called with the file handle.
typedef void (*In2MonitorProgress)(int32_t file);

// Downloads the opened (P_fopen) Motorola S-record file as the monitor firmware (command "04",
// block transfer). name is used in messages. progress (may be NULL) is called before the first
// record, after each line and before the end. Codes: 1409 the target runs; 1455 with name when a
// record is malformed, has a wrong check byte, a line is over 519 characters or the end record
// is missing; the codes of the exchange.
KORVO_API int32_t IN2_Download_monitorfile(int32_t file, const char* name,
                                           In2MonitorProgress progress);

// The emulator's LAN settings (command "0D"): first 32-bit, second 16-bit, third 32-bit.
KORVO_API int32_t IN2_Get_lan_config(uint32_t* first, uint16_t* second, uint32_t* third);
KORVO_API int32_t IN2_Put_lan_config(uint32_t first, uint16_t second, uint32_t third);

#ifdef __cplusplus
}
#endif
