// The symbol file loader: a realistic file loads, bad files fail with their
// codes and leave the tables empty, progress and cancel.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <korvoeng/symbols.h>
#include <korvoeng/types.h>

#include "symfixture.h"

namespace {

using symtest::kProgramSym;
using symtest::loadText;

// A text with embedded NUL and control bytes, whole.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
    // Built from the array length instead of stopping at the first NUL, so embedded zero bytes
    // stay in the text; N - 1 drops only the terminator, e.g. bytes("a\0b") gives three bytes.
    return std::string(text, N - 1);
}

// Nothing of an earlier load can be found any more.
void expectEmptyTables() {
    int32_t value = 0;
    EXPECT_EQ(LOAD_SymToVal(0, "main", &value), 0);
    EXPECT_EQ(LOAD_ValToSym(0, 0x100), nullptr);
    EXPECT_EQ(LOAD_GetSRCname(LOAD_SRC_FIRST), nullptr);
    // Besides returning 0, LOAD_ChkSrcInfo sets xdb_err when no source information exists, which
    // is why the next check must come directly after it.
    EXPECT_EQ(LOAD_ChkSrcInfo(), 0);
    EXPECT_EQ(xdb_err, LOAD_ERR_NO_SOURCE_LINE);
    // With empty tables no object is current, so the current object name reads back as an empty
    // string, not null.
    EXPECT_STREQ(LOAD_GetNowObj(), "");
}

TEST(SymbolLoad, RealisticFileLoadsAndAnswers) {
    // ASSERT, not EXPECT, so the queries below never run against tables from an earlier test when
    // this load fails.
    ASSERT_EQ(loadText(kProgramSym), 1);
    EXPECT_EQ(LOAD_ChkSrcInfo(), 1);
    int32_t value = 0;
    EXPECT_EQ(LOAD_SymToVal(0, "main", &value), 1);
    EXPECT_EQ(value, 0x100);
    // LOAD_SRC_FIRST restarts the walk over the source names and LOAD_SRC_NEXT steps on in table
    // order, so these three calls must stay in this order.
    EXPECT_STREQ(LOAD_GetSRCname(LOAD_SRC_FIRST), "main.c");
    EXPECT_STREQ(LOAD_GetSRCname(LOAD_SRC_NEXT), "common.inc");
    EXPECT_STREQ(LOAD_GetSRCname(LOAD_SRC_NEXT), "Blink.c");
    EXPECT_EQ(LOAD_GetSRCname(LOAD_SRC_NEXT), nullptr);  // MAIN.C is main.c
    // Once the walk has run out, further LOAD_SRC_NEXT calls keep answering null.
    EXPECT_EQ(LOAD_GetSRCname(LOAD_SRC_NEXT), nullptr);
    // A selector that is neither LOAD_SRC_FIRST nor LOAD_SRC_NEXT gives null.
    EXPECT_EQ(LOAD_GetSRCname(7), nullptr);
}

// One failing case: what labels the trace, content is written to disk byte for byte, and code is
// the xdb_err value the failed load must leave.
struct BadFile {
    const char* what;
    std::string content;
    int32_t code;
};

