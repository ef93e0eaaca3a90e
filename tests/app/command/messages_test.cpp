// The message catalogues and the document's error display: the texts users and scripts
// see, where they go (script output or message box), fatal errors closing the program,
// the 512-byte limit and the language switch.

#include <gtest/gtest.h>
#include <korvo/platform/host.h>
#include <korvo/platform/scriptedhost.h>
#include <korvoeng/types.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "command/document.h"
#include "command/messages.h"

namespace {

using korvo::command::CatalogueRow;
using korvo::command::Document;
using korvo::command::Language;
using korvo::platform::HostCall;
using korvo::platform::Icon;

struct RecordingSink : korvo::command::MessageSink {
    void printMessage(std::string_view text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

struct RecordingFrame : korvo::command::Frame {
    void requestClose() override { ++closeRequests; }
    int closeRequests = 0;
};

class ErrorDisplayTest : public testing::Test {
protected:
    ErrorDisplayTest() : scopedHost(host) {
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "C", 1);
        std::memset(xdb_err_info, 0, sizeof xdb_err_info);
        document.setFrame(&frame);
        document.setMessageSink(&sink);
    }

    korvo::platform::ScriptedHost host;
    korvo::platform::ScopedHost scopedHost;
    RecordingSink sink;
    RecordingFrame frame;
    Document document;
};

struct ScriptCase {
    int32_t code;
    int32_t value0;     // record 0's number
    const char* text0;  // record 0's text
    int32_t value1;     // record 1's number
    const char* expected;
    int32_t kind;
};

TEST_F(ErrorDisplayTest, ScriptModePrintsTheExpandedMessageAsOneLine) {
    const ScriptCase cases[] = {
        {1200, 0, "", 0, "ERROR 1200: Syntax error. \n", 1},
        // The program's own rows win over the shared ones.
        {303, 0, "", 0, "ERROR 303: Script File is already exist.  \n", 1},
        {10056, 0, "", 0,
         "ERROR 10056: Can't write View/Log File because there is no enough disk spaec.\n", 1},
        {-1, 0, "", 0, "ERROR -1: Can't open help file.\n", 0},
        {99999, 0, "", 0, "internal error (99999)", 0},
        // Placeholders take the records in order: %s record 0's text, %d record 1's number.
        {300, 0, "boot.scr", 12, "ERROR 300: Illegal endi. (boot.scr 12 line)\n", 1},
        {1402, 8, "", 0, "ERROR 1402: The number of break point is over the limit (8).\n", 1},
        // The nested-script raiser gives only the limit, in record 0's number.
        {311, 5, "", 0, "ERROR 311: Nest level of Script File is overflow. Max level is (5). \n",
         1},
        {600, 64, "", 0,
         "ERROR 600: Can't add new watch point because it exceeds limit of watch point "
         "number.\nMax number is (64).\n",
         1},
    };
    document.SetScriptMode(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        sink.lines.clear();
        xdb_err_info[0].number = c.value0;
        std::strcpy(xdb_err_info[0].text, c.text0);
        xdb_err_info[1].number = c.value1;
        xdb_err = c.code;
        EXPECT_EQ(document.ShowError(), c.kind);
        ASSERT_EQ(sink.lines.size(), 1u);
        EXPECT_EQ(sink.lines[0], c.expected);
    }
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(frame.closeRequests, 0);
    // Showing does not clear the cell.
    EXPECT_EQ(xdb_err, 600);
}

TEST_F(ErrorDisplayTest, FatalErrorShowsAStopBoxAndAsksTheFrameToClose) {
    EXPECT_EQ(document.ShowErrorCode(1712), 2);
    ASSERT_EQ(host.calls().size(), 1u);
    const HostCall& call = host.calls()[0];
    EXPECT_EQ(call.kind, HostCall::Kind::MessageBox);
    EXPECT_EQ(call.caption, "Error");
    EXPECT_EQ(call.text,
              "Communication ERROR.\nThe connection with the target is closed.\nERROR(1712)\n");
    EXPECT_EQ(call.buttons, korvo::platform::Buttons::Ok);
    EXPECT_EQ(call.icon, Icon::Error);
    EXPECT_EQ(frame.closeRequests, 1);
    EXPECT_TRUE(sink.lines.empty());

    // In script mode a fatal error is printed, and the program still closes.
    document.SetScriptMode(true);
    EXPECT_EQ(document.ShowErrorCode(1407), 2);
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0], "Can't get enough memory.\nERROR(1407)\n");
    EXPECT_EQ(frame.closeRequests, 2);
}

