/*
 * Encodes the execution-time measurement commands as streamed exchanges and decodes the 40-bit
 * counter from the reply to "64".
 */
#include "protocol/measurecmds.h"

#include "core/errorcell.h"
#include "protocol/hexcodec.h"
#include "protocol/memorycmds.h"

namespace korvo::engine::protocol {

bool sendMeasurePoint(FrameCodec& c, bool end, uint32_t address) {
    return streamedExchange(c, "60", {end ? "1" : "0", "0", "0001", hexFormat(address, 4)});
}

bool sendMeasureMode(FrameCodec& c, uint32_t mode) {
    return streamedExchange(c, "62", {hexFormat(mode, 1)});
}

bool sendMeasureClock(FrameCodec& c, bool cycles) {
    return streamedExchange(c, "63", {cycles ? "1" : "0"});
}

bool readMeasureCounter(FrameCodec& c, MeasureCounter& out) {
    if (!streamedExchange(c, "64", {})) return false;
    const auto frame = c.replyFrame();
    // The frame is "(" plus the status, one digit, ten counter digits and ")", which makes 14
    // characters. Only status "0" is accepted.
    if (frame.size() != 14 || frame[1] != '0') {
        setError(kErrMalformedReply);
        return false;
    }
    MeasureCounter v;
    // Digits arrive least significant first, so the loop starts at the eighth (frame[10]) and ends
    // at frame[3]. That makes frame[3] the lowest nibble.
    for (int i = 8; i >= 1; --i)
        v.low = v.low << 4 | hexDigitValue(static_cast<char>(frame[2 + i]));
    // The high part is built from frame[12] then frame[11], giving 8 bits.
    for (int i = 10; i >= 9; --i)
        v.high = v.high << 4 | hexDigitValue(static_cast<char>(frame[2 + i]));
    out = v;
    return true;
}

}  // namespace korvo::engine::protocol
