// Connection commands: handshake, monitor firmware, MCU debug data, reset,
// LAN settings, start of run, clock change.
#include "commands.h"
#include "hex.h"

namespace korvo::sim::handlers {

namespace {

// The MCU debug data arrives as these groups, in order, each ended by a
// separator item: the MCU's register line, the fifteen groups of the debug
// data file up to [INTE], then [MODE_ENTRY] split into two items.
enum DebugGroup : std::size_t {
    kGroupMcu = 0,
    kGroupStackLevels = 9,
    kGroupSystemClock = 13,
    kDebugGroupCount = 18,
};
constexpr std::size_t kDebugDataLimit = 1 << 20;
constexpr uint32_t kCckCode = 0x04C;      // CCK 0; CCK c is 0x04C + c
constexpr uint32_t kMaxStackLevels = 15;  // SP is 4 bits wide

}  // namespace

// "00": status "0" and the identification payload:
// id, H1, H2, model (2), group 1 ("0", d0, d1, d2), group 2, group 3,
// five 2-digit words, kind, version (3 x 2), present, state.
void handshake(CommandContext& ctx) {
    if (!ctx.request.payload.empty()) return ctx.illegal();
    const Ice& ice = ctx.ice;
    std::string& p = ctx.reply.payload;
    p.push_back(ice.identity.identification);
    appendHex(p, ice.identity.h1, 1);
    appendHex(p, ice.identity.h2, 1);
    appendHex(p, ice.identity.modelCode, 2);
    p.push_back('0');
    appendHex(p, ice.identity.group1Digit0, 1);
    appendHex(p, ice.identity.hardwareCode, 2);
    p += "000";
    appendHex(p, ice.identity.group2Digit, 1);
    p += "0000";
    p += "0000000000";
    p.push_back(ice.identity.kind);
    appendHex(p, ice.firmware.major, 2);
    appendHex(p, ice.firmware.minor, 2);
    appendHex(p, ice.firmware.patch, 2);
    p.push_back(ice.firmware.present);
    appendHex(p, ice.firmware.state, 1);
}

// "04": "(04)" announces the download; "(04" + records + ".)" carries the
// monitor firmware. The first data record's first three bytes are its version.
void monitorDownload(CommandContext& ctx) {
    const Request& r = ctx.request;
    if (!r.block) return r.payload.empty() ? void() : ctx.illegal();
    if (r.oversized) return ctx.illegal();
    if (r.blockCheckError || r.blockFormatError) return ctx.checksumError();
    const BlockRecord* first = nullptr;
    for (const auto& rec : r.records) {
        if (!rec.data.empty()) {
            first = &rec;
            break;
        }
    }
    if (!first || first->data.size() < 3) return ctx.illegal();
    FirmwareState& fw = ctx.ice.firmware;
    fw.major = first->data[0];
    fw.minor = first->data[1];
    fw.patch = first->data[2];
    fw.present = '1';
    fw.state = 0;
}

// "05": one item per request: " " starts the data or separates groups, "."
// ends it, anything else is a data item of the current group.
void mcuDebugData(CommandContext& ctx) {
    McuDebugData& d = ctx.ice.debugData;
    const std::string& item = ctx.request.payload;
    if (ctx.request.oversized) {
        d.receiving = false;
        return ctx.illegal();
    }
    if (item == " ") {
        if (!d.receiving) {
            d.receiving = true;
            d.groups.assign(1, {});
            d.receivedBytes = 0;
        } else {
            d.groups.emplace_back();
        }
        return;
    }
    if (!d.receiving) return ctx.illegal();
    if (item == ".") {
        d.receiving = false;
        auto groups = std::move(d.groups);
        d.groups.clear();
        if (groups.size() != kDebugGroupCount || groups[kGroupMcu].empty()) return ctx.illegal();
        // [SYSTEM_CLK]: the selected line, the CCK operand digit and then the
        // CCK instruction word (3 hex), which must be that operand's CCK.
        const auto& clock = groups[kGroupSystemClock];
        if (clock.size() != 1 || clock[0].size() != 4) return ctx.illegal();
        const int operand = hexValue(clock[0][0]);
        const auto code = parseHex(std::string_view(clock[0]).substr(1, 3));
        if (operand < 0 || operand > 3 || code != kCckCode + static_cast<uint32_t>(operand))
            return ctx.illegal();
        // [SP_SIZE_NO]: the number of stack levels, hex; an empty value leaves
        // the MCU's own number.
        const auto& levels = groups[kGroupStackLevels];
        if (levels.size() != 1) return ctx.illegal();
        int stackLevels = 0;
        if (!levels[0].empty()) {
            const auto n = parseHex(levels[0]);
            if (!n || *n == 0 || *n > kMaxStackLevels) return ctx.illegal();
            stackLevels = static_cast<int>(*n);
        }
        q90::Cpu& cpu = ctx.ice.cpu();
        cpu.setStackLevels(stackLevels > 0 ? stackLevels : (cpu.mcu().hasZ ? 8 : 4));
        cpu.selectClock(operand);
        d.clockIndex = operand;
        d.clockCode = static_cast<uint16_t>(*code);
        d.lastGroups = std::move(groups);
        d.valid = true;
        return;
    }
    d.receivedBytes += item.size();
    if (d.receivedBytes > kDebugDataLimit) {
        d.receiving = false;
        d.groups.clear();
        return ctx.illegal();
    }
    d.groups.back().push_back(item);
}

// "06": reset the target; the emulator's settings stay.
void resetTarget(CommandContext& ctx) {
    if (!ctx.request.payload.empty()) return ctx.illegal();
    ctx.ice.reset();
}

// "0D" (buffered): read gives first (8), third (8), second (4); write sends
// them in the same order.
void lanSettings(CommandContext& ctx) {
    LanSettings& lan = ctx.ice.lan;
    const std::string& p = ctx.request.payload;
    if (p.empty()) {
        appendHex(ctx.reply.payload, lan.first, 8);
        appendHex(ctx.reply.payload, lan.third, 8);
        appendHex(ctx.reply.payload, lan.second, 4);
        return;
    }
    FieldReader f(p);
    const auto first = f.hex(8), third = f.hex(8), second = f.hex(4);
    if (!first || !third || !second || !f.atEnd()) return ctx.garbled();
    lan.first = *first;
    lan.third = *third;
    lan.second = static_cast<uint16_t>(*second);
}

// "59": sent at connection start and before every go.
void startOfRun(CommandContext& ctx) {
    if (!ctx.request.payload.empty()) return ctx.illegal();
}

// "D0" (buffered): read gives the two clock characters; write sets them.
void clockChange(CommandContext& ctx) {
    const std::string& p = ctx.request.payload;
    if (p.empty()) {
        ctx.reply.payload.assign(ctx.ice.clockChange.begin(), ctx.ice.clockChange.end());
        return;
    }
    if (p.size() != 2) return ctx.garbled();
    for (char c : p)
        if (c != '0' && c != '1') return ctx.illegal();
    ctx.ice.clockChange = {p[0], p[1]};
}

}  // namespace korvo::sim::handlers