TEST_F(ErrorDisplayTest, OrdinaryErrorsOutsideScriptModeAreWarningBoxes) {
    struct Case {
        int32_t code;
        const char* text;
        int32_t kind;
    };
    const Case cases[] = {
        {1710, "ERROR 1710: INTERNAL ERROR: Parameter is illegal.\n", 1},  // not fatal
        {1466, "ERROR 1466: Target MCU is HOLD state.\nPlease reset target systems.\n", 0},
        {424242, "internal error (424242)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        host.clearCalls();
        EXPECT_EQ(document.ShowErrorCode(c.code), c.kind);
        ASSERT_EQ(host.calls().size(), 1u);
        EXPECT_EQ(host.calls()[0].caption, "Error");
        EXPECT_EQ(host.calls()[0].text, c.text);
        EXPECT_EQ(host.calls()[0].icon, Icon::Warning);
    }
    EXPECT_EQ(frame.closeRequests, 0);
}

TEST_F(ErrorDisplayTest, SetAndShowFormsFillTheRecordsTheMessageUses) {
    document.SetScriptMode(true);
    EXPECT_EQ(document.ShowErrorTextLine(310, "main.scr", 40), 1);
    EXPECT_EQ(document.ShowErrorText(307, "gone.scr"), 1);
    EXPECT_EQ(document.ShowErrorValue(2403, 3), 1);
    ASSERT_EQ(sink.lines.size(), 3u);
    EXPECT_EQ(sink.lines[0], "ERROR 310: Can't find endw. (main.scr 40 line) \n");
    EXPECT_EQ(sink.lines[1], "ERROR 307: Can't find Script File (gone.scr).\n");
    EXPECT_EQ(sink.lines[2], "ERROR 2403: Value is under ( 3 ).\n");
    EXPECT_EQ(document.GetError(), 2403);

    // A text longer than a record is cut to fit it, terminator included.
    const std::string longName(600, 'n');
    document.SetErrorText(108, longName);
    EXPECT_EQ(xdb_err, 108);
    EXPECT_EQ(std::strlen(xdb_err_info[0].text), sizeof xdb_err_info[0].text - 1);
}

TEST_F(ErrorDisplayTest, ExpandedTextIsCutAt512BytesKeepingTheLineEnd) {
    document.SetScriptMode(true);
    // A record filled to its last byte without a terminator, as a careless raiser leaves
    // it: the expansion must stop at the record's end.
    std::memset(xdb_err_info[0].text, 'a', sizeof xdb_err_info[0].text);
    xdb_err_info[1].number = 77;
    document.ShowErrorCode(100);
    ASSERT_EQ(sink.lines.size(), 1u);
    const std::string prefix = "ERROR 100: ";
    const std::string& line = sink.lines[0];
    ASSERT_EQ(line.size(), prefix.size() + 512);
    EXPECT_EQ(line.substr(0, prefix.size() + 24), prefix + "Can't find Source File (");
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find("77"), std::string::npos);

    // Multi-byte characters are never split by the cut.
    std::string kana;
    while (kana.size() < 510) kana += "\xE3\x81\x82";  // U+3042
    std::strcpy(xdb_err_info[0].text, kana.c_str());
    const std::string expanded = korvo::command::expandMessage("012%s\n");
    EXPECT_EQ(expanded.size(), 511u);  // 3 + 169 characters + line feed
    EXPECT_EQ(expanded.back(), '\n');
    EXPECT_EQ((expanded.size() - 1 - 3) % 3, 0u) << "a character was split";
}

