// The emulator's event unit, trace memory, coverage memory and measurement
// counter as the engine exports them.
//
// Hardware break events (IN1_*_hb_*): two address events A1 and A2, the
// trigger T, their combination, the break mode byte and the timer count
// source. The engine keeps the settings; they reach the emulator at once only
// in hardware break mode (IN_BREAK_HARD, execution.h), otherwise they are
// only stored (software breakpoints own the unit then).
//
// Trace points (IN2_*_tp_*): the same kind of events deciding where the trace
// memory keeps its cycles; sent at once in every break mode. The recorded
// cycles are read back in blocks of up to 256 records into a cache of 130
// blocks and listed as bus lines or as disassembly. Cycle numbers are signed
// 16-bit values relative to the trace point.
//
// Coverage (IN2_*_cv_*): one bit per program word, set by every fetch.
//
// Measurement (IN2_*Measure*): a 40-bit counter between two moments of a run,
// in 100 ns steps or in instruction cycles (the clock selection of
// IN2_Put_clock, debugdata.h).
//
// Results: 1 for success, 0 for failure with the code in xdb_err. Setters need
// a stopped target (1463). Text results live in engine-owned buffers that the
// next call of the same function overwrites.
//
// Threading: the thread that drives the engine only. No function throws.
#pragma once

#include <stdint.h>

#include <korvoeng/errors.h>
#include <korvoeng/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// Event selectors and address event forms.
enum { IN_EVENT_A1 = 48 };
enum { IN_FORM_SINGLE = 293, IN_FORM_RANGE = 294 };

// Break mode byte: condition bits and the timer in bits 1-0.
enum {
    IN_HB_MODE_BP = 0x20,  // break when the combination is met
    IN_HB_MODE_SO = 0x10,  // break on stack overflow
    IN_HB_MODE_TE = 0x08,  // the condition marks the trace
    IN_HB_MODE_TF = 0x04,  // break when the trace memory is full
    IN_HB_TIMER_DC = 0,
    IN_HB_TIMER_TO = 1,
    IN_HB_TIMER_TC = 2,
    IN_HB_TIMER_NONE = 3,
    IN_HB_MODE_DEFAULT = 0x23,
    IN_HB_MODE_FREE_RUN = 3
};

// Highest combination value (A1, A2, T, OR.., AND.., SEQ..).
enum { IN_COMBINATION_LAST = 22 };

// Trace ranges of IN2_Set_tp_Mode and the codes of IN2_Get_rp_mode / IN2_Set_rp_mode.
enum {
    IN_TP_RANGE_BREAK = 0,
    IN_TP_RANGE_BEFORE = 1,
    IN_TP_RANGE_ABOUT = 2,
    IN_TP_RANGE_AFTER = 3
};
enum { IN_RP_BEFORE = 265, IN_RP_AFTER = 266, IN_RP_ABOUT = 267, IN_RP_BREAK = 268 };

// Trace record cache geometry.
enum { IN_RTT_CACHE_BLOCKS = 130, IN_RTT_BLOCK_RECORDS = 256 };
// IN2_Get_rtt_dasm's next cycle when the data ended inside the instruction.
enum { IN_RTT_END_OF_DATA = 0x10000 };

// TraceRecord status flags.
enum {
    IN_RTT_FLAG_INT = 0x01,    // interrupt
    IN_RTT_FLAG_SKIP = 0x02,   // skipped cycle
    IN_RTT_FLAG_START = 0x04,  // instruction start (fetch of an opcode)
    IN_RTT_FLAG_SO = 0x08      // stack overflow marker (active when clear)
};

// Error codes: korvoeng/errors.h.

// One recorded bus cycle.
typedef struct TraceRecord {
    uint16_t data;       // the 10 data bus bits
    uint16_t auxiliary;  // 4 bits, carried through unchanged
    uint8_t probe;       // bits 0-3: external probe inputs 0-3
    uint8_t flags;       // IN_RTT_FLAG_*
    int32_t address;     // 14-bit program address
} TraceRecord;

