/*
 * Implements the P_ layer's buffered file over POSIX calls: one block-sized buffer stands in for
 * the file, and the system file is opened only for each transfer and closed again. open checks the
 * mode and path, loads the first block (or the last partial one for append) and closes the
 * descriptor. getc, read, putc and write then work on the buffer, calling moveToBlock when the
 * position crosses a block end and writeBack on flush or close. A dirty buffer is written before
 * another block is loaded, and readDirect lets long binary reads bypass the buffer, leaving it
 * unloaded until ensureLoaded refills it.
 */
#include "services/bufferedfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvo::engine {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
// Ctrl-Z: the end of a text file.
constexpr std::uint8_t kTextEnd = 0x1A;

// Opens the system file, retrying when a signal interrupts the call.
int openRetrying(const char* path, int flags, mode_t mode = 0) {
    // O_CLOEXEC is added to every open made here whatever the mode letters say, so the parsed 'n'
    // letter changes nothing.
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads up to length bytes at offset; the count read, or -1.
long readAt(int fd, std::uint8_t* data, std::size_t length, std::int64_t offset) {
    // Loops because pread may return fewer bytes than asked; a zero return means end of file, so
    // the count can fall short of length, e.g. 18928 of 65536 for the last block of a 150000-byte
    // file.
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(fd, data + done, length - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

// Unlike readAt, a short count is a failure here: a zero-byte pwrite ends the loop with false so
// the caller does not spin.
bool writeAt(int fd, const std::uint8_t* data, std::size_t length, std::int64_t offset) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pwrite(fd, data + done, length - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Closes a descriptor opened for one transfer; false when the close failed.
bool closeSystem(int fd) {
    return ::close(fd) == 0 || errno == EINTR;
}

}  // namespace

// Each r/w/a letter counts once, so "rb" and "Nw" pass while "rw", "rr" or "b" alone fail the
// count check; any other character, '+' included, rejects the whole string at once.
std::optional<ModeSpec> parseOpenMode(std::string_view mode) noexcept {
    ModeSpec parsedMode;
    int kinds = 0;
    for (const char c : mode) {
        switch (c) {
            case 'r':
            case 'R':
                parsedMode.mode = OpenMode::Read;
                ++kinds;
                break;
            case 'w':
            case 'W':
                parsedMode.mode = OpenMode::Write;
                ++kinds;
                break;
            case 'a':
            case 'A':
                parsedMode.mode = OpenMode::Append;
                ++kinds;
                break;
            case 'b':
            case 'B':
                parsedMode.binary = true;
                break;
            case 'n':
            case 'N':
                parsedMode.noInherit = true;
                break;
            default:
                return std::nullopt;
        }
    }
    if (kinds != 1) return std::nullopt;
    return parsedMode;
}

BufferedFile::BufferedFile(std::string path, ModeSpec parsedMode)
    : m_path(std::move(path)),
      m_binary(parsedMode.binary),
      m_readOnly(parsedMode.mode == OpenMode::Read),
      m_buffer(kBlockSize + kSpare, 0) {}

std::unique_ptr<BufferedFile> BufferedFile::open(std::string_view path, std::string_view mode) {
    if (path.empty() || path.size() > kMaxPath) return nullptr;
    const std::optional<ModeSpec> parsedMode = parseOpenMode(mode);
    if (!parsedMode) return nullptr;

    std::string systemPath(path);
    // Backslash separators become slashes, and this converted path is the one kept for every later
    // reopen.
    std::replace(systemPath.begin(), systemPath.end(), '\\', '/');

    int fd = -1;
    switch (parsedMode->mode) {
        case OpenMode::Read:
            fd = openRetrying(systemPath.c_str(), O_RDONLY);
            break;
        case OpenMode::Write:
            // Only this open truncates; later reopens use O_RDWR alone, so the file is emptied
            // once, here.
            fd = openRetrying(systemPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
            break;
        case OpenMode::Append:
            fd = openRetrying(systemPath.c_str(), O_RDWR | O_CREAT, 0666);
            break;
    }
    if (fd < 0) return nullptr;

    // Only regular files: a directory would fail every read, and a FIFO or a
    // device would block or ignore the block offsets.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        closeSystem(fd);
        return nullptr;
    }

    std::unique_ptr<BufferedFile> file(new BufferedFile(std::move(systemPath), *parsedMode));
    file->m_sizeAtOpen = st.st_size;
    // Read: the first block; append: the last partial block, positioned
    // after it; write: the file is empty.
    if (parsedMode->mode != OpenMode::Write) {
        const std::int64_t size = parsedMode->mode == OpenMode::Append ? st.st_size : 0;
        // Rounds down to a block start: appending to a 150000-byte file gives 150000 - 18928 =
        // 131072, the read fetches the 18928 tail bytes and the position lands after them, so
        // tell() returns 150000.
        file->m_blockStart = size - size % static_cast<std::int64_t>(kBlockSize);
        const long n = readAt(fd, file->m_buffer.data(), kBlockSize, file->m_blockStart);
        if (n < 0) {
            closeSystem(fd);
            return nullptr;
        }
        file->m_fill = static_cast<std::size_t>(n);
        if (parsedMode->mode == OpenMode::Append) file->m_position = file->m_fill;
    }
    if (!closeSystem(fd)) return nullptr;
    return file;
}

int BufferedFile::openSystem() const {
    // Reopens by the stored path without O_CREAT or O_TRUNC, so a file removed since open makes
    // the transfer fail and sets the error flag.
    return openRetrying(m_path.c_str(), m_readOnly ? O_RDONLY : O_RDWR);
}

// Writes only the m_fill bytes at m_blockStart; on failure the dirty flag stays raised, so a later
// flush tries again.
bool BufferedFile::writeBack() {
    if (!m_dirty) return true;
    const int fd = openSystem();
    if (fd < 0) {
        m_error = true;
        return false;
    }
    const bool written = writeAt(fd, m_buffer.data(), m_fill, m_blockStart);
    const bool closed = closeSystem(fd);
    if (!written || !closed) {
        m_error = true;
        return false;
    }
    m_dirty = false;
    return true;
}

// The dirty block is saved through the same descriptor before the read; if that write fails, the
// buffer keeps its old block and dirty flag, so no unsaved bytes are dropped.
bool BufferedFile::moveToBlock(std::int64_t start) {
    const int fd = openSystem();
    if (fd < 0) {
        m_error = true;
        return false;
    }
    if (m_dirty && !writeAt(fd, m_buffer.data(), m_fill, m_blockStart)) {
        closeSystem(fd);
        m_error = true;
        return false;
    }
    m_dirty = false;
    const long n = readAt(fd, m_buffer.data(), kBlockSize, start);
    const bool closed = closeSystem(fd);
    if (n < 0 || !closed) {
        // The buffer no longer holds its block: start over empty at the target.
        m_blockStart = start;
        m_fill = 0;
        m_position = 0;
        m_error = true;
        return false;
    }
    // Success always lands at position 0 of the new block; seek and ensureLoaded set a different
    // position afterwards.
    m_blockStart = start;
    m_fill = static_cast<std::size_t>(n);
    m_position = 0;
    m_unloaded = false;
    return true;
}

bool BufferedFile::ensureLoaded() {
    if (!m_unloaded) return true;
    // moveToBlock resets the position to 0, so it is saved and put back: after a direct read that
    // ended at 70000, the block at 65536 is loaded and the position stays 4464.
    const std::size_t position = m_position;
    if (!moveToBlock(m_blockStart)) return false;
    m_position = position;
    return true;
}

std::size_t BufferedFile::readDirect(std::span<std::uint8_t> out) {
    const std::int64_t offset = tell();
    // Only whole blocks go direct: a 200000-byte request reads 196608 bytes here, and the
    // remainder goes through the buffer.
    const std::size_t length = out.size() - out.size() % kBlockSize;
    const int fd = openSystem();
    if (fd < 0) {
        m_error = true;
        return 0;
    }
    const long n = readAt(fd, out.data(), length, offset);
    const bool closed = closeSystem(fd);
    if (n < 0 || !closed) {
        m_error = true;
        return 0;
    }
    // The buffer is left empty at the new offset; the next other access loads
    // its block.
    const std::int64_t end = offset + n;
    const std::int64_t block = static_cast<std::int64_t>(kBlockSize);
    // Reading 196608 bytes from 65536 ends at 262144, giving blockStart 262144 and position 0; a
    // short read ending at 165536 gives blockStart 131072, position 34464, and sets end of file.
    m_blockStart = end - end % block;
    m_position = static_cast<std::size_t>(end - m_blockStart);
    m_fill = 0;
    m_unloaded = true;
    if (static_cast<std::size_t>(n) < length) m_eof = true;
    return static_cast<std::size_t>(n);
}

int BufferedFile::rawGet() {
    // A position at kBlockSize means the last get finished the block, so the next block is loaded
    // only now.
    if (m_position >= kBlockSize &&
        !moveToBlock(m_blockStart + static_cast<std::int64_t>(kBlockSize))) {
        return kEof;
    }
    if (!ensureLoaded()) return kEof;
    if (m_position >= m_fill) return kEof;
    return m_buffer[m_position++];
}

bool BufferedFile::rawPut(std::uint8_t byte) {
    if (m_position >= kBlockSize &&
        !moveToBlock(m_blockStart + static_cast<std::int64_t>(kBlockSize))) {
        return false;
    }
    if (!ensureLoaded()) return false;
    if (m_position > m_fill) {
        // Positioned beyond the end by a seek: the gap reads as zero bytes.
        std::fill(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_fill),
                  m_buffer.begin() + static_cast<std::ptrdiff_t>(m_position), 0);
    }
    m_buffer[m_position++] = byte;
    // The fill grows only when writing past it: with fill 10, a seek to 20 and one put zero bytes
    // 10 to 19 and make the fill 21.
    m_fill = std::max(m_fill, m_position);
    m_dirty = true;
    return true;
}

int BufferedFile::getc() {
    if (m_pushed) {
        m_pushed = false;
        return m_pushedChar;
    }
    const int c = rawGet();
    if (c == kEof) {
        m_eof = true;
        return kEof;
    }
    if (m_binary) return c;
    if (c == kTextEnd) {
        // Stay on the 0x1A so that every later read ends here too.
        --m_position;
        m_eof = true;
        return kEof;
    }
    // CR LF collapses to LF; a lone CR is returned and the byte after it is stepped back over so
    // the next get sees it, while a CR as the last byte reads as plain CR.
    if (c == kCr) {
        const int next = rawGet();
        if (next == kLf) return kLf;
        if (next != kEof) --m_position;
    }
    return c;
}

int BufferedFile::ungetc(int ch) {
    // Only one byte can be pushed back; a second push or kEof fails. Pushing clears end of file so
    // the byte can be read again.
    if (ch == kEof || m_pushed) return kEof;
    m_pushedChar = static_cast<std::uint8_t>(ch);
    m_pushed = true;
    m_eof = false;
    return m_pushedChar;
}

std::size_t BufferedFile::read(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    // In text mode this loop serves the whole request through getc; in binary mode it only drains
    // the pushed-back byte, then the block path below takes over.
    if (!m_binary || m_pushed) {
        // Text translation (or the pushed-back byte) goes character by character.
        while (done < out.size() && (!m_binary || m_pushed)) {
            const int c = getc();
            if (c == kEof) return done;
            out[done++] = static_cast<std::uint8_t>(c);
        }
    }
    while (done < out.size()) {
        // Whole blocks the buffer does not hold go straight to the caller.
        const bool boundary = m_position >= kBlockSize || (m_unloaded && m_position == 0);
        // A dirty buffer rules out the direct path, since readDirect empties the buffer and its
        // unsaved bytes would be lost.
        if (boundary && !m_dirty && out.size() - done >= kBlockSize) {
            const std::size_t n = readDirect(out.subspan(done));
            done += n;
            if (n == 0 || m_eof) return done;
            continue;
        }
        if (m_position >= kBlockSize &&
            !moveToBlock(m_blockStart + static_cast<std::int64_t>(kBlockSize))) {
            return done;
        }
        if (!ensureLoaded()) return done;
        if (m_position >= m_fill) {
            m_eof = true;
            return done;
        }
        // Copies what the buffer holds from the position on, capped by the rest of the request;
        // the next pass crosses into the next block.
        const std::size_t n = std::min(out.size() - done, m_fill - m_position);
        std::memcpy(out.data() + done, m_buffer.data() + m_position, n);
        m_position += n;
        done += n;
    }
    return done;
}

int BufferedFile::putc(int ch) {
    if (m_readOnly) {
        m_error = true;
        return kEof;
    }
    // A write replaces whatever was pushed back.
    m_pushed = false;
    const auto byte = static_cast<std::uint8_t>(ch);
    // Text mode writes CR before each LF; if the CR fails, the LF is not written.
    if (!m_binary && byte == kLf && !rawPut(kCr)) return kEof;
    if (!rawPut(byte)) return kEof;
    return byte;
}

// Counts source bytes, so an LF written as CR LF in text mode counts once; the first failed putc
// stops the loop.
std::size_t BufferedFile::write(std::span<const std::uint8_t> data) {
    if (m_readOnly) {
        m_error = true;
        return 0;
    }
    std::size_t done = 0;
    for (const std::uint8_t byte : data) {
        if (putc(byte) == kEof) break;
        ++done;
    }
    return done;
}

std::int64_t BufferedFile::currentSize() const {
    const std::int64_t buffered = m_blockStart + static_cast<std::int64_t>(m_fill);
    struct stat st {};
    // A buffer holding unsaved bytes past the old end makes the file longer than the disk says;
    // when stat fails, the size seen at open is used instead.
    if (::stat(m_path.c_str(), &st) != 0) return std::max(m_sizeAtOpen, buffered);
    return std::max<std::int64_t>(st.st_size, buffered);
}

int BufferedFile::seek(std::int64_t offset, int origin) {
    std::int64_t base = 0;
    // Origins 0, 1 and 2 measure from the start, the current offset and the current size; any
    // other origin, or a target before 0, fails without changing state.
    switch (origin) {
        case 0:
            base = 0;
            break;
        case 1:
            base = tell();
            break;
        case 2:
            base = currentSize();
            break;
        default:
            return -1;
    }
    const std::int64_t target = base + offset;
    if (target < 0) return -1;

    m_error = false;
    m_eof = false;
    m_pushed = false;
    const std::int64_t block = static_cast<std::int64_t>(kBlockSize);
    // A target inside the buffered block only moves the position, with no disk access: blockStart
    // 65536 and target 70000 give position 4464. A position past the fill is allowed; a later put
    // zero-fills the gap.
    if (target >= m_blockStart && target < m_blockStart + block) {
        m_position = static_cast<std::size_t>(target - m_blockStart);
        return 0;
    }
    const std::int64_t start = target - target % block;
    if (!moveToBlock(start)) return -1;
    m_position = static_cast<std::size_t>(target - start);
    return 0;
}

int BufferedFile::flush() {
    return writeBack() ? 0 : -1;
}

// close and flush both only write back the dirty block, since no descriptor stays open between
// transfers.
int BufferedFile::close() {
    return writeBack() ? 0 : -1;
}

}  // namespace korvo::engine
