/*
 * Reads trace records with command "54" and decodes the reply's bit planes. It also sets the
 * trigger position through the buffered command "75". readTraceRecords needs a fixed-length
 * receive because plane bytes may look like frame delimiters. parseTraceRecords then verifies
 * every plane's check before writing any record.
 */
#include "protocol/tracecmds.h"

#include <array>
#include <string_view>

#include "core/errorcell.h"
#include "protocol/hexcodec.h"
#include "protocol/memorycmds.h"
#include "protocol/statusmap.h"

namespace korvo::engine::protocol {
namespace {

bool fail(int32_t code) {
    setError(code);
    return false;
}

}  // namespace

bool parseTraceRecords(std::span<const uint8_t> frame, std::span<TraceRecord> out) {
    const std::size_t n = out.size();
    // Status "B" gets its own no-trace code, ahead of the length check.
    if (frame.size() >= 2 && frame[1] == 'B') return fail(IN_ERR_NO_TRACE);
    // Each plane holds one character per record plus two check digits, and one closing character
    // follows all planes. With n = 10, each plane takes 12 characters.
    if (frame.size() != kTraceReplyHeader + kTracePlanes * (n + 2) + 1 || frame[1] != '0')
        return fail(kErrMalformedReply);
    std::array<std::span<const uint8_t>, kTracePlanes> planes;
    for (int p = 0; p < kTracePlanes; ++p) {
        const std::size_t at = kTraceReplyHeader + static_cast<std::size_t>(p) * (n + 2);
        planes[p] = frame.subspan(at, n);
        uint32_t sum = 0;
        for (uint8_t ch : planes[p]) sum += ch;
        const std::string_view check(reinterpret_cast<const char*>(frame.data()) + at + n, 2);
        // The check uses the same two's-complement rule as the memory read-back. A failure on any
        // plane returns before out is touched.
        if (((0x100 - (sum & 0xFF)) & 0xFF) != hexParse(check)) return fail(kErrChecksum);
    }
    for (std::size_t i = 0; i < n; ++i) {
        TraceRecord& r = out[i];
        // The address takes 7 bits from each of planes 0 and 1. For example, 0x05 and 0x02 give
        // 0x105.
        r.address = static_cast<int32_t>((planes[0][i] & 0x7Fu) | (planes[1][i] & 0x7Fu) << 7);
        // The data takes 7 bits from plane 2 and the low 3 bits of plane 3. Bits 3 to 6 of plane 3
        // form auxiliary.
        r.data = static_cast<uint16_t>((planes[2][i] & 0x7Fu) | (planes[3][i] & 0x07u) << 7);
        r.auxiliary = static_cast<uint16_t>((planes[3][i] >> 3) & 0x0Fu);
        r.probe = planes[4][i];
        r.flags = planes[5][i];
    }
    return true;
}

bool readTraceRecords(FrameCodec& c, int32_t start, std::span<TraceRecord> out) {
    const std::size_t count = out.size();
    c.commandBegin("54");
    // Only the low 16 bits of start are sent, as four digits.
    c.commandPutHex(static_cast<uint32_t>(start) & 0xFFFF, 4);
    c.commandPutHex(static_cast<uint32_t>(count), 4);
    c.commandPut(")");
    // The planes are characters of any value, ")" and "!" included: the
    // reply is read by its length, not up to a closing ")".
    const std::size_t body = kTracePlanes * (count + 2) + 1;
    if (c.replyReceiveFixed(kTraceReplyHeader, body) != 1) return false;
    return parseTraceRecords(c.replyFrame(), out);
}

bool sendTriggerPosition(FrameCodec& c, bool atBreak, uint32_t position) {
    // After "0", a break trigger sends "2". Otherwise it sends "0", "3" and a 4-digit position.
    c.bufCommandBegin("75");
    c.bufAppendChar('0');
    if (atBreak) {
        c.bufAppendChar('2');
    } else {
        c.bufAppendChar('0');
        c.bufAppendChar('3');
        c.bufAppendHex(position, 4);
    }
    if (c.bufCommandSend() != 1) return false;
    return c.bufReplyStatus() == '0';
}

}  // namespace korvo::engine::protocol
