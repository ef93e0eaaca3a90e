// Motorola S-record program images: the data records gathered into code
// blocks for the code download (IN2_Put_code_data).
#pragma once

#include <korvoeng/memory.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "protocol/linkport.h"

namespace korvo::engine::image {

inline constexpr std::size_t kMaxCodeBlock = 2048;

class KORVO_ENGINE_INTERNAL CodeBlocks {
public:
    struct Block {
        uint32_t address = 0;
        std::vector<uint8_t> bytes;
    };

    // Adds one byte at address. A new block starts at an address gap, after a
    // block's kMaxCodeBlock-th byte and after a byte whose address ends in
    // 0xFFFF.
    void add(uint32_t address, uint8_t byte);
    const std::vector<Block>& blocks() const { return m_blocks; }
    // The code list over the blocks (valid while this object is unchanged).
    std::vector<KorvoCodeRecord> records() const;

private:
    std::vector<Block> m_blocks;
    bool m_breakNext = true;
};

// Reads S-record text into blocks: S0 and S7-S9 are skipped, S1-S3 carry data
// (check bytes are not tested), blank lines are skipped. False for any other
// line: a line over the reader's limit, another type, a malformed record.
KORVO_ENGINE_INTERNAL bool collectSRecords(std::string_view text, CodeBlocks& blocks);

}  // namespace korvo::engine::image
