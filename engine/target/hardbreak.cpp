// Hardware break events: the stored settings, their setters and getters.
#include <korvoeng/events.h>
#include <korvoeng/execution.h>
#include <korvoeng/memory.h>

#include "protocol/eventcmds.h"
#include "core/errorcell.h"
#include "core/engine.h"
#include "protocol/hexcodec.h"
#include "protocol/memorycmds.h"
#include "target/eventunit.h"
#include "target/target.h"
#include "target/targetstate.h"

namespace korvo::engine {

// Every setter and getter in this file goes through this accessor. The hardware break settings
// they read and write therefore belong to whichever engine currentEngine returns at the time of
// the call.
EventUnit& eventUnit() {
    return currentEngine().events();
}

// Clears only the stored settings in the event unit. Nothing is sent to the target here.
void resetEventSettings() {
    eventUnit().resetSettings();
}

// Converts the codec's success flag into the 1 or 0 result that the exports return.
int32_t sendEventDefaults() {
    return protocol::sendEventDefaults(targetState().codec()) ? 1 : 0;
}


namespace {

// Every command sent from this file names the break bank, so the shared protocol senders write the
// hardware break event registers.
constexpr auto kBreak = protocol::EventBank::Break;

// Records the error code and yields 0, so a check can fail and return in a single expression.
int32_t fail(int32_t code) {
    setError(code);
    return 0;
}

// Negative values are rejected before the cast to unsigned. For example, -1 fails at the first
// test, while romLast() itself passes because the bound is inclusive.
bool romAddress(int32_t a) {
    return a >= 0 && static_cast<uint32_t>(a) <= romLast();
}

// Setters: a stopped target first; the new value is stored before it is sent
// (a failed send leaves it stored), and sent only in hardware break mode.
template <typename Store, typename Send>
int32_t setBreak(Store&& store, Send&& send, bool checked = false) {
    // With checked set, the caller has already run checkStopped, so it is not run a second time.
    // IN1_Set_hb_Addr relies on this.
    if (!checked && checkStopped() == 0) return 0;
    // store edits the shared hardBreak settings in place, before the break mode is looked at.
    store(eventUnit().hardBreak);
    // Outside hardware break mode the change is only stored, and the call still returns 1.
    // IN1_Set_HardBP can send the stored settings later.
    if (targetState().breakMode != IN_BREAK_HARD) return 1;
    // send receives the settings that were just updated, so it transmits exactly what was stored.
    return send(targetState().codec(), eventUnit().hardBreak) ? 1 : 0;
}

// Sends every stored setting in a fixed order: the first address event, the second, then trigger,
// combination, mode and count source. The && chain stops at the first failed send, so the later
// settings stay unsent and the result is 0.
int32_t sendAll() {
    auto& c = targetState().codec();
    const BreakEvents& b = eventUnit().hardBreak;
    // The first address event goes out with event number IN_EVENT_A1 and the second with event
    // number 0.
    return protocol::sendAddressEvent(c, kBreak, IN_EVENT_A1, b.a1) &&
                   protocol::sendAddressEvent(c, kBreak, 0, b.a2) &&
                   protocol::sendTriggerEvent(c, kBreak, b.trigger) &&
                   protocol::sendCombination(c, kBreak, b.combination) &&
                   protocol::sendBreakMode(c, static_cast<uint32_t>(b.mode)) &&
                   protocol::sendCountSource(c, kBreak, b.countSource)
               ? 1
               : 0;
}

}  // namespace

}  // namespace korvo::engine

using namespace korvo::engine;

