/*
 * Keeps the command aliases as a vector of lower-case names, each pointing at a row of the command
 * table, and stores them in the "ALIAS" section of a profile file. AddAlias is the only way rows
 * are added, and LoadAliases passes every stored pair through it, so rows read from a file get the
 * same checks as typed ones. SaveAliases writes the rows in their present order as alias000,
 * alias001 and so on, so they load back in that order. FindAlias and RemoveAlias compare names
 * exactly, so callers pass lower-case names.
 */
#include "command/aliastable.h"

#include "command/commandtable.h"

#include <korvoeng/errors.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string_view>

namespace korvo::command {
namespace {

constexpr std::string_view kSection = "ALIAS";
// Script keywords cannot be aliases, just like command names.
constexpr std::array<std::string_view, 6> kScriptKeywords{"if",    "else", "endi",
                                                          "while", "endw", "break"};

// Each byte is cast to unsigned char before tolower, so that bytes above 127 do not pass negative
// values.
std::string lowerCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Empty names are refused. Otherwise every byte must pass isalnum or be '_'.
bool validName(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    });
}

// Builds zero-padded key names: index 7 gives "alias007" and index 12 gives "alias012".
std::string keyName(std::size_t index) {
    std::array<char, 32> key{};
    std::snprintf(key.data(), key.size(), "alias%03u", static_cast<unsigned>(index));
    return key.data();
}

}  // namespace

// The checks run in a fixed order: name syntax, then reserved words, then the target. findCommand
// matches both full names and abbreviations, so "d" cannot be an alias. The target is resolved
// only through findCommand, so an alias cannot point at another alias. For example, AddAlias("DD",
// "d") stores "dd" pointing at the dump row.
int32_t AliasTable::AddAlias(std::string_view alias, std::string_view command) {
    const std::string name = lowerCase(alias);
    const std::string target = lowerCase(command);
    if (!validName(name)) return CMD_ERR_SYNTAX;
    if (std::find(kScriptKeywords.begin(), kScriptKeywords.end(), name) != kScriptKeywords.end() ||
        findCommand(name) != nullptr) {
        return CMD_ERR_ALIAS_RESERVED;
    }
    const CommandEntry* entry = findCommand(target);
    if (entry == nullptr) return CMD_ERR_ALIAS_NOT_COMMAND;
    // Redefining an existing name repoints it in place. It keeps its position and adds no row, so
    // a full table still accepts a redefinition.
    for (auto& row : m_entries) {
        if (row.alias == name) {
            row.command = entry;
            return 0;
        }
    }
    // Only new names count toward the kMaxAliases limit.
    if (m_entries.size() >= kMaxAliases) return CMD_ERR_TOO_MANY_ALIASES;
    m_entries.push_back({name, entry});
    return 0;
}

const CommandEntry* AliasTable::FindAlias(std::string_view name) const {
    for (const auto& row : m_entries) {
        if (row.alias == name) return row.command;
    }
    return nullptr;
}

void AliasTable::RemoveAlias(std::string_view name) {
    // AddAlias never creates a duplicate name, so at most one row matches here.
    std::erase_if(m_entries, [name](const AliasEntry& row) { return row.alias == name; });
}

bool AliasTable::removeFirst() {
    if (m_entries.empty()) return false;
    m_entries.erase(m_entries.begin());
    return true;
}

void AliasTable::sort() {
    // Compares with std::string's operator<, which gives byte order.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const AliasEntry& a, const AliasEntry& b) { return a.alias < b.alias; });
}

void AliasTable::LoadAliases(const platform::ProfileFile& file) {
    // Cleared first, so a file without the section leaves an empty table.
    m_entries.clear();
    const auto keys = file.keys(kSection);
    // File keys are lower-cased before comparing, so "ALIAS003" counts as the generated
    // "alias003".
    auto present = [&keys](std::string_view key) {
        return std::any_of(keys.begin(), keys.end(),
                           [key](const std::string& k) { return lowerCase(k) == key; });
    };
    // Loading stops at the first missing key. If alias000 and alias001 exist but alias002 does
    // not, only two pairs are read, even when alias003 exists.
    for (std::size_t index = 0; index <= kMaxAliases; ++index) {
        const std::string key = keyName(index);
        if (!present(key)) break;
        const std::string value = file.getString(kSection, key, "");
        // "name command": the two words separated by blanks.
        const auto blank = value.find(' ');
        // The name ends at the first blank, and any further blanks before the command are skipped.
        // Everything after them is the command text, so "dd d x" gives the command "d x".
        // findCommand does not find that, and loading stops.
        if (blank == std::string::npos) break;
        const std::string_view rest = std::string_view(value).substr(blank + 1);
        const auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        // A refused pair ends the load. The pairs added before it stay in the table.
        if (AddAlias(value.substr(0, blank), rest.substr(start)) != 0) break;
    }
}

bool AliasTable::SaveAliases(platform::ProfileFile& file) const {
    // The section is deleted first. Otherwise keys left over from a larger earlier table, such as
    // alias005, would load after the new last row.
    if (!file.deleteSection(kSection)) return false;
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        // The command's full name is written, even when the alias was defined through an
        // abbreviation.
        const std::string value = m_entries[index].alias + " " + m_entries[index].command->name;
        if (!file.writeString(kSection, keyName(index), value)) return false;
    }
    return true;
}

void AliasTable::LoadAliases() {
    LoadAliases(platform::settings());
}

bool AliasTable::SaveAliases() const {
    auto file = platform::settings();
    return SaveAliases(file);
}

}  // namespace korvo::command
