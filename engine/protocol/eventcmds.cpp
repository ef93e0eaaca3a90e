/*
 * Builds the event unit requests from the event structs. A local table turns a bank and a request
 * offset into the two-character code, so break and trace requests share each builder.
 * sendEventDefaults chains the builders into the start-up sequence and stops at the first failure.
 */
#include "protocol/eventcmds.h"

#include <string_view>

#include "protocol/hexcodec.h"
#include "protocol/memorycmds.h"

namespace korvo::engine::protocol {
namespace {

std::string_view code(EventBank bank, int offset) {
    // Offset 0 carries the address and trigger events, 1 the combination and 3 the count source;
    // offset must lie in 0..3.
    static constexpr std::string_view kBreak[] = {"10", "11", "12", "13"};
    static constexpr std::string_view kTrace[] = {"50", "51", "52", "53"};
    return bank == EventBank::Trace ? kTrace[offset] : kBreak[offset];
}

auto hex4(int32_t value) {
    return hexFormat(static_cast<uint32_t>(value), 4);
}

}  // namespace

bool sendAddressEvent(FrameCodec& c, EventBank bank, int32_t event, const AddressEvent& e) {
    const std::string_view digit = event == IN_EVENT_A1 ? "0" : "1";
    // Any form other than IN_FORM_SINGLE goes out as a range. A single address is sent as a list
    // of one ("0001") followed by the address.
    if (e.form == IN_FORM_SINGLE)
        return streamedExchange(c, code(bank, 0),
                                {digit, "0", "0001", hex4(e.first), hex4(e.pass)});
    return streamedExchange(c, code(bank, 0),
                            {digit, "2", hex4(e.first), hex4(e.last), hex4(e.pass)});
}

bool sendTriggerEvent(FrameCodec& c, EventBank bank, const TriggerEvent& t) {
    // The "2" stands where an address event's event digit goes, and any non-zero level sends "1".
    return streamedExchange(c, code(bank, 0), {"2", t.level != 0 ? "1" : "0", hex4(t.pass)});
}

bool sendCombination(FrameCodec& c, EventBank bank, int32_t value) {
    return streamedExchange(c, code(bank, 1), {hexFormat(static_cast<uint32_t>(value), 2)});
}

bool sendCountSource(FrameCodec& c, EventBank bank, const CountSource& s) {
    return streamedExchange(c, code(bank, 3), {s.source == 1 ? "1" : "0", hex4(s.count)});
}

bool sendBreakMode(FrameCodec& c, uint32_t mode) {
    return streamedExchange(c, "12", {hexFormat(mode, 2)});
}

bool sendAddressList(FrameCodec& c, char eventDigit, std::span<const uint32_t> addresses) {
    // The piece results are not checked one by one. A failed piece leaves the codec's link state
    // off, so replyReceive then returns 0 and the failure shows there.
    c.commandBegin("10");
    c.commandPut(std::string_view(&eventDigit, 1));
    c.commandPut("0");
    c.commandPutHex(static_cast<uint32_t>(addresses.size()), 4);
    for (uint32_t a : addresses) c.commandPutHex(a, 4);
    c.commandPutHex(1, 4);
    c.commandPut(")");
    return c.replyReceive() == 1;
}

bool sendTraceMode(FrameCodec& c, uint32_t timer, uint32_t range) {
    return streamedExchange(c, "52", {hexFormat(timer, 1), hexFormat(range, 1)});
}

bool sendEventDefaults(FrameCodec& c) {
    // The count sources go out with count 1 although the stored count is 2.
    const AddressEvent a{};
    const TriggerEvent t{};
    const CountSource s{0, 1};
    // Sends both address events and then the trigger for one bank, so the break and trace
    // sequences stay the same.
    const auto bank = [&](EventBank b) {
        return sendAddressEvent(c, b, IN_EVENT_A1, a) && sendAddressEvent(c, b, 0, a) &&
               sendTriggerEvent(c, b, t);
    };
    return bank(EventBank::Break) && sendBreakMode(c, kBreakModeSoftware) &&
           sendCombination(c, EventBank::Break, 0) && sendCountSource(c, EventBank::Break, s) &&
           bank(EventBank::Trace) && sendTraceMode(c, 3, 0) &&
           sendCombination(c, EventBank::Trace, 0) && sendCountSource(c, EventBank::Trace, s) &&
           streamedExchange(c, "72", {"1"});
}

}  // namespace korvo::engine::protocol
