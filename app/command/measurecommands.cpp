// Time measurement: `measurementpoint` sets and shows the measurement points, mode and
// count source; `time` switches the report of the measured time after every run, which
// the command language prints when the document announces the stop.

#include <korvoeng/korvoeng.h>

#include <array>
#include <cstring>
#include <string>

#include "command/document.h"
#include "command/eventstate.h"
#include "command/handlers.h"
#include "command/session.h"

namespace korvo::command {

namespace {

// Indexed by the engine's mode number 0 to 7, one less than the number typed for MODE.
constexpr std::array<const char*, 8> kModeTexts = {
    " 1.From Go To Break\n",
    " 2.From Go To MPointEnd\n",
    " 3.From Go To TraceEvent\n",
    " 4.From TraceEvent To MPointEnd\n",
    " 5.From TraceEvent To Break\n",
    " 6.From MPointStart To MPointEnd\n",
    " 7.From MPointStart To TraceEvent\n",
    " 8.From MPointStart To Break\n",
};

bool showMeasurementSettings(CommandSession& session) {
    int32_t start = 0;
    int32_t end = 0;
    int32_t mode = 0;
    int32_t clock = 0;
    // Nothing is printed unless all four engine queries succeed, so a failure leaves no partial
    // listing.
    if (IN2_Get_MeasurePoint(0, &start) != 1 || IN2_Get_MeasurePoint(1, &end) != 1 ||
        IN2_Get_MeasureMode(&mode) != 1 || IN2_Get_clock(&clock) != 1) {
        return false;
    }
    session.print(" MP START   = %04X\n", static_cast<unsigned>(start));
    session.print(" MP END     = %04X\n", static_cast<unsigned>(end));
    // A mode outside 0 to 7 prints an empty value instead of indexing the table.
    session.print(" MP MODE    = %s",
                  mode >= 0 && mode < 8 ? kModeTexts[static_cast<std::size_t>(mode)] : "\n");
    // Count source 0 is time and any other value is cycles, matching SOURCE TIME and CYCLE below.
    session.print(" MP SOURCE = %s\n", clock == 0 ? "TIME" : "CYCLE");
    return true;
}

}  // namespace

bool cmdMeasurementPoint(CommandSession& session) {
    const std::size_t count = session.argCount();
    // No argument may be empty, whatever the form.
    if (detail::anyEmptyArgument(session)) return CommandSession::fail(CMD_ERR_SYNTAX);

    // Everything is parsed and checked before the gate is asked.
    enum class Form { Show, Display, Start, End, Mode, Source } form = Form::Display;
    // With no argument after the command the form stays Display, and the current settings are
    // listed.
    uint32_t value = 0;
    if (count > 1) {
        const std::string keyword = detail::upperKeyword(session.arg(1));
        if (keyword == "SHOW") {
            if (count != 2) return CommandSession::fail(CMD_ERR_SYNTAX);
            form = Form::Show;
        } else {
            if (count != 3) return CommandSession::fail(CMD_ERR_SYNTAX);
            if (keyword == "START" || keyword == "END") {
                form = keyword == "START" ? Form::Start : Form::End;
                if (!session.evalProgramAddress(session.arg(2), value)) return false;
                // Start and end points must lie in program memory, up to the last ROM address the
                // MCU information gives.
                if (value > static_cast<uint32_t>(LOAD_Get_McuInfo(MCU_INFO_ROM_LAST))) {
                    return CommandSession::fail(IN_ERR_CHECK_ADDRESS);
                }
            } else if (keyword == "MODE") {
                form = Form::Mode;
                if (!session.evalCount(session.arg(2), value)) return false;
                // Modes are typed 1 to 8; for example, MODE 3 is stored as 2 and later shown as
                // "From Go To TraceEvent".
                if (value < 1 || value > 8) return CommandSession::fail(IN_ERR_VALUE_RANGE);
            } else if (keyword == "SOURCE") {
                form = Form::Source;
                const std::string source = detail::upperKeyword(session.arg(2));
                if (source == "TIME") {
                    value = 0;
                } else if (source == "CYCLE") {
                    value = 1;
                } else {
                    return CommandSession::fail(CMD_ERR_SYNTAX);
                }
            } else {
                return CommandSession::fail(CMD_ERR_SYNTAX);
            }
        }
    }

    // SHOW reads the measured result from the document without passing the gate, unlike the
    // display and every setting.
    if (form == Form::Show) {
        const char* text = nullptr;
        if (session.doc().GetMeasure(&text) != 1) return false;
        session.print("%s\n", text ? text : "");
        return true;
    }
    // When the gate refuses, nothing is read or set.
    if (!session.passGate()) return false;
    switch (form) {
        case Form::Display:
            return showMeasurementSettings(session);
        case Form::Start:
            return IN2_Set_MeasurePoint(0, static_cast<int32_t>(value)) == 1;
        case Form::End:
            return IN2_Set_MeasurePoint(1, static_cast<int32_t>(value)) == 1;
        case Form::Mode:
            return IN2_Set_MeasureMode(static_cast<int32_t>(value) - 1) == 1;
        case Form::Source:
            return IN2_Put_clock(static_cast<int32_t>(value)) == 1;
        case Form::Show:
            break;
    }
    return true;
}

// With no argument the command only reports the current setting.
bool cmdTime(CommandSession& session) {
    if (session.argCount() > 2 || detail::anyEmptyArgument(session)) {
        return CommandSession::fail(CMD_ERR_SYNTAX);
    }
    EventCommandState& state = session.eventState();
    if (session.argCount() == 2) {
        const std::string word = detail::upperKeyword(session.arg(1));
        if (word == "ON") {
            state.timeDisplay = true;
        } else if (word == "OFF") {
            state.timeDisplay = false;
        } else {
            return CommandSession::fail(CMD_ERR_SYNTAX);
        }
    }
    session.print(state.timeDisplay ? "TIME (ON)\n" : "TIME (OFF)\n");
    return true;
}

// Reacts to document updates. A new run, a reset or a load forgets the next trace cycles, and a
// stop prints the measured time once per run when the time display is on.
void EventCommandState::onUpdate(int32_t code, CommandSession& session) {
    switch (code) {
        case kUpdateRunStarted:
            nextTraceDataCycle = kNoTraceCycle;
            nextTraceListCycle = kNoTraceCycle;
            // Arms the report so that only the first stop after a run is reported.
            timeArmed = true;
            break;
        case kUpdateReset:
        case kUpdateLoadEnded:
            nextTraceDataCycle = kNoTraceCycle;
            nextTraceListCycle = kNoTraceCycle;
            break;
        case kUpdateRunStopped: {
            if (!timeArmed) break;
            timeArmed = false;
            if (!timeDisplay) break;
            // The report runs inside whatever stopped the target; it must not disturb the
            // error that operation may report.
            const int32_t error = xdb_err;
            // Both the error number and its first record are saved here and restored after the
            // report.
            XdbErrInfo info = xdb_err_info[0];
            const char* text = nullptr;
            int32_t state = 0;
            // The time is printed only when the target is reported stopped, and it is followed by
            // the prompt again.
            if (session.doc().GetMeasure(&text) == 1 && session.doc().CheckRun(&state, 0) == 1 &&
                state == KORVO_STOPPED) {
                session.print("%s\n", text ? text : "");
                session.print(">");
            }
            xdb_err = error;
            xdb_err_info[0] = info;
            break;
        }
        default:
            break;
    }
}

}  // namespace korvo::command
