// The MCU debug data transfer ("05" items) from small debugger information files, against the
// fake emulator that answers every request with success.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <korvo/platform/settings.h>
#include <wirelet/wirelet.h>

#include "connectiontest.h"
#include "core/engine.h"
#include "fakeemulator.h"
#include "target/debugdata.h"

namespace korvo::test {
namespace {

// A section with every group; overrides replace a group's lines (by header).
std::string dbgFile(const std::vector<std::pair<std::string, std::string>>& overrides = {}) {
    // Entries are appended in this order, and group() counts positions by this order: index 1 is
    // [RRDC], 2 [XRRDC], 6 [POF], 8 [CYCLE], 13 [SYSTEM_CLK] and 16 [MODE_ENTRY].
    std::vector<std::pair<std::string, std::string>> groups = {
        {"[RRDC]", "000,03F\n\n"},
        {"[XRRDC]", "6\n"},
        {"[RSDC]", "0,3\n\n"},
        {"[RMRDC]", "03F\n"},
        {"[RPDC]", "3FF\n"},
        {"[POF]", "1\n"},
        {"[Z_REG]", "0\n"},
        {"[CYCLE]", "01H,02H\n\n"},
        {"[SP_SIZE_NO]", "4\n"},
        {"[BRK_DC]", "0\n"},
        {"[TABP_MSK]", "7\n"},
        {"[WDT_CLR]", "000\n"},
        {"[SYSTEM_CLK]", "0,04C\n2,04E\n3,04F\n"},
        {"[INTE_DC]", "002\n"},
        {"[INTE]", "1\n"},
        {"[MODE_ENTRY]", "0,00\n"},
    };
    std::string text =
        "[ID]\n2A\n[MCU]\nQ90X10\n\n[GROUP]\nOTHER1\n[RRDC]\n999,999\n\n"
        "[GROUP]\nQ90X10\n; comment\n[DIVIDE_RATIO]\nf/2\n\n";
    // A header in overrides that is not in groups changes nothing, and an override replaces the
    // whole text of its group.
    for (auto& [header, lines] : groups) {
        for (const auto& [h, l] : overrides) {
            if (h == header) lines = l;
        }
        text += header + "\n" + lines;
    }
    return text;
}

class DebugDataTest : public ::testing::Test {
protected:
    // The fake emulator answers every frame with "(0)", which is success.
    void SetUp() override {
        ASSERT_TRUE(emu.ok()) << emu.error();
        emu.setUnexpectedReply("(0)");
        ASSERT_EQ(COM_Open(WIRELET_DEV_USB, emu.serial().c_str(), 1), 1);
        path = sandboxDirectory() + "/test.dbg";
        // Deleting CCK_CNT and CCK_POS makes [SYSTEM_CLK] send its first line, "0,04C" as "004C",
        // unless a test writes them again.
        auto ini = korvo::platform::settings();
        ini.deleteKey("INIT", "CCK_CNT");
        ini.deleteKey("INIT", "CCK_POS");
    }
    void TearDown() override { IN1_Dis_Connect(); }

    // Runs the transfer on the text; the "05" payloads in order ("" items included).
    int32_t transfer(const std::string& text, std::vector<std::string>* items = nullptr) {
        writeText(path, text);
        IN2_SetDbgFileName(path.c_str(), "Q90X10");
        // Clearing the records and xdb_err first means frames and error codes from an earlier
        // transfer cannot satisfy this one's checks.
        emu.clearRecords();
        xdb_err = 0;
        const int32_t result = IN2_SetMcuDbgDat();
        // Waits until the emulator has handled every frame before frames() is read.
        EXPECT_TRUE(emu.waitIdle());
        if (items != nullptr) {
            items->clear();
            for (const ReceivedFrame& f : emu.frames()) {
                // Frames look like "(06)", so dropping three leading characters and the closing
                // one leaves the payload. For example, "(05:00003F)" gives ":00003F".
                if (f.code == "05") items->push_back(f.bytes.substr(3, f.bytes.size() - 4));
            }
        }
        return result;
    }
    // The data items of the group at index (0 = the register line).
    static std::vector<std::string> group(const std::vector<std::string>& items, int index) {
        std::vector<std::string> out;
        // items[0] is skipped, and g counts the " " separators after it. An item before the first
        // separator is index 0, such as the "" at items[1], and ":00003F" after the next one is
        // index 1.
        int g = -1;
        for (std::size_t i = 1; i < items.size(); ++i) {
            if (items[i] == " ") {
                ++g;
                continue;
            }
            if (g + 1 == index) out.push_back(items[i]);
        }
        return out;
    }

