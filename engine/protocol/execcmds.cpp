/*
 * Sends the run-control commands and interprets the execution status. The go commands raise the
 * caller's stopPending flag and sendStop clears it. When pollExecutionStatus finds the target
 * stopped with the flag still set, it completes the stop itself. A stop broken by a stack fault is
 * kept in a file-level report that takeStopReport hands out once. The poll writes what it finds
 * into the Info block.
 */
#include "protocol/execcmds.h"

#include <korvoeng/errors.h>
#include <korvoeng/types.h>

#include "protocol/hexcodec.h"
#include "protocol/memorycmds.h"
#include "core/errorcell.h"

namespace korvo::engine::protocol {
namespace {

// Returns the characters between the status and the closing ")", so "(048)" gives "48"; a frame
// shorter than three characters gives an empty view.
std::string_view payload(const FrameCodec& c) {
    const auto frame = c.replyFrame();
    if (frame.size() < 3) return {};
    return {reinterpret_cast<const char*>(frame.data()) + 2, frame.size() - 3};
}

int32_t signed16(uint32_t value) {
    // Example: 0xFFFE gives -2.
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}

}  // namespace

bool sendGo(FrameCodec& c, uint32_t start, bool& stopPending) {
    // Set before the exchange, so it stays set whether or not the go succeeds.
    stopPending = true;
    return streamedExchange(c, "20", {"1", hexFormat(start, 4), " "});
}

bool sendGoToBreak(FrameCodec& c, uint32_t start, uint32_t breakAddress, uint32_t passCount,
                   bool& stopPending) {
    stopPending = true;
    return streamedExchange(
        c, "20",
        {"1", hexFormat(start, 4), " ", hexFormat(breakAddress, 4), hexFormat(passCount, 4)});
}

bool sendGoBreak(FrameCodec& c, uint32_t start, bool& stopPending) {
    stopPending = true;
    return streamedExchange(c, "20", {"0", hexFormat(start, 4), " "});
}

bool sendGoMode(FrameCodec& c, uint32_t mode) {
    return streamedExchange(c, "21", {hexFormat(mode, 1)});
}

namespace {
constexpr int32_t kErrStackFault = IN_ERR_STACK;
// Shared by sendStop and takeStopReport; it holds the stack fault code until the report is taken.
int32_t g_stopReport = 0;
}  // namespace

bool sendStop(FrameCodec& c, bool& stopPending) {
    bool ok = streamedExchange(c, "23", {});
    // Cleared whatever the exchange returned, so a later poll does not send "23" again.
    stopPending = false;
    if (!ok && lastError() == kErrStackFault && replyStatus(c) == 'C') {
        // The emulator stopped the run on a stack over- or underflow: a stop all the same.
        g_stopReport = kErrStackFault;
        ok = true;
    }
    return ok;
}

int32_t takeStopReport() {
    const int32_t report = g_stopReport;
    g_stopReport = 0;
    return report;
}

bool sendStep(FrameCodec& c, StepKind kind, uint32_t count) {
    if (!streamedExchange(c, "25", {kind == StepKind::Over ? "1" : "0"})) return false;
    if (count == 1) return streamedExchange(c, "24", {});
    return streamedExchange(c, "24", {hexFormat(count, 4)});
}

bool sendReset(FrameCodec& c) {
    return streamedExchange(c, "06", {});
}

bool sendPrepareRun(FrameCodec& c) {
    return streamedExchange(c, "59", {});
}

bool readStatusByte(FrameCodec& c, uint8_t& status) {
    if (!streamedExchange(c, "22", {})) return false;
    const std::string_view data = payload(c);
    if (data.size() != 2) {
        setError(kErrMalformedReply);
        return false;
    }
    // Example: "48" gives 0x48, bits 3 and 6, which means stopped with trace data.
    status = static_cast<uint8_t>(hexParse(data));
    return true;
}

int32_t pollExecutionStatus(FrameCodec& c, bool& stopPending) {
    uint8_t status = 0;
    if (!readStatusByte(c, status)) return 0;
    auto info = infoBlock();

    int32_t state = KORVO_RUNNING;
    if ((status & kStatusStopped) != 0) {
        state = KORVO_STOPPED_INTERNAL;
        if (stopPending) {
            // The run ended on its own: complete it as a stop would.
            if (!sendStop(c, stopPending)) return 0;
            if (pollExecutionStatus(c, stopPending) == 0) return 0;
            // The outer poll then goes on with its own first status byte, so that byte decides the
            // trace and flag words.
            c.noteStopped();
        }
    }

    if ((status & kStatusTraceData) != 0) {
        if (!streamedExchange(c, "55", {})) return 0;
        const uint8_t traceStatus = replyStatus(c);
        const std::string_view data = payload(c);
        if (traceStatus == '0') {
            if (data.size() != 8) {
                setError(kErrMalformedReply);
                return 0;
            }
            info[KORVO_INFO_TRACE_DATA] = 1;
            // The bounds come as two 4-digit fields, so "FFFE0010" gives first -2 and last 16.
            info[KORVO_INFO_TRACE_FIRST] = signed16(hexParse(data.substr(0, 4)));
            info[KORVO_INFO_TRACE_LAST] = signed16(hexParse(data.substr(4, 4)));
        } else if (traceStatus == 'B') {
            info[KORVO_INFO_TRACE_DATA] = 0;
            info[KORVO_INFO_TRACE_FIRST] = 0;
            info[KORVO_INFO_TRACE_LAST] = 0;
        } else {
            // A success status that the bounds read does not know.
            setError(kErrMalformedReply);
            return 0;
        }
    } else {
        info[KORVO_INFO_TRACE_DATA] = 0;
        info[KORVO_INFO_TRACE_FIRST] = 0;
        info[KORVO_INFO_TRACE_LAST] = 0;
    }

    // These three words are written on every successful poll, taken from the status byte that was
    // read first.
    info[KORVO_INFO_TRACE_POINT_PASSED] = (status & kStatusTracePassed) ? 1 : 0;
    info[KORVO_INFO_POF] = (status & kStatusPowerOff) ? 1 : 0;
    info[KORVO_INFO_STATUS_BIT7] = (status & kStatusBit7) ? 1 : 0;
    return state;
}

}  // namespace korvo::engine::protocol
