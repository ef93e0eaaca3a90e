// Line queries with their lazy line table reads, the current source file, and
// object and address scopes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <korvoeng/symbols.h>
#include <korvoeng/types.h>

#include "symfixture.h"

namespace {

namespace fs = std::filesystem;

class SymbolLines : public testing::Test {
protected:
    void SetUp() override {
        LOAD_SetNowSrc(nullptr);
        m_path = symtest::writeFile("prog.sym", symtest::kProgramSym);
        const LoadSymProgress quiet{nullptr, nullptr, nullptr};
        ASSERT_EQ(LOAD_SymbolFile(m_path.c_str(), nullptr, &quiet), 1);
    }

    std::string m_path;
};

struct AddressCase {
    int32_t address;
    int32_t line;  // 0: no line (15013)
    const char* file;
};

TEST_F(SymbolLines, AddrToLineFindsExactAddressesOnly) {
    const std::vector<AddressCase> cases = {
        {0x100, 10, "main.c"},   {0x105, 12, "main.c"},     {0x108, 14, "main.c"},
        {0x110, 3, "common.inc"}, {0x111, 4, "common.inc"}, {0x150, 25, "Blink.c"},
        {0x184, 41, "main.c"},   // MAIN.C shares the node of main.c
        {0x103, 0, nullptr},      // inside a block, not a recorded address
        {0x109, 0, nullptr},      // inside the function, between two blocks
        {0x1A0, 0, nullptr},      // inside a function past its only block
        {0x0FF, 0, nullptr},      // before every function
        {0x1C0, 0, nullptr},      // the end address is exclusive
        {-1, 0, nullptr},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        for (auto* query : {LOAD_AddrToLine, LOAD_NearAddrToLine}) {
            int32_t line = -5;
            const char* file = nullptr;
            xdb_err = 0;
            if (c.line == 0) {
                EXPECT_EQ(query(c.address, &line, &file), 0);
                EXPECT_EQ(xdb_err, LOAD_ERR_NO_SOURCE_LINE);
                EXPECT_EQ(line, -5);
            } else {
                ASSERT_EQ(query(c.address, &line, &file), 1);
                EXPECT_EQ(line, c.line);
                EXPECT_STREQ(file, c.file);
            }
        }
    }
}

struct LineCase {
    const char* file;  // nullptr: the current source file (main.c)
    int32_t line;
    int32_t address;      // LOAD_LineToAddr; -1: 15007
    int32_t nearAddress;  // LOAD_NearLineToAddr; -1: 15007 with the file's first address
};

TEST_F(SymbolLines, LineToAddrAndTheNearForm) {
    LOAD_SetNowSrc("Main.C");
    const std::vector<LineCase> cases = {
        {"main.c", 10, 0x100, 0x100}, {"main.c", 14, 0x108, 0x100}, {"MAIN.C", 41, 0x184, 0x180},
        {"main.c", 13, -1, 0x100},    // inside the block, line not recorded
        {"main.c", 30, -1, -1},       // between the blocks of the file
        {nullptr, 12, 0x105, 0x100},  {nullptr, 40, 0x180, 0x180},
        {"common.inc", 4, 0x111, 0x110}, {"blink.c", 21, 0x141, 0x140},
        {"blink.c", 99, -1, -1},      {"blink.c", -3, -1, -1},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.file ? c.file : "(current)") << " " << c.line);
        int32_t address = -9;
        xdb_err = 0;
        if (c.address < 0) {
            EXPECT_EQ(LOAD_LineToAddr(c.file, c.line, &address), 0);
            EXPECT_EQ(xdb_err, LOAD_ERR_NO_LINE);
        } else {
            EXPECT_EQ(LOAD_LineToAddr(c.file, c.line, &address), 1);
            EXPECT_EQ(address, c.address);
        }
        address = -9;
        xdb_err = 0;
        if (c.nearAddress < 0) {
            EXPECT_EQ(LOAD_NearLineToAddr(c.file, c.line, &address), 0);
            EXPECT_EQ(xdb_err, LOAD_ERR_NO_LINE);
            // The first block of the file gives the address even so.
            const std::string file = c.file ? c.file : "main.c";
            EXPECT_EQ(address, file == "blink.c" ? 0x140 : 0x100);
        } else {
            EXPECT_EQ(LOAD_NearLineToAddr(c.file, c.line, &address), 1);
            EXPECT_EQ(address, c.nearAddress);
        }
    }
}

