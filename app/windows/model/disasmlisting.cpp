#include "windows/model/disasmlisting.h"

#include <korvoeng/korvoeng.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "command/progressbox.h"

namespace korvo::windows {

namespace {

constexpr int kMaxDispatch = 16;

// A temporary file beside the target, renamed over it by commit() and removed otherwise.
class StagedFile {
public:
    explicit StagedFile(const std::string& target) : m_target(target) {
        // A symbolic link keeps pointing at the new file: the file it names is replaced.
        struct stat info {};
        if (::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            char* resolved = ::realpath(target.c_str(), nullptr);
            if (!resolved) return;
            m_target = resolved;
            std::free(resolved);
        }
        const std::size_t slash = m_target.find_last_of('/');
        const std::string directory =
            slash == std::string::npos ? std::string(".") : m_target.substr(0, slash);
        const std::string base =
            slash == std::string::npos ? m_target : m_target.substr(slash + 1);
        std::string pattern = directory + "/." + base + ".XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd < 0) return;
        m_name = name.data();
        mode_t mode = 0;
        if (::stat(m_target.c_str(), &info) == 0) {
            mode = info.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::fchmod(fd, mode);
        m_file = ::fdopen(fd, "w");
        if (!m_file) {
            ::close(fd);
            discard();
        }
    }
    ~StagedFile() { discard(); }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    std::FILE* file() const { return m_file; }

    bool commit() {
        if (!m_file) return false;
        const bool flushed = std::fflush(m_file) == 0 && ::fsync(::fileno(m_file)) == 0;
        const bool closed = std::fclose(m_file) == 0;
        m_file = nullptr;
        if (!flushed || !closed || ::rename(m_name.c_str(), m_target.c_str()) != 0) {
            discard();
            return false;
        }
        m_name.clear();
        return true;
    }

    void discard() {
        if (m_file) std::fclose(m_file);
        m_file = nullptr;
        if (!m_name.empty()) ::unlink(m_name.c_str());
        m_name.clear();
    }

private:
    std::string m_target;
    std::string m_name;
    std::FILE* m_file = nullptr;
};

}  // namespace

ListingResult writeDisasmListing(const std::string& path, uint32_t start, uint32_t end,
                                 const std::function<bool()>& stopRequested) {
    StagedFile staged(path);
    if (!staged.file()) return ListingResult::CannotWrite;
    bool cancelled = false;
    command::ProgressBox progress("Save Disasm", &cancelled);
    const uint64_t total = static_cast<uint64_t>(end) - start + 1;
    int32_t address = static_cast<int32_t>(start);
    while (static_cast<uint32_t>(address) <= end) {
        const uint64_t done = static_cast<uint32_t>(address) - start;
        progress.show(std::to_string(command::ProgressBox::percent(done, total)) + "%",
                      kMaxDispatch);
        if (cancelled || (stopRequested && stopRequested())) return ListingResult::Cancelled;
        const int32_t at = address;
        const char* line = nullptr;
        if (ASM_MakeUnLasm(&address, &line) != 1 || !line) break;
        const std::size_t length = std::strlen(line);
        if (std::fwrite(line, 1, length, staged.file()) != length)
            return ListingResult::CannotWrite;
        if (address <= at) break;  // wrapped round
    }
    return staged.commit() ? ListingResult::Written : ListingResult::CannotWrite;
}

}  // namespace korvo::windows
