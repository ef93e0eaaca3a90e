#pragma once
// The engine functions of the event unit's two address event sets, the hardware break and
// the trace point: the commands and the event dialogs drive both through this one table.

#include <korvoeng/korvoeng.h>

#include <cstdint>

namespace korvo::command {

struct EventFunctions {
    int32_t (*setAddr)(int32_t, int32_t, int32_t, int32_t, int32_t);
    int32_t (*getAddr)(int32_t, int32_t*, int32_t*, int32_t*, int32_t*);
    int32_t (*setTrg)(int32_t, int32_t);
    int32_t (*getTrg)(int32_t*, int32_t*);
    int32_t (*setCombination)(int32_t);
    int32_t (*getCombination)(int32_t*);
    int32_t (*setCountSource)(int32_t, int32_t);
    int32_t (*getCountSource)(int32_t*, int32_t*);
};

inline constexpr EventFunctions kHardBreakFunctions{
    IN1_Set_hb_Addr,        IN1_Get_hb_Addr,        IN1_Set_hb_Trg,         IN1_Get_hb_Trg,
    IN1_Set_hb_Combination, IN1_Get_hb_Combination, IN1_Set_hb_CountSource, IN1_Get_hb_CountSource};
inline constexpr EventFunctions kTracePointFunctions{
    IN2_Set_tp_Addr,        IN2_Get_tp_Addr,        IN2_Set_tp_Trg,         IN2_Get_tp_Trg,
    IN2_Set_tp_Combination, IN2_Get_tp_Combination, IN2_Set_tp_CountSource, IN2_Get_tp_CountSource};

}  // namespace korvo::command
