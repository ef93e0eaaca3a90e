// Hardware break events: the stored settings, their setters and getters, and
// the start-up programming of the event unit (break events and trace points).
#include <korvoeng/events.h>
#include <korvoeng/execution.h>
#include <korvoeng/memory.h>

#include "protocol/hexcodec.h"
#include "protocol/memorycmds.h"
#include "target/errorcell.h"
#include "target/eventunit.h"
#include "target/targetstate.h"

namespace korvo::engine {

EventUnit& eventUnit() {
    static EventUnit unit;
    return unit;
}

void resetEventSettings() {
    eventUnit().resetSettings();
}

namespace events {

using protocol::hexFormat;
using protocol::streamedExchange;

namespace {

std::string_view code(bool trace, int offset) {
    static constexpr std::string_view kBreak[] = {"10", "11", "12", "13"};
    static constexpr std::string_view kTrace[] = {"50", "51", "52", "53"};
    return trace ? kTrace[offset] : kBreak[offset];
}

auto hex4(int32_t value) {
    return hexFormat(static_cast<uint32_t>(value), 4);
}

}  // namespace

bool sendAddress(protocol::FrameCodec& c, bool trace, int32_t event, const AddressEvent& e) {
    const std::string_view digit = event == IN_EVENT_A1 ? "0" : "1";
    if (e.form == IN_FORM_SINGLE)
        return streamedExchange(c, code(trace, 0),
                                {digit, "0", "0001", hex4(e.first), hex4(e.pass)});
    return streamedExchange(c, code(trace, 0),
                            {digit, "2", hex4(e.first), hex4(e.last), hex4(e.pass)});
}

bool sendTrigger(protocol::FrameCodec& c, bool trace, const TriggerEvent& t) {
    return streamedExchange(c, code(trace, 0), {"2", t.level != 0 ? "1" : "0", hex4(t.pass)});
}

bool sendCombination(protocol::FrameCodec& c, bool trace, int32_t value) {
    return streamedExchange(c, code(trace, 1), {hexFormat(static_cast<uint32_t>(value), 2)});
}

bool sendCountSource(protocol::FrameCodec& c, bool trace, const CountSource& s) {
    return streamedExchange(c, code(trace, 3), {s.source == 1 ? "1" : "0", hex4(s.count)});
}

}  // namespace events

namespace {

int32_t fail(int32_t code) {
    setError(code);
    return 0;
}

bool romAddress(int32_t a) {
    return a >= 0 && static_cast<uint32_t>(a) <= romLast();
}

// Setters: a stopped target first; the new value is stored before it is sent
// (a failed send leaves it stored), and sent only in hardware break mode.
template <typename Store, typename Send>
int32_t setBreak(Store&& store, Send&& send, bool checked = false) {
    if (!checked && IN2_check_running() == 0) return 0;
    store(eventUnit().hardBreak);
    if (targetState().breakMode != IN_BREAK_HARD) return 1;
    return send(targetState().codec(), eventUnit().hardBreak) ? 1 : 0;
}

int32_t sendAll() {
    auto& c = targetState().codec();
    const BreakEvents& b = eventUnit().hardBreak;
    return events::sendAddress(c, false, IN_EVENT_A1, b.a1) &&
                   events::sendAddress(c, false, 0, b.a2) &&
                   events::sendTrigger(c, false, b.trigger) &&
                   events::sendCombination(c, false, b.combination) &&
                   protocol::streamedExchange(
                       c, "12", {protocol::hexFormat(static_cast<uint32_t>(b.mode), 2)}) &&
                   events::sendCountSource(c, false, b.countSource)
               ? 1
               : 0;
}

}  // namespace

int32_t sendEventDefaults() {
    // The fixed start-up programming: both address events one address 0 with
    // pass count 1, the trigger high with pass count 1, then the modes. The
    // count sources go out with count 1 although the stored count is 2.
    auto& c = targetState().codec();
    const AddressEvent a{};
    const TriggerEvent t{};
    const CountSource s{0, 1};
    using protocol::streamedExchange;
    return events::sendAddress(c, false, IN_EVENT_A1, a) && events::sendAddress(c, false, 0, a) &&
                   events::sendTrigger(c, false, t) && streamedExchange(c, "12", {"23"}) &&
                   events::sendCombination(c, false, 0) && events::sendCountSource(c, false, s) &&
                   events::sendAddress(c, true, IN_EVENT_A1, a) &&
                   events::sendAddress(c, true, 0, a) && events::sendTrigger(c, true, t) &&
                   streamedExchange(c, "52", {"3", "0"}) && events::sendCombination(c, true, 0) &&
                   events::sendCountSource(c, true, s) && streamedExchange(c, "72", {"1"})
               ? 1
               : 0;
}

}  // namespace korvo::engine

