#include "korvo/platform/devicelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "korvo/platform/system.h"

namespace korvo::platform {
namespace {

// A directory that only we may use: a real directory (not a link), ours, and
// closed to others. Anything else may be a trap laid by another user.
bool privateDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

// Lock names become file names that cannot leave the directory: letters,
// digits, "_" and "-" stay, every other byte (including "." and "/") becomes
// %XX. Over-long names keep a prefix and a hash of the whole.
std::string lockFileName(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '-') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    constexpr std::size_t kMaxStem = 200;
    if (encoded.size() > kMaxStem) {
        uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
        encoded.resize(kMaxStem - 17);
        encoded += '~';
        for (int shift = 60; shift >= 0; shift -= 4) encoded += kHex[(hash >> shift) & 15];
    }
    return encoded + ".lock";
}

}  // namespace

std::string runtimeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string path;
    if (runtime && runtime[0] == '/') {
        path = std::string(runtime) + "/korvo";
    } else {
        path = "/tmp/korvo-" + std::to_string(::geteuid());
    }
    return privateDirectory(path) ? path : std::string();
}

DeviceLock::DeviceLock(std::string name) : m_name(std::move(name)) {}

DeviceLock::~DeviceLock() {
    release();
}

bool DeviceLock::acquire(int waitMs) {
    if (m_fd >= 0) return true;
    const std::string directory = runtimeDirectory();
    if (directory.empty()) return false;
    const std::string path = directory + "/" + lockFileName(m_name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) return false;

    const uint32_t start = tickCount();
    uint32_t pause = 1;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        const uint32_t elapsed = tickCount() - start;
        if (waitMs <= 0 || elapsed >= static_cast<uint32_t>(waitMs)) break;
        // Short sleeps first, so a lock freed soon is taken soon; longer ones later.
        sleepMs(std::min(pause, static_cast<uint32_t>(waitMs) - elapsed));
        pause = std::min<uint32_t>(pause * 2, 20);
    }
    ::close(fd);
    return false;
}

void DeviceLock::release() {
    if (m_fd < 0) return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace korvo::platform
