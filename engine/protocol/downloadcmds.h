// The emulator commands that download a program into the target's ROM.
//
//   "03" text ")"                   program text (streamed): the chunk characters and
//                                   address markers of the hex image (image/hexloader.h);
//                                   the body has no fields and goes out in one write
//   "0B"                            announce a code download (buffered, status "0")
//   "0B" records "." ")"            the code records in one block transfer frame
//                                   (framecodec.h: address6 length4 data check2)
//
// Functions return true on success; on failure xdb_err holds the codec's code.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "protocol/framecodec.h"

namespace korvo::engine::protocol {

// "03" with the text; pause: "(03" goes out on its own and the body 10 ms later
// (the byte layout's emulators need the gap).
KORVO_ENGINE_INTERNAL bool sendProgramText(FrameCodec& c, std::string_view text, bool pause);

// The code download: announceCodeDownload, openCodeRecords, sendCodeRecord per
// record, closeCodeRecords. After a failure once the records were opened the
// caller abandons the frame with c.blockAbort().
KORVO_ENGINE_INTERNAL bool announceCodeDownload(FrameCodec& c);
KORVO_ENGINE_INTERNAL void openCodeRecords(FrameCodec& c);
KORVO_ENGINE_INTERNAL bool sendCodeRecord(FrameCodec& c, uint32_t address,
                                          std::span<const uint8_t> data);
// Closes the frame and reads its status ("0").
KORVO_ENGINE_INTERNAL bool closeCodeRecords(FrameCodec& c);

}  // namespace korvo::engine::protocol
