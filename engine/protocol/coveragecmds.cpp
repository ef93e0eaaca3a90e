/*
 * Sends the coverage memory commands as streamed exchanges and checks the shape of each reply
 * frame itself, setting kErrMalformedReply or kErrChecksum in the error cell when a reply does not
 * fit; readCoverage only returns true once the digits' checksum matches.
 */
#include "protocol/coveragecmds.h"

#include <string_view>

#include "core/errorcell.h"
#include "protocol/hexcodec.h"
#include "protocol/memorycmds.h"
#include "protocol/statusmap.h"

namespace korvo::engine::protocol {
namespace {

constexpr std::size_t kReplyHeader = 6;  // "(", the status and four more characters

bool fail(int32_t code) {
    setError(code);
    return false;
}

}  // namespace

bool readCoverage(FrameCodec& c, uint32_t first, uint32_t count, std::span<uint8_t> out) {
    if (!streamedExchange(c, "74", {hexFormat(first, 4), hexFormat(count, 4)})) return false;
    const auto frame = c.replyFrame();
    // The caller sizes out, and its length is the number of digits the reply must carry, so 32
    // words need an out of 8.
    const std::size_t digits = out.size();
    // A ")" in place of a data digit ends the frame early: the read fails
    // rather than hand back part of the range.
    if (frame.size() != kReplyHeader + digits + 3 || frame[1] != '0')
        return fail(kErrMalformedReply);
    uint32_t sum = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const auto ch = static_cast<char>(frame[kReplyHeader + i]);
        sum += static_cast<uint8_t>(ch);
        out[i] = static_cast<uint8_t>(hexDigitValue(ch));
    }
    const std::string_view check(
        reinterpret_cast<const char*>(frame.data()) + kReplyHeader + digits, 2);
    // Example: digits "F0" sum to 0x46 + 0x30 = 0x76, so the check must read 8A.
    if (((0x100 - (sum & 0xFF)) & 0xFF) != hexParse(check)) return fail(kErrChecksum);
    return true;
}

bool readCoverageCount(FrameCodec& c, uint32_t first, uint32_t last, uint32_t& executed) {
    if (!streamedExchange(c, "7A", {hexFormat(first, 4), hexFormat(last, 4)})) return false;
    const auto frame = c.replyFrame();
    // Seven characters are "(", the status, four digits and ")".
    if (frame.size() != 7 || frame[1] != '0') return fail(kErrMalformedReply);
    executed = hexParse(std::string_view(reinterpret_cast<const char*>(frame.data()) + 2, 4));
    return true;
}

bool clearCoverage(FrameCodec& c) {
    return streamedExchange(c, "79", {});
}

}  // namespace korvo::engine::protocol
