// Private-profile settings files ("[Section]" and "key=value" lines).
// Sections and keys match without regard to case. Every read goes to the
// file; a missing or unreadable file means every key takes its default. Every
// write replaces the file atomically (temporary file, fsync, rename), so a
// crash or a full disk never leaves a truncated file; directories are created
// on the first write.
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

    std::string getString(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const;
    // Takes the leading (optionally signed) decimal number of the value like the
    // profile functions do ("12abc" → 12); no number → defaultValue.
    int32_t getInt(std::string_view section, std::string_view key, int32_t defaultValue) const;

    // Each returns false when the file could not be written (nothing changed then).
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    bool writeInt(std::string_view section, std::string_view key, int32_t value);
    bool deleteKey(std::string_view section, std::string_view key);
    bool deleteSection(std::string_view section);

    // Names as written in the file, in file order.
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
