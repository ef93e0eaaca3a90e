// The break mode and the two event sets of the emulator's event unit: the hardware break
// events (`hardwarebreak`, `hardwarebreakarea`) and the trace point (`tracepoint`,
// `tracepointarea`). Both sets share one syntax; an EventSet row tells the parser which
// engine functions and which remembered count source belong to the command.
//
// Every form parses and checks all its arguments before it calls a setter, so a form that
// fails its checks changes neither the engine's settings nor the remembered values.

#include <korvoeng/korvoeng.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/document.h"
#include "command/eventsets.h"
#include "command/eventstate.h"
#include "command/handlers.h"
#include "command/session.h"

namespace korvo::command {

namespace detail {

bool anyEmptyArgument(const CommandSession& session, std::size_t first) {
    for (std::size_t i = first; i < session.argCount(); ++i) {
        if (session.arg(i) == nullptr) return true;
    }
    return false;
}

}  // namespace detail

namespace {

using detail::upperKeyword;

constexpr int32_t kEventA1 = IN_EVENT_A1;
constexpr int32_t kEventA2 = 49;

// The texts of an address or flag argument that are looked at.
constexpr std::size_t kMaxArgumentText = 512;

// Break mode byte.
constexpr int32_t kModeBP = 0x20;
constexpr int32_t kModeSO = 0x10;
constexpr int32_t kModeTE = 0x08;
constexpr int32_t kModeTF = 0x04;
constexpr int32_t kTimerMask = 0x03;
constexpr int32_t kTimerDC = 0;
constexpr int32_t kTimerTO = 1;
constexpr int32_t kTimerTC = 2;
constexpr int32_t kTimerNone = 3;

// The combination numbers of the event unit; the row index is the number. Single events
// and the AND/OR/SEQ forms are all looked up here by their canonical text.
constexpr std::array<std::string_view, 23> kConditions = {
    "A1",          "A2",          "T",           "OR A1 A2",    "OR A1 T",     "OR A2 T",
    "OR A1 A2 T",  "AND A1 A2",   "AND A1 T",    "AND A2 T",    "AND A1 A2 T", "SEQ A1 A2",
    "SEQ A1 T",    "SEQ A2 A1",   "SEQ A2 T",    "SEQ T A1",    "SEQ T A2",    "SEQ A1 A2 T",
    "SEQ A1 T A2", "SEQ A2 A1 T", "SEQ A2 T A1", "SEQ T A1 A2", "SEQ T A2 A1",
};

constexpr std::array<std::string_view, 3> kEventNames = {"A1", "A2", "T"};
constexpr std::array<std::string_view, 4> kRangeNames = {"BREAK", "BEFORE", "ABOUT", "AFTER"};

// The engine functions and remembered values of one event set.
struct EventSet : EventFunctions {
    int32_t EventCommandState::*source;
    int32_t EventCommandState::*count;
    bool hardware;  // the MODE form takes flags (hardware break) or a range (trace point)
};

const EventSet kHardBreak{kHardBreakFunctions, &EventCommandState::hardBreakCountSource,
                          &EventCommandState::hardBreakCount, true};

const EventSet kTracePoint{kTracePointFunctions, &EventCommandState::tracePointCountSource,
                           &EventCommandState::tracePointCount, false};

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Index of `word` in `names`, or nullopt.
template <std::size_t N>
std::optional<int32_t> indexOf(const std::array<std::string_view, N>& names,
                               std::string_view word) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == word) return static_cast<int32_t>(i);
    }
    return std::nullopt;
}

// A pass count (radix 10) that must lie in 1..65535.
bool evalPassCount(CommandSession& session, std::string_view text, int32_t& pass) {
    const std::string copy(trimBlanks(text));
    if (copy.empty()) return CommandSession::fail(CMD_ERR_SYNTAX);
    uint32_t value = 0;
    if (!session.evalCount(copy.c_str(), value)) return false;
    if (value < 1 || value > 65535) return CommandSession::fail(IN_ERR_CHECK_PASS);
    pass = static_cast<int32_t>(value);
    return true;
}

