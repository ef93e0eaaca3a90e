// The trace memory listings: `tracedata` (bus lines), `tracelist` (disassembled
// instructions) and `tracerange` (the header alone). The two listings keep separate
// continuation cycles, so that a listing without arguments goes on where the previous
// one of the same kind stopped.

#include <korvoeng/korvoeng.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "command/errorstate.h"
#include "command/document.h"
#include "command/eventstate.h"
#include "command/handlers.h"
#include "command/session.h"

namespace korvo::command {

namespace {

constexpr int32_t kServiceTrace = 278;
constexpr int32_t kDefaultLines = 10;

enum class Listing { Bus, Disassembly };

char signOf(int32_t cycle) {
    return cycle < 0 ? '-' : ' ';
}
int32_t magnitude(int32_t cycle) {
    return cycle < 0 ? -cycle : cycle;
}

// The three header lines shared by the listings, plus the column heading of a listing.
// Both reads happen before anything is printed.
bool printTraceHeader(CommandSession& session, std::optional<Listing> listing) {
    int32_t passed = 0;
    int32_t first = 0;
    int32_t last = 0;
    if (IN2_Check_rtt_pass(&passed) != 1) return false;
    if (IN2_Get_rtt_area(&first, &last) != 1) return false;
    int32_t timer = 0;
    int32_t range = IN_TP_RANGE_BREAK;
    if (IN2_Get_tp_Mode(&timer, &range) != 1) return false;

    const char* title = nullptr;
    if (listing == Listing::Bus && IN2_Get_rtt_title(&title) != 1) return false;

    if (range == IN_TP_RANGE_BREAK) {
        bool stopped = false;
        {
            const ErrorKeeper keep;
            stopped = IN2_check_running() == 1;
        }
        session.print("Break Point %s\n", stopped ? "Passed" : "Unpassed");
    } else {
        session.print("Trace Point %s\n", passed == 1 ? "Passed" : "Unpassed");
    }
    static constexpr const char* kWrittenBy[] = {"Before Break-Point", "Before Trace-Point",
                                                 "About Trace-Point", "After Trace-Point"};
    session.print("Written by Trace %s\n",
                  range >= 0 && range < 4 ? kWrittenBy[range] : kWrittenBy[0]);
    session.print("Trace Cycle from %c%04d to %c%04d\n", signOf(first), magnitude(first),
                  signOf(last), magnitude(last));

    if (listing == Listing::Bus) {
        session.print(" ---------------- Q90 Series ---------------- --EXT---\n");
        session.print(" TCNT LABEL        %s\n", title ? title : "");
    } else if (listing == Listing::Disassembly) {
        session.print(" ----------------------  Q90 Series  -------------------\n");
        session.print("     TCNT  ADDRESS  OBJ-CODE   LABEL        MNEMONIC\n");
    }
    return true;
}

// A cycle number argument: upper case, radix 10, as a signed 16-bit trace cycle.
bool evalCycle(CommandSession& session, const char* text, int32_t& cycle) {
    const std::string upper = detail::upperKeyword(text);
    uint32_t value = 0;
    if (!session.evalCount(upper.c_str(), value)) return false;
    cycle = static_cast<int32_t>(value);
    return true;
}

// Lists bus lines from `cycle` to `to`; `next` is the first cycle not listed.
bool listBus(CommandSession& session, int32_t cycle, int32_t to, int32_t limit, int32_t& next) {
    for (int32_t lines = 0; cycle <= to && (limit == 0 || lines < limit); ++lines) {
        if (session.PollOutputBreak()) break;
        int32_t address = 0;
        const char* label = nullptr;
        const char* line = nullptr;
        if (IN2_Get_rtt_bus(cycle, &address, &label, &line) != 1) return false;
        std::string labelField;
        if (label != nullptr && label[0] != '\0') {
            labelField.assign(label, std::min<std::size_t>(std::strlen(label), 12));
            labelField += ':';
        }
        session.print("%s%04ld %-12.12s %s\n", cycle < 0 ? "-" : " ",
                      static_cast<long>(magnitude(cycle)), labelField.c_str(), line ? line : "");
        ++cycle;
    }
    next = cycle;
    return true;
}

// Lists disassembled instructions from `cycle` to `to`; the limit counts instructions.
// Running past the end of the data ends the listing normally.
bool listDisassembly(CommandSession& session, int32_t cycle, int32_t to, int32_t limit,
                     int32_t& next) {
    const std::string scope = LOAD_GetNowObj();
    bool ok = true;
    for (int32_t lines = 0; cycle <= to && (limit == 0 || lines < limit); ++lines) {
        if (session.PollOutputBreak()) break;
        int32_t following = cycle;
        const char* line = nullptr;
        const char* second = nullptr;
        int32_t count = 0;
        if (IN2_Get_rtt_dasm(cycle, &following, &line, &second, &count) != 1) {
            // The engine's own reason is kept: a failed link is not missing trace data.
            if (xdb_err != IN_ERR_CYCLE_RANGE) ok = false;
            break;
        }
        session.print("%s\n", line ? line : "");
        if (count == 2) session.print("%s\n", second ? second : "");
        cycle = following == cycle ? cycle + 1 : following;
    }
    next = cycle;
    {
        const ErrorKeeper keep;
        LOAD_SetObjScope(scope.c_str());
    }
    return ok;
}

bool traceListing(CommandSession& session, Listing listing) {
    if (session.doc().GetServiceInfo(kServiceTrace) == 0)
        return CommandSession::fail(CMD_ERR_NOT_OFFERED);
    const std::size_t count = session.argCount();
    if (count > 3) return CommandSession::fail(CMD_ERR_SYNTAX);
    // Only the start may be empty, and only when an end follows.
    if (detail::anyEmptyArgument(session, 2) || (count == 2 && session.arg(1) == nullptr)) {
        return CommandSession::fail(CMD_ERR_SYNTAX);
    }

    EventCommandState& state = session.eventState();
    int32_t& continuation =
        listing == Listing::Bus ? state.nextTraceDataCycle : state.nextTraceListCycle;

    int32_t start = continuation;
    if (count > 1 && session.arg(1) != nullptr && !evalCycle(session, session.arg(1), start)) {
        return false;
    }
    std::optional<int32_t> end;
    if (count > 2) {
        int32_t value = 0;
        if (!evalCycle(session, session.arg(2), value)) return false;
        end = value;
    }

    int32_t first = 0;
    int32_t last = 0;
    if (IN2_Get_rtt_area(&first, &last) != 1) return false;
    int32_t to = end.value_or(last);
    const int32_t limit = end ? 0 : kDefaultLines;
    if (start > to) return CommandSession::fail(CMD_ERR_CYCLE_START_AFTER_END);
    if (start < first) start = first;
    if (to > last) to = last;
    if (to < first) start = to = first;
    if (start > last) start = to = last;
    continuation = to;

    if (!printTraceHeader(session, listing)) return false;

    int32_t next = start;
    const bool ok = listing == Listing::Bus ? listBus(session, start, to, limit, next)
                                            : listDisassembly(session, start, to, limit, next);
    // A failing bus listing leaves the continuation at the end of the range; a failing
    // disassembly listing, like a complete one, goes on from the first cycle not listed.
    if (ok || listing == Listing::Disassembly) continuation = next;
    return ok;
}

}  // namespace

bool cmdTraceData(CommandSession& session) {
    return traceListing(session, Listing::Bus);
}

bool cmdTraceList(CommandSession& session) {
    return traceListing(session, Listing::Disassembly);
}

bool cmdTraceRange(CommandSession& session) {
    if (session.doc().GetServiceInfo(kServiceTrace) == 0)
        return CommandSession::fail(CMD_ERR_NOT_OFFERED);
    if (session.argCount() != 1) return CommandSession::fail(CMD_ERR_SYNTAX);
    return printTraceHeader(session, std::nullopt);
}

}  // namespace korvo::command