TEST_F(SymbolLines, UnknownFileAndNoCurrentSource) {
    int32_t address = -9;
    EXPECT_EQ(LOAD_LineToAddr("other.c", 10, &address), 0);
    EXPECT_EQ(xdb_err, LOAD_ERR_NO_LINE);
    EXPECT_EQ(LOAD_NearLineToAddr(nullptr, 10, &address), 0);  // no current source yet
    EXPECT_EQ(xdb_err, LOAD_ERR_NO_LINE);
    EXPECT_EQ(address, -9);
    const char* now = nullptr;
    EXPECT_EQ(LOAD_GetNowSrc(&now), 1);
    EXPECT_STREQ(now, "");
    LOAD_SetNowSrc("blink.c");
    EXPECT_EQ(LOAD_GetNowSrc(&now), 1);
    EXPECT_STREQ(now, "blink.c");
    LOAD_SetNowSrc(nullptr);
    EXPECT_EQ(LOAD_GetNowSrc(&now), 1);
    EXPECT_STREQ(now, "");
}

TEST_F(SymbolLines, LineTablesAreReadOnFirstUse) {
    // Change a pair in the middle of a block behind the loader's back, keeping
    // the file's size and time: the first query of the block reads the file as
    // it is now, and a block read before keeps what it read.
    int32_t line = 0;
    const char* file = nullptr;
    ASSERT_EQ(LOAD_AddrToLine(0x141, &line, &file), 1);  // Blink.c's block read now
    const auto time = fs::last_write_time(m_path);
    std::string edited(symtest::kProgramSym);
    edited.replace(edited.find("11 0102"), 7, "11 0103");
    edited.replace(edited.find("21 0141"), 7, "21 0142");
    symtest::writeFile("prog.sym", edited);
    fs::last_write_time(m_path, time);

    EXPECT_EQ(LOAD_AddrToLine(0x103, &line, &file), 1);
    EXPECT_EQ(line, 11);
    EXPECT_EQ(LOAD_AddrToLine(0x141, &line, &file), 1);
    EXPECT_EQ(line, 21);
    EXPECT_EQ(LOAD_AddrToLine(0x142, &line, &file), 0);
}

TEST_F(SymbolLines, DeletedFileFailsForBlocksNotReadYet) {
    int32_t line = 0, address = 0;
    const char* file = nullptr;
    ASSERT_EQ(LOAD_AddrToLine(0x105, &line, &file), 1);  // main.c's first block
    ASSERT_EQ(LOAD_LineToAddr("blink.c", 20, &address), 1);
    fs::remove(m_path);

    xdb_err = 0;
    EXPECT_EQ(LOAD_AddrToLine(0x111, &line, &file), 0);
    EXPECT_EQ(xdb_err, LOAD_ERR_NO_FILE);
    EXPECT_STREQ(xdb_err_info[0].text, m_path.c_str());
    xdb_err = 0;
    EXPECT_EQ(LOAD_LineToAddr("main.c", 41, &address), 0);
    EXPECT_EQ(xdb_err, LOAD_ERR_NO_FILE);

    // Blocks read before still answer; the near form needs no read.
    EXPECT_EQ(LOAD_AddrToLine(0x108, &line, &file), 1);
    EXPECT_EQ(line, 14);
    EXPECT_EQ(LOAD_LineToAddr("Blink.c", 25, &address), 1);
    EXPECT_EQ(address, 0x150);
    EXPECT_EQ(LOAD_NearLineToAddr("main.c", 41, &address), 1);
    EXPECT_EQ(address, 0x180);
}

