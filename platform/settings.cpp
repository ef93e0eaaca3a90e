/*
 * Reads and edits an INI-style settings file for ProfileFile. It keeps the file's comments, line
 * endings and byte-order mark byte for byte, except on the lines an edit changes. Every read loads
 * and checks the file afresh through loadDocument, so a missing, unreadable, oversized or
 * non-settings file yields defaults or empty lists. Every change goes through rewrite, which locks
 * the directory, reloads the file, lets a lambda edit the parsed Document, and replaces the file
 * atomically through a temporary file and rename. Section and key names match without regard to
 * case, and sections sharing a name are treated as one.
 */
#include "korvo/platform/settings.h"

#include <korvo/platform/text.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "korvo/platform/system.h"

namespace korvo::platform {
namespace {

// Larger files are refused: reads see defaults, writes fail and leave the file alone.
constexpr std::size_t kMaxFileSize = 16u * 1024u * 1024u;
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

using text::equalNoCase;

// A value in matching double quotes reads without them.
std::string_view unquote(std::string_view value) {
    // A lone quote character stays as it is, and two quotes alone read as an empty value.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

bool hasLineBreakOrNul(std::string_view text) {
    // The explicit length 3 makes the NUL part of the set; a plain literal would end at it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

enum class LineKind { Other, Section, Key };

// text plus ending reproduce the original bytes exactly, so untouched lines are written back
// unchanged.
struct Line {
    std::string text;    // without its line end
    std::string ending;  // "\n", "\r\n", or empty for an unterminated last line
    LineKind kind = LineKind::Other;
    std::string name;   // section name or key, trimmed
    std::string value;  // trimmed, quotes still on
};

struct Document {
    std::string bom;
    std::vector<Line> lines;

    // New lines copy the file's first line ending, so a CRLF file stays CRLF; a file with no
    // terminated line gets "\n".
    std::string newline() const {
        for (const Line& line : lines) {
            if (!line.ending.empty()) return line.ending;
        }
        return "\n";
    }

    std::string text() const {
        std::string out = bom;
        for (const Line& line : lines) out += line.text + line.ending;
        return out;
    }
};

// For example, "  [ Main ] ; x" becomes a Section named "Main", and "Name = \"a b\" " becomes Key
// "Name" with value "\"a b\"". A header without ']' takes the rest of the line as its name. Blank
// lines, lines starting with ';', and lines without a key before '=' stay Other.
Line classify(std::string text, std::string ending) {
    Line line;
    line.text = std::move(text);
    line.ending = std::move(ending);
    const std::string_view content = trim(line.text);
    if (content.empty() || content.front() == ';') return line;
    if (content.front() == '[') {
        const auto close = content.find(']');
        line.kind = LineKind::Section;
        line.name = trim(content.substr(
            1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return line;
    }
    const auto equals = content.find('=');
    if (equals == std::string_view::npos) return line;
    const std::string_view key = trim(content.substr(0, equals));
    if (key.empty()) return line;
    line.kind = LineKind::Key;
    line.name = key;
    line.value = trim(content.substr(equals + 1));
    return line;
}

// Splits on LF only and moves a preceding CR into the ending. A final line without LF gets an
// empty ending, and empty content yields no lines. The BOM is kept apart, so it is neither part of
// the first line's text nor lost on write.
Document parse(std::string_view content) {
    Document document;
    if (content.starts_with(kUtf8Bom)) {
        document.bom = kUtf8Bom;
        content.remove_prefix(kUtf8Bom.size());
    }
    while (!content.empty()) {
        const auto lf = content.find('\n');
        std::string_view text = content.substr(0, lf);
        std::string ending;
        if (lf != std::string_view::npos) {
            ending = "\n";
            if (text.ends_with('\r')) {
                text.remove_suffix(1);
                ending = "\r\n";
            }
            content.remove_prefix(lf + 1);
        } else {
            content = {};
        }
        document.lines.push_back(classify(std::string(text), std::move(ending)));
    }
    return document;
}

// Calls visit(index, line) for every key line inside a section named section.
template <typename Visit>
void forEachKeyIn(const Document& document, std::string_view section, Visit visit) {
    // Starts false, so key lines above the first header are never visited; every section with the
    // matching name is visited, not just the first.
    bool inSection = false;
    for (std::size_t i = 0; i < document.lines.size(); ++i) {
        const Line& line = document.lines[i];
        if (line.kind == LineKind::Section) {
            inSection = equalNoCase(line.name, section);
        } else if (inSection && line.kind == LineKind::Key) {
            visit(i, line);
        }
    }
}

// Owns one descriptor and closes it on destruction or reset; copying is deleted, so the descriptor
// is never closed twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }
    // Closes and reports whether the close succeeded (it can fail on a full disk).
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        // An already closed descriptor counts as a successful close.
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

enum class LoadStatus { Ok, Missing, Unreadable };

struct Loaded {
    // A missing file keeps mode 0600, which rewrite then gives to the newly created file.
    LoadStatus status = LoadStatus::Missing;
    std::string content;
    mode_t mode = 0600;
};

Loaded load(const std::string& path) {
    Loaded result;
    // O_NONBLOCK: a FIFO in place of the file must not hang the reader.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        // ENOENT and ENOTDIR mean the file or a parent directory is absent. That is treated as an
        // empty file rather than an error.
        result.status =
            (errno == ENOENT || errno == ENOTDIR) ? LoadStatus::Missing : LoadStatus::Unreadable;
        return result;
    }
    struct stat info {};
    // A directory, FIFO, device or any file over kMaxFileSize counts as Unreadable.
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) > kMaxFileSize) {
        result.status = LoadStatus::Unreadable;
        return result;
    }
    // The permission bits are kept so that rewrite can give the replacement the same mode.
    result.mode = info.st_mode & 07777;
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t filled = 0;
    char chunk[4096];
    // Fills the buffer sized by fstat, then reads further 4096-byte chunks until read returns 0. A
    // file that shrank ends early and is cut to what was read; growth past kMaxFileSize makes the
    // load Unreadable.
    for (;;) {
        ssize_t count;
        if (filled < content.size()) {
            count = ::read(fd.get(), content.data() + filled, content.size() - filled);
        } else {
            // The file may have grown since fstat.
            count = ::read(fd.get(), chunk, sizeof chunk);
            if (count > 0) {
                if (content.size() + static_cast<std::size_t>(count) > kMaxFileSize) {
                    result.status = LoadStatus::Unreadable;
                    return result;
                }
                content.append(chunk, static_cast<std::size_t>(count));
                filled = content.size();
                continue;
            }
        }
        if (count < 0) {
            // An interrupted read is retried rather than treated as a failure.
            if (errno == EINTR) continue;
            result.status = LoadStatus::Unreadable;
            return result;
        }
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    content.resize(filled);
    result.status = LoadStatus::Ok;
    result.content = std::move(content);
    return result;
}

// A settings file is text whose every line is blank, a comment (";" or "#"), a section
// header or a key line. Anything else (a NUL or another control byte, a line of prose or
// code) means the path names some other file: it is neither read nor ever written.
bool isSettingsText(std::string_view content) {
    if (content.starts_with(kUtf8Bom)) content.remove_prefix(kUtf8Bom.size());
    for (const char c : content) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab, LF and CR are the only control bytes allowed; DEL also marks the file as foreign.
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) return false;
    }
    while (!content.empty()) {
        const auto lf = content.find('\n');
        const std::string_view text = trim(content.substr(0, lf));
        content = lf == std::string_view::npos ? std::string_view() : content.substr(lf + 1);
        if (text.empty() || text.front() == ';' || text.front() == '#') continue;
        if (text.front() == '[') {
            // A line starting with '[' needs a ']' somewhere on it.
            if (text.find(']') == std::string_view::npos) return false;
            continue;
        }
        const auto equals = text.find('=');
        // For example, "hello world" has no '=' and "=x" has an empty key, so either one makes the
        // whole file foreign.
        if (equals == std::string_view::npos || trim(text.substr(0, equals)).empty()) return false;
    }
    return true;
}

std::optional<Document> loadDocument(const std::string& path) {
    Loaded loaded = load(path);
    // Missing, unreadable and foreign files all come back as nullopt, so readers fall back to
    // defaults the same way.
    if (loaded.status != LoadStatus::Ok || !isSettingsText(loaded.content)) return std::nullopt;
    return parse(loaded.content);
}

// Creates the missing directories of path (each with mode 0700).
bool makeDirectories(const std::string& path) {
    if (path.empty()) return true;
    struct stat info {};
    // An existing path counts only if it is a directory; a file in the way makes the write fail.
    if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    const auto slash = path.find_last_of('/');
    // The check slash > 0 stops the recursion at a leading '/', so "/a" creates only "/a".
    if (slash != std::string::npos && slash > 0 && !makeDirectories(path.substr(0, slash))) {
        return false;
    }
    // EEXIST covers another process creating the same directory between the stat and the mkdir.
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t count = ::write(fd, data.data(), data.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Partial writes advance the view, and the loop continues until all data is written.
        data.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

// Serialises writers of one directory across processes, so that two
// read-modify-write cycles do not lose each other's change. Held briefly;
// after two seconds of waiting the write goes ahead anyway (the rename keeps
// the file whole either way).
void lockDirectory(int directoryFd) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        // The lock is not released here; it lasts until the caller closes its directory
        // descriptor. Errors other than contention or interruption give up on locking, and the
        // write proceeds.
        if (flock(directoryFd, LOCK_EX | LOCK_NB) == 0) return;
        if (errno != EWOULDBLOCK && errno != EINTR) return;
        sleepMs(10);
    }
}

// Edit returns the new document text, or nullopt when nothing changes.
template <typename Edit>
bool rewrite(const std::string& configuredPath, Edit edit) {
    if (configuredPath.empty()) return false;
    std::string path = configuredPath;
    // Replacing a symbolic link would cut it off from its target: write the target.
    struct stat linkInfo {};
    // realpath resolves the whole link chain to the final target. If it fails, for example on a
    // dangling link, nothing is written.
    if (::lstat(path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved) return false;
        path = resolved;
        std::free(resolved);
    }
    const auto slash = path.find_last_of('/');
    // For example, "a.ini" gives "." and "a.ini", "/a.ini" gives "/" and "a.ini", and
    // "/etc/x/a.ini" gives "/etc/x".
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path ending in '/' leaves base empty and is refused.
    if (base.empty() || !makeDirectories(directory)) return false;

    FileDescriptor directoryFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directoryFd.get() < 0) return false;
    // Locking before the load makes the read, edit and write one step with respect to other
    // writers.
    lockDirectory(directoryFd.get());