// In this table an empty file gives LOAD_ERR_BROKEN, the cases whose fault lies after the symbol
// records give LOAD_ERR_NO_FILE, and every other fault gives LOAD_ERR_ILLEGAL.
std::vector<BadFile> badFiles() {
    // The family mark alone is not enough: the "only the family mark" case fails because no record
    // follows it.
    const std::string mark = "#TORQSQ90\n";
    // Defines function 0001 over 0100-0110, so a #SOURCE 0001 that follows has a function to
    // belong to; "SOURCE of an undefined function" uses 0002 to miss it.
    const std::string func = "#FUNC 0001 f 0000 0100-0110\n";
    return {
        {"empty file", "", LOAD_ERR_BROKEN},
        {"only the family mark", mark, LOAD_ERR_ILLEGAL},
        {"no record at all", "just some words\n", LOAD_ERR_ILLEGAL},
        {"unknown record before the symbols", mark + "#WHAT 1 2\n#LABEL a 1\n", LOAD_ERR_ILLEGAL},
        {"blank after #", mark + "# LABEL\na 1\n", LOAD_ERR_ILLEGAL},
        {"FUNC after the symbols", "#LABEL a 1\n" + func, LOAD_ERR_NO_FILE},
        {"text after the closing record", "#LABEL a 1\n#END\nmore\n", LOAD_ERR_NO_FILE},
        {"three-star marker", "#SYMBOL\nr *** 0123\n", LOAD_ERR_ILLEGAL},
        {"letter marker", "#SYMBOL\nr x 0123\n", LOAD_ERR_ILLEGAL},
        {"two-digit marker", "#SYMBOL\nr 12 0123\n", LOAD_ERR_ILLEGAL},
        {"SOURCE of an undefined function", func + "#SOURCE 0002 a.c\n1 0100\n#LABEL a 1\n",
         LOAD_ERR_ILLEGAL},
        {"line list running into the end", func + "#SOURCE 0001 a.c\n1 0100\n2 0101\n",
         LOAD_ERR_ILLEGAL},
        {"SOURCE header running into the end", func + "#SOURCE 0001 a.c", LOAD_ERR_ILLEGAL},
        {"line list out of address order",
         func + "#SOURCE 0001 a.c\n1 0104\n2 0101\n#LABEL a 1\n", LOAD_ERR_ILLEGAL},
        {"line list out of line order", func + "#SOURCE 0001 a.c\n5 0100\n2 0101\n#LABEL a 1\n",
         LOAD_ERR_ILLEGAL},
        {"line number over 65535", func + "#SOURCE 0001 a.c\n65536 0100\n#LABEL a 1\n",
         LOAD_ERR_ILLEGAL},
        {"line without address", func + "#SOURCE 0001 a.c\n1\n#LABEL a 1\n", LOAD_ERR_ILLEGAL},
        {"later line number over 65535",
         func + "#SOURCE 0001 a.c\n1 0100\n65536 0101\n#LABEL a 1\n", LOAD_ERR_ILLEGAL},
        {"later address of nine digits",
         func + "#SOURCE 0001 a.c\n1 0100\n2 123456789\n#LABEL a 1\n", LOAD_ERR_ILLEGAL},
        {"section line not starting with a hex digit",
         "#SECTION X\n0001 C a.obj REL ROM 0 10 a.c\nzz C b.obj REL ROM 10 10 b.c\n#LABEL a 1\n",
         LOAD_ERR_ILLEGAL},
        {"section line cut short", "#SECTION X\n0001 C a.obj REL ROM 0\n#LABEL a 1\n",
         LOAD_ERR_ILLEGAL},
        {"member without closing parenthesis",
         "#SECTION X\n0001 C l.lib REL ROM 0 10 a.c (m.obj\n#LABEL a 1\n", LOAD_ERR_ILLEGAL},
        {"FUNC without end address", "#FUNC 0001 f 0000 0100-\n#LABEL a 1\n", LOAD_ERR_ILLEGAL},
        {"FUNC identifier over 16 bits", "#FUNC 10000 f 0 0-1\n#LABEL a 1\n", LOAD_ERR_ILLEGAL},
        {"label without value", "#LABEL\na 1\nb\n", LOAD_ERR_ILLEGAL},
        {"label value not a number", "#LABEL\na zz\n", LOAD_ERR_ILLEGAL},
        {"value over 32 bits", "#EQU\na 123456789\n", LOAD_ERR_ILLEGAL},
        {"token of 256 characters", "#LABEL\n" + std::string(256, 'n') + " 1\n",
         LOAD_ERR_ILLEGAL},
        {"binary junk", bytes("\x7f" "ELF\x02\x01\x01\0\0#\xff\xfe\x01\x80 )#("), LOAD_ERR_ILLEGAL},
        {"binary junk after the symbols", bytes("#LABEL a 1\n#\x01\x02\x03 \x04"),
         LOAD_ERR_NO_FILE},
    };
}

