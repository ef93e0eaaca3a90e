#pragma once
// The message catalogues: every error number of the system with its English and
// Japanese template (UTF-8) and its kind. Kind 2 is fatal.

#include <cstdint>
#include <string>
#include <string_view>

namespace korvo::command {

enum class Language { English, Japanese };

struct CatalogueRow {
    int32_t code;
    int32_t kind;  // 0 or 1: a warning; 2: fatal
    std::string_view text;  // template with %d/%s placeholders, ending in a line feed
};

// The language of the next message, chosen again at every display.
Language messageLanguage();

// The effective row for a code (the program's own rows before the shared ones), or
// nullptr when no row holds it.
const CatalogueRow* findCatalogueRow(int32_t code, Language language);

// Expands %d, %s and %x from xdb_err_info (record 0 for the first placeholder, and so
// on); the result is cut at 512 bytes without splitting a UTF-8 character.
std::string expandMessage(std::string_view templateText);

}  // namespace korvo::command
