#pragma once
// The command aliases: at most 256 rows, each an owned lower-case name standing for a row
// of the command table, kept in order of creation (the `alias` listing sorts them in
// place). Stored in section "ALIAS" of the settings file as "alias000" = "name command".

#include <korvo/platform/settings.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::command {

struct CommandEntry;

struct AliasEntry {
    std::string alias;            // lower case: letters, digits and '_'
    const CommandEntry* command;  // never nullptr
};

inline constexpr std::size_t kMaxAliases = 256;

class AliasTable {
public:
    // Defines `alias` (converted to lower case) for the command named or abbreviated
    // `command` (lower-cased too). 0 on success, else the error number: 1200 for a name
    // that is empty or holds anything but letters, digits and '_'; 1211 for a script
    // keyword or a command name or abbreviation; 1203 when `command` is no command (an
    // alias is not accepted); 1202 for a 257th alias. An existing alias is repointed.
    int32_t AddAlias(std::string_view alias, std::string_view command);
    // The command an alias stands for (exact comparison), nullptr if none.
    const CommandEntry* FindAlias(std::string_view name) const;
    // Removes the alias when it exists; the rows behind it move up.
    void RemoveAlias(std::string_view name);
    void clear() { m_entries.clear(); }
    // Removes the first (oldest) alias; false when the table is empty.
    bool removeFirst();

    // Sorts the rows by name (byte order) in place, as the listing does.
    void sort();
    const std::vector<AliasEntry>& entries() const { return m_entries; }

    // Empties the table and reads alias000, alias001, ... until a key is missing;
    // an invalid pair stops the loading (the pairs read until then stay).
    void LoadAliases(const platform::ProfileFile& file);
    // Empties the section and writes the table in its present order. False when the
    // file could not be written.
    bool SaveAliases(platform::ProfileFile& file) const;
    // The same on korvo.ini (platform::settings()).
    void LoadAliases();
    bool SaveAliases() const;

private:
    std::vector<AliasEntry> m_entries;
};

}  // namespace korvo::command
