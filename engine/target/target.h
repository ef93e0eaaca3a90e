// The target interface as the engine's other modules use it (assembler,
// expression evaluator, image loader, symbol loading): the bodies of the
// IN1_/IN2_ exports of the same meaning, which forward to these. Results are
// 1/0 with the code in xdb_err, as the exports'; nothing here catches what
// is thrown (the calling export does).
#pragma once

#include <cstdint>

#include <korvoeng/memory.h>

#include "protocol/linkport.h"  // KORVO_ENGINE_INTERNAL

namespace korvo::engine {

// IN2_check_running: 1 when the target is stopped; 0 with 1463 while it runs
// (or with the poll's code when the status poll failed).
KORVO_ENGINE_INTERNAL int32_t checkStopped();

// Memory (IN1_Get_Rom, IN1_Put_Rom, IN1_Put_Label, IN1_Get_Ram, IN1_Store_Hex,
// IN2_Put_code_data).
KORVO_ENGINE_INTERNAL int32_t getRom(int32_t address, int32_t count, uint16_t* words);
KORVO_ENGINE_INTERNAL int32_t putRom(int32_t address, int32_t count, const uint16_t* words);
KORVO_ENGINE_INTERNAL int32_t putLabel(int32_t address);
KORVO_ENGINE_INTERNAL int32_t getRam(int32_t address, int32_t count, uint8_t* nibbles);
KORVO_ENGINE_INTERNAL int32_t storeHex(int32_t block, char* high, char* low);
KORVO_ENGINE_INTERNAL int32_t putCodeData(const KorvoCodeRecord* first, int32_t count);

// Registers and execution (IN1_Get_reg, IN1_Get_PC, IN1_Reset, IN1_Set_BrkMode).
KORVO_ENGINE_INTERNAL int32_t getRegister(int32_t number, char* name, int32_t* value,
                                          int32_t* digits);
KORVO_ENGINE_INTERNAL int32_t getPc(int32_t* out);
KORVO_ENGINE_INTERNAL int32_t resetTarget();
KORVO_ENGINE_INTERNAL void setBreakMode(int32_t mode);

// Software breakpoints (IN1_All_Reset_BP, IN1_All_Disable_BP, IN1_Set_SoftBP).
KORVO_ENGINE_INTERNAL int32_t resetAllBreakpoints();
KORVO_ENGINE_INTERNAL int32_t disableAllBreakpoints();
KORVO_ENGINE_INTERNAL int32_t plantSoftBreakpoints();

// The connected emulator (IN1_Get_service_info, IN1_Get_McuName).
KORVO_ENGINE_INTERNAL int32_t serviceInfo(int32_t code);
KORVO_ENGINE_INTERNAL int32_t identifyMcu(char* name, char* info);

// Clock and measurement (IN2_Put_clock, IN2_Get_clock, IN2_Set_MeasureMode).
KORVO_ENGINE_INTERNAL int32_t putClock(int32_t selection);
KORVO_ENGINE_INTERNAL int32_t clockSelection();
KORVO_ENGINE_INTERNAL int32_t setMeasureMode(int32_t mode);

// The caches of what target memory held (IN1_Clear_Mem_Cache, IN2_Clear_rtt_cache,
// IN2_Clear_Cv_Cache). The engine keeps no copy of memory or coverage.
inline void clearMemoryCache() {}
KORVO_ENGINE_INTERNAL void clearTraceCache();
inline void clearCoverageCache() {}

}  // namespace korvo::engine
