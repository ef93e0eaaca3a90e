#pragma once
// Small helpers shared by the memory, load, execution and utility command families:
// the MCU limits they check against, answer and argument clean-up, and the question
// loop's reading of one answer.

#include <korvoeng/korvoeng.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "command/errorstate.h"
#include "command/session.h"

namespace korvo::command::detail {

// Items of the MCU information record the commands check against.
inline uint32_t romLast() {
    return static_cast<uint32_t>(LOAD_Get_McuInfo(MCU_INFO_ROM_LAST));
}
inline int romDigits() {
    const int32_t digits = LOAD_Get_McuInfo(MCU_INFO_ROM_DIGITS);
    return digits > 0 && digits <= 8 ? digits : 4;
}
inline uint32_t romWordMax() {
    return static_cast<uint32_t>(LOAD_Get_McuInfo(MCU_INFO_WORD_MAX));
}
inline uint32_t ramLast() {
    return static_cast<uint32_t>(LOAD_Get_McuInfo(MCU_INFO_RAM_LAST));
}
inline uint32_t nibbleMax() {
    return static_cast<uint32_t>(LOAD_Get_McuInfo(MCU_INFO_NIBBLE_MAX));
}
inline bool hasZRegister() {
    return LOAD_Get_McuInfo(MCU_INFO_HAS_Z) != 0;
}
// Whether a data address lies in one of the MCU's RAM rows (the memory that exists).
inline bool ramMapped(uint32_t address) {
    McuDatRecord* record = nullptr;
    LOAD_Get_DatPtr(&record);
    if (record == nullptr) return false;
    for (uint16_t i = 0; i < record->ramRowCount && i < MCUDAT_RAM_ROWS; ++i) {
        if (address >= record->ramRows[i].first && address <= record->ramRows[i].last) return true;
    }
    return false;
}

// Blanks and tabs removed at both ends; a trailing line end counts as blank, so an
// answer that is only a line feed is empty.
inline std::string_view trimAnswer(std::string_view text) {
    constexpr std::string_view kBlank = " \t\r\n";
    const auto first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kBlank);
    return text.substr(first, last - first + 1);
}

// One pair of surrounding double quotes removed (file names may be typed quoted).
inline std::string unquote(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return std::string(text);
}

// The trimmed answer to a question; nullopt when the input was cancelled.
inline std::optional<std::string> askLine(CommandSession& session) {
    auto answer = session.ReadInteractiveLine();
    if (!answer) return std::nullopt;
    return std::string(trimAnswer(*answer));
}

// Shows the error now in xdb_err in the output and keeps the question going.
inline void showCurrentError(CommandSession& session) {
    session.doc().ShowError();
}
inline void showError(CommandSession& session, int32_t code) {
    session.doc().ShowErrorCode(code);
}

// Evaluates with the default radix in a given symbol context (EXP_CONTEXT_*).
inline bool evalInContext(CommandSession& session, const char* text, int32_t context,
                          uint32_t& out) {
    if (text == nullptr) return CommandSession::fail(CMD_ERR_SYNTAX);
    return session.doc().EvalExpression(text, 0, context, &out) == 1;
}

}  // namespace korvo::command::detail
