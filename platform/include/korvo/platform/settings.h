// Private-profile settings files ("[Section]" and "key=value" lines).
// Sections and keys match without regard to case (ASCII). Every read goes to
// the file; a missing or unreadable file (or one over 16 MiB) means every key
// takes its default. Every write re-reads the file and replaces it atomically
// (temporary file in the same directory, fsync, rename, fsync of the
// directory), so a crash or a full disk never leaves a truncated file; lines
// it does not change (comments, blank lines, line ends, CRLF) stay as
// they are, and missing directories are created (mode 0700) on the first
// write. A symbolic link is written through to its target. Writers in other
// processes are serialised by a lock on the directory.
//
// Values are trimmed of surrounding blanks and lose one pair of surrounding
// double quotes on reading; a value that would not read back as written is
// stored in quotes. Texts are bytes (UTF-8 passes unchanged). A section
// appearing twice is one section: reads take the first copy of a key.
// Writes refuse (return false, file unchanged) texts that could not be stored
// as one line: line breaks or NUL anywhere, "=" in a key or a key starting
// with "[" or ";", "]" in a section name, empty names. A file that is not a
// settings file (see isForeign) reads as defaults and is never written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::platform {

class ProfileFile {
public:
    explicit ProfileFile(std::string path) : m_path(std::move(path)) {}

    const std::string& path() const { return m_path; }

    // A key present with an empty value reads as "", not as defaultValue.
    std::string getString(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const;
    // Takes the leading (optionally signed) decimal number of the value like the
    // profile functions do ("12abc" → 12); no number → defaultValue. Digits
    // beyond 32 bits wrap like there ("4294967295" → -1).
    int32_t getInt(std::string_view section, std::string_view key, int32_t defaultValue) const;

    // Each returns false when the file could not be written (nothing changed
    // then; a file that exists but cannot be read is never replaced). Deleting
    // what is not there succeeds without touching the file.
    // deleteKey removes every copy of the key in the section; deleteSection
    // removes the header and every line up to the next section.
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    bool writeInt(std::string_view section, std::string_view key, int32_t value);
    bool deleteKey(std::string_view section, std::string_view key);
    bool deleteSection(std::string_view section);

    // True when the file exists but is not a settings file: it holds a NUL or another
    // control byte, or a line that is neither blank, a comment (";" or "#"), a section
    // header nor a key line. Such a file (another program's file, a binary, a link to a
    // system file) reads as defaults and is never written.
    bool isForeign() const;
    // Removes the temporary files that writes killed between their start and their rename
    // left beside the file (".NAME.XXXXXX", regular files of this user). Done under the
    // writers' lock, so a write in progress in another process keeps its temporary; when
    // the lock is busy nothing is removed. Returns the number removed.
    int removeLeftovers() const;

    // Names as written in the file (first spelling), in file order, each once.
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(std::string_view section) const;

private:
    std::string m_path;
};

// Location of korvo.ini: $KORVO_INI, else $XDG_CONFIG_HOME/korvo/korvo.ini,
// else ~/.config/korvo/korvo.ini.
std::string settingsPath();
// The settings file at settingsPath() (the engine's "korvo.ini" by bare name).
ProfileFile settings();

}  // namespace korvo::platform
