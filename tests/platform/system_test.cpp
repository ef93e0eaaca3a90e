/*
 * Checks the platform layer against the process environment. It covers which interface language
 * the locale variables select and its three-letter abbreviation, and the millisecond tick counter
 * across a sleep. It also covers the path and directory of the running test binary, and the data
 * directories together with the file lookup through them.
 */
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvo/platform/system.h"
#include "sandbox.h"

namespace {

// Each row gives LC_ALL, LC_MESSAGES and LANG (null means unset) and the expected answer. An empty
// value is passed over like an unset one. A set value such as C decides even when a later variable
// names Japanese. Only the ja language part counts, so en_JP is not Japanese.
TEST(System, LanguageFollowsTheFirstSetLocaleVariable) {
    const struct {
        const char* all;
        const char* messages;
        const char* lang;
        bool japanese;
    } cases[] = {
        {nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, "ja_JP.UTF-8", true},
        {"ja_JP.UTF-8", "en_US.UTF-8", "en_US.UTF-8", true},
        {"C", nullptr, "ja_JP.UTF-8", false},
        {"", "ja_JP.eucJP", "en_US.UTF-8", true},
        {"", "en_US.UTF-8", "ja_JP.UTF-8", false},
        {"", "", "ja", true},
        {nullptr, nullptr, "en_JP.UTF-8", false},
        {nullptr, nullptr, "", false},
    };
    const auto set = [](const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    };
    for (const auto& c : cases) {
        set("LC_ALL", c.all);
        set("LC_MESSAGES", c.messages);
        set("LANG", c.lang);
        SCOPED_TRACE(testing::Message()
                     << (c.all ? c.all : "-") << " / " << (c.messages ? c.messages : "-") << " / "
                     << (c.lang ? c.lang : "-"));
        EXPECT_EQ(korvo::platform::japaneseLanguage(), c.japanese);
        EXPECT_EQ(korvo::platform::languageAbbreviation(), c.japanese ? "jpn" : "eng");
    }
}

TEST(System, TickCountAdvancesBySleeps) {
    const uint32_t start = korvo::platform::tickCount();
    korvo::platform::sleepMs(20);
    // This is only a lower bound, since the sleep may last longer than the 20 ms asked for.
    EXPECT_GE(korvo::platform::tickCount() - start, 20u);
}

TEST(System, ExecutablePathNamesThisProgram) {
    const std::string path = korvo::platform::executablePath();
    const std::string directory = korvo::platform::executableDirectory();
    EXPECT_TRUE(path.ends_with("/test_platform")) << path;
    EXPECT_EQ(path, directory + "/test_platform");
}

}  // namespace

// While KORVO_DATA_DIR is set, the search list is that one directory, so the lookup misses until
// the file is written there. Once it is unset, the list holds the executable's directory and then
// ../share/korvo beside it.
TEST(DataDirectories, EnvironmentOverridesTheProgramDirectory) {
    setenv("KORVO_DATA_DIR", korvo::test::sandboxDirectory().c_str(), 1);
    EXPECT_EQ(korvo::platform::dataDirectories(),
              std::vector<std::string>{korvo::test::sandboxDirectory()});
    EXPECT_EQ(korvo::platform::findDataFile("absent.DAT"), "");
    { std::ofstream(korvo::test::sandboxDirectory() + "/present.DAT") << "D\n"; }
    EXPECT_EQ(korvo::platform::findDataFile("present.DAT"),
              korvo::test::sandboxDirectory() + "/present.DAT");
    unsetenv("KORVO_DATA_DIR");
    const auto dirs = korvo::platform::dataDirectories();
    ASSERT_EQ(dirs.size(), 2u);
    EXPECT_EQ(dirs[0], korvo::platform::executableDirectory());
    EXPECT_EQ(dirs[1], korvo::platform::executableDirectory() + "/../share/korvo");
}