TEST_F(SymbolLines, ChangedFileFailsLikeAMissingOne) {
    const struct {
        const char* what;
        bool keepTime;
        std::string content;
    } cases[] = {
        {"longer file", false, std::string(symtest::kProgramSym) + "\n"},
        {"same size, new time", false, std::string(symtest::kProgramSym)},
        {"same size and time, pairs moved", true, [] {
             std::string s(symtest::kProgramSym);
             // One byte less before the block, one more after it.
             s.replace(s.find("10 0100"), 7, "10 100");
             s.replace(s.find("#SECTION INFO"), 13, "#SECTION INFOX");
             return s;
         }()},
        {"same size and time, first pair differs", true, [] {
             std::string s(symtest::kProgramSym);
             s.replace(s.find("3 0110"), 6, "3 0109");
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const auto time = fs::last_write_time(m_path) - std::chrono::seconds(10);
        fs::last_write_time(m_path, time);
        ASSERT_EQ(LOAD_SymbolFile(m_path.c_str(), nullptr, nullptr), 1);
        symtest::writeFile("prog.sym", c.content);
        if (c.keepTime) fs::last_write_time(m_path, time);
        int32_t line = 0;
        const char* file = nullptr;
        xdb_err = 0;
        EXPECT_EQ(LOAD_AddrToLine(0x110, &line, &file), 0);
        EXPECT_EQ(xdb_err, LOAD_ERR_NO_FILE);
    }
}

TEST_F(SymbolLines, ChkSrcInfoNeedsAFunction) {
    EXPECT_EQ(LOAD_ChkSrcInfo(), 1);
    ASSERT_EQ(symtest::loadText("#SECTION X\n1 C a.obj REL ROM 0 10 a.c\n#LABEL a 1\n"), 1);
    EXPECT_EQ(LOAD_ChkSrcInfo(), 0);
    EXPECT_EQ(xdb_err, LOAD_ERR_NO_SOURCE_LINE);
}

TEST_F(SymbolLines, ObjectScope) {
    EXPECT_STREQ(LOAD_GetNowObj(), "");
    EXPECT_EQ(LOAD_SetObjScope("BLINK.obj"), 1);
    EXPECT_STREQ(LOAD_GetNowObj(), "blink.obj");
    EXPECT_EQ(LOAD_SetObjScope(""), 1);
    EXPECT_STREQ(LOAD_GetNowObj(), "blink.obj");
    EXPECT_EQ(LOAD_SetObjScope("util.obj"), 1);  // the member of a library
    EXPECT_STREQ(LOAD_GetNowObj(), "util.obj");
    xdb_err = 0;
    EXPECT_EQ(LOAD_SetObjScope("lib.lib"), 0);  // a library is no object
    EXPECT_EQ(xdb_err, LOAD_ERR_NO_FILE);
    EXPECT_STREQ(LOAD_GetNowObj(), "util.obj");
    EXPECT_EQ(LOAD_SetObjScope("Main.Obj"), 1);  // MAIN.OBJ and main.obj are one object
    EXPECT_STREQ(LOAD_GetNowObj(), "main.obj");
}

TEST_F(SymbolLines, AddressScope) {
    const struct {
        int32_t address;
        const char* object;  // nullptr: outside every section
    } cases[] = {
        {0x100, "main.obj"}, {0x17F, "main.obj"}, {0x005, "main.obj"},  // the RAM section
        {0x180, "blink.obj"}, {0x1C5, "util.obj"}, {0x1E0, nullptr},     {0x300, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        const std::string before = LOAD_GetNowObj();
        xdb_err = 0;
        if (c.object == nullptr) {
            EXPECT_EQ(LOAD_SetAddrScope(c.address), 0);
            EXPECT_EQ(xdb_err, LOAD_ERR_NO_FILE);
            EXPECT_EQ(before, LOAD_GetNowObj());
        } else {
            EXPECT_EQ(LOAD_SetAddrScope(c.address), 1);
            EXPECT_STREQ(LOAD_GetNowObj(), c.object);
        }
    }
}

TEST_F(SymbolLines, ScopeChangeNeedsTheFileButKeepingOneDoesNot) {
    ASSERT_EQ(LOAD_SetAddrScope(0x120), 1);
    fs::remove(m_path);
    EXPECT_EQ(LOAD_SetAddrScope(0x110), 1);  // the current section
    EXPECT_EQ(LOAD_SetObjScope("main.obj"), 1);  // the current object
    EXPECT_EQ(LOAD_SetAddrScope(0x008), 1);  // another section of the current object
    xdb_err = 0;
    EXPECT_EQ(LOAD_SetObjScope("blink.obj"), 0);
    EXPECT_EQ(xdb_err, LOAD_ERR_NO_FILE);
    EXPECT_STREQ(xdb_err_info[0].text, m_path.c_str());
    EXPECT_EQ(LOAD_SetAddrScope(0x190), 0);
    EXPECT_STREQ(LOAD_GetNowObj(), "main.obj");
}

}  // namespace