TEST(SymbolLoad, BadFilesFailWithTheirCodesAndEmptyTables) {
    for (const BadFile& bad : badFiles()) {
        SCOPED_TRACE(bad.what);
        // A good load first: a failed load must forget it too.
        ASSERT_EQ(loadText(kProgramSym), 1);
        // Cleared so a code left over from an earlier case cannot satisfy the check on xdb_err
        // below.
        xdb_err = 0;
        // Every case writes the same file name, so each iteration overwrites the file of the case
        // before it.
        const std::string path = symtest::writeFile("bad.sym", bad.content);
        // All three members are null, so the load runs with no percent display and no cancel poll.
        const LoadSymProgress quiet{nullptr, nullptr, nullptr};
        // Starts at -1 so the range checks below also prove that the failed load wrote a position.
        int32_t position = -1;
        EXPECT_EQ(LOAD_SymbolFile(path.c_str(), &position, &quiet), 0);
        EXPECT_EQ(xdb_err, bad.code);
        // The first error info text names the file that failed to load.
        EXPECT_STREQ(xdb_err_info[0].text, path.c_str());
        EXPECT_GE(position, 0);
        // The failure position lies between 0 and the file size inclusive, so it can point just
        // past the last byte.
        EXPECT_LE(position, static_cast<int32_t>(bad.content.size()));
        expectEmptyTables();
    }
}

TEST(SymbolLoad, EmptyAndMissingFilesReportPositionZero) {
    int32_t position = -1;
    // The loadText overload with a position pointer reports where the load stopped; an empty file
    // stops at 0.
    EXPECT_EQ(loadText("", &position), 0);
    EXPECT_EQ(xdb_err, LOAD_ERR_BROKEN);
    EXPECT_EQ(position, 0);

    position = -1;
    const std::string missing = symtest::pathIn("missing.sym");
    // A null progress pointer is accepted in place of a LoadSymProgress.
    EXPECT_EQ(LOAD_SymbolFile(missing.c_str(), &position, nullptr), 0);
    EXPECT_EQ(xdb_err, LOAD_ERR_NO_FILE);
    EXPECT_STREQ(xdb_err_info[0].text, missing.c_str());
    // A file that cannot be opened also reports position 0.
    EXPECT_EQ(position, 0);
}

TEST(SymbolLoad, FailurePositionPointsAtTheFault) {
    const std::string good = "#LABEL\na 1\nb 2\n";
    int32_t position = -1;
    // good is 15 bytes, "#SYMBOL\n" adds 8 and "c x" adds 3, so the expected position is 26, where
    // the bad marker has been read.
    EXPECT_EQ(loadText(good + "#SYMBOL\nc x 3\n", &position), 0);
    // Just after the marker token "x".
    EXPECT_EQ(position, static_cast<int32_t>(good.size() + 8 + 3));
}

// One loading case: name is looked up with kind and must give value; a null name stands for the
// 255-character name built in the loop.
struct GoodFile {
    const char* what;
    std::string content;
    const char* name;
    int32_t kind;
    int32_t value;
};

TEST(SymbolLoad, FormVariantsThatLoad) {
    // Values are hex: "1F0c5" gives 0x1F0C5, "12h" is read only up to the "h", giving 0x12, and
    // "89abcDEF" overflows int32_t and is compared as a negative value; #LABEL entries answer kind
    // 0 and #EQU entries kind 1.
    const std::vector<GoodFile> cases = {
        {"symbols without any phase-1 record", "#LABEL a 1", "a", 0, 1},
        {"closing keyword at the very end", "#LABEL a 1\n#END", "a", 0, 1},
        {"0x1A ends the file", bytes("#LABEL\na 1\n\x1a trailing junk #FUNC"), "a", 0, 1},
        {"entry list ended by 0x1A", bytes("#EQU\nb 2\n\x1a"), "b", 1, 2},
        {"token of 255 characters", "#LABEL\n" + std::string(255, 'n') + " 5\n",
         nullptr, 0, 5},
        {"lower-case hex and CR LF", "#EQU\r\nx 00aB\r\n", "x", 1, 0xAB},
        {"two hex digits at the very end", "#LABEL a 1F", "a", 0, 0x1F},
        {"three hex digits at the very end", "#LABEL a 1F0", "a", 0, 0x1F0},
        {"four hex digits at the very end", "#LABEL a 1F0c", "a", 0, 0x1F0C},
        {"five hex digits at the very end", "#LABEL a 1F0c5", "a", 0, 0x1F0C5},
        {"eight hex digits at the very end", "#EQU\nb 89abcDEF", "b", 1,
         static_cast<int32_t>(0x89ABCDEFu)},
        {"junk between phase-1 records is skipped", "#TORQSK910 anything here\n#LABEL a 1\n",
         "a", 0, 1},
        {"member with blanks", "#SECTION X\n1 C l.lib REL ROM 0 10 a.c ( m.obj )\n#LABEL a 1\n",
         "a", 0, 1},
        {"number followed by other characters", "#LABEL\na 12h\n", "a", 0, 0x12},
        {"FUNC range separated by a blank", "#FUNC 1 f 0 0100 0110\n#LABEL a 1\n", "a", 0, 1},
        {"SOURCE before its FUNC",
         "#SOURCE 1 a.c\n1 0100\n#FUNC 1 f 0 0100-0110\n#LABEL a 1\n", "a", 0, 1},
        {"empty line list", "#FUNC 1 f 0 0100-0110\n#SOURCE 1 a.c\n#LABEL a 1\n", "a", 0, 1},
    };
    for (const GoodFile& c : cases) {
        SCOPED_TRACE(c.what);
        // Streaming xdb_err shows the error code when the load fails.
        ASSERT_EQ(loadText(c.content), 1) << xdb_err;
        // 255 copies of 'n', the longest token the "token of 256 characters" case shows is still
        // accepted.
        const std::string longName(255, 'n');
        int32_t value = 0;
        EXPECT_EQ(LOAD_SymToVal(c.kind, c.name != nullptr ? c.name : longName.c_str(), &value), 1);
        EXPECT_EQ(value, c.value);
    }
}

