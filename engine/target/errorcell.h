// The engine's error cell and status blocks, as the engine's own code sees them.
// The exported C objects are defined in errorcell.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include <korvoeng/types.h>

namespace korvo::engine {

// What an exported function reports when something thrown ends it.
inline constexpr int32_t kErrNoMemory = 1407;  // "Can't get enough memory.\n"
inline constexpr int32_t kErrInternal = 1429;  // "INTERNAL ERROR: Parameter is illegal.\n"

// Sets xdb_err. Success never clears it.
void setError(int32_t code);
// Sets xdb_err and record 0's text (cut to fit; always terminated).
void setError(int32_t code, std::string_view text);
// Sets xdb_err and record 0's number.
void setErrorNumber(int32_t code, int32_t number);
int32_t lastError();

std::span<int32_t, KORVO_INFO_WORDS> infoBlock();
std::span<int32_t, KORVO_CONF_WORDS> confBlock();

}  // namespace korvo::engine
