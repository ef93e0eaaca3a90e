// Target memory and registers: reading and changing program memory (ROM, 9-bit
// words at word addresses), data memory (RAM, 4-bit nibbles at addresses
// Z*256 + X*16 + Y) and the CPU registers, with the chosen MCU's range checks;
// the argument validators other parts use; the MCU constant table and the
// file-pattern slots; the hex-text read-back and the bulk code download.
//
// Results: 1 for success, 0 for failure with the code in xdb_err, unless
// stated. Checks are made before anything is sent to the emulator, in the
// order given below; the first failing check sets its code. Limits come from
// the MCU record (LOAD_Get_McuInfo: 200 highest ROM address, 204 highest RAM
// address, 208/209/210 X/Y/Z maxima; the RAM rows say which RAM is mapped).
// There is no memory cache: every read asks the emulator.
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

// Largest counts per read: what one reply frame can carry.
enum { IN_MAX_ROM_READ = 517, IN_MAX_RAM_READ = 1552 };
// Copies are sent in pieces of at most this many units.
enum { IN_MOVE_PIECE = 1024 };
// IN1_Store_Hex: characters per group (one block of 128 word addresses).
enum { IN_HEX_GROUP = 128 };
// Six MCU option words (IN1_Get_mcu / IN1_Put_mcu).
enum { IN_MCU_OPTION_WORDS = 6 };
// File-pattern kinds and the size of a pattern slot (including the NUL).
enum { IN_SUFFIX_HEX = 287, IN_SUFFIX_HEX2 = 288, IN_SUFFIX_SYM = 289, IN_SUFFIX_SIZE = 132 };

// ---- Memory --------------------------------------------------------------

// Reads count (0..517; 0 sends nothing) ROM words from address into words.
// 1400 address above the ROM; 1429 count out of range or words NULL.
KORVO_API int32_t IN1_Get_Rom(int32_t address, int32_t count, uint16_t* words);
// Reads count (0..1552) RAM nibbles from address into nibbles (count bytes,
// values 0..15). Unmapped addresses read as 0 (mapped runs are read one by
// one); the read fails when any run fails. 1400 address; 1429 count/pointer.
KORVO_API int32_t IN1_Get_Ram(int32_t address, int32_t count, uint8_t* nibbles);
// The same as IN1_Get_Ram (there is no cache to bypass).
KORVO_API int32_t IN1_Get_Ram_NC(int32_t address, int32_t count, uint8_t* nibbles);
// Writes count words from address on, one word per command. 1400 when the
// first address is above the ROM, 1400 too when the last one is (nothing is
// sent then); 1404 for a word above 0x1FF. A failed write stops, leaving the
// words already written, and returns 0 with the link's code.
KORVO_API int32_t IN1_Put_Rom(int32_t address, int32_t count, const uint16_t* words);
// Writes count nibbles, one per command. 1400 address; 1406 when an address of
// the range is not mapped (checked before anything is sent). A failed write
// leaves what was written. 1404 for a nibble above 15.
KORVO_API int32_t IN1_Put_Ram(int32_t address, int32_t count, const uint8_t* nibbles);
// Fills [start, end] with word (one command). 1400 for either address, or
// when start > end; 1404 for a word above 0x1FF.
KORVO_API int32_t IN1_Fill_Rom(int32_t start, int32_t end, int32_t word);
// Fills [start, end] with nibble. 1400 either address or start > end; 1406
// when any address of the range is unmapped; 1404 for a nibble above 15.
KORVO_API int32_t IN1_Fill_Ram(int32_t start, int32_t end, int32_t nibble);
// Copies [start, end] to destination in pieces of 1024 units. 1400 for any of
// the three addresses, for start > end, and when the copy would end past the
// memory. Overlapping copies keep the source intact: a copy to a higher
// overlapping destination goes in descending pieces.
KORVO_API int32_t IN1_Move_Rom(int32_t start, int32_t end, int32_t destination);
KORVO_API int32_t IN1_Move_Ram(int32_t start, int32_t end, int32_t destination);
// Announces that target memory may have changed (after a go, before a code
// download): clears the engine's memory-derived caches. Returns 1.
KORVO_API int32_t IN1_Clear_Mem_Cache(void);
// Address check only (1400).
KORVO_API int32_t IN1_Put_Label(int32_t address);
// Hex-text read-back of one block of 128 word addresses (block * 128). high and
// low receive IN_HEX_GROUP characters each: a group for word addresses below
// 0x4000 goes to low, any other to high; a buffer whose group is not sent is
// left as it was. Fails (0) on a bad status, a wrong check (1483) or a "!" in
// the data; 1429 for a block above 255 or a NULL buffer.
KORVO_API int32_t IN1_Store_Hex(int32_t block, char* high, char* low);

