#pragma once
// The message catalogues: every error number of the system with its English and
// Japanese template (UTF-8) and its kind. Kind 2 is fatal.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvo::command {

enum class Language { English, Japanese };

struct CatalogueRow {
    int32_t code;
    int32_t kind;           // 0 or 1: a warning; 2: fatal
    std::string_view text;  // template with %d/%s placeholders, ending in a line feed
};

// Longest expanded message, in bytes.
inline constexpr std::size_t kMaxMessageBytes = 512;

// The language of the next message, chosen again at every display.
Language messageLanguage();

// The effective row for a code (the program's own rows before the shared ones), or
// nullptr when no row holds it.
const CatalogueRow* findCatalogueRow(int32_t code, Language language);

// Expands %d, %s and %x from xdb_err_info (record 0 for the first placeholder, and so
// on); the result is cut at 512 bytes without splitting a UTF-8 character.
// A template whose line feed would be cut off keeps it inside the limit, so that the
// message stays a line of its own in the output view.
std::string expandMessage(std::string_view templateText);

// The text a message is shown with, as ShowError formats it: "internal error (%d)" for a
// code without a row, "%sERROR(%d)\n" for a fatal one, else "ERROR %d: %s". Sets
// kind to the row's kind (0 without a row).
std::string formatMessage(int32_t code, Language language, int32_t& kind);

namespace detail {
// The effective rows of each catalogue in ascending order of code (catalogue_en.cpp,
// catalogue_ja.cpp). Where the program's own rows and the shared ones both hold a code,
// only the program's row is listed.
std::span<const CatalogueRow> englishCatalogue();
std::span<const CatalogueRow> japaneseCatalogue();
}  // namespace detail

}  // namespace korvo::command
