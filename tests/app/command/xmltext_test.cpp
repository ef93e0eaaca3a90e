// The XML text of the reports: markup escaped, what XML cannot carry replaced.
#include "command/xmltext.h"

#include <gtest/gtest.h>

namespace korvo::test {
namespace {

TEST(XmlText, EscapesMarkupAndReplacesWhatXmlCannotCarry) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain/path.c", "plain/path.c"},
        {"a<b>&\"c\"'d'", "a&lt;b&gt;&amp;&quot;c&quot;&apos;d&apos;"},
        {"line\nnext\tcol\r", "line&#10;next&#9;col&#13;"},
        {std::string_view("nul\0bell\x07" "del\x7f", 13), "nul?bell?del?"},
        {"日本語.c", "日本語.c"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        // Broken UTF-8: a lone continuation byte, a cut sequence, an overlong form, a surrogate.
        {"a\x80z", "a?z"},
        {"a\xE6\x97", "a??"},
        {"\xC0\xAF", "??"},
        {"\xED\xA0\x80", "???"},
        {"\xF4\x90\x80\x80", "????"},
    };
    for (const Case& c : cases) EXPECT_EQ(command::xmlText(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace korvo::test
