// LOAD_Dat and the MCU information record: the shipped files, the search through the current
// directory and $Q90DAT, and the edge cases of the record's derived items.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "connectiontest.h"
#include "symbols/mcurecord.h"

namespace korvo::test {
namespace {

class McuInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A kind "A" emulator takes the MCU name from the program: LOAD_Dat asks nothing.
        Conf[18] = 'A';
        // Unset, so only the current directory is searched unless a test sets Q90DAT itself.
        unsetenv("Q90DAT");
        work = sandboxDirectory() + "/work";
        std::filesystem::create_directories(work);
        // Every test runs in a fresh work directory, so the files found there are only those it
        // wrote.
        ASSERT_EQ(chdir(work.c_str()), 0);
    }

    int32_t load(const char* mcu) {
        char name[80] = {};
        char info[16] = {};
        // LOAD_Dat takes a writable buffer; the zeroed array and size - 1 keep the copy
        // terminated.
        std::strncpy(name, mcu, sizeof name - 1);
        return LOAD_Dat(name, info);
    }

    // The shipped Q90A20 file with some lines replaced (by their first word).
    static std::string variant(std::initializer_list<std::pair<std::string, std::string>> edits) {
        std::string text = readText(shippedData("Q90A20.DAT"));
        for (const auto& [label, line] : edits) {
            // Only the first occurrence of the label is edited, from the label up to its line end.
            const std::size_t at = text.find(label);
            EXPECT_NE(at, std::string::npos) << label;
            const std::size_t end = text.find('\n', at);
            text.replace(at, end - at, line);
        }
        return text;
    }

    std::string work;
};

struct IndexRow {
    int32_t index;
    int32_t q90a20;
    int32_t q90b10;
};

TEST_F(McuInfoTest, ShippedFilesAnswerEveryIndex) {
    const IndexRow rows[] = {
        {199, 0, 0},       {200, 0x7FF, 0x3FF}, {201, 4, 4},     {202, 0x1FF, 0x1FF},
        {203, 0x10, 0x8},  {204, 0x33F, 0x03F}, {205, 3, 3},     {206, 15, 15},
        {207, 0x3F, 0x3F}, {208, 3, 3},         {209, 0xF, 0xF}, {210, 3, 0},
        {211, 3, 1},       {212, 1, 0},         {213, 3, 3},     {214, 0xF, 0xF},
        {215, 3, 0},       {216, 0, 0},
    };
    setenv("Q90DAT", KORVO_TEST_DATA, 1);
    ASSERT_EQ(load("Q90A20"), 1) << xdb_err << " " << xdb_err_info[0].text;
    for (const IndexRow& row : rows)
        EXPECT_EQ(LOAD_Get_McuInfo(row.index), row.q90a20) << row.index;
    McuDatRecord* record = nullptr;
    // LOAD_Get_DatPtr fills the pointer and returns its argument.
    EXPECT_EQ(LOAD_Get_DatPtr(&record), &record);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->ramRowCount, 16);
    EXPECT_STREQ(record->registers[0].name, "E");
    EXPECT_EQ(record->registers[6].name, nullptr);
    EXPECT_STREQ(record->instructions[0].mnemonic, "NOP");
    // An instruction line with three numbers has no second word, shown as 0xFFFF.
    EXPECT_EQ(record->instructions[0].secondWord, 0xFFFF);  // three numbers: one word
    EXPECT_EQ(record->instructions[1].secondWord, 0x080);

    ASSERT_EQ(load("Q90B10"), 1) << xdb_err;
    for (const IndexRow& row : rows)
        EXPECT_EQ(LOAD_Get_McuInfo(row.index), row.q90b10) << row.index;
    // The pointer taken for Q90A20 stays valid and now shows Q90B10's values.
    EXPECT_EQ(record->ramRowCount, 4);  // the same record, reloaded in place
}