    Loaded current = load(path);
    // Only a Missing file gets this far with empty content, so it is edited as an empty document
    // and then created.
    if (current.status == LoadStatus::Unreadable) return false;
    if (current.status == LoadStatus::Ok && !isSettingsText(current.content)) return false;
    const std::optional<std::string> replacement = edit(parse(current.content));
    // No change still counts as success, and the file is left untouched.
    if (!replacement) return true;

    // The temporary sits in the same directory, so rename replaces the file in one step. Its name
    // ".<base>.XXXXXX" is the pattern removeLeftovers looks for.
    std::string temporary = (directory == "/" ? "" : directory) + "/." + base + ".XXXXXX";
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) return false;
    // Each step runs only if the one before it succeeded: copy the mode, write and sync the data,
    // close (catching late write errors), and only then rename over the target.
    const bool written = ::fchmod(fd.get(), current.mode) == 0 &&
                         writeAll(fd.get(), *replacement) && ::fsync(fd.get()) == 0 && fd.close() &&
                         ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!written) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable.
    ::fsync(directoryFd.get());
    return true;
}

bool validSection(std::string_view section) {
    // A ']' in the name would end the header early when the file is read back.
    return !section.empty() && !hasLineBreakOrNul(section) &&
           section.find(']') == std::string_view::npos;
}