    FakeEmulator emu;
    std::string path;
};

TEST_F(DebugDataTest, SendsTheWholeSection) {
    std::vector<std::string> items;
    // On failure the message shows the error code and the text of its first info entry.
    ASSERT_EQ(transfer(dbgFile(), &items), 1) << xdb_err << " " << xdb_err_info[0].text;
    // Each group is preceded by a " " item, and the list ends with ".".
    const std::vector<std::string> expected = {
        " ", "",     " ", ":00003F", " ",    "6", " ", ":03", " ", "03F", " ", "3FF", " ",
        "1", " ",    "0", " ",       "0102", " ", "4", " ",   "0", " ",   "7", " ",   "000",
        " ", "004C", " ", "002",     " ",    "1", " ", "0",   " ", "00",  "."};
    EXPECT_EQ(items, expected);
    // The first frame sent, before any "05" item, is "(06)".
    EXPECT_EQ(emu.frames()[0].bytes, "(06)");
}

TEST_F(DebugDataTest, GroupTransformations) {
    struct Row {
        std::string header;
        std::string lines;
        std::vector<std::string> sent;
    };
    // The rows show that comments and blanks are dropped and each line of a list gets a ":". A
    // comment-only line still yields an empty "::" entry, [XRRDC] loses its commas while [POF]
    // keeps them, and [CYCLE] drops the H suffixes.
    const std::vector<Row> rows = {
        {"[RRDC]", "10,2F ; first\n11, 30\n\n", {":102F:1130"}},
        {"[RRDC]", "10,2F\n; only a comment\n11,30\n\n", {":102F::1130"}},
        {"[RRDC]", "\n", {""}},
        {"[RRDC]",
         "111,222,333,444,555,666,777,888,999,AAA\n\n",
         {":111222333444555666777888999AAA"}},
        {"[CYCLE]", "12H,34H\n\n", {"1234"}},
        {"[POF]", "1,2 ; commas stay\n", {"1,2"}},
        {"[POF]", "\n", {""}},
        {"[XRRDC]", "1,2\n", {"12"}},
    };
    for (const Row& row : rows) {
        std::vector<std::string> items;
        ASSERT_EQ(transfer(dbgFile({{row.header, row.lines}}), &items), 1) << row.lines;
        // The mapping must stay in step with the order in dbgFile's groups.
        const int index = row.header == "[RRDC]"    ? 1
                          : row.header == "[CYCLE]" ? 8
                          : row.header == "[POF]"   ? 6
                                                    : 2;
        EXPECT_EQ(group(items, index), row.sent) << row.header << " " << row.lines;
    }
}

TEST_F(DebugDataTest, LongListsGoInChunks) {
    std::string lines;
    // 300 items of 7 characters make 2100. The first multiple of 7 above 2000 is 2002 (286 items),
    // so the second chunk holds 98 characters.
    for (int i = 0; i < 300; ++i) lines += "123,456\n";  // ":123456": 7 characters per item
    std::vector<std::string> items;
    ASSERT_EQ(transfer(dbgFile({{"[RRDC]", lines + "\n"}}), &items), 1);
    const auto chunks = group(items, 1);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].size(), 2002u);  // sent as soon as it passed 2000
    EXPECT_EQ(chunks[1].size(), 300u * 7 - 2002);
}

