// Disassembler and line assembler (ASM_ functions): program words of the chosen MCU to
// instruction text with symbolic operands and listing lines, and one typed line of assembly to
// program words in the emulator. Every mnemonic, opcode and operand form comes from the
// instruction table of the MCU record (LOAD_Dat).
//
// Ownership: the texts handed out through const char** arguments live in engine-owned buffers;
// the next call of the same function overwrites them. The caller never frees them.
//
// Results: 1 for success and 0 for failure with the code in xdb_err, unless stated. Addresses
// are program (ROM) word addresses; words are 9-bit values.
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

enum {
    ASM_INSTRUCTION_TEXT = 1024,  // size of the instruction text buffer (with its NUL)
    ASM_MAX_WORDS = 2             // words one line assembles to
};

// ---- Disassembler ------------------------------------------------------------

// Reads the word at *address from the emulator (IN1_Get_Rom), and the next one when the first
// starts a two-word instruction, and translates them as ASM_TranslateUnAsm. On success *address
// is the next instruction's address. 0 with the failing read's code (1400 when the second word
// lies beyond the ROM).
KORVO_API int32_t ASM_MakeUnAsm(int32_t* address, const char** addressText, const char** objectText,
                                const char** instructionText);

// Translates count words in hand (words[0] at *address). *addressText: "%04X" of the address;
// *objectText: "%03X" of each word consumed; *instructionText: the mnemonic padded to 7
// characters and a blank, the operand, and "  name" when a symbol or label names it; an unknown
// word gives "???     ", an instruction that would run past the ROM's last address (or miss its
// second word) "???" with one word consumed; an operand that cannot be formed "??=".
// *address advances by the words consumed. Always 1 (0 with 1429 for a NULL pointer or a count
// below 1).
KORVO_API int32_t ASM_TranslateUnAsm(int32_t* address, const uint16_t* words, int32_t count,
                                     const char** addressText, const char** objectText,
                                     const char** instructionText);

// One listing line read from the emulator: address, object code from column 9, the label at the
// address with ":" from column 24 (cut at column 34), the instruction text from column 34 and a
// line feed. *address advances as with ASM_MakeUnAsm.
KORVO_API int32_t ASM_MakeUnLasm(int32_t* address, const char** line);
// The same function under its second name.
KORVO_API int32_t ASM_Get_UnLasm(int32_t* address, const char** line);

// *text := "ADDRESS> OBJ-CODE       LABEL     PROGRAM" (the columns of the listing lines). 1.
KORVO_API int32_t ASM_GetUnAsmTitle(const char** text);

// Listing lines from words in hand are not produced by this engine: always 0, nothing written.
KORVO_API int32_t ASM_TranslateUnLasm(int32_t* address, const uint16_t* words, int32_t count,
                                      const char** line);

// ---- Line assembler ------------------------------------------------------------

// Assembles line at *address and writes the words (IN1_Put_Rom). 1100 when *address or the
// last word lies beyond the ROM; 1159 for a clock-change word other than the selected one (the
// clock table of IN2_SetMcuDbgDat; a word 0 never counts); the codes of ASM_TranslateAsm and of
// the write. A label on the line is recorded with IN1_Put_Label. On success *address advances by
// the words written (not at all for a line without an instruction).
KORVO_API int32_t ASM_MakeAsm(int32_t* address, const char* line);

// Translates line at address without writing: words (ASM_MAX_WORDS entries) and *count (0, 1 or
// 2). The symbol scope is set to the address first. Labels and ".EQU" names of the line are
// defined in the symbol tables (LOAD_StorSym / LOAD_StorBit), and stay defined when a later part
// of the line fails. Codes: 1100 address beyond the ROM or an address operand out of range;
// 1101 unreadable line; 1103 operand value out of range; 1119 no blank after ".EQU" or a
// pseudo-instruction word; 1135 label already defined; 1141/1142 bad ".EQU" value / more than
// four; 1157 wrong operands; 1158 a pseudo-instruction other than ".EQU"; 15023 an operand
// class the engine does not know; the evaluator's codes (13xx) for an operand it cannot
// evaluate; 15005/15008 from the symbol definitions.
KORVO_API int32_t ASM_TranslateAsm(int32_t address, const char* line, uint16_t* words,
                                   int32_t* count);

#ifdef __cplusplus
}
#endif