extern "C" {

// The stopped check and both address checks run before setBreak, which is why setBreak is passed
// checked = true.
KORVO_API int32_t IN1_Set_hb_Addr(int32_t event, int32_t form, int32_t first, int32_t last,
                                  int32_t pass) {
    return guarded([&]() -> int32_t {
        if (checkStopped() == 0) return 0;
        if (!romAddress(first) || !romAddress(last)) return fail(IN_ERR_ADDRESS);
        return setBreak(
            [&](BreakEvents& b) {
                // Any form other than IN_FORM_SINGLE is stored as IN_FORM_RANGE, so only these two
                // forms are ever kept. The pass count is converted by events::storedPass before it
                // is stored.
                b.address(event) =
                    AddressEvent{form == IN_FORM_SINGLE ? IN_FORM_SINGLE : IN_FORM_RANGE, first,
                                 last, events::storedPass(pass)};
            },
            [&](protocol::FrameCodec& c, BreakEvents& b) {
                // The event argument selects both the slot that was written and the event number
                // that is sent.
                return protocol::sendAddressEvent(c, kBreak, event, b.address(event));
            },
            true);
    });
}

// Reads only the stored settings and sends nothing to the target, so the target's run state is not
// checked.
KORVO_API int32_t IN1_Get_hb_Addr(int32_t event, int32_t* form, int32_t* first, int32_t* last,
                                  int32_t* pass) {
    return guarded([&]() -> int32_t {
        // All four pointers are checked before any of them is written, so a failure leaves every
        // output untouched.
        if (form == nullptr || first == nullptr || last == nullptr || pass == nullptr)
            return fail(IN_ERR_PARAMETER);
        const AddressEvent& e = eventUnit().hardBreak.address(event);
        *form = e.form;
        *first = e.first;
        *last = e.last;
        *pass = e.pass;
        return 1;
    });
}

KORVO_API int32_t IN1_Set_hb_Trg(int32_t level, int32_t pass) {
    return guarded([&] {
        return setBreak(
            [&](BreakEvents& b) {
                // Any nonzero level is stored as 1; for example, level 5 is kept as 1.
                b.trigger = TriggerEvent{level != 0 ? 1 : 0, events::storedPass(pass)};
            },
            [](protocol::FrameCodec& c, BreakEvents& b) {
                return protocol::sendTriggerEvent(c, kBreak, b.trigger);
            });
    });
}

// Returns the stored trigger, not a value read back from the target.
KORVO_API int32_t IN1_Get_hb_Trg(int32_t* level, int32_t* pass) {
    return guarded([&]() -> int32_t {
        if (level == nullptr || pass == nullptr) return fail(IN_ERR_PARAMETER);
        *level = eventUnit().hardBreak.trigger.level;
        *pass = eventUnit().hardBreak.trigger.pass;
        return 1;
    });
}

KORVO_API int32_t IN1_Set_hb_Combination(int32_t value) {
    return guarded([&] {
        // The combination is stored and sent exactly as given, with no range check.
        return setBreak([&](BreakEvents& b) { b.combination = value; },
                        [](protocol::FrameCodec& c, BreakEvents& b) {
                            return protocol::sendCombination(c, kBreak, b.combination);
                        });
    });
}

KORVO_API int32_t IN1_Get_hb_Combination(int32_t* value) {
    return guarded([&]() -> int32_t {
        if (value == nullptr) return fail(IN_ERR_PARAMETER);
        *value = eventUnit().hardBreak.combination;
        return 1;
    });
}

KORVO_API int32_t IN1_Set_hb_Mode(int32_t mode) {
    return guarded([&] {
        // The mode is stored as a signed value and converted to unsigned only when it is sent.
        return setBreak([&](BreakEvents& b) { b.mode = mode; },
                        [](protocol::FrameCodec& c, BreakEvents& b) {
                            return protocol::sendBreakMode(c, static_cast<uint32_t>(b.mode));
                        });
    });
}

KORVO_API int32_t IN1_Get_hb_Mode(int32_t* mode) {
    return guarded([&]() -> int32_t {
        if (mode == nullptr) return fail(IN_ERR_PARAMETER);
        *mode = eventUnit().hardBreak.mode;
        return 1;
    });
}

KORVO_API int32_t IN1_Set_hb_CountSource(int32_t source, int32_t count) {
    return guarded([&] {
        return setBreak(
            [&](BreakEvents& b) {
                // Source and count are stored together as one record and sent with one
                // count-source command.
                b.countSource = CountSource{source, count};
            },
            [](protocol::FrameCodec& c, BreakEvents& b) {
                return protocol::sendCountSource(c, kBreak, b.countSource);
            });
    });
}

KORVO_API int32_t IN1_Get_hb_CountSource(int32_t* source, int32_t* count) {
    return guarded([&]() -> int32_t {
        if (source == nullptr || count == nullptr) return fail(IN_ERR_PARAMETER);
        *source = eventUnit().hardBreak.countSource.source;
        *count = eventUnit().hardBreak.countSource.count;
        return 1;
    });
}

KORVO_API int32_t IN1_Set_HardBP(void) {
    // Sends all six settings whatever the break mode is, and without the stopped check that the
    // single setters make.
    return guarded([] { return sendAll(); });
}

}  // extern "C"