bool validKey(std::string_view key) {
    // An '=' would split the key, and a leading '[' or ';' would make classify read the line as a
    // header or a comment.
    return !key.empty() && !hasLineBreakOrNul(key) && key.find('=') == std::string_view::npos &&
           key.front() != '[' && key.front() != ';';
}

// Values that would not read back as written (surrounding blanks, or
// surrounding quotes that a read strips) are stored in quotes.
std::string encodeValue(std::string_view value) {
    // For example, " x" is stored with quotes around it, and a value already in quotes gets a
    // second pair. A read trims, then strips one pair, giving back the original. An empty value
    // stays empty.
    const bool blanks = !value.empty() && (isBlank(value.front()) || isBlank(value.back()));
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (blanks || quoted) return "\"" + std::string(value) + "\"";
    return std::string(value);
}

}  // namespace

// Loads the file on every call; the first matching key across all same-named sections wins.
std::string ProfileFile::getString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const {
    section = trim(section);
    key = trim(key);
    const std::optional<Document> document = loadDocument(m_path);
    if (!document) return std::string(defaultValue);
    std::optional<std::string> found;
    forEachKeyIn(*document, section, [&](std::size_t, const Line& line) {
        if (!found && equalNoCase(line.name, key)) found = std::string(unquote(line.value));
    });
    return found ? *found : std::string(defaultValue);
}

