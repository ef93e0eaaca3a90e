// Console stand-ins: output and input of a program without a console go
// through the host's message boxes and input box.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvo::engine::console {

// Characters a gets() line holds (the caller's buffer has one more for the NUL).
constexpr std::size_t kGetsMax = 249;

// Beeps and shows text in a box with the caption "printf(...)".
void showPrintf(std::string_view text);
// Beeps and shows text in a box with the caption "puts(...)".
void showPuts(std::string_view text);
// Beeps and asks for a line in the input box "gets()" (at most kGetsMax
// characters); nullopt when the user cancels.
std::optional<std::string> askLine();
// Beeps and shows code with the caption "exit(...)".
void showExit(std::int32_t code);

}  // namespace korvo::engine::console