TEST_F(McuInfoTest, RegisterNames) {
    struct Row {
        const char* name;
        int32_t a20Number;  // -1: unknown
        int32_t digits;
        int32_t b10Number;
    };
    // Names are matched regardless of case. Z exists on Q90A20 but not on Q90B10, which agrees
    // with index 212 being 1 and 0. Empty, unknown and three-letter names fail with
    // LOAD_ERR_REGISTER_NAME.
    const Row rows[] = {
        {"pc", 0, 4, 0},   {"Cy", 1, 1, 1},   {"A", 2, 1, 2},   {"b", 3, 1, 3},  {"Z", 4, 1, -1},
        {"x", 5, 1, 5},    {"Y", 6, 1, 6},    {"sp", 9, 1, 9},  {"E", 7, 2, 7},  {"d", 8, 1, 8},
        {"TM", 16, 2, 16}, {"ps", 19, 1, 19}, {"Q", -1, 0, -1}, {"", -1, 0, -1}, {"PCX", -1, 0, -1},
    };
    setenv("Q90DAT", KORVO_TEST_DATA, 1);
    for (const char* mcu : {"Q90A20", "Q90B10"}) {
        ASSERT_EQ(load(mcu), 1);
        const bool a20 = std::strcmp(mcu, "Q90A20") == 0;
        for (const Row& row : rows) {
            const int32_t expected = a20 ? row.a20Number : row.b10Number;
            int32_t number = -5, digits = -5;
            xdb_err = 0;
            EXPECT_EQ(LOAD_StrToReg(row.name, &number, &digits), expected >= 0 ? 1 : 0)
                << mcu << " " << row.name;
            if (expected >= 0) {
                EXPECT_EQ(number, expected) << row.name;
                EXPECT_EQ(digits, row.digits) << row.name;
            } else {
                EXPECT_EQ(xdb_err, LOAD_ERR_REGISTER_NAME) << row.name;
            }
        }
    }
}

TEST_F(McuInfoTest, DerivedItemsOfAnEditedFile) {
    // Removing the "LZ" line removes the Z register. Raising E's maximum from FF to 100 gives it 3
    // digits. RAM_Z_MAX 1 leaves eight RAM rows.
    writeText(work + "/EDIT.DAT", variant({{"ROM_LAST", "ROM_LAST FFF"},
                                           {"RAM_Z_MAX", "RAM_Z_MAX 1"},
                                           {"E-FF-3-F7", "E-100-3-F7"},
                                           {"LZ ", "XZ      1 2 048"}}));
    ASSERT_EQ(load("EDIT"), 1) << xdb_err_info[0].text;
    EXPECT_EQ(LOAD_Get_McuInfo(203), 0x20);
    EXPECT_EQ(LOAD_Get_McuInfo(204), 0x13F);
    EXPECT_EQ(LOAD_Get_McuInfo(212), 0);  // no "LZ": no Z register
    const McuDatRecord& r = korvo::engine::mcuRecord();
    ASSERT_EQ(r.ramRowCount, 8);
    const uint16_t firsts[] = {0x000, 0x010, 0x020, 0x030, 0x100, 0x110, 0x120, 0x130};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(r.ramRows[i].first, firsts[i]);
        EXPECT_EQ(r.ramRows[i].last, firsts[i] + 0xF);
    }
    // Eight rows of 16 nibbles make 128, and the last row ends at 0x13F, the value of index 204.
    EXPECT_EQ(r.ramNibbleCount, 128);
    EXPECT_TRUE(korvo::engine::isRamAddress(0x13F));
    EXPECT_FALSE(korvo::engine::isRamAddress(0x140));
    int32_t number = 0, digits = 0;
    EXPECT_EQ(LOAD_StrToReg("E", &number, &digits), 1);
    EXPECT_EQ(digits, 3);  // maximum 0x100
    EXPECT_EQ(LOAD_StrToReg("Z", &number, &digits), 0);
    EXPECT_EQ(xdb_err, LOAD_ERR_REGISTER_NAME);
}

TEST_F(McuInfoTest, HeaderVersion) {
    struct Row {
        const char* header;
        int32_t result;
    };
    // Any patch after 1.10 and anything after the dash are accepted. A different minor version, a
    // first word other than the DAT or D forms shown, or a missing dash fail.
    const Row rows[] = {
        {"DAT V.1.10.77-Q90A20 other last field", 1},
        {"D V.1.10-X", 1},
        {"DAT V.1.11.00-Q90A20", 0},
        {"XAT V.1.10.00-Q90A20", 0},
        {"DAT V.1.10.00 no dash at all", 0},
    };
    for (const Row& row : rows) {
        writeText(work + "/HDR.DAT", variant({{"DAT V.1.10.00", row.header}}));
        xdb_err = 0;
        EXPECT_EQ(load("HDR"), row.result) << row.header;
        if (row.result == 0) {
            EXPECT_EQ(xdb_err, LOAD_ERR_DAT_VERSION) << row.header;
            // The file and the line at fault, then what is wrong.
            EXPECT_EQ(std::string(xdb_err_info[0].text).rfind("HDR.DAT:1: ", 0), 0u)
                << xdb_err_info[0].text;
        }
    }
}