int32_t ProfileFile::getInt(std::string_view section, std::string_view key,
                            int32_t defaultValue) const {
    constexpr std::string_view kAbsent = "\n";  // no stored value can hold a line break
    const std::string text = getString(section, key, kAbsent);
    std::string_view digits = trim(text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // An absent key (the sentinel trims to empty), a bare sign, or a value not starting with a
    // digit returns defaultValue. Digits stop at the first non-digit, so "12abc" reads as 12.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return defaultValue;
    // Accumulates modulo 2^32 like the profile functions, so "4294967295" reads as -1.
    uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') break;
        value = value * 10u + static_cast<uint32_t>(c - '0');
    }
    // For example, "-5" accumulates 5, and 0u - 5 is 4294967291, which converts to -5;
    // "-2147483648" ends at the int32 minimum.
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

bool ProfileFile::writeString(std::string_view section, std::string_view key,
                              std::string_view value) {
    section = trim(section);
    key = trim(key);
    // A line break or NUL would split the stored line, so such input is refused before the file is
    // touched.
    if (!validSection(section) || !validKey(key) || hasLineBreakOrNul(value)) return false;
    const std::string encoded = encodeValue(value);
    return rewrite(m_path, [&](Document document) -> std::optional<std::string> {
        std::optional<std::size_t> keyLine;
        forEachKeyIn(document, section, [&](std::size_t i, const Line& line) {
            // Only the first match is updated, across all same-named sections.
            if (!keyLine && equalNoCase(line.name, key)) keyLine = i;
        });
        const std::string newline = document.newline();
        if (keyLine) {
            Line& line = document.lines[*keyLine];
            // When the encoded value is unchanged, the file is not rewritten and the call still
            // succeeds.
            if (line.value == encoded) return std::nullopt;
            // The line is rebuilt from the key as spelled in the file, so its case is kept, but
            // leading blanks and spacing around '=' are dropped.
            line.text = line.name + "=" + encoded;
            line.value = encoded;
            return document.text();
        }
        // A new key goes after the last key of the section's first block.
        std::optional<std::size_t> insertAfter;
        // For lines "[A]", "a=1", "; note", "[B]", insertAfter goes to 0, then 1, and the loop
        // stops at "[B]". The new key therefore lands after "a=1", ahead of the comment. A section
        // without keys gets the key right after its header.
        for (std::size_t i = 0; i < document.lines.size(); ++i) {
            const Line& line = document.lines[i];
            if (line.kind == LineKind::Section) {
                if (insertAfter) break;
                if (equalNoCase(line.name, section)) insertAfter = i;
            } else if (insertAfter && line.kind == LineKind::Key) {
                insertAfter = i;
            }
        }
        // An unterminated last line is given an ending first; otherwise a line placed after it
        // would be joined onto it.
        if (!document.lines.empty() && document.lines.back().ending.empty()) {
            document.lines.back().ending = newline;
        }
        Line added = classify(std::string(key) + "=" + encoded, newline);
        if (insertAfter) {
            document.lines.insert(
                document.lines.begin() + static_cast<std::ptrdiff_t>(*insertAfter) + 1,
                std::move(added));
        } else {
            // A blank line separates the new section from earlier non-blank text.
            if (!document.lines.empty() && !trim(document.lines.back().text).empty()) {
                document.lines.push_back(classify("", newline));
            }
            document.lines.push_back(classify("[" + std::string(section) + "]", newline));
            document.lines.push_back(std::move(added));
        }
        return document.text();
    });
}

bool ProfileFile::writeInt(std::string_view section, std::string_view key, int32_t value) {
    return writeString(section, key, std::to_string(value));
}

bool ProfileFile::deleteKey(std::string_view section, std::string_view key) {
    section = trim(section);
    key = trim(key);
    if (section.empty() || key.empty()) return false;
    return rewrite(m_path, [&](Document document) -> std::optional<std::string> {
        std::vector<std::size_t> doomed;
        forEachKeyIn(document, section, [&](std::size_t i, const Line& line) {
            // Every match in every same-named section is collected, not only the first.
            if (equalNoCase(line.name, key)) doomed.push_back(i);
        });
        if (doomed.empty()) return std::nullopt;
        // Erasing from the back keeps the remaining recorded indices valid.
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
            document.lines.erase(document.lines.begin() + static_cast<std::ptrdiff_t>(*it));
        }
        return document.text();
    });
}

