// The source search path and finding a source file on disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <korvoeng/symbols.h>
#include <korvoeng/types.h>

#include "core/engine.h"
#include "symfixture.h"

namespace {

namespace fs = std::filesystem;

// A fresh engine has no search path, so the query answers 0 and still hands back an empty string
// rather than leaving `text` null.
TEST(SearchPath, NeverSetAnswersZero) {
    korvo::engine::freshEngineForTests();
    const char* text = nullptr;
    EXPECT_EQ(LOAD_GetSearchPath(&text), 0);
    EXPECT_STREQ(text, "");
}

// The cases run in order, and each query is checked against the last accepted path. After "/my
// dir;/b" is refused, the query must still give "", the path set just before it.
TEST(SearchPath, SetAndGet) {
    const char* text = nullptr;

    const struct {
        const char* path;
        int32_t result;
    } cases[] = {
        {"/src;/lib/src", 1},
        {"  /a\t;  /b  ;;", 1},  // blanks around entries, empty entries
        {"", 1},
        {"/my dir;/b", 0},       // white space inside an entry
        {"/a;/b c", 0},
    };
    std::string lastGood;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(LOAD_SetSearchPath(c.path), c.result);
        if (c.result == 1) lastGood = c.path;
        EXPECT_EQ(LOAD_GetSearchPath(&text), 1);
        EXPECT_EQ(lastGood, text);  // a refused path keeps the previous one
    }
    // 1023 characters are accepted and 1024 are refused, and the refused set keeps the
    // 1023-character path.
    const std::string longest(1023, 'a');
    EXPECT_EQ(LOAD_SetSearchPath(longest.c_str()), 1);
    EXPECT_EQ(LOAD_SetSearchPath((longest + "a").c_str()), 0);
    EXPECT_EQ(LOAD_GetSearchPath(&text), 1);
    EXPECT_EQ(longest, text);
}

class FullPath : public testing::Test {
protected:
    // defs.inc exists in both /inc and /src, so only the search order decides which copy is found.
    // Changing into /work lets here.c and sub/local.c be found relative to the current directory.
    void SetUp() override {
        m_root = korvo::test::sandboxDirectory();
        for (const char* dir : {"/src", "/inc", "/work", "/work/sub"}) {
            fs::create_directories(m_root + dir);
        }
        touch("/inc/defs.inc");
        touch("/src/defs.inc");
        touch("/src/main.c");
        touch("/work/sub/local.c");
        touch("/work/here.c");
        ASSERT_EQ(chdir((m_root + "/work").c_str()), 0);
    }

    // Drops the leading "/" so `writeFile` gets a relative name.
    void touch(const std::string& name) { symtest::writeFile(name.substr(1), "x\n"); }

    std::string m_root;
};

TEST_F(FullPath, TriesTheNameThenEachDirectoryThenTheCurrentOne) {
    // The second entry uses "\" and has a blank after the ";", so both must be accepted when the
    // path is parsed.
    ASSERT_EQ(LOAD_SetSearchPath((m_root + "/inc; " + m_root + "\\src").c_str()), 1);
    const struct {
        std::string name;
        std::string found;  // empty: not found (100)
    } cases[] = {
        {m_root + "/src/main.c", m_root + "/src/main.c"},    // as named
        {"sub\\local.c", "sub/local.c"},                       // "\" separates too
        {"sub/local.c", "sub/local.c"},
        {"C:\\project\\defs.inc", m_root + "/inc/defs.inc"},  // first search directory
        {"elsewhere/main.c", m_root + "/src/main.c"},         // second, written with "\"
        {"D:main.c", m_root + "/src/main.c"},                 // after the ":"
        {"../../nowhere/here.c", "here.c"},                   // the current directory
        {"missing.c", ""},
        {"", ""},
        {m_root + "/src", ""},                                 // a directory is no file
        {"src/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that an error left by an earlier case cannot satisfy the failure check.
        xdb_err = 0;
        const char* found = LOAD_GetFullPath(c.name.c_str());
        if (c.found.empty()) {
            EXPECT_EQ(found, nullptr);
            EXPECT_EQ(xdb_err, LOAD_ERR_SOURCE_FILE);
            // A failed lookup reports the name exactly as asked for.
            EXPECT_EQ(c.name, xdb_err_info[0].text);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(c.found, found);
        }
    }
}

TEST_F(FullPath, WithoutSearchPathOnlyNameAndCurrentDirectory) {
    ASSERT_EQ(LOAD_SetSearchPath(""), 1);
    // With no search path, only the last component is tried in /work. main.c lives only in /src,
    // so that lookup fails.
    EXPECT_STREQ(LOAD_GetFullPath("/elsewhere/here.c"), "here.c");
    EXPECT_EQ(LOAD_GetFullPath("/elsewhere/main.c"), nullptr);
}

}  // namespace
