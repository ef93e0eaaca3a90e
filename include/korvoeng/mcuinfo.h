// The MCU information record: what the engine knows about the chosen Q90 member (ROM and RAM
// geometry, register limits, extra registers, instruction table), read from "NAME.DAT" by
// LOAD_Dat.
//
// Ownership: the engine owns the one McuDatRecord for its whole run and never frees it; the
// program reads it in place through LOAD_Get_DatPtr and never writes it. Register names point at
// the engine's copies and stay valid until the next successful LOAD_Dat.
//
// Results: 1 for success and 0 for failure unless stated; a failure leaves its code in xdb_err
// and, where a file is involved, the file name in xdb_err_info[0].text.
//
// Threading: the thread that drives the engine only. No function throws.
#pragma once

#include <stdint.h>

#include <korvoeng/errors.h>
#include <korvoeng/types.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    MCUDAT_REGISTERS = 32,      // register table entries (a null name ends it)
    MCUDAT_INSTRUCTIONS = 171,  // 170 instructions + an empty terminating entry
    MCUDAT_RANGES = 21,         // 20 ranges + a terminating entry whose low code is 0
    MCUDAT_RAM_ROWS = 64,
    MCUDAT_MNEMONIC = 8  // 7 significant characters + NUL
};

// Error codes: korvoeng/errors.h.

// Register attributes: bit 0 set = listed in register displays; exactly 1 = cannot be written;
// exactly 2 = cannot be read.
enum { MCUDAT_ATTR_LISTED = 1, MCUDAT_ATTR_READ_ONLY = 1, MCUDAT_ATTR_UNREADABLE = 2 };

typedef struct McuDatRegister {
    const char* name;   // NULL ends the table
    uint16_t maximum;   // highest value the register accepts
    uint8_t attribute;  // see MCUDAT_ATTR_
    uint8_t number;     // register number: the file's value + 16
} McuDatRegister;

typedef struct McuDatInstruction {
    char mnemonic[MCUDAT_MNEMONIC];  // empty = end of the table
    uint16_t type;                   // encoding type 0-10
    uint16_t operandClass;           // operand class 0-6
    uint16_t opcode;                 // first word with all operand bits 0
    uint16_t secondWord;             // 0xFFFF = one-word instruction
} McuDatInstruction;

typedef struct McuDatRange {
    uint16_t low;  // 0 ends the table
    uint16_t high;
    uint16_t index;  // instruction-table index
} McuDatRange;

typedef struct McuDatRamRow {
    uint16_t first;  // nibble address Z*256 + X*16 of the row's first nibble
    uint16_t last;   // and of its last nibble
} McuDatRamRow;

typedef struct McuDatOperandMap {
    uint16_t first;  // first operand value
    uint16_t last;   // last operand value
    uint16_t code;   // code of the first operand value
} McuDatOperandMap;

// Fields in this order; numbers are unsigned 16-bit and wrap as the file's hex numbers do.
typedef struct McuDatRecord {
    uint16_t romLast;          // highest valid instruction (word) address
    uint16_t zMax;             // Z register maximum
    uint16_t xMax;             // X register maximum
    uint16_t yMax;             // Y register maximum
    uint16_t operandMapCount;  // 1 or 2
    McuDatOperandMap operandMap[2];
    uint16_t reserved1;
    uint16_t ramZMax;
    uint16_t ramXMax;
    uint16_t ramYMax;
    // Instruction-table index decoding the words 0x0A0-0x0AF, 0x0B0-0x0BF, 0x0C0-0x0FF,
    // 0x100-0x17F and 0x180 upwards.
    uint16_t groupIndex[5];
    uint16_t reserved2;
    uint16_t traceKind;  // trace listing layout: 1, 2, 3 or other
    McuDatRegister registers[MCUDAT_REGISTERS];
    McuDatInstruction instructions[MCUDAT_INSTRUCTIONS];
    McuDatRange ranges[MCUDAT_RANGES];
    uint16_t hasZ;  // 1 when the instruction table has "LZ": the MCU has a Z register
    McuDatRamRow ramRows[MCUDAT_RAM_ROWS];
    uint16_t ramRowCount;
    uint16_t highestRamAddress;  // (ramZMax & 0xF)*256 | (ramXMax & 0xF)*16 | ramYMax
    uint16_t highestRomPage;     // romLast >> 7
    uint16_t ramNibbleCount;     // (ramZMax + 1)*(ramXMax + 1)*(ramYMax + 1)
} McuDatRecord;

// Loads "<name>.DAT" (name: at most its first 75 characters are used) into the record. Unless the
// service query 299 answers non-zero, IN1_Get_McuName(name, info) is asked first and its failure
// (1709) is returned. The file is looked for in the current directory, then in the directory
// named by the environment variable "Q90DAT" (a value over 66 characters is ignored; "/" joins
// directory and name unless the value ends in "/", "\" or ":").
// 15022 not found; 15020 the header is not "D..." with a version word beginning "V.1.10"
// followed by "-"; 15023 the contents are malformed or exceed a table. The file name is put in
// xdb_err_info[0].text on each of these. A failed load after the header leaves what was parsed.
KORVO_API int32_t LOAD_Dat(char* name, char* info);

// Stores the record's address in *out and returns out.
KORVO_API McuDatRecord** LOAD_Get_DatPtr(McuDatRecord** out);

// The items of LOAD_Get_McuInfo.
enum {
    MCU_INFO_ROM_LAST = 200,       // highest ROM (word) address
    MCU_INFO_ROM_DIGITS = 201,     // 4: hex digits of a ROM address
    MCU_INFO_WORD_MAX = 202,       // 0x1FF: highest value of a ROM word
    MCU_INFO_ROM_PAGES = 203,      // (ROM last + 1) / 128
    MCU_INFO_RAM_LAST = 204,       // RAM Z*256 + X*16 + Y maxima: highest RAM address
    MCU_INFO_RAM_DIGITS = 205,     // 3: hex digits of a RAM address
    MCU_INFO_NIBBLE_MAX = 206,     // 15: highest value of a RAM nibble
    MCU_INFO_RAM_XY_LAST = 207,    // RAM X max*16 + RAM Y max
    MCU_INFO_X_MAX = 208,          // X register maximum
    MCU_INFO_Y_MAX = 209,          // Y register maximum
    MCU_INFO_Z_MAX = 210,          // Z register maximum
    MCU_INFO_TRACE_KIND = 211,     // trace listing layout
    MCU_INFO_HAS_Z = 212,          // 1 when the MCU has a Z register
    MCU_INFO_RAM_X_MAX = 213,
    MCU_INFO_RAM_Y_MAX = 214,
    MCU_INFO_RAM_Z_MAX = 215
};

// One value of the record by item (MCU_INFO_, see the table in the docs); 0 for other indices.
KORVO_API int32_t LOAD_Get_McuInfo(int32_t index);

// Register name (any case) to register number and display digits: PC 0/4, CY 1, A 2, B 3,
// Z 4 (only with the has-Z flag), X 5, Y 6, SP 9 (1 digit each), then the names of the register
// table (number = file value + 16; digits 1, 2 or 3 by the maximum). Unknown: 0 with 15019.
// number and digits may be NULL.
KORVO_API int32_t LOAD_StrToReg(const char* name, int32_t* number, int32_t* digits);

#ifdef __cplusplus
}
#endif
