// Expression evaluator (EXP_ functions): unsigned 32-bit integer expressions
// over constants in several radixes, symbols of the loaded program, source
// line references, registers, target data memory (indirect references),
// character constants and user-defined macro variables.
//
// Grammar, loosest to tightest binding (two-operand operators are
// left-associative and wrap modulo 2^32; comparisons are unsigned, give 1/0):
//   ==  !=  <  <=  >  >=
//   |  ^
//   &
//   <<  >>            (logical shift right)
//   +  -
//   *  /              (division by zero: 1311, running value 0x7FFF)
//   unary + - ~       (applies to one primary: "--1" is an error)
//   primary: ( expr )  [ expr ][.b|.w|.l]  constant  symbol  %REG  %macro
//            #line  #line."file"  "string"  'chars'
//
// Constants: 0x/0X prefix radix 16, @ prefix radix 10, % prefix radix 2;
// suffix H (16), O (8), B (2, except in radix 16 where B is a digit); else
// the radix in force. A word that is not a number is looked up as a symbol
// first (so "FF" is a symbol when one of that name exists).
//
// Results: 1 for success and 0 for failure. Only the first error of an
// evaluation is reported: it sets xdb_err (and xdb_err_info[0] where the
// message has a parameter); success never clears xdb_err. Errors of symbol,
// line and memory lookups are passed on with the lookup's own code.
//
// Registers %PC %CY %A %B %Z %X %Y %SP (any case) read the target's present
// content (IN1_Get_reg). [addr] reads target RAM (IN1_Get_Ram): .b one
// nibble (default), .w two, .l four; the nibble at the highest address is the
// most significant.
//
// Threading: the thread that drives the engine only; not re-entrant (one
// evaluation at a time). No function throws; no allocation during evaluation.
#pragma once

#include <stdint.h>

#include <korvoeng/errors.h>
#include <korvoeng/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// Error codes: korvoeng/errors.h.

// Macro variable table: rows and the longest name (characters, without "%").
enum { EXP_MACRO_COUNT = 32, EXP_MACRO_NAME_MAX = 2047 };
// Longest file name of a line reference #line."file" (characters).
enum { EXP_LINE_FILE_MAX = 2048 };

// Symbol contexts of EXP_Eval: the kind handed to LOAD_SymToVal.
enum {
    EXP_CONTEXT_LABEL = 0,   // program addresses (kind 0)
    EXP_CONTEXT_SYMBOL = 1,  // values (kind 1)
    EXP_CONTEXT_RAM = 2,     // data addresses (kind 8)
    EXP_CONTEXT_BIT = 3      // bit symbols (kind 9)
};

// Empties the macro variable table; the default radix is kept. Returns 1.
KORVO_API int32_t EXP_Init(void);

// Makes radix (when not 0) the default radix for constants without a radix
// prefix or suffix; returns the default radix after the call, so
// EXP_Change_RADIX(0) only reads it. Any non-zero value is accepted here;
// callers limit users to 2, 8, 10 and 16. The default starts at 16.
KORVO_API uint32_t EXP_Change_RADIX(uint32_t radix);

// Evaluates the zero-terminated text. radix: radix for this evaluation only
// (0 keeps the default; the default is restored before returning). context:
// EXP_CONTEXT_* (0..3); any other value keeps the context of the previous
// evaluation. *result is set to 0 first and receives the value; after a
// failure it holds a partial value that callers ignore. The expression may be
// followed only by the end of the text, a line feed or a carriage return.
// text or result NULL: 1307.
KORVO_API int32_t EXP_Eval(const char* text, uint32_t radix, int32_t context, uint32_t* result);

// Assigns a macro variable: text is "%" name "=" expression. The name consists
// of letters, digits, "_" and "$", does not begin with a digit, is at most
// EXP_MACRO_NAME_MAX characters and is not a register name (otherwise 1307);
// names are compared with case. In an expression, a longer name is simply not
// defined (1308). The expression is evaluated as by EXP_Eval(rest, radix,
// context). A new name takes the next row; the 33rd name fails with 1302. On
// any failure the table is left as it was.
KORVO_API int32_t EXP_Eassign(const char* text, uint32_t radix, int32_t context);

#ifdef __cplusplus
}
#endif