TEST(SymbolLoad, LineNumbersOfEveryWidthAndSeparator) {
    ASSERT_EQ(loadText("#FUNC 0001 f 0000 0100-0200\n#SOURCE 0001 a.c\n"
                       "7 0100\n42\t0101\n123 0102\r\n1234 0103\n1235\t0104\n"
                       "1236x 0105\n12345 0106\n#LABEL a 1\n"),
              1)
        << xdb_err;
    // A number run into other characters is read up to them, as everywhere.
    const std::pair<int32_t, int32_t> expected[] = {{7, 0x100},    {42, 0x101},  {123, 0x102},
                                                    {1234, 0x103}, {1235, 0x104}, {1236, 0x105},
                                                    {12345, 0x106}};
    for (const auto& [line, address] : expected) {
        int32_t found = 0;
        // Line numbers are looked up by source file name and give the address recorded for that
        // line.
        EXPECT_EQ(LOAD_LineToAddr("a.c", line, &found), 1) << line;
        EXPECT_EQ(found, address) << line;
    }
}

// Numbers of every width and case and names of every length, also with
// characters below "*" and UTF-8 in them, as line pairs and entries that follow
// others (the reader takes those in runs).
TEST(SymbolLoad, NumbersAndNamesOfEveryFormInRuns) {
    const std::pair<const char*, int32_t> pairs[] = {
        {"0", 0},          {"1", 0x1},           {"22", 0x2A},         {"333", 0x3BC},
        {"4444", 0x4DEF},  {"05555", 0x5ABCD},   {"55555", 0x6ABCDE},  {"60000", 0x7ABCDEF},
        {"65535", static_cast<int32_t>(0x8ABCDEF0u)}};
    // Addresses of one to eight hex digits in mixed case, paired by index with the line numbers
    // above.
    const char* const addresses[] = {"0", "1", "2A", "3bC", "4DeF", "5abcd", "6ABCDE", "7abcdef",
                                     "8ABCDEF0"};
    // The FUNC range 0-FFFFFFFF spans every address the line list uses.
    std::string text = "#FUNC 0001 f 0000 0-FFFFFFFF\n#SOURCE 0001 a.c\n";
    for (std::size_t i = 0; i < std::size(pairs); ++i) {
        // Odd pairs use a tab, even pairs a blank, and each line ends in CR LF.
        text += std::string(pairs[i].first) + (i % 2 != 0 ? "\t" : " ") + addresses[i] + "\r\n";
    }
    std::vector<std::pair<std::string, int32_t>> entries;
    const char* const values[] = {"7", "1f", "2aB", "3C4d", "4e5F6", "56789A", "6789abc",
                                  "789ABCDE"};
    // Decoded values of the strings in values, index for index.
    const int32_t valueOf[] = {0x7,     0x1F,     0x2AB,     0x3C4D,
                               0x4E5F6, 0x56789A, 0x6789ABC, 0x789ABCDE};
    // Names "n_" up to twenty n's and "_", so name lengths run from 2 to 21.
    for (int length = 1; length <= 20; ++length) {
        entries.emplace_back(std::string(static_cast<std::size_t>(length), 'n') + "_", 0);
    }
    // Characters such as "!", "\"", "$", "%", "&", "'" and "(" lie below "*"; the last name is raw
    // UTF-8 bytes.
    for (const char* name : {"a$b", "x!y(z", "q'r&s%t\"u", "$$$$$$$$$$$$", "\xe5\x90\x8d\xe5\x89\x8d"}) {
        entries.emplace_back(name, 0);
    }
    text += "#EQU\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // 25 entries cycle through the 8 values, so entry i gets valueOf[i % 8].
        entries[i].second = valueOf[i % std::size(values)];
        // Every third entry uses a tab as separator, the rest a blank.
        text += entries[i].first + (i % 3 == 0 ? "\t" : " ") + values[i % std::size(values)] + "\n";
    }
    ASSERT_EQ(loadText(text), 1) << xdb_err;
    for (const auto& [line, address] : pairs) {
        int32_t found = 0;
        EXPECT_EQ(LOAD_LineToAddr("a.c", std::stoi(line), &found), 1) << line;
        EXPECT_EQ(found, address) << line;
    }
    for (const auto& [name, value] : entries) {
        int32_t found = 0;
        // Kind 1 finds the #EQU entries.
        EXPECT_EQ(LOAD_SymToVal(1, name.c_str(), &found), 1) << name;
        EXPECT_EQ(found, value) << name;
    }
}

