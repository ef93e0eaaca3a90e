#include "command/uploadwriter.h"

#include <fcntl.h>
#include <korvo/platform/host.h>
#include <korvoeng/errors.h>
#include <korvoeng/types.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace korvo::command {

namespace {

constexpr uint32_t kRecordsPerPage = kUploadPageWords / 16;
constexpr uint32_t kPageModulo = 512;
// Pumping after a page stops after this many messages so a busy host cannot hold it.
constexpr int kMaxDispatchPerPage = 64;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool failWith(int32_t code, std::string_view text = {}) {
    xdb_err = code;
    xdb_err_info[0].number = 0;
    const std::size_t n = std::min(text.size(), std::size_t{KORVO_ERR_TEXT_SIZE - 1});
    std::memcpy(xdb_err_info[0].text, text.data(), n);
    xdb_err_info[0].text[n] = '\0';
    return false;
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A scratch file nobody else can see: created with mkstemp (mode 0600) and unlinked at
// once, so it disappears with its descriptor on every path.
File openScratch(const std::string& outputPath) {
    std::array<std::string, 2> directories{};
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && *tmp != '\0') directories[0] = tmp;
    directories[1] = directoryOf(outputPath);
    for (const auto& directory : directories) {
        if (directory.empty()) continue;
        std::string name = directory + "/korvo-upload-XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd < 0) continue;
        ::unlink(name.c_str());
        if (std::FILE* file = ::fdopen(fd, "w+")) return File(file);
        ::close(fd);
    }
    return nullptr;
}

// The file an upload is written into before it replaces the target. Where the file system
// allows it, an unnamed file in the target's directory (O_TMPFILE) that gets a name only to
// be renamed over the target, so that not even a SIGKILL leaves it behind; else
// ".NAME.XXXXXX" beside the target. Either way the rename never crosses file systems.
class Staged {
public:
    explicit Staged(const std::string& target) : m_target(target) {
        const auto slash = target.find_last_of('/');
        m_directory = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        m_prefix = (slash == std::string::npos ? "" : target.substr(0, slash + 1)) + "." +
                   (slash == std::string::npos ? target : target.substr(slash + 1));
        struct stat existing {};
        mode_t mode = 0666;  // less the umask: what a new file gets
        bool keepMode = false;
        if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
            mode = existing.st_mode & 07777;
            keepMode = true;
        }
        int fd = ::open(m_directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd < 0) {
            m_name = m_prefix + ".XXXXXX";
            fd = ::mkostemp(m_name.data(), O_CLOEXEC);
            if (fd < 0) {
                m_name.clear();
                return;
            }
            if (!keepMode) {
                const mode_t mask = ::umask(0);
                ::umask(mask);
                mode &= ~mask;
            }
        }
        if (keepMode || !m_name.empty()) ::fchmod(fd, mode);
        if (std::FILE* file = ::fdopen(fd, "w")) {
            m_file.reset(file);
        } else {
            ::close(fd);
            discard();
        }
    }
    ~Staged() { discard(); }
    Staged(const Staged&) = delete;
    Staged& operator=(const Staged&) = delete;

    std::FILE* file() const { return m_file.get(); }

    // Flushes the data to the disk and puts the file in place of the target.
    bool commit() {
        if (!m_file || std::fflush(m_file.get()) != 0 || ::fsync(::fileno(m_file.get())) != 0)
            return false;
        if (m_name.empty()) {
            const std::string self = "/proc/self/fd/" + std::to_string(::fileno(m_file.get()));
            for (int attempt = 0; attempt < 100 && m_name.empty(); ++attempt) {
                char suffix[16];
                std::snprintf(suffix, sizeof suffix, ".%06X",
                              static_cast<unsigned>(std::rand()) & 0xFFFFFFu);
                const std::string name = m_prefix + suffix;
                if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
                    0)
                    m_name = name;
                else if (errno != EEXIST)
                    return false;
            }
            if (m_name.empty()) return false;
        }
        std::FILE* raw = m_file.release();
        if (std::fclose(raw) != 0 || ::rename(m_name.c_str(), m_target.c_str()) != 0) return false;
        m_name.clear();
        const int directory = ::open(m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory >= 0) {
            ::fsync(directory);
            ::close(directory);
        }
        return true;
    }

    void discard() {
        m_file.reset();
        if (!m_name.empty()) ::unlink(m_name.c_str());
        m_name.clear();
    }

private:
    std::string m_target;
    std::string m_directory;
    std::string m_prefix;
    std::string m_name;  // empty while the file has no name
    File m_file;
};

