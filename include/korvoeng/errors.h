// The error numbers of the engine and of the command language, each with its one name. The
// engine leaves them in xdb_err; the program's message catalogue holds their texts (quoted
// here where a name alone does not say it). Numbers the link library reports through
// COM_GetLastError are its own (WIRELET_ERR_, wirelet/wirelet.h).
#pragma once

// ---- the engine ------------------------------------------------------------------------

// The link to the emulator (1700-1716): the link library's code minus 14300, and the
// engine's own failures of the link.
enum {
    IN_ERR_LINK_FIRST = 1700,
    IN_ERR_NOT_CONNECTED = 1704,   // "The connection with the target isn't created."
    IN_ERR_TIME_OUT = 1707,        // "Time Out ERROR.": the emulator is silent
    IN_ERR_LINK_PARAMETER = 1710,  // "INTERNAL ERROR: Parameter is illegal."
    IN_ERR_LINK_CLOSED = 1712,   // "Communication ERROR. The connection with the target is closed."
    IN_ERR_LINK_SEND = 1713,     // "Communication ERROR. Can't send data."
    IN_ERR_LINK_RECEIVE = 1714,  // "Communication ERROR. Can't accept data."
    IN_ERR_LINK_LAST = 1716,
    IN_LINK_ERROR_OFFSET = 14300  // link library code - engine code
};

// Replies and conditions of the target.
enum {
    IN_ERR_OUT_OF_MEMORY = 1407,    // "Can't get enough memory."
    IN_ERR_START_AFTER_END = 1410,  // "Start address is larger than end address."
    IN_ERR_BAD_REPLY = 1421,        // "Communication ERROR. Can't accept data." (a malformed reply)
    IN_ERR_POF = 1426,              // "The MCU is POF status."
    IN_ERR_STACK = 1431,            // "Stack overflow or underflow has occurred."
    IN_ERR_DISK_FULL = 1435,        // "Can't write file because there is no enough disk space."
    IN_ERR_OPEN_FILE = 1436,        // "Can't Open File (%s)."
    IN_ERR_MCU_RESET = 1464,        // "Target MCU is reset state."
    IN_ERR_MCU_NO_RESET = 1465,     // "Target MCU is unable to reset."
    IN_ERR_MCU_HOLD = 1466,         // "Target MCU is HOLD state."
    IN_ERR_MCU_NO_CLOCK = 1467,     // "Target MCU is not given clock."
    IN_ERR_MCU_NO_POWER = 1468,     // "Target MCU is not given power."
    IN_ERR_MCU_LOST = 1475,         // "Target MCU is not under control."
    IN_ERR_ARGUMENT = 1481,         // "The argument of the command is wrong."
    IN_ERR_VALUE_RANGE = 1482,      // "The value is out of range."
    IN_ERR_CHECKSUM = 1483          // "Check sum error."
};

// The connection (connection.h)
enum {
    IN_ERR_FW_BROKEN = 1455,      // "Monitor File (%s) is broken.\n"
    IN_ERR_NO_FILE = 1456,        // "Can't find File (%s).\n"
    IN_ERR_ILLEGAL_MODE = 1458,   // "INTERNAL ERROR:ER_IN2_ILLEGAL_MODE has happen. (in %s) \n"
    IN_ERR_FW_NEWER = 1461,       // emulator firmware newer than the monitor file
    IN_ERR_FW_DOWNLOAD = 1470,    // "Please download the firmware to target.\n"
    IN_ERR_FW_FAILED = 1471,      // "Can't download firmware.\n"
    IN_ERR_NOT_SUPPORTED = 1502,  // "Not support this H/W.\n"
    IN_ERR_CONNECT = 1705,        // "Can't connect with the target.\n"
    IN_ERR_SEND = 1709            // "INTERNAL ERROR:Can't send given size data.\n"
};

// Memory, registers and the validators (memory.h)
// Error codes set by this family, with their messages.
enum {
    // "Address value is out of range."
    IN_ERR_ADDRESS = 1400,
    // "Data value is out of range." (words, nibbles, MCU option words)
    IN_ERR_DATA = 1404,
    // "Can't read/write, because there are no memory at that area."
    IN_ERR_NO_MEMORY = 1406,
    // "Register value is out of range."
    IN_ERR_REG_VALUE = 1408,
    // "Can't execute that command, when the target program is running."
    IN_ERR_RUNNING_REG = 1409,
    // "The specified register cannot be changed due to CPU restriction."
    IN_ERR_REG_READONLY = 1428,
    // "INTERNAL ERROR: Parameter is illegal." (a count, pointer or digit count)
    IN_ERR_PARAMETER = 1429,
    // "The specified register cannot be read due to CPU restriction."
    IN_ERR_REG_UNREADABLE = 1433,
    // Validators: "Address value is out of range."
    IN_ERR_CHECK_ADDRESS = 1450,
    // "Bit number is out of range."
    IN_ERR_CHECK_BIT = 1452,
    // "STOP execution." (code download cancelled)
    IN_ERR_STOP = 1453,
    // "Data value is out of range."
    IN_ERR_CHECK_DATA = 1454,
    // Internal mode error; the function's name in xdb_err_info[0].text.
    IN_ERR_CHECK_MODE = 1458,
    // "Mask value is out of range. "
    IN_ERR_CHECK_MASK = 1459,
    // "Pass count value is out of range."
    IN_ERR_CHECK_PASS = 1462,
    // "Can't execute that command, when the target program is running."
    IN_ERR_RUNNING = 1463
};