using namespace korvo::engine;

extern "C" {

KORVO_API int32_t IN1_Set_hb_Addr(int32_t event, int32_t form, int32_t first, int32_t last,
                                  int32_t pass) {
    return guarded([&]() -> int32_t {
        if (IN2_check_running() == 0) return 0;
        if (!romAddress(first) || !romAddress(last)) return fail(IN_ERR_ADDRESS);
        return setBreak(
            [&](BreakEvents& b) {
                b.address(event) =
                    AddressEvent{form == IN_FORM_SINGLE ? IN_FORM_SINGLE : IN_FORM_RANGE, first,
                                 last, events::storedPass(pass)};
            },
            [&](protocol::FrameCodec& c, BreakEvents& b) {
                return events::sendAddress(c, false, event, b.address(event));
            },
            true);
    });
}

KORVO_API int32_t IN1_Get_hb_Addr(int32_t event, int32_t* form, int32_t* first, int32_t* last,
                                  int32_t* pass) {
    if (form == nullptr || first == nullptr || last == nullptr || pass == nullptr)
        return fail(IN_ERR_PARAMETER);
    const AddressEvent& e = eventUnit().hardBreak.address(event);
    *form = e.form;
    *first = e.first;
    *last = e.last;
    *pass = e.pass;
    return 1;
}

KORVO_API int32_t IN1_Set_hb_Trg(int32_t level, int32_t pass) {
    return guarded([&] {
        return setBreak(
            [&](BreakEvents& b) {
                b.trigger = TriggerEvent{level != 0 ? 1 : 0, events::storedPass(pass)};
            },
            [](protocol::FrameCodec& c, BreakEvents& b) {
                return events::sendTrigger(c, false, b.trigger);
            });
    });
}

KORVO_API int32_t IN1_Get_hb_Trg(int32_t* level, int32_t* pass) {
    if (level == nullptr || pass == nullptr) return fail(IN_ERR_PARAMETER);
    *level = eventUnit().hardBreak.trigger.level;
    *pass = eventUnit().hardBreak.trigger.pass;
    return 1;
}

KORVO_API int32_t IN1_Set_hb_Combination(int32_t value) {
    return guarded([&] {
        return setBreak([&](BreakEvents& b) { b.combination = value; },
                        [](protocol::FrameCodec& c, BreakEvents& b) {
                            return events::sendCombination(c, false, b.combination);
                        });
    });
}

KORVO_API int32_t IN1_Get_hb_Combination(int32_t* value) {
    if (value == nullptr) return fail(IN_ERR_PARAMETER);
    *value = eventUnit().hardBreak.combination;
    return 1;
}

KORVO_API int32_t IN1_Set_hb_Mode(int32_t mode) {
    return guarded([&] {
        return setBreak([&](BreakEvents& b) { b.mode = mode; },
                        [](protocol::FrameCodec& c, BreakEvents& b) {
                            return protocol::streamedExchange(
                                c, "12", {protocol::hexFormat(static_cast<uint32_t>(b.mode), 2)});
                        });
    });
}

KORVO_API int32_t IN1_Get_hb_Mode(int32_t* mode) {
    if (mode == nullptr) return fail(IN_ERR_PARAMETER);
    *mode = eventUnit().hardBreak.mode;
    return 1;
}

KORVO_API int32_t IN1_Set_hb_CountSource(int32_t source, int32_t count) {
    return guarded([&] {
        return setBreak(
            [&](BreakEvents& b) {
                b.countSource = CountSource{source, count};
            },
            [](protocol::FrameCodec& c, BreakEvents& b) {
                return events::sendCountSource(c, false, b.countSource);
            });
    });
}

KORVO_API int32_t IN1_Get_hb_CountSource(int32_t* source, int32_t* count) {
    if (source == nullptr || count == nullptr) return fail(IN_ERR_PARAMETER);
    *source = eventUnit().hardBreak.countSource.source;
    *count = eventUnit().hardBreak.countSource.count;
    return 1;
}

KORVO_API int32_t IN1_Set_HardBP(void) {
    return guarded([] { return sendAll(); });
}

}  // extern "C"
