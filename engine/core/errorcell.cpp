/*
 * Defines the exported C error cell, its records, the Info and Conf status blocks and the register
 * table, and gives the engine's own code setters and fixed-size spans over the same storage. The
 * setters write only xdb_err and record 0; nothing here clears them.
 */
#include "core/errorcell.h"

#include <algorithm>
#include <cstring>

namespace {

int32_t g_infoWords[KORVO_INFO_WORDS];
int32_t g_confWords[KORVO_CONF_WORDS];

}  // namespace

extern "C" {

KORVO_API int32_t xdb_err = 0;
KORVO_API XdbErrInfo xdb_err_info[KORVO_ERR_INFO_COUNT] = {};
// Constant pointers to file-local arrays: C callers can write the words in place but cannot
// repoint the blocks, and infoBlock and confBlock view the same storage.
extern KORVO_API int32_t* const Info = g_infoWords;  // NOLINT: exported definition
extern KORVO_API int32_t* const Conf = g_confWords;  // NOLINT: exported definition
KORVO_API RegisterRecord Register[KORVO_MAIN_REGISTERS] = {
    {0, 4, "PC"}, {0, 1, "CY"}, {0, 1, "A"}, {0, 1, "B"}, {0, 1, "Z"},
    {0, 1, "X"},  {0, 1, "Y"},  {0, 2, "E"}, {0, 1, "D"}, {0, 1, "SP"},
};

}  // extern "C"

namespace korvo::engine {

void setError(int32_t code) { xdb_err = code; }

void setError(int32_t code, std::string_view text) {
    xdb_err = code;
    const std::size_t n = std::min(text.size(), sizeof(xdb_err_info[0].text) - 1);
    std::memcpy(xdb_err_info[0].text, text.data(), n);
    xdb_err_info[0].text[n] = '\0';
}

void setErrorNumber(int32_t code, int32_t number) {
    xdb_err = code;
    // Record 0's text is left as an earlier call wrote it.
    xdb_err_info[0].number = number;
}

int32_t lastError() { return xdb_err; }

std::span<int32_t, KORVO_INFO_WORDS> infoBlock() { return std::span<int32_t, KORVO_INFO_WORDS>(g_infoWords); }
std::span<int32_t, KORVO_CONF_WORDS> confBlock() { return std::span<int32_t, KORVO_CONF_WORDS>(g_confWords); }

}  // namespace korvo::engine