TEST(SymbolLoad, SymbolsBeyondThePoolLimitFailWithMemoryExhausted) {
    // About 700 000 entries fill the 16 MiB node pool.
    std::string content = "#EQU\n";
    // 800 000 lines of "s d\n" are 3.2 MB; all carry the name "s", so only the entry count fills
    // the pool, not name lengths.
    content.reserve(8'000'000);
    for (int i = 0; i < 800'000; ++i) {
        content += "s ";
        content += std::to_string(i % 10);
        content += '\n';
    }
    // A good load first, so the failed one must also clear what this load built.
    ASSERT_EQ(loadText(kProgramSym), 1);
    EXPECT_EQ(loadText(content), 0);
    EXPECT_EQ(xdb_err, LOAD_ERR_MEMORY);
    expectEmptyTables();
}

struct ProgressLog {
    std::vector<int32_t> shown;
    int32_t cancelAfter = -1;  // cancel at this poll; -1 never
    // Counts the cancel polls made so far, starting at 0.
    int32_t polls = 0;
};

void showPercent(int32_t percent, void* context) {
    // Records each percent the loader reports, in call order.
    static_cast<ProgressLog*>(context)->shown.push_back(percent);
}

int32_t pollCancel(void* context) {
    auto* log = static_cast<ProgressLog*>(context);
    // Compares the count before incrementing, so cancelAfter 0 cancels at the first poll; -1 never
    // matches since polls only grows from 0.
    return log->polls++ == log->cancelAfter ? 1 : 0;
}

