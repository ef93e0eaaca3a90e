// Texts of the error numbers q90asm reports (the debugger's English catalogue texts).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvo::q90asm {

// The message of code with detail put in for a "%s" (unknown codes: "error <code>").
std::string messageFor(int32_t code, std::string_view detail = {});

}  // namespace korvo::q90asm
