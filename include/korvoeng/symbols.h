// Symbol tables of the loaded program: the symbol file loader and the symbol,
// line, source-file and scope queries (LOAD_ functions).
//
// Ownership: every name returned by a query points into the engine's symbol
// tables and stays valid until the symbols are forgotten (LOAD_Inval, a new
// load, or a failed load). Texts kept apart from the tables say so at their
// function. The caller never frees anything returned here.
//
// Results: 1 for success and 0 for failure unless stated; a failure leaves its
// code in xdb_err and, for messages with "%s", the name in xdb_err_info[0].
// Success never clears xdb_err.
//
// Units: label values and line addresses are program (ROM) word addresses;
// RAM symbols carry nibble addresses (Z*256 + X*16 + Y, or X*16 + Y for kind
// 10); line numbers are 1-based decimal source lines.
//
// Threading: the thread that drives the engine only. No function throws.
#pragma once

#include <stdint.h>

#include <korvoeng/errors.h>
#include <korvoeng/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// Kinds of symbol table entries.
enum {
    LOAD_KIND_LABEL = 0,   // a ROM address
    LOAD_KIND_SYMBOL = 1,  // a constant (equate)
    LOAD_KIND_RAM_ZXY = 8, // RAM address Z*256 + X*16 + Y ("*" in the symbol file)
    LOAD_KIND_BIT = 9,     // bit number and Z:X:Y address
    LOAD_KIND_RAM_XY = 10  // RAM address X*16 + Y ("**" in the symbol file)
};

// Modes of LOAD_GetSRCname.
enum { LOAD_SRC_FIRST = 2, LOAD_SRC_NEXT = 3 };

// Result of LOAD_GlobalBitToVal when the name is not a bit symbol.
enum { LOAD_BIT_NOT_FOUND = 40 };

// Error codes: korvoeng/errors.h.

// ---- Loading ---------------------------------------------------------------

// Progress of a symbol load. show receives the percentage of the file read, in
// steps of 10 (0..100), each time it changes; cancelled is polled after every
// record (and every few thousand entries inside long records) and stops the
// load with 15016 when it returns nonzero. Either may be NULL.
typedef struct LoadSymProgress {
    void (*show)(int32_t percent, void* context);
    int32_t (*cancelled)(void* context);
    void* context;
} LoadSymProgress;

// Loads the symbol file name (a ".sym" file; "\" is accepted as a separator)
// into the engine's tables, forgetting everything loaded before. Line tables
// are not read now: each is read from the file by the first line query that
// needs it, so the file must stay in place while its symbols are used.
//
// progress NULL: the percentage is drawn in the open generic progress dialog as
// "             %d %%" (thirteen blanks) when it changes, and a pressed Cancel
// (EVT_Cancel seen through XDB_EventLoop) stops the load. This is the form
// LOAD_File uses inside its "Symbol Load (ASM)" dialog.
//
// Result 1 = loaded; 0 = failed with the tables empty, the file name in
// xdb_err_info[0] and the code: 902 the file cannot be opened, 15002 it is
// empty (or not a readable size), 900 it is not a valid symbol file (no
// record, a record not allowed before the symbol sections, a bad section line,
// a bad bit marker, a SOURCE record of an undefined function, a line list that
// runs into the end of the file, an unsorted line list, a token over 255
// characters, a missing or malformed number, more than 65535 lines in one
// list), 902 text after the last symbol section, 903 the tables' memory limit
// or the machine's memory is exhausted, 15016 cancelled. *failPosition (may be
// NULL) receives the byte offset reached when the load fails (0 for an empty
// or unopenable file); it is left alone on success.
KORVO_API int32_t LOAD_SymbolFile(const char* name, int32_t* failPosition,
                                  const LoadSymProgress* progress);

// Initialises the symbol subsystem. Always 1.
KORVO_API int32_t LOAD_Init(void);

