// Finding a catalogue row and expanding its template from the error detail records.

#include "command/messages.h"

#include <korvoeng/errors.h>
#include <korvo/platform/host.h>
#include <korvo/platform/system.h>
#include <korvoeng/types.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace korvo::command {

Language messageLanguage() {
    return platform::japaneseLanguage() ? Language::Japanese : Language::English;
}

const CatalogueRow* findCatalogueRow(int32_t code, Language language) {
    const auto rows = language == Language::Japanese ? detail::japaneseCatalogue()
                                                      : detail::englishCatalogue();
    const auto it = std::lower_bound(
        rows.begin(), rows.end(), code,
        [](const CatalogueRow& row, int32_t wanted) { return row.code < wanted; });
    return it != rows.end() && it->code == code ? &*it : nullptr;
}

std::string expandMessage(std::string_view templateText) {
    std::string out;
    std::size_t record = 0;
    for (std::size_t i = 0; i < templateText.size(); ++i) {
        const char c = templateText[i];
        const char next = i + 1 < templateText.size() ? templateText[i + 1] : '\0';
        if (c != '%' || (next != 'd' && next != 's' && next != 'x')) {
            out.push_back(c);
            continue;
        }
        ++i;
        // A template with more placeholders than there are records gets nothing for
        // the surplus ones.
        if (record >= KORVO_ERR_INFO_COUNT) continue;
        const XdbErrInfo& info = xdb_err_info[record++];
        if (next == 's') {
            // The raiser may have filled the whole record without a terminator.
            out.append(info.text, strnlen(info.text, sizeof info.text));
        } else {
            char number[16];
            if (next == 'd')
                std::snprintf(number, sizeof number, "%d", info.number);
            else
                std::snprintf(number, sizeof number, "%x", static_cast<unsigned>(info.number));
            out.append(number);
        }
    }
    if (out.size() <= kMaxMessageBytes) return out;
    const bool lineFeed = !templateText.empty() && templateText.back() == '\n';
    std::string cut = platform::detail::cutUtf8(out, kMaxMessageBytes - (lineFeed ? 1 : 0));
    if (lineFeed) cut.push_back('\n');
    return cut;
}

std::string formatMessage(int32_t code, Language language, int32_t& kind) {
    char buffer[64];
    const CatalogueRow* row = findCatalogueRow(code, language);
    if (row == nullptr) {
        kind = 0;
        std::snprintf(buffer, sizeof buffer, "internal error (%d)", code);
        return buffer;
    }
    kind = row->kind;
    const std::string text = expandMessage(row->text);
    if (row->kind == 2) {
        std::snprintf(buffer, sizeof buffer, "ERROR(%d)\n", code);
        return text + buffer;
    }
    std::snprintf(buffer, sizeof buffer, "ERROR %d: ", code);
    std::string message = buffer + text;
    // The MCU information file's errors have no parameter in their text; the file and the
    // line at fault follow on a line of their own.
    if ((code == LOAD_ERR_DAT_VERSION || code == LOAD_ERR_DAT_CONTENTS) &&
        xdb_err_info[0].text[0] != '\0') {
        message += "  ";
        message += std::string_view(xdb_err_info[0].text,
                                    strnlen(xdb_err_info[0].text, sizeof xdb_err_info[0].text));
        message += "\n";
    }
    return message;
}

}  // namespace korvo::command
