// Placeholders until the family is written: each fails with 1209
// ("This command is not supported now."). Delete this file when the family lands.
#include "command/handlers.h"
#include "command/session.h"
#include <korvoeng/types.h>

namespace korvo::command {

bool cmdHardwareBreak(CommandSession&) { xdb_err = 1209; return false; }
bool cmdHardwareBreakArea(CommandSession&) { xdb_err = 1209; return false; }
bool cmdBreakMode(CommandSession&) { xdb_err = 1209; return false; }
bool cmdTracePoint(CommandSession&) { xdb_err = 1209; return false; }
bool cmdTracePointArea(CommandSession&) { xdb_err = 1209; return false; }
bool cmdTraceData(CommandSession&) { xdb_err = 1209; return false; }
bool cmdTraceList(CommandSession&) { xdb_err = 1209; return false; }
bool cmdTraceRange(CommandSession&) { xdb_err = 1209; return false; }
bool cmdCoverage(CommandSession&) { xdb_err = 1209; return false; }
bool cmdMeasurementPoint(CommandSession&) { xdb_err = 1209; return false; }
bool cmdTime(CommandSession&) { xdb_err = 1209; return false; }

void EventCommandState::onUpdate(int32_t, CommandSession&) {}

}  // namespace korvo::command
