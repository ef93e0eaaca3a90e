#pragma once
// A file written whole or not at all: the data goes into a temporary file beside the target
// and replaces it by a rename only when complete, so a failed, cancelled or killed write leaves
// the previous file as it was. Used by the commands that write files the user asked for
// (upload, trace export, coverage export).

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace korvo::command {

// The file that path names when it is written: a symbolic link is followed (replacing the link
// would cut it off from its file). nullopt when the link points nowhere.
std::optional<std::string> outputTarget(const std::string& path);

class StagedFile {
public:
    // Opens the temporary file for target. Where the file system allows it the file has no
    // name until commit (O_TMPFILE), so not even a SIGKILL leaves it behind; else it is
    // ".NAME.XXXXXX" beside the target. Either way the rename never crosses file systems. An
    // existing target's permission bits are kept. file() is null when nothing could be opened
    // (errno tells why).
    explicit StagedFile(const std::string& target);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    std::FILE* file() const { return m_file.get(); }

    // Flushes the data to the disk and puts the file in place of the target. False (errno
    // tells why) when that failed; the target is then unchanged.
    bool commit();
    // Drops the temporary file; the target stays as it was.
    void discard();

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::string m_target;
    std::string m_directory;
    std::string m_prefix;
    std::string m_name;  // empty while the file has no name
    std::unique_ptr<std::FILE, Closer> m_file;
};

}  // namespace korvo::command