// "text[:pass]": the text before the first colon and the pass count after it (1 when
// there is no colon). The head must not be empty and is limited to 512 characters: a
// longer one is refused rather than cut, so that no other expression than the typed one
// is ever evaluated.
bool splitPass(CommandSession& session, const char* argument, std::string& head, int32_t& pass) {
    const std::string_view text(argument);
    const std::size_t colon = text.find(':');
    const std::string_view before = trimBlanks(text.substr(0, colon));
    if (before.empty() || before.size() > kMaxArgumentText)
        return CommandSession::fail(CMD_ERR_SYNTAX);
    head.assign(before);
    pass = 1;
    if (colon == std::string_view::npos) return true;
    return evalPassCount(session, text.substr(colon + 1), pass);
}

bool evalAddress(CommandSession& session, std::string_view text, int32_t& address) {
    const std::string copy(text);
    uint32_t value = 0;
    if (!session.evalProgramAddress(copy.c_str(), value)) return false;
    address = static_cast<int32_t>(value);
    return true;
}

bool engineCall(int32_t result) {
    return result == 1;
}

// `A1`/`A2` (exactly one more argument): a single address with its pass count.
bool setSingleAddress(CommandSession& session, const EventSet& set, int32_t event) {
    if (session.argCount() != 3) return CommandSession::fail(CMD_ERR_SYNTAX);
    std::string addressText;
    int32_t pass = 1;
    int32_t address = 0;
    if (!splitPass(session, session.arg(2), addressText, pass)) return false;
    if (!evalAddress(session, addressText, address)) return false;
    return engineCall(set.setAddr(event, IN_FORM_SINGLE, address, address, pass));
}

// `T` (exactly one more argument): level H or L with its pass count.
bool setTrigger(CommandSession& session, const EventSet& set) {
    if (session.argCount() != 3) return CommandSession::fail(CMD_ERR_SYNTAX);
    std::string levelText;
    int32_t pass = 1;
    if (!splitPass(session, session.arg(2), levelText, pass)) return false;
    const std::string level = upperKeyword(levelText);
    int32_t levelValue = 0;
    if (level == "H") {
        levelValue = 0;
    } else if (level == "L") {
        levelValue = 1;
    } else {
        return CommandSession::fail(CMD_ERR_SYNTAX);
    }
    return engineCall(set.setTrg(levelValue, pass));
}

// `AND`, `OR` or `SEQ` with one to three events.
bool setCombination(CommandSession& session, const EventSet& set, std::string_view keyword) {
    const std::size_t count = session.argCount();
    if (count < 3 || count > 5) return CommandSession::fail(CMD_ERR_SYNTAX);
    std::vector<int32_t> events;
    for (std::size_t i = 2; i < count; ++i) {
        const auto event = indexOf(kEventNames, upperKeyword(session.arg(i)));
        if (!event) return CommandSession::fail(CMD_ERR_SYNTAX);
        events.push_back(*event);
    }
    std::string condition;
    if (keyword == "SEQ") {
        // The order given is the order of the sequence; an event may occur only once.
        for (std::size_t i = 0; i < events.size(); ++i) {
            for (std::size_t j = i + 1; j < events.size(); ++j) {
                if (events[i] == events[j]) return CommandSession::fail(CMD_ERR_SYNTAX);
            }
        }
    } else {
        // AND and OR take a set: sorted, a repeated name counts once.
        std::vector<int32_t> sorted;
        for (int32_t e = 0; e < 3; ++e) {
            for (int32_t given : events) {
                if (given == e) {
                    sorted.push_back(e);
                    break;
                }
            }
        }
        events = std::move(sorted);
    }
    if (events.size() > 1) condition = std::string(keyword);
    for (int32_t event : events) {
        if (!condition.empty()) condition += ' ';
        condition += kEventNames[static_cast<std::size_t>(event)];
    }
    const auto number = indexOf(kConditions, condition);
    if (!number) return CommandSession::fail(CMD_ERR_SYNTAX);
    return engineCall(set.setCombination(*number));
}