TEST_F(DebugDataTest, ClockSelection) {
    auto ini = korvo::platform::settings();
    // A count of 3 with position 1 picks the second [SYSTEM_CLK] line, "2,04E", sent as "204E".
    ini.writeInt("INIT", "CCK_CNT", 3);
    ini.writeInt("INIT", "CCK_POS", 1);
    std::vector<std::string> items;
    ASSERT_EQ(transfer(dbgFile(), &items), 1);
    EXPECT_EQ(group(items, 13), std::vector<std::string>{"204E"});
    const auto& clocks = korvo::engine::debugData().clocks();
    EXPECT_EQ(clocks.count, 3);
    EXPECT_EQ(clocks.selected, 1);
    EXPECT_EQ(clocks.words[0], 0x04C);
    EXPECT_EQ(clocks.words[1], 0x04E);
    EXPECT_EQ(clocks.words[2], 0x04F);

    // A position equal to the count, or -1 with a count of 3, fails the transfer. Only the -1 case
    // has its code checked, IN_ERR_ILLEGAL_MODE.
    ini.writeInt("INIT", "CCK_POS", 3);
    EXPECT_EQ(transfer(dbgFile()), 0);
    ini.writeInt("INIT", "CCK_POS", -1);
    EXPECT_EQ(transfer(dbgFile()), 0);
    EXPECT_EQ(xdb_err, IN_ERR_ILLEGAL_MODE);
    // A count larger than the group's line count is reported as a broken file, not an illegal
    // mode.
    ini.writeInt("INIT", "CCK_CNT", 4);  // the group has three lines
    ini.writeInt("INIT", "CCK_POS", 0);
    EXPECT_EQ(transfer(dbgFile()), 0);
    EXPECT_EQ(xdb_err, IN_ERR_DBG_BROKEN);
}

// One instruction cycle lasts a period of the chosen clock (CCK n: f(XIN)/2^(n+1) of 8 MHz);
// f(XIN)/16, the clock after reset, while none is chosen.
TEST_F(DebugDataTest, CycleTimeOfTheChosenClock) {
    // A fresh engine ensures no earlier transfer has chosen a clock, so the reset clock applies: 8
    // MHz / 16 = 500 kHz, or 2000 ns.
    korvo::engine::freshEngineForTests();
    int32_t ns = 0;
    ASSERT_EQ(IN2_Get_CycleTime(&ns), 1);
    EXPECT_EQ(ns, 2000);
    auto ini = korvo::platform::settings();
    struct Case {
        int count;
        int position;
        int32_t ns;
    };
    // Line "2,04E" gives 8 MHz / 8 = 1000 ns, and "3,04F" gives 8 MHz / 16 = 2000 ns. A count of 0
    // with position -1 gives a single 8 MHz period, 250 ns.
    for (const Case c : {Case{0, -1, 250}, Case{3, 1, 1000}, Case{3, 2, 2000}}) {
        ini.writeInt("INIT", "CCK_CNT", c.count);
        ini.writeInt("INIT", "CCK_POS", c.position);
        ASSERT_EQ(transfer(dbgFile()), 1);
        ASSERT_EQ(IN2_Get_CycleTime(&ns), 1);
        EXPECT_EQ(ns, c.ns) << c.count << "," << c.position;
    }
    // A null output pointer makes the call fail.
    EXPECT_EQ(IN2_Get_CycleTime(nullptr), 0);
}

TEST_F(DebugDataTest, ModeEntry) {
    std::vector<std::string> items;
    ASSERT_EQ(transfer(dbgFile({{"[MODE_ENTRY]", "ABCD\n"}}), &items), 1);
    // Only the last four items are compared, which hold [MODE_ENTRY]'s two parts and the end mark.
    // "ABCD" yields "A" and "CD".
    const std::vector<std::string> tail(items.end() - 4, items.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"A", " ", "CD", "."}));
}