// Execution (execution.h)
enum {
    IN_ERR_STEP_CANCELLED = 1411,  // "STOP execution." (a cancelled step sequence; result 1)
    IN_ERR_STEP_COUNT = 1418       // "Specified times of number is over than 65535."
};

// Software breakpoints (breakpoints.h)
enum {
    IN_ERR_BP_LIMIT = 1402,  // "The number of break point is over the limit (%d)." (8 in number)
    IN_ERR_BP_UNDEFINED =
        1403  // "The break point isn't defined at that address." (address in number)
};

// Events, trace and measurement (events.h)
// Codes of these functions besides those of memory.h (1400 IN_ERR_ADDRESS for
// hardware break addresses, 1450 IN_ERR_CHECK_ADDRESS for trace and coverage
// addresses, 1463 IN_ERR_RUNNING) and connection.h (1458 IN_ERR_ILLEGAL_MODE).
enum {
    IN_ERR_MEASURE_INCOMPLETE = 1430,  // "The measurement is not completed."
    IN_ERR_MEASURE_OVERFLOW = 1432,    // "The time measurement counter has overflowed."
    IN_ERR_NO_TRACE = 1473,            // "Can't find trace data which is able to refer."
    IN_ERR_CYCLE_RANGE = 1474          // "Cycle value is out of range."
};

// Debug data (debugdata.h)
// Error code of a debugger information file that cannot be used (missing group, a line that is
// too long or over the field limits, a short "[SYSTEM_CLK]" group, a bad "[MODE_ENTRY]"):
// "File (%s) is broken." with the path in xdb_err_info[0].text.
enum { IN_ERR_DBG_BROKEN = 15002 };

// The MCU information record (mcuinfo.h)
enum {
    LOAD_ERR_REGISTER_NAME = 15019,  // "The register name is wrong."
    LOAD_ERR_DAT_VERSION = 15020,    // "The version of DAT file are not same."
    LOAD_ERR_DAT_NOT_FOUND = 15022,  // "Can't find DAT file."
    LOAD_ERR_DAT_CONTENTS = 15023    // "Information on the DAT file is wrong."
};

// Symbols and source lines (symbols.h)
enum {
    LOAD_ERR_SOURCE_FILE = 100,     // "Can't find Source File (%s). "
    LOAD_ERR_ILLEGAL = 900,         // "SYMBOL file is illegal. "
    LOAD_ERR_NO_FILE = 902,         // "Can't find SYMBOL file(%s)."
    LOAD_ERR_MEMORY = 903,          // "Can't get enough memory.。"
    LOAD_ERR_BROKEN = 15002,        // "File (%s) is broken."
    LOAD_ERR_NO_FUNC_INFO = 15004,  // "Can't find sub routine information."
    LOAD_ERR_BAD_NAME = 15005,      // "Illegal character in the strings."
    LOAD_ERR_NO_LINE = 15007,       // "Can't find that line number."
    LOAD_ERR_MULTIPLE = 15008,      // "Multiple definition of symbol/label."
    LOAD_ERR_PATH_MEMORY = 15010,   // "Can't get enough memory."
    LOAD_ERR_NO_SEC_INFO = 15012,   // "Can't find section information."
    LOAD_ERR_NO_SOURCE_LINE =
        15013,                   // "Can't find source lines which correspond to that address. "
    LOAD_ERR_NO_SYMBOL = 15014,  // "Can't find symbol (%s)."
    LOAD_ERR_CANCELED = 15016,   // "Loading is canceled."
    LOAD_ERR_NO_SECINFO = 15018
};

// Program images (image.h)
enum {
    HEX_ERR_MONITOR_BROKEN = 1455,  // "Monitor File (%s) is broken." (chunk layout)
    HEX_ERR_BROKEN = 15002,         // "File (%s) is broken."
    HEX_ERR_NO_FILE = 15003,        // "Can't find File (%s)."
    HEX_ERR_CANCELED = 15016,       // "Loading is canceled." (S-records)
    HEX_ERR_ROM_SIZE = 15024        // "Address is over the ROM size of specified MCU."
};

