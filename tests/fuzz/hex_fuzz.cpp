// libFuzzer target for the Intel HEX readers: the input is read as a chunk-
// layout file, a byte-layout file and both half files, every frame the
// loaders build is checked (closing blank and check digits, size), and the
// CCK check reads it in both layouts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "image/hexloader.h"

namespace {

using namespace korvo::engine::image;

class CheckingLink final : public DownloadLink {
public:
    bool sendFrame(std::string_view payload, bool) override {
        if (payload.size() < 3 || payload[payload.size() - 3] != ' ') __builtin_trap();
        // One record adds at most two markers and 2 x 18 characters to a block.
        if (m_blocks && payload.size() > kBlockClose + 48 + 3) __builtin_trap();
        return ++m_frames % 7 != 0;  // a refused frame now and then
    }
    bool readPage(uint32_t page, std::span<char, kPageWords> lower,
                  std::span<char, kPageWords> upper) override {
        if (page >= kHalfWords / kPageWords) __builtin_trap();
        for (std::size_t i = 0; i < kPageWords; ++i) {
            lower[i] = static_cast<char>(0x40 + ((page + i) & 0x1F));
            upper[i] = static_cast<char>(0x80 + (i & 0xF));
        }
        return true;
    }
    void setTimeOut(int32_t) override {}
    void progress(int32_t percent) override {
        if (percent < 0 || percent > 100) __builtin_trap();
    }
    bool cancelled() override { return false; }
    void blocks(bool on) { m_blocks = on; }

private:
    unsigned m_frames = 0;
    bool m_blocks = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckingLink link;
    loadChunkLayout(text, 0x7FF, link);
    link.blocks(true);
    loadByteLayout(text, 0xFFF, 30, link);
    loadHalfFile(text, HalfKind::Low, 0xFFF, link);
    loadHalfFile(text, HalfKind::High, 0x7FF, link);
    const std::array<uint16_t, 4> codes = {0x04C, 0x04D, 0x04E, 0x04F};
    cckWarning(text, Layout::Byte, codes, 4, 1);
    cckWarning(text, Layout::Chunk, codes, static_cast<int32_t>(size % 6), 0);
    return 0;
}