TEST_F(DebugDataTest, UnusableFilesAreRejectedWithTheirPath) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[RRDC]", "1234,1\n\n"},                                     // a value of four characters
        {"[RRDC]", "111,222,333,444,555,666,777,888,999,AAA,B\n\n"},  // 32 characters
        {"[CYCLE]", "1234H\n\n"},                    // a cycle value of four characters
        {"[CYCLE]", std::string(70, '1') + "\n\n"},  // item over 67 characters
        {"[XRRDC]", "\n"},                           // empty value
        {"[WDT_CLR]", "0000\n"},                     // value over 3 characters
        {"[MODE_ENTRY]", "ABC\n"},                   // not four characters
        {"[POF]", std::string(300, '1') + "\n"},     // line over 255 characters
        {"[SYSTEM_CLK]", "0,4\n"},                   // no three-digit word
    };
    for (const auto& [header, lines] : cases) {
        EXPECT_EQ(transfer(dbgFile({{header, lines}})), 0) << header << " " << lines;
        EXPECT_EQ(xdb_err, IN_ERR_DBG_BROKEN) << header << " " << lines;
        // The error info must carry the path of the rejected file.
        EXPECT_EQ(std::string(xdb_err_info[0].text), path);
    }
    std::string missingGroup = dbgFile();
    // Erasing 11 characters removes "[TABP_MSK]\n" but leaves its "7" line, which then falls under
    // [BRK_DC].
    missingGroup.erase(missingGroup.find("[TABP_MSK]"), 11);
    EXPECT_EQ(transfer(missingGroup), 0);
    EXPECT_EQ(xdb_err, IN_ERR_DBG_BROKEN);
    // A file with no group for Q90X10 is also reported as broken.
    EXPECT_EQ(transfer("[GROUP]\nOTHER\n"), 0);
    EXPECT_EQ(xdb_err, IN_ERR_DBG_BROKEN);
    // The explicit length 13 keeps the embedded NUL bytes, which would otherwise end the literal
    // at its first character.
    EXPECT_EQ(transfer(std::string("\0\xFF\x01[GROUP]\n\0\0", 13)), 0);
    EXPECT_EQ(xdb_err, IN_ERR_DBG_BROKEN);

    // A missing file gives IN_ERR_NO_FILE, with its path in the error info.
    IN2_SetDbgFileName((sandboxDirectory() + "/none.dbg").c_str(), "Q90X10");
    EXPECT_EQ(IN2_SetMcuDbgDat(), 0);
    EXPECT_EQ(xdb_err, IN_ERR_NO_FILE);
    EXPECT_EQ(std::string(xdb_err_info[0].text), sandboxDirectory() + "/none.dbg");
}

TEST_F(DebugDataTest, SearchLeavesTheLastPiece) {
    writeText(path, "first line\nsecond line that is long\nend");
    IN2_SetDbgFileName(path.c_str(), "");
    // The buffer holds one piece plus a terminating NUL.
    char out[IN_SEARCH_PIECE + 1] = {};
    EXPECT_EQ(IN2_SearchMcuDat(out), 0);
    EXPECT_STREQ(out, "end");
    // The name set above still applies, so the rewritten file is read. A line longer than a piece
    // leaves only its final part, "FGH\n".
    writeText(path, "0123456789ABCDEFGH\n");
    EXPECT_EQ(IN2_SearchMcuDat(out), 0);
    EXPECT_STREQ(out, "FGH\n");
    IN2_SetDbgFileName("/nonexistent/x.dbg", "");
    EXPECT_EQ(IN2_SearchMcuDat(out), 0);
    EXPECT_EQ(xdb_err, IN_ERR_NO_FILE);
}

}  // namespace
}  // namespace korvo::test
