// Which progress texts draw a bar, and with what share and label.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "services/percenttext.h"

namespace {

using korvo::engine::parsePercentText;

// One parse expectation. label is compared only when percent is set.
struct Case {
    std::string_view text;
    std::optional<int> percent;  // nullopt: plain text
    std::string_view label;
};

// Accepted: optional leading whitespace, a number (a leading '-' allowed), optional spaces, then
// '%', then the end or a space and more text. The share is clamped to 0..100 without overflow. The
// label is the text without its leading whitespace.
TEST(PercentText, NumberFollowedByThePercentWordDrawsABar) {
    const Case cases[] = {
        {"           50 %", 50, "50 %"},
        {"50 %", 50, "50 %"},
        {"50%", 50, "50%"},
        {"\t7 %", 7, "7 %"},
        {"0 %", 0, "0 %"},
        {"100 %", 100, "100 %"},
        {"100 % done", 100, "100 % done"},
        {"250 %", 100, "250 %"},                                    // a full bar, not more
        {"99999999999999999999 %", 100, "99999999999999999999 %"},  // no overflow
        {"-5 %", 0, "-5 %"},
        {"Now downloading", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"   ", std::nullopt, ""},
        {"%", std::nullopt, ""},
        {"50", std::nullopt, ""},
        {"50 %%", std::nullopt, ""},
        {"50 %x", std::nullopt, ""},
        {"50 percent", std::nullopt, ""},
        {"x 50 %", std::nullopt, ""},
        {"- %", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parsePercentText(c.text);
        ASSERT_EQ(parsed.has_value(), c.percent.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->percent, *c.percent);
        EXPECT_EQ(parsed->label, c.label);
    }
}

}  // namespace