TEST(ExpandMessage, PlaceholdersAndLiteralPercents) {
    std::memset(xdb_err_info, 0, sizeof xdb_err_info);
    xdb_err_info[0].number = 255;
    xdb_err_info[1].number = -7;
    std::strcpy(xdb_err_info[2].text, "x");
    EXPECT_EQ(korvo::command::expandMessage("%x %d %s 100% %q\n"), "ff -7 x 100% %q\n");
    // More placeholders than records: the surplus ones expand to nothing.
    std::string many;
    for (int i = 0; i < 12; ++i) many += "%d,";
    EXPECT_EQ(korvo::command::expandMessage(many), "255,-7,0,0,0,0,0,0,0,0,,,");
}

TEST_F(ErrorDisplayTest, LanguageFollowsTheEnvironmentAtEveryDisplay) {
    struct Case {
        const char* lcAll;
        Language language;
    };
    const Case cases[] = {
        {"ja_JP.UTF-8", Language::Japanese},
        {"en_US.UTF-8", Language::English},
        {"", Language::English},  // empty: LANG decides
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lcAll);
        setenv("LC_ALL", c.lcAll, 1);
        EXPECT_EQ(korvo::command::messageLanguage(), c.language);
    }

    document.SetScriptMode(true);
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    document.ShowErrorCode(1200);
    xdb_err_info[0].number = 5;
    document.ShowErrorCode(311);
    // 112 is fatal in English only.
    EXPECT_EQ(document.ShowErrorCode(112), 0);
    unsetenv("LC_ALL");
    document.ShowErrorCode(1200);
    EXPECT_EQ(document.ShowErrorCode(112), 2);

    ASSERT_EQ(sink.lines.size(), 5u);
    EXPECT_EQ(sink.lines[0], "ERROR 1200: 構文エラーです。\n");
    EXPECT_NE(sink.lines[1].find("(5)"), std::string::npos) << sink.lines[1];
    EXPECT_EQ(sink.lines[3], "ERROR 1200: Syntax error. \n");
    EXPECT_EQ(frame.closeRequests, 1);
}

// Lookups rely on the catalogues being sorted; both must offer the same codes with the
// same placeholders so a raiser's records fit either language.
TEST(Catalogues, SortedParallelAndTerminated) {
    const auto english = korvo::command::detail::englishCatalogue();
    const auto japanese = korvo::command::detail::japaneseCatalogue();
    ASSERT_EQ(english.size(), japanese.size());
    auto placeholders = [](std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == '%') out += text[++i];
        return out;
    };
    for (std::size_t i = 0; i < english.size(); ++i) {
        const CatalogueRow& en = english[i];
        const CatalogueRow& ja = japanese[i];
        SCOPED_TRACE(en.code);
        if (i > 0) {
            EXPECT_LT(english[i - 1].code, en.code);
        }
        ASSERT_EQ(en.code, ja.code);
        EXPECT_EQ(en.kind, en.code == 112 ? 2 : ja.kind);
        if (en.code != 311) {
            EXPECT_EQ(placeholders(en.text), placeholders(ja.text));
        }
        EXPECT_EQ(en.text.back(), '\n');
        EXPECT_EQ(ja.text.back(), '\n');
        EXPECT_EQ(korvo::command::findCatalogueRow(en.code, Language::English), &en);
    }
    EXPECT_EQ(korvo::command::findCatalogueRow(1217, Language::English)->text,
              korvo::command::findCatalogueRow(1217, Language::Japanese)->text);
    EXPECT_EQ(korvo::command::findCatalogueRow(1312, Language::English), nullptr);
}

}  // namespace
