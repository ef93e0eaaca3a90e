// Progress texts that draw a bar: a number followed by the word "%", with
// leading spaces allowed ("50 %", "  7%", "100 % done"). The progress dialog
// fills that percentage of its field and writes the label over it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <korvoeng/types.h>

namespace korvo::engine {

struct PercentText {
    // The number, clamped to 0..100 (it is the filled share of the bar).
    std::int32_t percent = 0;
    // The text without its leading spaces, as drawn over the bar.
    std::string_view label;
};

// The number is decimal with an optional sign; the word after it (after
// optional spaces) must be exactly "%"; whatever follows that word is kept in
// the label. nullopt for any other text.
KORVO_API std::optional<PercentText> parsePercentText(std::string_view text) noexcept;

}  // namespace korvo::engine