TEST_F(McuInfoTest, MalformedContentsFailWithTheFileAndLine) {
    const std::string good = readText(shippedData("Q90A20.DAT"));
    std::string manyRegisters;
    // These 33 register lines are added before the existing E line, making the register table too
    // long.
    for (int i = 0; i < 33; ++i)
        manyRegisters += "R" + std::to_string(i) + "-F-1-" + hex2(i) + "\n";
    const std::string cases[] = {
        good.substr(0, good.find("* end of registers")),  // end of file inside a table
        variant({{"E-FF-3-F7", manyRegisters + "E-FF-3-F7"}}),
        variant({{"NOP", "TOOLONGMN 0 0 000"}}),
        variant({{"OPERAND_MAP", "OPERAND_MAP 3 0,3,0,8,B,8,1,2,3"}}),
        std::string("DAT V.1.10.00-X\n") + std::string(5000, '\xFF'),
        std::string("DAT V.1.10.00-X\n\0\0\0\n", 20),
    };
    int n = 0;
    for (const std::string& text : cases) {
        writeText(work + "/BAD.DAT", text);
        xdb_err = 0;
        EXPECT_EQ(load("BAD"), 0) << "case " << n;
        EXPECT_EQ(xdb_err, LOAD_ERR_DAT_CONTENTS) << "case " << n;
        // Every contents error names the file first, then a line number.
        EXPECT_EQ(std::string(xdb_err_info[0].text).rfind("BAD.DAT:", 0), 0u)
            << "case " << n << ": " << xdb_err_info[0].text;
        ++n;
    }
}

TEST_F(McuInfoTest, SearchesTheCurrentDirectoryThenQ90Dat) {
    const std::string a20 = readText(shippedData("Q90A20.DAT"));
    // 66 characters are accepted, 67 are not even tried.
    std::string dir66 = sandboxDirectory() + "/d";
    dir66 += std::string(66 - dir66.size(), 'x');
    ASSERT_EQ(dir66.size(), 66u);
    const std::string dir67 = dir66 + "y";
    writeText(dir66 + "/M1.DAT", a20);
    writeText(dir67 + "/M1.DAT", a20);

    setenv("Q90DAT", dir67.c_str(), 1);
    EXPECT_EQ(load("M1"), 0);
    EXPECT_EQ(xdb_err, LOAD_ERR_DAT_NOT_FOUND);
    EXPECT_EQ(std::string(xdb_err_info[0].text), "M1.DAT");

    setenv("Q90DAT", dir66.c_str(), 1);
    EXPECT_EQ(load("M1"), 1);

    const std::string dir = sandboxDirectory() + "/dat";
    writeText(dir + "/M2.DAT", a20);
    // A trailing "/" or "\\" in Q90DAT is accepted as well as none.
    for (const std::string& value : {dir, dir + "/", dir + "\\"}) {
        setenv("Q90DAT", value.c_str(), 1);
        EXPECT_EQ(load("M2"), 1) << value;
    }
    // "dat:" gets no separator: "<sandbox>/dat:M2.DAT".
    writeText(sandboxDirectory() + "/dat:M2.DAT", readText(shippedData("Q90B10.DAT")));
    const std::string colon = dir + ":";
    setenv("Q90DAT", colon.c_str(), 1);
    ASSERT_EQ(load("M2"), 1);
    EXPECT_EQ(LOAD_Get_McuInfo(200), 0x3FF);

    // The current directory comes first.
    writeText(work + "/M2.DAT", readText(shippedData("Q90A20.DAT")));
    // The Q90A20 copy in the current directory wins over Q90DAT, so index 200 reads 0x7FF again.
    ASSERT_EQ(load("M2"), 1);
    EXPECT_EQ(LOAD_Get_McuInfo(200), 0x7FF);
}

TEST_F(McuInfoTest, AsksTheEmulatorWhenItDoesNotTakeTheName) {
    // With kind '1', LOAD_Dat asks the emulator for the name; no link is open, so the send fails.
    Conf[18] = '1';  // service 299 answers 0; no link is open
    setenv("Q90DAT", KORVO_TEST_DATA, 1);
    EXPECT_EQ(load("Q90A20"), 0);
    EXPECT_EQ(xdb_err, IN_ERR_SEND);
}

}  // namespace
}  // namespace korvo::test