// Timer words of the MODE forms.
std::optional<int32_t> timerValue(std::string_view word) {
    if (word == "NO") return kTimerNone;
    if (word == "TO") return kTimerTO;
    if (word == "TC") return kTimerTC;
    if (word == "DC") return kTimerDC;
    return std::nullopt;
}

// The optional source and count of a MODE form (arguments 4 and 5).
bool parseCountSource(CommandSession& session, int32_t& source, int32_t& count) {
    if (session.argCount() > 4) {
        const std::string word = upperKeyword(session.arg(4));
        if (word == "TIME") {
            source = 0;
        } else if (word == "CYCLE") {
            source = 1;
        } else {
            return CommandSession::fail(CMD_ERR_SYNTAX);
        }
    }
    if (session.argCount() > 5) {
        uint32_t value = 0;
        if (!session.evalCount(session.arg(5), value)) return false;
        if (value < 2 || value > 65535) return CommandSession::fail(IN_ERR_CHECK_PASS);
        count = static_cast<int32_t>(value);
    }
    return true;
}

// The flags argument of the hardware break MODE form: BP, SO, TE and TF joined by "|".
bool parseFlags(const char* argument, int32_t& flags) {
    const std::string text = upperKeyword(argument);
    if (text.size() > kMaxArgumentText) return CommandSession::fail(CMD_ERR_SYNTAX);
    flags = 0;
    std::string_view rest(text);
    while (true) {
        const std::size_t bar = rest.find('|');
        const std::string_view word = trimBlanks(rest.substr(0, bar));
        if (word == "BP") {
            flags |= kModeBP;
        } else if (word == "SO") {
            flags |= kModeSO;
        } else if (word == "TE") {
            flags |= kModeTE;
        } else if (word == "TF") {
            flags |= kModeTF;
        } else {
            return CommandSession::fail(CMD_ERR_SYNTAX);
        }
        if (bar == std::string_view::npos) return true;
        rest.remove_prefix(bar + 1);
    }
}

// `MODE` (two to five arguments): flags or range, timer, source, count.
bool setMode(CommandSession& session, const EventSet& set) {
    const std::size_t count = session.argCount();
    if (count < 3 || count > 6) return CommandSession::fail(CMD_ERR_SYNTAX);
    EventCommandState& state = session.eventState();

    int32_t timer = kTimerNone;
    if (count > 3) {
        const auto value = timerValue(upperKeyword(session.arg(3)));
        if (!value) return CommandSession::fail(CMD_ERR_SYNTAX);
        timer = *value;
    }
    int32_t flags = 0;
    int32_t range = 0;
    if (set.hardware) {
        if (!parseFlags(session.arg(2), flags)) return false;
        // Without a break only the timer's count mode (or none) makes sense.
        if ((flags & kModeBP) == 0 && timer != kTimerTC && timer != kTimerNone) {
            return CommandSession::fail(CMD_ERR_SYNTAX);
        }
    } else {
        const auto value = indexOf(kRangeNames, upperKeyword(session.arg(2)));
        if (!value) return CommandSession::fail(CMD_ERR_SYNTAX);
        range = *value;
    }
    int32_t source = state.*set.source;
    int32_t sourceCount = state.*set.count;
    if (!parseCountSource(session, source, sourceCount)) return false;

    const int32_t result =
        set.hardware ? IN1_Set_hb_Mode(flags | timer) : IN2_Set_tp_Mode(timer, range);
    if (!engineCall(result)) return false;
    if (!engineCall(set.setCountSource(source, sourceCount))) return false;
    state.*set.source = source;
    state.*set.count = sourceCount;
    return true;
}