bool writeText(std::FILE* file, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

class Progress {
public:
    explicit Progress(bool* cancelled) {
        platform::host().progressOpen("Upload", "Wait...", [cancelled] { *cancelled = true; });
    }
    ~Progress() { platform::host().progressClose(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void show(uint32_t done, uint32_t total) {
        const uint32_t percent = total == 0 ? 100 : done * 100 / total;
        platform::host().progressText(std::to_string(percent) + " %");
        for (int i = 0; i < kMaxDispatchPerPage && platform::host().dispatchOne(); ++i) {
        }
    }
};

}  // namespace

std::string hexRecord(uint16_t address, std::span<const uint8_t, 16> data) {
    char text[64];
    uint32_t sum = 0x10 + (address >> 8) + (address & 0xFF);
    int used = std::snprintf(text, sizeof text, ":10%04X00", address);
    for (const uint8_t byte : data) {
        sum += byte;
        used += std::snprintf(text + used, sizeof text - used, "%02X", byte);
    }
    std::snprintf(text + used, sizeof text - used, "%02X\n", (256 - sum % 256) % 256);
    return text;
}

UploadResult writeUploadHex(const std::string& path, uint32_t startAddress, uint32_t endAddress,
                            const UploadPageReader& readPage,
                            const std::function<bool()>& stopRequested) {
    File scratch = openScratch(path);
    if (!scratch) {
        failWith(IN_ERR_OPEN_FILE, "upload scratch file");
        return UploadResult::Failed;
    }
    // The output is written into a temporary file beside the target and renamed over it
    // only when complete: a failed or killed upload leaves the previous file as it was.
    std::string target = path;
    struct stat linkInfo {};
    if (::lstat(path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        // Replacing the link would cut it off from its file: the file is replaced.
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) {
            failWith(IN_ERR_OPEN_FILE, path);
            return UploadResult::Failed;
        }
        target = resolved;
        std::free(resolved);
    }
    Staged staged(target);
    if (staged.file() == nullptr) {
        failWith(IN_ERR_OPEN_FILE, path);
        return UploadResult::Failed;
    }
    std::FILE* const output = staged.file();
    auto discard = [&] {
        staged.discard();
        return UploadResult::Failed;
    };

    const uint32_t firstPage = startAddress / kUploadPageWords;
    const uint32_t lastPage = (endAddress / kUploadPageWords) % kPageModulo;
    const uint32_t total = lastPage >= firstPage ? lastPage - firstPage + 1 : 0;
    bool cancelled = false;
    {
        Progress progress(&cancelled);
        for (uint32_t page = firstPage; page < firstPage + total && !cancelled; ++page) {
            // A group the emulator does not send stays zero.
            std::array<char, kUploadPageWords> upper{};
            std::array<char, kUploadPageWords> lower{};
            if (!readPage(page, upper, lower)) return discard();
            const uint32_t base = page * kUploadPageWords;
            for (uint32_t k = 0; k < kRecordsPerPage; ++k) {
                std::array<uint8_t, 16> low{};
                std::array<uint8_t, 16> high{};
                for (uint32_t j = 0; j < 16; ++j) {
                    const auto f = static_cast<uint8_t>(upper[16 * k + j]);
                    const auto s = static_cast<uint8_t>(lower[16 * k + j]);
                    low[j] = static_cast<uint8_t>((f & 7) * 32 + (s & 31));
                    high[j] = static_cast<uint8_t>((f >> 3) & 1);
                }
                const uint32_t address = base + 16 * k;
                const auto highAddress = static_cast<uint16_t>(0x1000 | (address & 0xFFF));
                if (!writeText(output, hexRecord(static_cast<uint16_t>(address), low)) ||
                    !writeText(scratch.get(), hexRecord(highAddress, high))) {
                    failWith(IN_ERR_DISK_FULL);
                    return discard();
                }
            }
            progress.show(page - firstPage + 1, total);
            if (stopRequested && stopRequested()) cancelled = true;
        }
    }

    // The high records follow all low records, then the end record.
    if (std::fflush(scratch.get()) != 0 || std::fseek(scratch.get(), 0, SEEK_SET) != 0) {
        failWith(IN_ERR_DISK_FULL);
        return discard();
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), scratch.get())) > 0) {
        if (std::fwrite(buffer.data(), 1, n, output) != n) {
            failWith(IN_ERR_DISK_FULL);
            return discard();
        }
    }
    if (std::ferror(scratch.get()) || !writeText(output, ":00000001FF\n")) {
        failWith(IN_ERR_DISK_FULL);
        return discard();
    }
    if (!staged.commit()) {
        failWith(IN_ERR_DISK_FULL);
        return discard();
    }
    return cancelled ? UploadResult::Cancelled : UploadResult::Written;
}

}  // namespace korvo::command