// ---- Hardware break events -------------------------------------------------

// event IN_EVENT_A1 selects A1, any other A2; a form other than IN_FORM_SINGLE
// is stored as IN_FORM_RANGE; both addresses <= ROM last (1400); pass 0 is
// stored as 1. Single addresses pass the same address as first and last.
KORVO_API int32_t IN1_Set_hb_Addr(int32_t event, int32_t form, int32_t first, int32_t last,
                                  int32_t pass);
KORVO_API int32_t IN1_Get_hb_Addr(int32_t event, int32_t* form, int32_t* first, int32_t* last,
                                  int32_t* pass);
// level: 0 high, any other value low (stored as 1).
KORVO_API int32_t IN1_Set_hb_Trg(int32_t level, int32_t pass);
KORVO_API int32_t IN1_Get_hb_Trg(int32_t* level, int32_t* pass);
KORVO_API int32_t IN1_Set_hb_Combination(int32_t value);
KORVO_API int32_t IN1_Get_hb_Combination(int32_t* value);
KORVO_API int32_t IN1_Set_hb_Mode(int32_t mode);
KORVO_API int32_t IN1_Get_hb_Mode(int32_t* mode);
// source: 0 time (10 us units), 1 instruction cycles; count stored as given.
KORVO_API int32_t IN1_Set_hb_CountSource(int32_t source, int32_t count);
KORVO_API int32_t IN1_Get_hb_CountSource(int32_t* source, int32_t* count);
// Sends every stored setting (A1, A2, T, combination, mode, count source),
// stopping at the first failure.
KORVO_API int32_t IN1_Set_HardBP(void);

// ---- Trace points -------------------------------------------------------

// As the hardware break setters, but sent in every break mode and with 1450
// for an address above the ROM.
KORVO_API int32_t IN2_Set_tp_Addr(int32_t event, int32_t form, int32_t first, int32_t last,
                                  int32_t pass);
KORVO_API int32_t IN2_Get_tp_Addr(int32_t event, int32_t* form, int32_t* first, int32_t* last,
                                  int32_t* pass);
KORVO_API int32_t IN2_Set_tp_Trg(int32_t level, int32_t pass);
KORVO_API int32_t IN2_Get_tp_Trg(int32_t* level, int32_t* pass);
KORVO_API int32_t IN2_Set_tp_Combination(int32_t value);
KORVO_API int32_t IN2_Get_tp_Combination(int32_t* value);
// timer: IN_HB_TIMER_*; range: IN_TP_RANGE_*.
KORVO_API int32_t IN2_Set_tp_Mode(int32_t timer, int32_t range);
KORVO_API int32_t IN2_Get_tp_Mode(int32_t* timer, int32_t* range);
KORVO_API int32_t IN2_Set_tp_CountSource(int32_t source, int32_t count);
KORVO_API int32_t IN2_Get_tp_CountSource(int32_t* source, int32_t* count);
// The stored trace range as IN_RP_* code.
KORVO_API int32_t IN2_Get_rp_mode(int32_t* code);
// Sets the trigger position of the trace memory for an IN_RP_* code (1458 otherwise).
KORVO_API int32_t IN2_Set_rp_mode(int32_t code);

// ---- Trace data ---------------------------------------------------------

// *flag := 1 when the last run-state poll saw the trace point passed.
KORVO_API int32_t IN2_Check_rtt_pass(int32_t* flag);
// *flag := 1 when the last run-state poll found trace data.
KORVO_API int32_t IN2_Check_rtt_end(int32_t* flag);
// The valid cycle area; 1473 when there is no trace data.
KORVO_API int32_t IN2_Get_rtt_area(int32_t* first, int32_t* last);
// One record; 1473 without data, 1474 outside the area.
KORVO_API int32_t IN2_Get_rtt_data(int32_t cycle, TraceRecord* record);
// Title of the bus listing for the MCU's trace layout kind.
KORVO_API int32_t IN2_Get_rtt_title(const char** text);
// One bus listing line; *label := the label at the cycle's address or "".
KORVO_API int32_t IN2_Get_rtt_bus(int32_t cycle, int32_t* address, const char** label,
                                  const char** line);