// Reads the engine's count source into the remembered values and returns the line end
// ",TIME,%05d\n" or ",CYCLE,%05d\n".
bool printCountSource(CommandSession& session, const EventSet& set) {
    int32_t source = 0;
    int32_t count = 0;
    if (!engineCall(set.getCountSource(&source, &count))) return false;
    EventCommandState& state = session.eventState();
    state.*set.source = source;
    state.*set.count = count;
    session.print(source == 0 ? ",TIME,%05d\n" : ",CYCLE,%05d\n", count);
    return true;
}

bool printHardBreakMode(CommandSession& session) {
    int32_t mode = 0;
    if (!engineCall(IN1_Get_hb_Mode(&mode))) return false;
    const int32_t timer = mode & kTimerMask;
    if (mode == kTimerNone) {
        session.print("MODE\tFree Run\n");
        return true;
    }
    std::string text = "MODE\t";
    bool first = true;
    for (const auto& [bit, name] : {std::pair{kModeBP, "BP"}, std::pair{kModeSO, "SO"},
                                    std::pair{kModeTE, "TE"}, std::pair{kModeTF, "TF"}}) {
        if ((mode & bit) == 0) continue;
        if (!first) text += '|';
        text += name;
        first = false;
    }
    // A timer without any flag stands alone ("MODE\tTC"); after flags it follows a comma.
    static constexpr std::array<const char*, 3> kTimerTexts = {"DC", "TO", "TC"};
    if (timer != kTimerNone) {
        if (!first) text += ',';
        text += kTimerTexts[static_cast<std::size_t>(timer)];
    }
    session.print("%s", text.c_str());
    if (timer == kTimerNone) {
        session.print("\n");
        return true;
    }
    return printCountSource(session, kHardBreak);
}

bool printTracePointMode(CommandSession& session) {
    int32_t timer = 0;
    int32_t range = 0;
    if (!engineCall(IN2_Get_tp_Mode(&timer, &range))) return false;
    static constexpr std::array<const char*, 4> kTimerTexts = {",DC", ",TO", ",TC", ",NO"};
    const char* rangeText =
        range >= 0 && range < 4 ? kRangeNames[static_cast<std::size_t>(range)].data() : "";
    const char* timerText =
        timer >= 0 && timer < 4 ? kTimerTexts[static_cast<std::size_t>(timer)] : "";
    session.print("MODE\t%s%s", rangeText, timerText);
    // The remembered count source follows the engine even when the line does not show it.
    if (timer == kTimerNone) {
        int32_t source = 0;
        int32_t count = 0;
        if (!engineCall(kTracePoint.getCountSource(&source, &count))) return false;
        session.eventState().tracePointCountSource = source;
        session.eventState().tracePointCount = count;
        session.print("\n");
        return true;
    }
    return printCountSource(session, kTracePoint);
}

bool showEventSet(CommandSession& session, const EventSet& set) {
    for (const auto& [event, name] : {std::pair{kEventA1, "A1"}, std::pair{kEventA2, "A2"}}) {
        int32_t form = 0;
        int32_t first = 0;
        int32_t last = 0;
        int32_t pass = 0;
        if (!engineCall(set.getAddr(event, &form, &first, &last, &pass))) return false;
        if (form == IN_FORM_SINGLE) {
            session.print("%s\tADDRESS = %04X\tPASS = %05d\n", name, static_cast<unsigned>(first),
                          pass);
        } else if (form == IN_FORM_RANGE) {
            session.print("%s\tSTART = %04X\tEND = %04X\tPASS = %05d\n", name,
                          static_cast<unsigned>(first), static_cast<unsigned>(last), pass);
        }
    }
    int32_t level = 0;
    int32_t pass = 0;
    if (!engineCall(set.getTrg(&level, &pass))) return false;
    session.print("T\tSTATUS  = %s\tPASS = %05d\n", level == 0 ? "HIGH" : "LOW", pass);

    int32_t combination = 0;
    if (!engineCall(set.getCombination(&combination))) return false;
    if (combination >= 0 && combination < static_cast<int32_t>(kConditions.size())) {
        session.print("CONDITION = %s\n",
                      std::string(kConditions[static_cast<std::size_t>(combination)]).c_str());
    }
    return set.hardware ? printHardBreakMode(session) : printTracePointMode(session);
}

