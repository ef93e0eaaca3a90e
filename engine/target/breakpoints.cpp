// Software breakpoint exports: the sorted table of eight and its planting as
// the address lists of break events 0 and 1.
#include <korvoeng/breakpoints.h>

#include <array>

#include "protocol/eventcmds.h"
#include "core/errorcell.h"
#include "target/target.h"
#include "target/targetstate.h"

namespace korvo::engine {
namespace {

namespace proto = protocol;

constexpr std::size_t kAddressesPerEvent = 4;

int32_t fail(int32_t code) {
    setError(code);
    return 0;
}

bool romAddress(int32_t a) {
    return a >= 0 && static_cast<uint32_t>(a) <= romLast();
}

// Plants the enabled breakpoints (software break mode only). Each exchange
// must succeed before the next is sent; false at the first failure.
bool plantNow() {
    TargetState& t = targetState();
    if (t.breakMode != IN_BREAK_SOFT) return true;
    std::array<uint32_t, BreakpointTable::kSlots> addresses{};
    const std::size_t n = t.breakpoints.enabled(addresses);
    auto& c = t.codec();
    // Break mode byte for software breaks, then the event combination: event
    // 0 alone, or events 0 or 1 when the list needs both.
    if (!proto::sendBreakMode(c, proto::kBreakModeSoftware)) return false;
    if (!proto::sendCombination(c, proto::EventBank::Break, n > kAddressesPerEvent ? 3 : 0))
        return false;
    if (n == 0) {
        // An empty list is event 0 watching 0xFFFF, an address no program has.
        const std::array<uint32_t, 1> none = {0xFFFF};
        return proto::sendAddressList(c, '0', none);
    }
    const std::span<const uint32_t> all(addresses.data(), n);
    if (n <= kAddressesPerEvent) return proto::sendAddressList(c, '0', all);
    return proto::sendAddressList(c, '0', all.first(kAddressesPerEvent)) &&
           proto::sendAddressList(c, '1', all.subspan(kAddressesPerEvent));
}

// A failed planting is not the table function's failure: the emulator keeps
// the previous list until the next planting succeeds.
void plant() {
    const int32_t code = xdb_err;
    if (!plantNow()) setError(code);
}

}  // namespace

int32_t resetAllBreakpoints() {
    targetState().breakpoints.clear();
    plant();
    return 1;
}

int32_t disableAllBreakpoints() {
    BreakpointTable& table = targetState().breakpoints;
    if (table.count() == 0) return 1;
    table.setAllStates(IN_BP_DISABLED);
    plant();
    return 1;
}

int32_t plantSoftBreakpoints() {
    return plantNow() ? 1 : 0;
}

}  // namespace korvo::engine

using namespace korvo::engine;

extern "C" {

KORVO_API int32_t IN1_Set_BP(int32_t address) {
    return guarded([&]() -> int32_t {
        if (!romAddress(address)) return fail(IN_ERR_ADDRESS);
        BreakpointTable& table = targetState().breakpoints;
        const auto at = static_cast<uint32_t>(address);
        if (const auto i = table.find(at); i && table.slot(*i).state == IN_BP_ENABLED) return 1;
        if (!table.set(at)) {
            setErrorNumber(IN_ERR_BP_LIMIT, IN_MAX_BREAKPOINTS);
            return 0;
        }
        plant();
        return 1;
    });
}

KORVO_API int32_t IN1_Reset_BP(int32_t address) {
    return guarded([&]() -> int32_t {
        if (!romAddress(address)) return fail(IN_ERR_ADDRESS);
        targetState().breakpoints.remove(static_cast<uint32_t>(address));
        plant();
        return 1;
    });
}

KORVO_API int32_t IN1_All_Reset_BP(void) {
    return guarded([] { return resetAllBreakpoints(); });
}

KORVO_API int32_t IN1_Disable_BP(int32_t address) {
    return guarded([&]() -> int32_t {
        if (!romAddress(address)) return fail(IN_ERR_ADDRESS);
        if (!targetState().breakpoints.setState(static_cast<uint32_t>(address), IN_BP_DISABLED)) {
            setErrorNumber(IN_ERR_BP_UNDEFINED, address);
            return 0;
        }
        plant();
        return 1;
    });
}

KORVO_API int32_t IN1_All_Disable_BP(void) {
    return guarded([] { return disableAllBreakpoints(); });
}

KORVO_API int32_t IN1_All_Enable_BP(void) {
    return guarded([]() -> int32_t {
        BreakpointTable& table = targetState().breakpoints;
        if (table.count() == 0) return 1;
        table.setAllStates(IN_BP_ENABLED);
        plant();
        return 1;
    });
}

KORVO_API int32_t IN1_Search_BP(int32_t address, int32_t* out) {
    return guarded([&]() -> int32_t {
        if (out == nullptr) return fail(IN_ERR_PARAMETER);
        if (!romAddress(address)) return fail(IN_ERR_ADDRESS);
        const BreakpointTable& table = targetState().breakpoints;
        const auto i = table.find(static_cast<uint32_t>(address));
        *out = i && table.slot(*i).state == IN_BP_ENABLED ? IN_BP_FOUND : IN_BP_NOT_FOUND;
        return 1;
    });
}

KORVO_API int32_t IN1_Get_BP(int32_t* address, int32_t* state, int32_t mode) {
    return guarded([&]() -> int32_t {
        if (address == nullptr || state == nullptr) return fail(IN_ERR_PARAMETER);
        BreakpointTable& table = targetState().breakpoints;
        std::size_t& cursor = table.cursor();
        if (mode == IN_BP_FIRST)
            cursor = 0;
        else
            ++cursor;
        if (cursor >= table.count()) {
            cursor = table.count();
            setErrorNumber(IN_ERR_BP_UNDEFINED, 0);
            return 0;
        }
        const auto& slot = table.slot(cursor);
        *address = static_cast<int32_t>(slot.address);
        *state = slot.state == IN_BP_ENABLED ? IN_BP_FOUND : IN_BP_NOT_FOUND;
        return 1;
    });
}

KORVO_API int32_t IN1_Set_SoftBP(void) {
    return guarded([] { return plantSoftBreakpoints(); });
}

}  // extern "C"