bool ProfileFile::deleteSection(std::string_view section) {
    section = trim(section);
    if (section.empty()) return false;
    return rewrite(m_path, [&](Document document) -> std::optional<std::string> {
        std::vector<Line> kept;
        bool inSection = false;
        bool removed = false;
        // Drops each matching header and every line up to the next differently named header,
        // including comments and blanks. Lines above the first header are always kept.
        for (Line& line : document.lines) {
            if (line.kind == LineKind::Section) inSection = equalNoCase(line.name, section);
            if (inSection) {
                removed = true;
            } else {
                kept.push_back(std::move(line));
            }
        }
        if (!removed) return std::nullopt;
        document.lines = std::move(kept);
        return document.text();
    });
}

bool ProfileFile::isForeign() const {
    const Loaded loaded = load(m_path);
    // A missing or unreadable file is not foreign; only a readable file that fails isSettingsText
    // is.
    return loaded.status == LoadStatus::Ok && !isSettingsText(loaded.content);
}

// Returns how many leftover temporaries were removed. It returns 0 when the link cannot be
// resolved, the directory cannot be opened, or another writer holds the lock.
int ProfileFile::removeLeftovers() const {
    std::string path = m_path;
    struct stat linkInfo {};
    if (::lstat(path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved) return 0;
        path = resolved;
        std::free(resolved);
    }
    const auto slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return 0;
    FileDescriptor directoryFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directoryFd.get() < 0) return 0;
    // Under the writers' lock no write is between its temporary and its rename: every
    // temporary found is one whose writer died.
    if (flock(directoryFd.get(), LOCK_EX | LOCK_NB) != 0) return 0;
    // fdopendir takes the duplicate, and closedir later closes it, while directoryFd stays open
    // for fstatat, unlinkat and the lock.
    DIR* listing = ::fdopendir(::dup(directoryFd.get()));
    if (listing == nullptr) return 0;
    const std::string prefix = "." + base + ".";
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        // mkostemp's six characters after the prefix.
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
        struct stat info {};
        // Only regular files owned by this process's effective user are removed; symbolic links
        // are not followed.
        if (::fstatat(directoryFd.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        if (::unlinkat(directoryFd.get(), entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(listing);
    flock(directoryFd.get(), LOCK_UN);
    return removed;
}

std::vector<std::string> ProfileFile::sections() const {
    std::vector<std::string> names;
    const std::optional<Document> document = loadDocument(m_path);
    if (!document) return names;
    for (const Line& line : document->lines) {
        if (line.kind != LineKind::Section) continue;
        bool seen = false;
        // Duplicates are compared without case, and the first spelling in file order is kept.
        for (const std::string& name : names) seen = seen || equalNoCase(name, line.name);
        if (!seen) names.push_back(line.name);
    }
    return names;
}

std::vector<std::string> ProfileFile::keys(std::string_view section) const {
    std::vector<std::string> names;
    const std::optional<Document> document = loadDocument(m_path);
    if (!document) return names;
    forEachKeyIn(*document, trim(section), [&](std::size_t, const Line& line) {
        bool seen = false;
        for (const std::string& name : names) seen = seen || equalNoCase(name, line.name);
        if (!seen) names.push_back(line.name);
    });
    return names;
}

std::string settingsPath() {
    const auto variable = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    // KORVO_INI wins whenever it is set and non-empty.
    if (std::string path = variable("KORVO_INI"); !path.empty()) return path;
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (std::string config = variable("XDG_CONFIG_HOME"); config.starts_with('/')) {
        return config + "/korvo/korvo.ini";
    }
    std::string home = variable("HOME");
    if (home.empty()) {
        // When HOME is unset or empty, the password database supplies the home directory.
        if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) home = entry->pw_dir;
    }
    // Without any home directory, the file is relative to the current directory.
    if (home.empty()) return "korvo.ini";
    return home + "/.config/korvo/korvo.ini";
}

ProfileFile settings() {
    return ProfileFile(settingsPath());
}

}  // namespace korvo::platform
