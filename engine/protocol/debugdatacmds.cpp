/*
 * Sends debug data items as streamed exchanges and the clock setting as buffered exchanges with
 * code "D0".
 */
#include "protocol/debugdatacmds.h"

#include "protocol/memorycmds.h"

namespace korvo::engine::protocol {

bool sendDebugData(FrameCodec& c, std::string_view item) {
    return sendStreamed(c, "05", {item}) == 1;
}

bool changeClock(FrameCodec& c, char first, char second) {
    c.bufCommandBegin("D0");
    c.bufAppendChar(first);
    c.bufAppendChar(second);
    if (c.bufCommandSend() != 1) return false;
    return c.bufReplyStatus() == '0';
}

bool readClock(FrameCodec& c, char& first, char& second) {
    // The same code without arguments reads the setting back, and its two characters follow the
    // status in the reply.
    c.bufCommandBegin("D0");
    if (c.bufCommandSend() != 1) return false;
    if (c.bufReplyStatus() != '0') return false;
    first = c.bufReplyChar();
    second = c.bufReplyChar();
    return true;
}

}  // namespace korvo::engine::protocol