// `hardwarebreak` and `tracepoint`.
bool eventCommand(CommandSession& session, const EventSet& set) {
    if (detail::anyEmptyArgument(session)) return CommandSession::fail(CMD_ERR_SYNTAX);
    if (session.argCount() == 1) return showEventSet(session, set);

    const std::string keyword = upperKeyword(session.arg(1));
    if (keyword == "A1") return setSingleAddress(session, set, kEventA1);
    if (keyword == "A2") return setSingleAddress(session, set, kEventA2);
    if (keyword == "T") return setTrigger(session, set);
    if (keyword == "AND" || keyword == "OR" || keyword == "SEQ") {
        return setCombination(session, set, keyword);
    }
    if (keyword == "MODE") return setMode(session, set);
    return CommandSession::fail(CMD_ERR_SYNTAX);
}

// `hardwarebreakarea` and `tracepointarea`: A1 or A2, first address, last address[:pass].
// The two addresses are not compared; the engine checks each against the program memory.
bool eventAreaCommand(CommandSession& session, const EventSet& set) {
    if (session.argCount() != 4 || detail::anyEmptyArgument(session)) {
        return CommandSession::fail(CMD_ERR_SYNTAX);
    }
    const std::string keyword = upperKeyword(session.arg(1));
    int32_t event = 0;
    if (keyword == "A1") {
        event = kEventA1;
    } else if (keyword == "A2") {
        event = kEventA2;
    } else {
        return CommandSession::fail(CMD_ERR_SYNTAX);
    }
    int32_t first = 0;
    if (!evalAddress(session, session.arg(2), first)) return false;
    std::string lastText;
    int32_t pass = 1;
    int32_t last = 0;
    if (!splitPass(session, session.arg(3), lastText, pass)) return false;
    if (!evalAddress(session, lastText, last)) return false;
    return engineCall(set.setAddr(event, IN_FORM_RANGE, first, last, pass));
}

}  // namespace

bool cmdHardwareBreak(CommandSession& session) {
    return eventCommand(session, kHardBreak);
}

bool cmdHardwareBreakArea(CommandSession& session) {
    return eventAreaCommand(session, kHardBreak);
}

bool cmdTracePoint(CommandSession& session) {
    return eventCommand(session, kTracePoint);
}

bool cmdTracePointArea(CommandSession& session) {
    return eventAreaCommand(session, kTracePoint);
}

// `breakmode`: shows or switches between software breakpoints (100) and hardware break
// events (101). Switching re-programs the event unit for the new mode and tells the views.
bool cmdBreakMode(CommandSession& session) {
    if (session.argCount() > 2 || detail::anyEmptyArgument(session)) {
        return CommandSession::fail(CMD_ERR_SYNTAX);
    }
    Document& doc = session.doc();
    if (session.argCount() == 1) {
        session.print(doc.GetBreakMode() == IN_BREAK_SOFT ? "SOFTWARE BREAK!\n"
                                                          : "HARDWARE BREAK!\n");
        return true;
    }
    const std::string word = upperKeyword(session.arg(1));
    int32_t programmed = 0;
    if (word == "SOFTWARE" || word == "SOFT" || word == "S") {
        doc.SetBreakMode(IN_BREAK_SOFT);
        programmed = doc.SetSoftBreakMode();
    } else if (word == "HARDWARE" || word == "HARD" || word == "H") {
        doc.SetBreakMode(IN_BREAK_HARD);
        programmed = IN1_Set_HardBP();
    } else {
        return CommandSession::fail(CMD_ERR_SYNTAX);
    }
    // The mode has changed whatever the emulator answered; a failed re-programming is
    // still reported, since the emulator's event unit does not match the mode then.
    const int32_t error = xdb_err;
    doc.Broadcast(kUpdateBreakMode);
    xdb_err = error;
    return programmed == 1;
}

}  // namespace korvo::command
