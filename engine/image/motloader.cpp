/*
 * Gathers the data bytes of Motorola S-record text into runs of consecutive addresses and turns
 * those runs into a linked code list. collectSRecords reads the text line by line and hands each
 * data byte to CodeBlocks::add, which decides where one block ends and the next begins. records()
 * is called afterwards, and its entries point into the blocks' own byte buffers. The CodeBlocks
 * object must therefore stay unchanged while the list is in use.
 */
#include "image/motloader.h"

#include <string>

#include "protocol/srecord.h"

namespace korvo::engine::image {

void CodeBlocks::add(uint32_t address, uint8_t byte) {
    // m_breakNext starts true, so the first byte always opens a block. For example, after bytes at
    // 0x1000..0x1002, a byte at 0x1003 extends that block, while a byte at 0x1005 starts a new
    // one.
    if (m_breakNext || m_blocks.empty() ||
        m_blocks.back().address + m_blocks.back().bytes.size() != address ||
        m_blocks.back().bytes.size() >= kMaxCodeBlock)
        m_blocks.push_back(Block{address, {}});
    m_blocks.back().bytes.push_back(byte);
    // A byte at 0x1FFFF sets the flag, so a byte at 0x20000 opens a new block even though it
    // directly follows. As a result, no block crosses a 64K boundary.
    m_breakNext = (address & 0xFFFF) == 0xFFFF;
}

std::vector<KorvoCodeRecord> CodeBlocks::records() const {
    std::vector<KorvoCodeRecord> list(m_blocks.size());
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        list[i].next = i + 1 < list.size() ? &list[i + 1] : nullptr;
        list[i].address = m_blocks[i].address;
        list[i].length = static_cast<uint32_t>(m_blocks[i].bytes.size());
        list[i].data = m_blocks[i].bytes.data();
    }
    // The pointers into list stay valid: a moved vector keeps its buffer.
    return list;
}

bool collectSRecords(std::string_view text, CodeBlocks& blocks) {
    std::size_t pos = 0;
    // The reader pulls one byte per call and gets -1 once the text is used up.
    protocol::SRecordLineReader reader([&]() -> int {
        if (pos >= text.size()) return -1;
        return static_cast<uint8_t>(text[pos++]);
    });
    std::string line;
    for (;;) {
        switch (reader.readLine(line)) {
            case protocol::SRecordLineReader::Result::End:
                return true;
            case protocol::SRecordLineReader::Result::TooLong:
                return false;
            case protocol::SRecordLineReader::Result::Line:
                break;
        }
        const protocol::SRecord r = protocol::parseSRecord(line);
        switch (r.kind) {
            case protocol::SRecordKind::Empty:
            case protocol::SRecordKind::Header:
            case protocol::SRecordKind::End:
                continue;
            case protocol::SRecordKind::Other:
                return false;
            case protocol::SRecordKind::Data:
                break;
        }
        // Only a syntax fault rejects the file; a record with any other fault value still adds its
        // bytes.
        if (r.fault == protocol::SRecordFault::Syntax) return false;
        for (std::size_t i = 0; i < r.length; ++i)
            blocks.add(r.address + static_cast<uint32_t>(i), r.bytes[i]);
    }
}

}  // namespace korvo::engine::image
