// Event unit commands: address and trigger events, combination, break mode,
// count source. The software breakpoints use the address-list form.
#include "commands.h"
#include "hex.h"

namespace korvo::sim::handlers {

namespace {

constexpr uint32_t kMaxListAddresses = 4;

// Parses the payload of "10" (and "50") into settings; false when illegal.
//   event "0"/"1", "0" (list), count 4, count addresses 4 each, pass 4
//   event "0"/"1", "2" (range), first 4, last 4, pass 4
//   "2", level "0"/"1", pass 4
bool parseEvent(const Ice& ice, std::string_view payload, EventSettings& settings) {
    FieldReader f(payload);
    const auto event = f.character();
    if (!event) return false;
    if (*event == '2') {
        const auto level = f.character();
        const auto pass = f.hex(4);
        if (!level || (*level != '0' && *level != '1') || !pass || !f.atEnd()) return false;
        settings.triggerLevel = static_cast<uint8_t>(*level - '0');
        settings.triggerPass = static_cast<uint16_t>(*pass);
        return true;
    }
    if (*event != '0' && *event != '1') return false;
    const auto form = f.character();
    AddressEvent ev;
    const uint32_t romLast = ice.mcu().romLast;
    if (form == '0') {
        const auto count = f.hex(4);
        if (!count || *count == 0 || *count > kMaxListAddresses) return false;
        for (uint32_t i = 0; i < *count; ++i) {
            const auto a = f.hex(4);
            // 0xFFFF stands for "no address" (the empty breakpoint list).
            if (!a || (*a > romLast && *a != 0xFFFF)) return false;
            ev.addresses.push_back(static_cast<uint16_t>(*a));
        }
    } else if (form == '2') {
        const auto first = f.hex(4), last = f.hex(4);
        if (!first || !last || *first > *last || *last > romLast) return false;
        ev.range = true;
        ev.first = static_cast<uint16_t>(*first);
        ev.last = static_cast<uint16_t>(*last);
    } else {
        return false;
    }
    const auto pass = f.hex(4);
    if (!pass || !f.atEnd()) return false;
    ev.pass = static_cast<uint16_t>(*pass);
    settings.address[static_cast<std::size_t>(*event - '0')] = std::move(ev);
    return true;
}

std::optional<uint32_t> exactHex(std::string_view payload, std::size_t digits) {
    return payload.size() == digits ? parseHex(payload) : std::nullopt;
}

bool parseCountSource(std::string_view payload, EventSettings& settings) {
    FieldReader f(payload);
    const auto source = f.character();
    const auto count = f.hex(4);
    if (!source || (*source != '0' && *source != '1') || !count || !f.atEnd()) return false;
    settings.countSource = static_cast<uint8_t>(*source - '0');
    settings.count = static_cast<uint16_t>(*count);
    return true;
}

}  // namespace

// "10": an address event or the trigger event.
void breakEvent(CommandContext& ctx) {
    if (!parseEvent(ctx.ice, ctx.request.payload, ctx.ice.events)) ctx.illegal();
}

// "11": the combination, 2 hex, 0 to 22.
void eventCombination(CommandContext& ctx) {
    const auto v = exactHex(ctx.request.payload, 2);
    if (!v || *v > kMaxCombination) return ctx.illegal();
    ctx.ice.events.combination = static_cast<uint8_t>(*v);
}

// "12": the break mode byte, 2 hex (bits BP 0x20, SO 0x10, TE 0x08, TF 0x04,
// timer 0-3).
void breakMode(CommandContext& ctx) {
    const auto v = exactHex(ctx.request.payload, 2);
    if (!v || (*v & 0xC0)) return ctx.illegal();
    ctx.ice.events.mode = static_cast<uint8_t>(*v);
}

// "13": count source digit and count 4 hex.
void countSource(CommandContext& ctx) {
    if (!parseCountSource(ctx.request.payload, ctx.ice.events)) ctx.illegal();
}

// The trace point uses the same event forms; they are kept for the trace.
void traceEvent(CommandContext& ctx) {
    if (!parseEvent(ctx.ice, ctx.request.payload, ctx.ice.traceEvents)) ctx.illegal();
}

void traceCombination(CommandContext& ctx) {
    const auto v = exactHex(ctx.request.payload, 2);
    if (!v || *v > kMaxCombination) return ctx.illegal();
    ctx.ice.traceEvents.combination = static_cast<uint8_t>(*v);
}

void traceCountSource(CommandContext& ctx) {
    if (!parseCountSource(ctx.request.payload, ctx.ice.traceEvents)) ctx.illegal();
}

}  // namespace korvo::sim::handlers