// Forgets all symbols, line tables, sections, objects, the current object and
// section, and the loaded file's name. The current source file name and the
// search path survive.
KORVO_API void LOAD_Inval(void);

// ---- Values and names ------------------------------------------------------

// Value of the symbol name (case matters) of kind (0, 1, 8, 9, 10; another kind
// finds kind 8 only). When no entry of that kind exists, the first entry of the
// fallback kind in table order is taken: 0 ↔ 1, 8 → 9, 10 → 8 or 9, 9 → 8.
// Fails with 15014 and the name.
KORVO_API int32_t LOAD_SymToVal(int32_t kind, const char* name, int32_t* value);

// Name for value: kind 0 a label (else a symbol), 1 a symbol (else a label),
// 10 an X:Y symbol (else Z:X:Y or bit), 8 a Z:X:Y symbol (else bit), any other
// kind a bit symbol. NULL when there is none.
KORVO_API const char* LOAD_ValToSym(int32_t kind, int32_t value);

// Name of the label (kind 0 only) at address, or NULL.
KORVO_API const char* LOAD_AddrToLab(int32_t address);

// Bit number and Z:X:Y address of the bit symbol name. Fails with 15014.
KORVO_API int32_t LOAD_BitToVal(const char* name, int32_t* bit, int32_t* value);

// As LOAD_BitToVal but answers 0 when found and LOAD_BIT_NOT_FOUND (40) when
// not, without touching xdb_err.
KORVO_API int32_t LOAD_GlobalBitToVal(const char* name, int32_t* bit, int32_t* value);

// Name of the bit symbol with that bit number and address, or NULL.
KORVO_API const char* LOAD_ValToBit(int32_t bit, int32_t value);

// Name of the first Z:X:Y or bit symbol with that value, or NULL.
KORVO_API const char* LOAD_ValToBitSym(int32_t value);

// Operand names for the disassembler. form 8: a Z:X:Y symbol (then a bit
// symbol) whose Z part equals operand; form 10: an X:Y symbol (then Z:X:Y, then
// bit) whose low byte equals operand; form 9: a bit symbol whose bit number
// equals operand. NULL when there is none or for another form.
KORVO_API const char* LOAD_ValToBit_L(int32_t form, int32_t operand);

// ---- Defining symbols (line assembler) ---------------------------------------

// Defines name as a symbol (kind 1) or a label (any other kind) with value.
// The name is letters, digits, "_", "." and "?", not beginning with a digit,
// and is no reserved word, mnemonic or register name (ignoring case): else
// 15005. An existing label, symbol or bit symbol of that name: 15008. Memory:
// 903.
KORVO_API int32_t LOAD_StorSym(int32_t kind, const char* name, int32_t value);

// Defines name as a RAM symbol of kind 8, 9 (with bit 0..9) or 10. Checks as
// LOAD_StorSym (15005; another kind or bit also 15005); an existing label,
// symbol or RAM symbol of kind 8, 9 or 10: 15008. Memory: 903.
KORVO_API int32_t LOAD_StorBit(int32_t kind, const char* name, int32_t value, int32_t bit);

// ---- Lines -----------------------------------------------------------------

// Source line and file name (*file: a table name) recorded for exactly that
// address. The line table is read from the symbol file on first use: 902 with
// the symbol file name when the file is gone or was changed since it was
// loaded, 903 when no memory is left. No line at that address: 15013.
KORVO_API int32_t LOAD_AddrToLine(int32_t address, int32_t* line, const char** file);
// Answers exactly like LOAD_AddrToLine.
KORVO_API int32_t LOAD_NearAddrToLine(int32_t address, int32_t* line, const char** file);

// Address of line in source file (NULL = the current source file; names
// compared ignoring case). Lazy reads as LOAD_AddrToLine. Not found: 15007.
KORVO_API int32_t LOAD_LineToAddr(const char* file, int32_t line, int32_t* address);
// The first address of the line block that spans line, without reading the
// block. No such block: 15007, *address then being the file's first block's
// first address (when the file has one).
KORVO_API int32_t LOAD_NearLineToAddr(const char* file, int32_t line, int32_t* address);

