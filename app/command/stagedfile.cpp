/*
 * Writes a file through a temporary one in the target's own directory and swaps it in by rename
 * only on commit. The constructor first tries an unnamed O_TMPFILE file and otherwise falls back
 * to a ".NAME.XXXXXX" file made with mkostemp. commit() flushes and syncs the data and, for the
 * unnamed kind, gives it a name through /proc/self/fd. It then renames it over the target and
 * syncs the directory. discard(), which the destructor also calls, closes the stream and unlinks
 * any named temporary, so a StagedFile that is never committed leaves the target untouched.
 */
#include "command/stagedfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace korvo::command {

// A path that is not a symbolic link, including one that lstat cannot see because it does not
// exist yet, comes back unchanged; a link is resolved through its whole chain by realpath, which
// fails with errno set when the final target is missing.
std::optional<std::string> outputTarget(const std::string& path) {
    struct stat linkInfo {};
    if (::lstat(path.c_str(), &linkInfo) != 0 || !S_ISLNK(linkInfo.st_mode)) return path;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string target = resolved;
    std::free(resolved);
    return target;
}

StagedFile::StagedFile(const std::string& target) : m_target(target) {
    const auto slash = target.find_last_of('/');
    // For example "out/trace.vcd" gives directory "out" and prefix "out/.trace.vcd", "/x" gives
    // "/" and "/.x", and "trace.vcd" gives "." and ".trace.vcd".
    m_directory = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    m_prefix = (slash == std::string::npos ? "" : target.substr(0, slash + 1)) + "." +
               (slash == std::string::npos ? target : target.substr(slash + 1));
    struct stat existing {};
    mode_t mode = 0666;  // less the umask: what a new file gets
    bool keepMode = false;
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        // All permission bits are taken, setuid, setgid and sticky included, but only from a
        // regular file; any other kind of target gets the default mode.
        mode = existing.st_mode & 07777;
        keepMode = true;
    }
    // The mode only matters here for an unnamed file; when the directory or file system refuses
    // O_TMPFILE, the named fallback below is used instead.
    int fd = ::open(m_directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) {
        m_name = m_prefix + ".XXXXXX";
        // mkostemp writes its random suffix into m_name in place, and the non-empty name then
        // marks the named case for commit() and discard().
        fd = ::mkostemp(m_name.data(), O_CLOEXEC);
        if (fd < 0) {
            m_name.clear();
            return;
        }
        if (!keepMode) {
            // The umask can only be read by setting it, so it is restored at once; the fchmod
            // below then gives the mode a newly created file would have had.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode &= ~mask;
        }
    }
    // An unnamed file with no existing target already got 0666 less the umask from open, so only
    // the other cases need fchmod.
    if (keepMode || !m_name.empty()) ::fchmod(fd, mode);
    if (std::FILE* file = ::fdopen(fd, "w")) {
        m_file.reset(file);
    } else {
        // errno is saved across close and discard so that the caller sees why fdopen failed.
        const int saved = errno;
        ::close(fd);
        discard();
        errno = saved;
    }
}

StagedFile::~StagedFile() {
    discard();
}

bool StagedFile::commit() {
    if (!m_file || std::fflush(m_file.get()) != 0 || ::fsync(::fileno(m_file.get())) != 0)
        return false;
    if (m_name.empty()) {
        // The unnamed file is linked into the directory through its /proc/self/fd entry with
        // AT_SYMLINK_FOLLOW, trying up to 100 random names such as ".00A3F1" (six hex digits) and
        // retrying only when the name already exists.
        const std::string self = "/proc/self/fd/" + std::to_string(::fileno(m_file.get()));
        for (int attempt = 0; attempt < 100 && m_name.empty(); ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, ".%06X",
                          static_cast<unsigned>(std::rand()) & 0xFFFFFFu);
            const std::string name = m_prefix + suffix;
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                m_name = name;
            else if (errno != EEXIST)
                return false;
        }
        if (m_name.empty()) return false;
    }
    // The stream is released before fclose so that the Closer does not close it a second time; if
    // fclose or rename fails, m_name is still set and discard() unlinks the temporary.
    std::FILE* raw = m_file.release();
    if (std::fclose(raw) != 0 || ::rename(m_name.c_str(), m_target.c_str()) != 0) return false;
    // After the rename the name belongs to the target, so it is cleared to keep discard() from
    // unlinking it.
    m_name.clear();
    // Syncing the directory makes the rename itself durable; if the directory cannot be opened,
    // the commit still counts as done.
    const int directory = ::open(m_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return true;
}

// Keeps errno as it was, so it can run in the middle of error paths; calling it a second time does
// nothing more.
void StagedFile::discard() {
    const int saved = errno;
    m_file.reset();
    if (!m_name.empty()) ::unlink(m_name.c_str());
    m_name.clear();
    errno = saved;
}

}  // namespace korvo::command
