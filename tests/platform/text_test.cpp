// The shared text helpers: hex digits and ASCII case, whatever the locale.
#include <gtest/gtest.h>
#include <korvo/platform/text.h>

#include <clocale>

namespace korvo::test {
namespace {

TEST(Text, HexDigitValues) {
    const std::string_view digits = "0123456789abcdef";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        EXPECT_EQ(text::hexDigitValue(digits[i]), static_cast<int>(i)) << digits[i];
        EXPECT_EQ(text::hexDigitValue(text::toUpper(digits[i])), static_cast<int>(i)) << digits[i];
    }
    for (const char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0', 'x', '\xB0', '\xE6', '\xFF'}) {
        EXPECT_EQ(text::hexDigitValue(c), -1) << static_cast<int>(c);
        EXPECT_FALSE(text::isHexDigit(c));
    }
}

TEST(Text, CaseInsensitiveCompareIsAsciiOnly) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},
        {"INIT", "init", true},
        {"LoadFile", "LOADFILE", true},
        {"a[b]_1", "A[B]_1", true},
        {"abc", "abd", false},
        {"abc", "abcd", false},
        {"@", "`", false},  // one apart like a letter pair, but no letters
        {"[", "{", false},
        {"\xC3\xA9", "\xC3\x89", false},  // é and É: not ASCII, compared as they are
        {"\xE6\x97\xA5", "\xE6\x97\xA5", true},
    };
    std::setlocale(LC_ALL, "C.UTF-8");
    for (const Case& c : cases) {
        EXPECT_EQ(text::equalNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(text::equalNoCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
    std::setlocale(LC_ALL, "C");
    EXPECT_TRUE(text::endsWithNoCase("prog.HeX", ".hex"));
    EXPECT_FALSE(text::endsWithNoCase("hex", ".hex"));
    EXPECT_EQ(text::toLower('Q'), 'q');
    EXPECT_EQ(text::toUpper('\xE9'), '\xE9');
}

}  // namespace
}  // namespace korvo::test
