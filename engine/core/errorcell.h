// The engine's error cell and status blocks, as the engine's own code sees them.
// The exported C objects are defined in errorcell.cpp.
#pragma once

#include <cstdint>
#include <new>
#include <span>
#include <string_view>

#include <korvoeng/errors.h>
#include <korvoeng/types.h>

namespace korvo::engine {

// What an exported function reports when something thrown ends it.
inline constexpr int32_t kErrNoMemory = IN_ERR_OUT_OF_MEMORY;
inline constexpr int32_t kErrInternal = IN_ERR_PARAMETER;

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