TEST(SymbolLoad, ProgressRisesInStepsOfTenToHundred) {
    std::string content(kProgramSym);
    content.resize(content.size() - 5);  // without the closing "#END"
    content += "#EQU\n";
    // 20 000 extra equates e0 to e19999, all valued 1, make one long record, so progress moves in
    // many steps.
    for (int i = 0; i < 20'000; ++i) content += "e" + std::to_string(i) + " 1\n";
    const std::string path = symtest::writeFile("big.sym", content);
    ProgressLog log;
    const LoadSymProgress progress{showPercent, pollCancel, &log};
    // A null position pointer is accepted on success.
    ASSERT_EQ(LOAD_SymbolFile(path.c_str(), nullptr, &progress), 1);
    ASSERT_FALSE(log.shown.empty());
    EXPECT_EQ(log.shown.back(), 100);
    for (std::size_t i = 0; i < log.shown.size(); ++i) {
        // Reported percents are always multiples of ten.
        EXPECT_EQ(log.shown[i] % 10, 0);
        if (i > 0) {
            EXPECT_GT(log.shown[i], log.shown[i - 1]);  // only when it changes
        }
    }
    EXPECT_GE(log.polls, 10);  // every record, and inside the long one
}

TEST(SymbolLoad, CancelEndsTheLoadWithEmptyTables) {
    // Cancels at poll 0, 3 and 12, so the load is stopped at its start and partway through.
    for (int32_t at : {0, 3, 12}) {
        SCOPED_TRACE(at);
        // The file is rewritten for each cancel point.
        const std::string path = symtest::writeFile("prog.sym", kProgramSym);
        ProgressLog log;
        log.cancelAfter = at;
        const LoadSymProgress progress{showPercent, pollCancel, &log};
        EXPECT_EQ(LOAD_SymbolFile(path.c_str(), nullptr, &progress), 0);
        // A canceled load leaves LOAD_ERR_CANCELED and, like any failed load, empty tables.
        EXPECT_EQ(xdb_err, LOAD_ERR_CANCELED);
        expectEmptyTables();
    }
}

TEST(SymbolLoad, InvalForgetsEverythingButKeepsSourceAndPath) {
    ASSERT_EQ(loadText(kProgramSym), 1);
    LOAD_SetNowSrc("main.c");
    ASSERT_EQ(LOAD_SetSearchPath("/tmp"), 1);
    ASSERT_EQ(LOAD_SetObjScope("blink.obj"), 1);
    // A symbol added after the load is also dropped by LOAD_Inval.
    ASSERT_EQ(LOAD_StorSym(1, "EXTRA", 5), 1);
    LOAD_Inval();
    expectEmptyTables();
    int32_t value = 0;
    EXPECT_EQ(LOAD_SymToVal(1, "EXTRA", &value), 0);
    const char* text = nullptr;
    EXPECT_EQ(LOAD_GetNowSrc(&text), 1);
    // The current source survives LOAD_Inval even though no source table is left.
    EXPECT_STREQ(text, "main.c");
    EXPECT_EQ(LOAD_GetSearchPath(&text), 1);
    // The search path also survives.
    EXPECT_STREQ(text, "/tmp");
    // With no file loaded, scopes succeed without effect.
    EXPECT_EQ(LOAD_SetObjScope("blink.obj"), 1);
    EXPECT_EQ(LOAD_SetAddrScope(0x100), 1);
    EXPECT_STREQ(LOAD_GetNowObj(), "");
}

// Each load builds its tables in the memory the previous tables used: nothing
// of the old tables may show through, in whatever order loads, failed loads and
// LOAD_Inval come.
TEST(SymbolLoad, LoadsOverEarlierTablesKeepNothingOfThem) {
    const auto name = [](int i) {
        // Names of differing length: equ_7 carries seven x's, and equ_40 none, because the x count
        // is i % 40.
        return "equ_" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 40), 'x');
    };
    // count equates valued i + offset: enough to fill many chunks of both pools.
    const auto equates = [&](int count, int offset) {
        std::string content = "#EQU\n";
        char value[16];
        for (int i = 0; i < count; ++i) {
            // " %X\n" needs at most 11 characters for an int, so 16 chars are enough.
            std::snprintf(value, sizeof value, " %X\n", i + offset);
            content += name(i) + value;
        }
        return content;
    };
    // A sample (every lookup walks the whole table), and the last one.
    const auto expectEquates = [&](int count, int offset) {
        const auto expect = [&](int i) {
            int32_t value = 0;
            EXPECT_EQ(LOAD_SymToVal(1, name(i).c_str(), &value), 1) << name(i);
            EXPECT_EQ(value, i + offset) << name(i);
        };
        // Every 997th equate is sampled rather than all of them, since each lookup walks the whole
        // table.
        for (int i = 0; i < count; i += 997) expect(i);
        expect(count - 1);
    };
    ASSERT_EQ(loadText(equates(30'000, 0)), 1);
    expectEquates(30'000, 0);
    // Fewer symbols over the same memory: the rest of the old ones are gone.
    ASSERT_EQ(loadText(equates(1'000, 7)), 1);
    expectEquates(1'000, 7);
    int32_t value = 0;
    // The last equate of the first load was never overwritten by the smaller load, yet it must not
    // be found.
    EXPECT_EQ(LOAD_SymToVal(1, name(29'999).c_str(), &value), 0);
    // More again, after a failed load and after LOAD_Inval.
    EXPECT_EQ(loadText(equates(20'000, 3) + "#SYMBOL\nr *** 1\n"), 0);
    expectEmptyTables();
    ASSERT_EQ(loadText(equates(40'000, 5)), 1);
    expectEquates(40'000, 5);
    LOAD_Inval();
    expectEmptyTables();
    ASSERT_EQ(loadText(kProgramSym), 1);
    EXPECT_EQ(LOAD_SymToVal(0, "main", &value), 1);
    EXPECT_EQ(value, 0x100);
    // No equate of the earlier loads shows through after LOAD_Inval and a new load.
    EXPECT_EQ(LOAD_SymToVal(1, "equ_0", &value), 0);
}

TEST(SymbolLoad, ConstantAnswers) {
    // LOAD_Init reports success.
    EXPECT_EQ(LOAD_Init(), 1);
    ASSERT_EQ(loadText(kProgramSym), 1);
    // Index 2 gives no object, source or function name even with the fixture loaded.
    EXPECT_EQ(LOAD_GetOBJname(2), nullptr);
    EXPECT_EQ(LOAD_GetSRCname2(2), nullptr);
    EXPECT_EQ(LOAD_GetFUNCname(2), nullptr);
    int32_t a = 0, b = 0;
    const char* name = nullptr;
    // Each failing query here sets its own error code, checked straight after it.
    EXPECT_EQ(LOAD_GetFuncInfo("main", &a, &b), 0);
    EXPECT_EQ(xdb_err, LOAD_ERR_NO_FUNC_INFO);
    EXPECT_EQ(LOAD_GetSecInfo("CODE", &a, &b), 0);
    EXPECT_EQ(xdb_err, LOAD_ERR_NO_SEC_INFO);
    EXPECT_EQ(LOAD_GetSECinfo(2, &name), 0);
    EXPECT_EQ(xdb_err, LOAD_ERR_NO_SECINFO);
    EXPECT_EQ(LOAD_GlobalSymToVal(0, "main", &a), 0);
    EXPECT_EQ(xdb_err, LOAD_ERR_NO_SYMBOL);
    EXPECT_EQ(LOAD_AddrToObj(0x100), 0);
    // These five queries answer 1 for the fixture.
    EXPECT_EQ(LOAD_LocalSymToVal(0, "main", &a), 1);
    EXPECT_EQ(LOAD_LocalBitToVal("FLAG", &a, &b), 1);
    EXPECT_EQ(LOAD_GetFUNCinfo(0x100, &a, &b), 1);
    EXPECT_EQ(LOAD_FuncIn2(0x100), 1);
    EXPECT_EQ(LOAD_AddrInFunc(0x100), 1);
}

}  // namespace

namespace {

// Names of 100 to 250 characters over several 64 KB read blocks: many tokens
// and numbers straddle a block boundary.
TEST(SymbolLoad, TokensAcrossReadBlocks) {
    std::string content = "#EQU\n";
    std::vector<std::string> names;
    // Runs until 1500 names; each is "n", its index and 100 to 249 x's, so names are 102 to 253
    // characters and all stay within 255.
    for (int i = 0; names.size() < 1500; ++i) {
        std::string name = "n" + std::to_string(i) + std::string(100 + i % 150, 'x');
        char value[16];
        // Values 0x1000 + i tie each name to its index.
        std::snprintf(value, sizeof value, " %X\n", 0x1000 + i);
        content += name + value;
        names.push_back(std::move(name));
    }
    // Over three 64 KB blocks, so several block boundaries fall inside the text.
    ASSERT_GT(content.size(), 3u * 65536);
    ASSERT_EQ(loadText(content), 1) << xdb_err;
    for (std::size_t i = 0; i < names.size(); ++i) {
        int32_t value = 0;
        // ASSERT stops at the first bad name instead of reporting up to 1500 failures.
        ASSERT_EQ(LOAD_SymToVal(1, names[i].c_str(), &value), 1) << i;
        ASSERT_EQ(value, 0x1000 + static_cast<int32_t>(i)) << i;
    }
    // A token over 255 characters fails wherever it lies.
    content.insert(65536 - 100, std::string(300, 'y') + " 1\n");
    EXPECT_EQ(loadText(content), 0);
    EXPECT_EQ(xdb_err, LOAD_ERR_ILLEGAL);
}

}  // namespace
