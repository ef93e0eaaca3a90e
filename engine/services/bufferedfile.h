// One file of the P_ layer: a 64 KB block buffer over a file that is opened by
// the system only while a block moves between the buffer and the disk.
//
// The buffer mirrors the file bytes [blockStart, blockStart + fill); the
// position is an index into it, so the file offset is blockStart + position.
// A position equal to the block size means "at the start of the next block";
// the next access moves there (lazily, so that ftell after a whole block still
// reads blockStart + 65536).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::engine {

enum class OpenMode { Read, Write, Append };

struct ModeSpec {
    OpenMode mode = OpenMode::Read;
    bool binary = false;
    // "n": not inherited by child processes. Always true of our opens.
    bool noInherit = false;
};

// Mode letters, either case: exactly one of r/w/a, any of b/n; nothing else.
std::optional<ModeSpec> parseOpenMode(std::string_view mode) noexcept;

class BufferedFile {
public:
    static constexpr std::size_t kBlockSize = 65536;
    // A few bytes beyond the block, never part of a transfer.
    static constexpr std::size_t kSpare = 5;
    static constexpr std::size_t kMaxPath = 255;
    static constexpr int kEof = -1;

    // nullptr when the mode or path is bad or the file cannot be opened.
    static std::unique_ptr<BufferedFile> open(std::string_view path, std::string_view mode);

    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    // Writes pending output; 0 or -1. The object is finished afterwards.
    int close();

    int getc();
    int ungetc(int ch);
    // Bytes stored into out (text translation applies).
    std::size_t read(std::span<std::uint8_t> out);

    int putc(int ch);
    // Bytes of data consumed (text mode writes LF as CR LF).
    std::size_t write(std::span<const std::uint8_t> data);

    int seek(std::int64_t offset, int origin);
    std::int64_t tell() const { return m_blockStart + static_cast<std::int64_t>(m_position); }
    int flush();

    bool eof() const { return m_eof; }
    bool error() const { return m_error; }
    std::int64_t sizeAtOpen() const { return m_sizeAtOpen; }
    bool binary() const { return m_binary; }
    const std::string& path() const { return m_path; }

private:
    BufferedFile(std::string path, ModeSpec parsedMode);

    // Raw byte at the position (no translation), moving to the next block when
    // the position is at the block's end; kEof at the end or on a failure.
    int rawGet();
    bool rawPut(std::uint8_t byte);
    // Writes a dirty buffer, then loads the block at start.
    bool moveToBlock(std::int64_t start);
    // Loads the block at m_blockStart when a direct read left the buffer
    // empty, keeping the position.
    bool ensureLoaded();
    // Reads whole blocks from the current offset straight into out, past the
    // buffer: for long binary reads at a block boundary that the buffer does
    // not hold. The bytes stored.
    std::size_t readDirect(std::span<std::uint8_t> out);
    bool writeBack();
    // Current size: the disk's, or more when the buffer reaches beyond it.
    std::int64_t currentSize() const;
    int openSystem() const;

    std::string m_path;
    bool m_binary;
    bool m_readOnly;
    std::vector<std::uint8_t> m_buffer;
    std::int64_t m_blockStart = 0;
    std::size_t m_fill = 0;
    std::size_t m_position = 0;
    std::int64_t m_sizeAtOpen = 0;
    bool m_dirty = false;
    // The buffer holds nothing (after a direct read): m_blockStart and
    // m_position still say where the file stands.
    bool m_unloaded = false;
    bool m_pushed = false;
    std::uint8_t m_pushedChar = 0;
    bool m_error = false;
    bool m_eof = false;
};

}  // namespace korvo::engine