// One record of the code list built by the program-image loaders.
typedef struct KorvoCodeRecord {
    struct KorvoCodeRecord* next;  // NULL ends the list
    uint32_t address;              // start address (6 hex digits on the wire)
    uint32_t length;               // number of data bytes (0 = skipped)
    const uint8_t* data;           // length bytes
} KorvoCodeRecord;

// Code download of count records of the list starting at first (the walk also
// stops at a NULL next). The target must be stopped (IN2_check_running). The
// caller has opened the generic progress dialog; this shows "           %d %%"
// progress texts in whole tens and stops at the user's cancel (1453, 0): the
// cancel request raised with EVT_Cancel (the caller clears it before a load).
// Records longer than 65535 bytes, addresses above 0xFFFFFF or a NULL data
// pointer are refused with 1429 before anything is sent.
KORVO_API int32_t IN2_Put_code_data(const KorvoCodeRecord* first, int32_t count);

// ---- Registers -------------------------------------------------------------
//
// Register numbers: 0 PC, 1 CY, 2 A, 3 B, 4 Z, 5 X, 6 Y, 7 E, 8 D, 9 SP (the
// exported Register table); 16 and above: the MCU's extra registers (register
// table of the MCU record). The run state is asked of the emulator.

// When stopped, reads the PC from the emulator first; *out = Register[0].value
// (while running: the value last read).
KORVO_API int32_t IN1_Get_PC(int32_t* out);
// 1409 running; 1408 value above the ROM. Stores and writes the PC.
KORVO_API int32_t IN1_Put_PC(int32_t value);
// Numbers 0..9: reads the register, then *value, *digits and name (at least 20
// characters) from Register. Others: 1433 when the MCU marks it unreadable;
// else read with 2 digits, *digits = 2, name untouched. name/digits may be NULL.
KORVO_API int32_t IN1_Get_reg(int32_t number, char* name, int32_t* value, int32_t* digits);
// While running: 1, nothing changed. Value rules: PC <= ROM; CY < 2; A, B < 16;
// Z/X/Y <= their maxima; SP never (1428); E, D and extras by the register table
// (attribute 1 → 1428, above maximum → 1408, no entry → accepted); 1408 else.
// digits (1..4) is the wire width for the extra registers.
KORVO_API int32_t IN1_Put_reg(int32_t number, int32_t value, int32_t digits);
// When stopped, reads the main registers into Register; then copies the ten
// Register values into values (10 entries).
KORVO_API int32_t IN1_Get_all_reg(int32_t* values);

// ---- MCU option words, constants, file patterns ---------------------------

// Six option words. 1409 running; IN1_Put_mcu: 1404 for a word above 16383.
KORVO_API int32_t IN1_Get_mcu(int32_t* values);
KORVO_API int32_t IN1_Put_mcu(const int32_t* values);
// The MCU constant table: 262 → 3, 263 → 16383, 264 → 4, 265 → 274, 267 → 2,
// 269 → 4, 270 → 7, 271 → 255, 272 → 65535, anything else → 0.
KORVO_API int32_t IN1_Get_mcu_info(int32_t code);
// Copies the pattern of kind (287 "*.hex", 288 "*.hex", 289 "*.sym"; other
// kinds "*") into text (IN_SUFFIX_SIZE bytes). Returns 1.
KORVO_API int32_t IN1_Get_Suffix(char* text, int32_t kind);
// Stores text (cut to IN_SUFFIX_SIZE - 1 characters) for kinds 287..289;
// other kinds are ignored. Returns 1.
KORVO_API int32_t IN1_Set_Suffix(const char* text, int32_t kind);

// ---- Validators (1 valid, else 0 with the code) ----------------------------

// 1463 when the target runs; 0 without a new code when the state is unknown.
KORVO_API int32_t IN2_check_running(void);
KORVO_API int32_t IN2_check_addressRom(int32_t address);  // <= item 200, else 1450
KORVO_API int32_t IN2_check_addressRam(int32_t address);  // <= item 204, else 1450
KORVO_API int32_t IN2_check_pass(int32_t count);          // 1..255, else 1462
KORVO_API int32_t IN2_check_data(int32_t value);          // 0..16383, else 1454
KORVO_API int32_t IN2_check_mask_data(int32_t value);     // 0..16383, else 1459
KORVO_API int32_t IN2_check_bit(int32_t bit);             // 0..7, else 1452
KORVO_API int32_t IN2_check_compare(int32_t ch);          // '0'..'8', else 1458
KORVO_API int32_t IN2_check_readwrite(int32_t ch);        // '0'..'2', else 1458

#ifdef __cplusplus
}
#endif