// The expression evaluator (expr.h)
enum {
    EXP_ERR_LINE_NUMBER = 1300,  // "Line number is illegal."
    EXP_ERR_BRACKET = 1301,      // "Can't find right bracket ')'."
    // "The Number of Macro constant is over the limit (%d)." (record 0 value 32)
    EXP_ERR_MACRO_LIMIT = 1302,
    EXP_ERR_RANGE = 1303,      // "Immediate value is out of range."
    EXP_ERR_INDIRECT = 1305,   // "Description of indirect reference is illegal."
    EXP_ERR_STRING = 1306,     // "Can't find end of strings (%s)." (record 0 text: the token)
    EXP_ERR_SYNTAX = 1307,     // "Description of expression is illegal."
    EXP_ERR_NO_MACRO = 1308,   // "Macro constant (%s) isn't defined." (record 0 text: the name)
    EXP_ERR_NO_SYMBOL = 1309,  // "Symbol (%s) isn't defined." (record 0 text: the word)
    EXP_ERR_IMMEDIATE = 1310,  // "Immediate value is illegal."
    EXP_ERR_DIVIDE = 1311,     // "Divide by 0."
    // "Register name is using for macro variable name." Not raised by EXP_Eassign: "%" and a
    // register name is a register reference, no macro name, so "%X=1" fails with 1307.
    EXP_ERR_REG_MACRO = 1314
};

// The line assembler (asm.h)
enum {
    ASM_ERR_ADDRESS = 1100,        // "Address value is out of range."
    ASM_ERR_ILLEGAL = 1101,        // "Description of Assembly language is illegal."
    ASM_ERR_OPERAND_RANGE = 1103,  // "Operand value is out of range."
    ASM_ERR_NO_SPACE = 1119,       // "No space after mnemonic or directive."
    ASM_ERR_MULTIPLE = 1135,       // "Symbol is multiple defined."
    ASM_ERR_EXPRESSION = 1141,     // "Operand expression is not completed."
    ASM_ERR_TOO_MANY = 1142,       // "Too many operand."
    ASM_ERR_OPERAND = 1157,        // "Operand is illegal."
    ASM_ERR_PSEUDO = 1158,  // "The pseudo instruction or the macroinstruction cannot be specified."
    ASM_ERR_CCK = 1159      // "The CCK instruction cannot be specified."
};

// Debug data addresses (15000).
enum { LOAD_ERR_ADDRESS = 15000 };  // "Address value is out of range."

// ---- the command language --------------------------------------------------------------

enum {
    CMD_ERR_NO_DEBUGGER_INFO = 154,        // "Can't find Debugger Information File."
    CMD_ERR_OPEN_DEBUGGER_INFO = 155,      // "Can't open Debugger Information File."
    CMD_ERR_SELECT_MCU = 156,              // "Select MCU type."
    CMD_ERR_SYNTAX = 1200,                 // "Syntax error."
    CMD_ERR_COMMAND_NAME = 1201,           // "Command name is wrong."
    CMD_ERR_TOO_MANY_ALIASES = 1202,       // "Too many aliases."
    CMD_ERR_ALIAS_NOT_COMMAND = 1203,      // "You can register the only command name for alias."
    CMD_ERR_NOT_NOW = 1204,                // "Can't use the command now."
    CMD_ERR_START_AFTER_END = 1210,        // "The start address larger than the end address."
    CMD_ERR_ALIAS_RESERVED = 1211,         // "Can't register that token for alias."
    CMD_ERR_NOT_OFFERED = 1214,            // "Can't execute this command."
    CMD_ERR_CYCLE_START_AFTER_END = 1215,  // "The start cycle larger than the end cycle."
    CMD_ERR_ASSERTION = 1220,              // "Assertion failed: %s"
    CMD_ERR_NO_TRACE_TO_EXPORT = 1221,     // "There is no recorded trace to export."
    CMD_ERR_EXPORT_WRITE = 1222,           // "Can't write File (%s)."
    CMD_ERR_EXPORT_CANCELLED = 1223,       // "The export is cancelled. The file is unchanged."
    CMD_ERR_SCRIPT_NOT_OPEN = 5902,        // "Script File is not open."
    CMD_ERR_LOG_OPEN = 5903,               // "Can't open Log File (%s)."
    CMD_ERR_LOG_TOO_MANY = 5904,           // "Can't open more Log File."
    CMD_ERR_LOG_NONE = 5905,               // "Can't open Log File."
    CMD_ERR_LOG_ALREADY = 5906             // "File (%s) is already log on."
};
