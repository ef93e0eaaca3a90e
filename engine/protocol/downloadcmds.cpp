/*
 * Wraps codec calls into the program text exchange and the steps of a block-transfer code
 * download, turning the codec's 1/0 results into true/false.
 */
#include "protocol/downloadcmds.h"

#include <korvo/platform/system.h>

namespace korvo::engine::protocol {

bool sendProgramText(FrameCodec& c, std::string_view text, bool pause) {
    if (c.commandBegin("03") != 1) return false;
    if (pause) {
        if (c.flush() != 1) return false;
        platform::sleepMs(10);
    }
    // The rest of the frame goes out in one write.
    if (c.commandPutBody(text) != 1 || c.commandPut(")") != 1) return false;
    return c.replyReceive() == 1;
}

bool announceCodeDownload(FrameCodec& c) {
    c.bufCommandBegin("0B");
    return c.bufCommandSend() == 1 && c.bufReplyStatus() == '0';
}

void openCodeRecords(FrameCodec& c) {
    c.bufCommandBegin("0B");
    // bufCommandBegin puts "0B" back into the request, and blockOpen copies it behind "(" at the
    // frame's start.
    c.blockOpen();
}

bool sendCodeRecord(FrameCodec& c, uint32_t address, std::span<const uint8_t> data) {
    return c.blockRecord(address, data) == 1;
}

bool closeCodeRecords(FrameCodec& c) {
    // blockClose marks the send as a block, so a status "2" fails with a checksum error without a
    // retransmission.
    return c.blockClose() == 1 && c.bufReplyStatus() == '0';
}

}  // namespace korvo::engine::protocol
