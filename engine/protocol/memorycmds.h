// The emulator commands that read and change target memory and registers.
// Every function is one exchange on the codec (streamed unless said), takes
// its arguments as already checked by the caller, and returns true on
// success; on failure xdb_err holds the codec's code, or 1421 ("Communication
// ERROR. Can't accept data.") when a reply does not hold what was asked.
//
// Field widths (upper-case hex): ROM addresses and counts 4, ROM words 3, RAM
// addresses and counts 3, nibbles 1, register numbers 2.
//
//   "30" addr4 count4            → count × word3          read ROM
//   "31" addr4 count4 word3      →                        fill ROM
//   "32" src4 count4 dst4        →                        copy ROM
//   "40" addr3 count3            → count × nibble1        read RAM
//   "41" addr3 count3 nibble1    →                        fill RAM
//   "42" src3 count3 dst3        →                        copy RAM
//   "26"                         → PC4 CY A B Z X Y SP    read the main registers
//   "26" reg2                    → value (digits)         read one register
//   "26" reg2 value(digits)      →                        write one register
//   "02" block2 "01"             → 128 " " [128 " "] check2   hex-text read-back
//   "02" buffered                → 6 × value6             MCU option words (read)
//   "02" buffered 6 × value6     →                        MCU option words (write)
#pragma once

#include <korvoeng/errors.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "protocol/framecodec.h"

namespace korvo::engine::protocol {

inline constexpr int32_t kErrMalformedReply = IN_ERR_BAD_REPLY;

// Sends code + the fields (one link write each) + ")" and reads the reply.
// True when the reply's status is a success character.
KORVO_ENGINE_INTERNAL bool streamedExchange(FrameCodec& c, std::string_view code,
                                            std::initializer_list<std::string_view> fields);
// The same for fields of any length: longer fields go out in pieces of four
// characters. Stops at the first piece that fails. 1 when the reply's status
// is a success.
KORVO_ENGINE_INTERNAL int32_t sendStreamed(FrameCodec& c, std::string_view code,
                                           std::initializer_list<std::string_view> fields = {});
// The status character of the last streamed reply (0 when none).
KORVO_ENGINE_INTERNAL uint8_t replyStatus(const FrameCodec& c);

KORVO_ENGINE_INTERNAL bool readRom(FrameCodec& c, uint32_t address, std::span<uint16_t> words);
KORVO_ENGINE_INTERNAL bool fillRom(FrameCodec& c, uint32_t address, uint32_t count, uint32_t word);
KORVO_ENGINE_INTERNAL bool copyRom(FrameCodec& c, uint32_t source, uint32_t count,
                                   uint32_t destination);
KORVO_ENGINE_INTERNAL bool readRam(FrameCodec& c, uint32_t address, std::span<uint8_t> nibbles);
KORVO_ENGINE_INTERNAL bool fillRam(FrameCodec& c, uint32_t address, uint32_t count,
                                   uint32_t nibble);
KORVO_ENGINE_INTERNAL bool copyRam(FrameCodec& c, uint32_t source, uint32_t count,
                                   uint32_t destination);

// The reply of "26" without payload.
struct MainRegisters {
    uint32_t pc = 0, cy = 0, a = 0, b = 0, z = 0, x = 0, y = 0, sp = 0;
};
KORVO_ENGINE_INTERNAL bool readMainRegisters(FrameCodec& c, MainRegisters& out);
// One register in digits (1..4) hex digits.
KORVO_ENGINE_INTERNAL bool readRegister(FrameCodec& c, uint32_t number, int digits,
                                        uint32_t& value);
KORVO_ENGINE_INTERNAL bool writeRegister(FrameCodec& c, uint32_t number, uint32_t value,
                                         int digits);

// Hex-text read-back of block (0..255): the group of the word addresses below
// 0x4000 goes to low, the other to high; a group that is not sent leaves its
// buffer as it was.
inline constexpr std::size_t kHexGroup = 128;
KORVO_ENGINE_INTERNAL bool readHexBlock(FrameCodec& c, uint32_t block,
                                        std::span<char, kHexGroup> high,
                                        std::span<char, kHexGroup> low);

// MCU option words through the buffered exchange; true when the status is "0".
inline constexpr std::size_t kMcuOptionWords = 6;
KORVO_ENGINE_INTERNAL bool readMcuOptions(FrameCodec& c,
                                          std::span<int32_t, kMcuOptionWords> values);
KORVO_ENGINE_INTERNAL bool writeMcuOptions(FrameCodec& c,
                                           std::span<const int32_t, kMcuOptionWords> values);

}  // namespace korvo::engine::protocol