// 1 when source information (a function) is loaded; else 0 with 15013.
KORVO_API int32_t LOAD_ChkSrcInfo(void);

// The current source file used by line queries without a file name. The text
// is copied (NULL = empty) and survives LOAD_Inval.
KORVO_API void LOAD_SetNowSrc(const char* name);
// *name receives the current source name (engine-owned, valid until the next
// LOAD_SetNowSrc; empty when none). Always 1.
KORVO_API int32_t LOAD_GetNowSrc(const char** name);

// Source file names in load order: LOAD_SRC_FIRST restarts, LOAD_SRC_NEXT goes
// on. NULL at the end or for another mode.
KORVO_API const char* LOAD_GetSRCname(int32_t mode);

// ---- Scopes ----------------------------------------------------------------

// Makes the object name (ignoring case) current. An empty name, empty tables
// or an object already current succeed without change. The symbol file is
// reopened to check that it is still there (902). Unknown object: 902.
KORVO_API int32_t LOAD_SetObjScope(const char* name);
// Makes the object of the section holding address current (as above; 902 when
// the address lies outside every section).
KORVO_API int32_t LOAD_SetAddrScope(int32_t address);
// The current object's name, or "" when there is none.
KORVO_API const char* LOAD_GetNowObj(void);

// ---- Source search path ----------------------------------------------------

// Directories separated by ";" (at most 1023 characters; blanks and tabs around
// entries are skipped). An entry with white space inside, or a longer text,
// fails with 0 and keeps the previous path; memory: 15010.
KORVO_API int32_t LOAD_SetSearchPath(const char* path);
// *path receives the text last set (engine-owned, valid until the next
// LOAD_SetSearchPath; "" when none). 1 when a path was ever set, else 0.
KORVO_API int32_t LOAD_GetSearchPath(const char** path);
// The name under which the source file exists: name itself ("\" and "/" both
// separate directories), else its last component (after the last "/", "\" or
// ":") in each search directory in order, else in the current directory. The
// result is engine-owned and overwritten by the next call. NULL with 100 and
// the name when none exists.
KORVO_API const char* LOAD_GetFullPath(const char* name);

// ---- Answers for data this engine never builds ------------------------------

KORVO_API const char* LOAD_GetOBJname(int32_t mode);    // NULL
KORVO_API const char* LOAD_GetSRCname2(int32_t mode);   // NULL
KORVO_API const char* LOAD_GetFUNCname(int32_t mode);   // NULL
KORVO_API int32_t LOAD_GetFuncInfo(const char* name, int32_t* start, int32_t* end); // 0, 15004
KORVO_API int32_t LOAD_GetSecInfo(const char* name, int32_t* start, int32_t* size);  // 0, 15012
KORVO_API int32_t LOAD_GetSECinfo(int32_t mode, const char** name);                 // 0, 15018
KORVO_API int32_t LOAD_GlobalSymToVal(int32_t kind, const char* name, int32_t* value); // 0, 15014
KORVO_API int32_t LOAD_AddrToObj(int32_t address);                                  // 0
KORVO_API int32_t LOAD_LocalSymToVal(int32_t kind, const char* name, int32_t* value); // 1
KORVO_API int32_t LOAD_LocalBitToVal(const char* name, int32_t* bit, int32_t* value); // 1
KORVO_API int32_t LOAD_GetFUNCinfo(int32_t address, int32_t* start, int32_t* end);  // 1
KORVO_API int32_t LOAD_FuncIn2(int32_t address);                                     // 1
KORVO_API int32_t LOAD_AddrInFunc(int32_t address);                                  // 1

#ifdef __cplusplus
}
#endif
