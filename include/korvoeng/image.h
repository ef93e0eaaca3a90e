// Program images: downloading Intel HEX program files (and Motorola S-records)
// into the emulator's program memory, and the one file-kind dispatcher the
// program uses for every load action (program, symbols, both, half files).
//
// Files: ".hex" in the chunk layout (lower/upper 5-bit chunks per word) or the
// byte layout (low byte at word A, high byte bit 0 at A + 0x1000), chosen by
// the emulator; ".hel"/".heu" half files with the low or the high bytes only.
// A record line, line end included, must fit in 49 characters; a longer line
// is a broken file.
//
// Progress: downloads show the engine's generic progress dialog ("HEX File
// Download"); a pressed Cancel ends the download with what was already sent and
// counts as success (except MOT_Loadfile, which reports 15016).
//
// Results: 1 for success and 0 for failure with the code in xdb_err and, for
// messages with "%s", the file name in xdb_err_info[0].text. Success never
// clears xdb_err.
//
// Threading: the thread that drives the engine only. No function throws.
#pragma once

#include <stdint.h>

#include <korvoeng/errors.h>
#include <korvoeng/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// Kinds of LOAD_File.
enum {
    LOAD_FILE_PROGRAM_AND_SYMBOLS = 4,  // base + ".hex", then base + ".sym"
    LOAD_FILE_SYMBOLS = 5,              // base + ".sym"
    LOAD_FILE_PROGRAM = 6,              // base + ".hex"
    LOAD_FILE_LOW_HALF = 11,            // base + ".hel" (word bits 0-7)
    LOAD_FILE_HIGH_HALF = 12            // base + ".heu" (word bit 8)
};

// Error codes: korvoeng/errors.h.

// Loads what kind asks for, the names being formed from name without its
// extension (the last "." of the final path component): 4 program and
// symbols, 5 symbols only, 6 program only, 11 low half file, 12 high half
// file; any other kind loads nothing and gives 1. A missing file gives 15003
// with its name before anything is done. Kinds 5, 6, 11 and 12 forget the
// current symbols first; a failed load in kind 4 or 6 forgets them too. After
// a program download of kind 4 or 6 all software breakpoints are disabled.
// *warn (may be NULL) receives the CCK warning of HEX_Loadfile, else 0.
KORVO_API int32_t LOAD_File(const char* name, int32_t kind, int32_t* warn);

// Downloads the ".hex" file name in the layout the emulator takes. *warn (may
// be NULL) is 0, or 1 when the program holds a listed CCK instruction other
// than the one selected in korvo.ini [INIT] CCK_POS, or the file holds records
// outside the byte layout's two halves.
KORVO_API int32_t HEX_Loadfile(const char* name, int32_t* warn);

// Downloads the Motorola S-record file name (S1/S2/S3 data; checksums are not
// tested) through the code-block download. Cancel or a failed transfer: 15016.
KORVO_API int32_t MOT_Loadfile(const char* name);

#ifdef __cplusplus
}
#endif