// One disassembly line for the instruction starting at cycle; *next := the
// cycle after it (IN_RTT_END_OF_DATA when the data ended), *count := 1 or 2
// (2: *second holds the interrupt line).
KORVO_API int32_t IN2_Get_rtt_dasm(int32_t cycle, int32_t* next, const char** line,
                                   const char** second, int32_t* count);
// The instruction fetch test: *address, the next instruction's address, the
// word count and *start := 1 for a cycle that starts an instruction.
KORVO_API int32_t IN2_Check_rtt_isfetch(int32_t cycle, int32_t* address, int32_t* next,
                                        int32_t* words, int32_t* start);
// Empties the record cache. Returns 1.
KORVO_API int32_t IN2_Clear_rtt_cache(void);

// ---- Coverage -------------------------------------------------------------

// Widens [first, last] to whole groups of eight words (*aligned_first,
// *aligned_last) and stores one value 0-15 per four words into buffer:
// (aligned_last - aligned_first + 1) / 4 bytes, which the buffer must hold.
KORVO_API int32_t IN2_Get_cv_data(int32_t first, int32_t last, int32_t* aligned_first,
                                  int32_t* aligned_last, uint8_t* buffer);
// The same with the buffer's size: a widened range of more than capacity bytes
// is refused with 1450 and nothing is sent.
KORVO_API int32_t IN2_Get_cv_data_bounded(int32_t first, int32_t last, int32_t* aligned_first,
                                          int32_t* aligned_last, uint8_t* buffer,
                                          int32_t capacity);
// *percent := executed words of [first, last] / words * 100.
KORVO_API int32_t IN2_Get_cv_average(int32_t first, int32_t last, double* percent);
// Clears the emulator's coverage memory.
KORVO_API int32_t IN2_Clear_cv_data(void);
// Accepted for compatibility; they do nothing and return 1.
KORVO_API int32_t IN2_Set_cv_mode(int32_t mode);
KORVO_API int32_t IN2_Get_cv_mode(int32_t* mode);
KORVO_API int32_t IN2_Set_cv_data(int32_t first, int32_t last, int32_t value);
KORVO_API int32_t IN2_Search_cv_data(int32_t first, int32_t last, int32_t* found);
KORVO_API int32_t IN2_Set_cv_base(int32_t base);
KORVO_API int32_t IN2_Get_cv_base(int32_t* base);
// Called by the coverage clear, runs and downloads; holds nothing to clear.
KORVO_API void IN2_Clear_Cv_Cache(void);

// ---- Time measurement -----------------------------------------------------

// point 0: the start address, any other value the end address.
KORVO_API int32_t IN2_Set_MeasurePoint(int32_t point, int32_t address);
KORVO_API int32_t IN2_Get_MeasurePoint(int32_t point, int32_t* address);
// Measurement modes 0-7 ("1. From Go to Break" .. "8. From MP Start to Break").
KORVO_API int32_t IN2_Set_MeasureMode(int32_t mode);
KORVO_API int32_t IN2_Get_MeasureMode(int32_t* mode);
// value[0] := the counter's high 8 bits, value[1] := its low 32 bits; 1430
// before a completed measurement.
KORVO_API int32_t IN2_Measure_cycle(uint32_t value[2]);
// The counter converted to time (100 ns per count).
KORVO_API int32_t IN2_Measuretime(int32_t* hours, int32_t* minutes, int32_t* seconds,
                                  int32_t* milliseconds, int32_t* microseconds,
                                  int32_t* nanoseconds);
// Polls the run state, then formats the counter as time or as a hexadecimal
// cycle count, by the clock selection; *text valid until the next call.
KORVO_API int32_t IN1_Get_Measure(const char** text);

#ifdef __cplusplus
}
#endif
