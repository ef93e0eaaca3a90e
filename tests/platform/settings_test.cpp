/*
 * Tests ProfileFile, an INI-style settings file with sections and keys matched regardless of case,
 * written by replacing the whole file. SettingsTest gives each test its own directory in the
 * sandbox with test.ini inside. Its helpers write raw bytes, read them back and list what the
 * directory holds. The cases cover parsing and integer reads; missing, foreign and oversized
 * files; edits that touch only their own line; deletion, round-trips and refused text; leftover
 * temporaries, links and failed writes; and how settingsPath follows the environment.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "korvo/platform/settings.h"
#include "sandbox.h"

namespace fs = std::filesystem;
using korvo::platform::ProfileFile;

namespace {

class SettingsTest : public testing::Test {
protected:
    void SetUp() override {
        // Naming the directory after the running test keeps the files of different tests apart in
        // the shared sandbox.
        m_directory = korvo::test::sandboxDirectory() + "/cfg-" +
                      testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_directory);
        m_path = m_directory + "/test.ini";
    }

    void put(const std::string& content) const {
        // Binary mode writes "\r\n" and NUL bytes exactly as given.
        std::ofstream(m_path, std::ios::binary) << content;
    }
    std::string content() const {
        std::ifstream in(m_path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::vector<std::string> directoryEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_directory)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    std::string m_directory;
    std::string m_path;
};

TEST_F(SettingsTest, ReadsMatchSectionsAndKeysWithoutCaseAndTrimValues) {
    // A key before any section is not found, even under the empty section name. "[ Other ]" is
    // trimmed. Both Main blocks count as one section, listed once under its first spelling, with
    // keys from both blocks in file order. Values lose their outer blanks unless quoted, and the
    // quotes themselves are removed.
    put("top=before any section\r\n"
        "[Main]\r\n"
        "  ScriptFile =  start.scr  \r\n"
        "; Comment=not a key\r\n"
        "Quoted=\"  padded  \"\r\n"
        "Empty=\r\n"
        "# also a comment\r\n"
        "[ Other ]\r\n"
        "ScriptFile=other\r\n"
        "Name=\xE6\x97\xA5\xE6\x9C\xAC\r\n"
        "[main]\r\n"
        "Late=second block");
    ProfileFile file(m_path);
    EXPECT_EQ(file.getString("MAIN", "scriptfile", "d"), "start.scr");
    EXPECT_EQ(file.getString("other", "SCRIPTFILE", "d"), "other");
    EXPECT_EQ(file.getString("Main", "Quoted", "d"), "  padded  ");
    EXPECT_EQ(file.getString("Main", "Empty", "d"), "");  // present but empty: not the default
    EXPECT_EQ(file.getString("Main", "; Comment", "d"), "d");
    EXPECT_EQ(file.getString("Main", "Missing", "d"), "d");
    EXPECT_EQ(file.getString("Nowhere", "ScriptFile", "d"), "d");
    EXPECT_EQ(file.getString("", "top", "d"), "d");
    EXPECT_EQ(file.getString("Other", "Name", "d"), "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(file.getString("Main", "Late", "d"), "second block");
    EXPECT_EQ(file.sections(), (std::vector<std::string>{"Main", "Other"}));
    EXPECT_EQ(file.keys("MAIN"),
              (std::vector<std::string>{"ScriptFile", "Quoted", "Empty", "Late"}));
}

TEST_F(SettingsTest, IntegerReadsTakeTheLeadingDecimalNumber) {
    // Only an optional sign and leading decimal digits count, after blanks and quotes are dropped.
    // "0x10" gives 0 from its first digit, and a lone "-" or no digits give the default.
    // "4294967295" comes back as -1, its 32-bit pattern.
    const struct {
        const char* value;
        int32_t expected;
    } cases[] = {
        {"12abc", 12},
        {"abc", -5},
        {"", -5},
        {"-7", -7},
        {"+5", 5},
        {"-", -5},
        {"\"42\"", 42},
        {"0x10", 0},
        {"  9 ", 9},
        {"4294967295", -1},
        {"2147483647", 2147483647},
    };
    std::string text = "[N]\n";
    // The keys k0 to k10 are read back as "K0" onward in section "n", which also tests matching
    // regardless of case.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        text += "k" + std::to_string(i) + "=" + cases[i].value + "\n";
    }
    put(text);
    ProfileFile file(m_path);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(file.getInt("n", "K" + std::to_string(i), -5), cases[i].expected)
            << "value \"" << cases[i].value << "\"";
    }
    EXPECT_EQ(file.getInt("n", "absent", 77), 77);
}

TEST_F(SettingsTest, MissingOrUnreadableFileGivesDefaults) {
    ProfileFile missing(m_directory + "/none/x.ini");
    EXPECT_EQ(missing.getString("a", "b", "dflt"), "dflt");
    EXPECT_EQ(missing.getInt("a", "b", 3), 3);
    EXPECT_TRUE(missing.sections().empty());
    // A directory in place of the file reads as defaults, and a write does not replace it.
    ProfileFile directory(m_directory);
    EXPECT_EQ(directory.getString("a", "b", "dflt"), "dflt");
    EXPECT_FALSE(directory.writeString("a", "b", "c"));
    EXPECT_TRUE(fs::is_directory(m_directory));
}

TEST_F(SettingsTest, WritesChangeOnlyTheirLine) {
    put("; settings\r\n"
        "[Main]\r\n"
        "Baudrate = 9600 \r\n"
        "# hash comment\r\n"
        "\r\n"
        "; trailing comment\r\n"
        "[Window]\r\n"
        "x=1");
    ProfileFile file(m_path);
    ASSERT_TRUE(file.writeString("MAIN", "BAUDRATE", "19200"));
    ASSERT_TRUE(file.writeInt("main", "Port", -3));
    ASSERT_TRUE(file.writeString("window", "y", "2"));
    ASSERT_TRUE(file.writeString("New", "Key", "v"));
    // A changed key keeps its existing spelling and loses the blanks around '='. A new key goes
    // after the section's last key, ahead of the comments and blank line that follow it. A new
    // section is appended after a blank line. CRLF line ends are kept, and the unterminated last
    // line gains one.
    EXPECT_EQ(content(),
              "; settings\r\n"
              "[Main]\r\n"
              "Baudrate=19200\r\n"
              "Port=-3\r\n"
              "# hash comment\r\n"
              "\r\n"
              "; trailing comment\r\n"
              "[Window]\r\n"
              "x=1\r\n"
              "y=2\r\n"
              "\r\n"
              "[New]\r\n"
              "Key=v\r\n");
    EXPECT_EQ(file.getInt("Main", "port", 0), -3);
    EXPECT_EQ(directoryEntries(), std::vector<std::string>{"test.ini"});  // no temporary left
}

// A path that names some other file (a binary, a link to a system file, a text of another
// kind) is neither read nor written, whatever is asked.
TEST_F(SettingsTest, AFileThatIsNotASettingsFileIsNeitherReadNorWritten) {
    // Each text makes the file foreign: a NUL byte, a 0x01 control byte, a binary header, a
    // password-file line, a script start, or an unclosed section header. The valid section before
    // them does not change that.
    const std::string cases[] = {
        std::string("[A]\nk=1\n\0\n", 9),
        "[A]\nk=1\x01\n",
        "\x7F"
        "ELF[A]\nk=1\n",
        "[A]\nk=1\nroot:x:0:0:root:/root:/bin/bash\n",
        "[A]\nk=1\n#!/bin/sh\necho hello\n",
        "[A\nk=1\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        put(text);
        ProfileFile file(m_path);
        EXPECT_TRUE(file.isForeign());
        EXPECT_EQ(file.getString("A", "k", "d"), "d");
        EXPECT_TRUE(file.sections().empty());
        EXPECT_FALSE(file.writeString("A", "k", "2"));
        EXPECT_FALSE(file.deleteSection("A"));
        EXPECT_EQ(content(), text);
    }
    // Tabs, CRLF ends, comments and blank lines keep a file a settings file, and a missing file is
    // not foreign either.
    put("; only comments, blanks and keys\n\n[A]\n\tk = 1\r\n# more\n");
    EXPECT_FALSE(ProfileFile(m_path).isForeign());
    EXPECT_FALSE(ProfileFile(m_directory + "/none.ini").isForeign());
}

// Temporaries of writes that were killed before their rename are removed; other files
// are not.
TEST_F(SettingsTest, LeftoversOfKilledWritesAreRemoved) {
    put("[A]\nk=1\n");
    for (const char* name : {".test.ini.Ab12Cd", ".test.ini.zzzzzz", ".test.ini.toolong1",
                             ".other.ini.Ab12Cd", "test.ini.Ab12Cd"})
        std::ofstream(m_directory + "/" + name) << "[A]\n";
    fs::create_directory(m_directory + "/.test.ini.dirdir");
    // Only the two names made of ".test.ini." plus six more characters are removed. An
    // eight-character suffix, another base name, a name without the leading dot and a directory
    // all stay.
    EXPECT_EQ(ProfileFile(m_path).removeLeftovers(), 2);
    std::vector<std::string> names = directoryEntries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{".other.ini.Ab12Cd", ".test.ini.dirdir",
                                        ".test.ini.toolong1", "test.ini", "test.ini.Ab12Cd"}));
}

TEST_F(SettingsTest, DeletesKeysAndWholeSections) {
    put("[A]\nk=1\n; about B\nK=dup\nother=2\n[B]\n; inside B\nk=3\n[a]\nk=4\nz=5\n[C]\nk=6\n");
    ProfileFile file(m_path);
    // The key goes from both the "[A]" and the "[a]" blocks, since matching ignores case.
    ASSERT_TRUE(file.deleteKey("a", "K"));  // every copy, so no older value shows through
    EXPECT_EQ(file.getString("A", "k", "gone"), "gone");
    EXPECT_EQ(content(), "[A]\n; about B\nother=2\n[B]\n; inside B\nk=3\n[a]\nz=5\n[C]\nk=6\n");
    // deleteSection removes every block of the section together with comments inside it ("; inside
    // B"), while "; about B" stays with [A], where it lies. Deleting "A" then also removes the
    // later [a] block.
    ASSERT_TRUE(file.deleteSection("b"));
    EXPECT_EQ(content(), "[A]\n; about B\nother=2\n[a]\nz=5\n[C]\nk=6\n");
    ASSERT_TRUE(file.deleteSection("A"));
    EXPECT_EQ(content(), "[C]\nk=6\n");
    // Deleting what is not there succeeds and leaves the file as it is.
    EXPECT_TRUE(file.deleteKey("C", "nothing"));
    EXPECT_TRUE(file.deleteSection("nothing"));
    EXPECT_EQ(content(), "[C]\nk=6\n");
}

TEST_F(SettingsTest, ValuesReadBackAsWrittenAndUnsafeTextIsRefused) {
    ProfileFile file(m_path);
    // Blanks, quotes, a lone quote, '=' and ';', empty text and UTF-8 all read back unchanged.
    for (const std::string value : {"  blanks around  ", "\"quoted\"", "\"", "a=b;c", "",
                                    "\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\xA0"}) {
        ASSERT_TRUE(file.writeString("S", "k", value));
        EXPECT_EQ(file.getString("S", "k", "dflt"), value);
    }
    ASSERT_TRUE(file.writeString("S", "k", "kept"));
    const std::string before = content();
    // A line break would let a value plant keys or sections of its own.
    EXPECT_FALSE(file.writeString("S", "k", "x\n[Evil]\nk=1"));
    EXPECT_FALSE(file.writeString("S", "k", "x\ry"));
    EXPECT_FALSE(file.writeString("S", "a=b", "v"));
    EXPECT_FALSE(file.writeString("S", "", "v"));
    EXPECT_FALSE(file.writeString("S]x", "k", "v"));
    EXPECT_FALSE(file.writeString("S", std::string("k\0", 2), "v"));
    EXPECT_EQ(content(), before);
}

TEST_F(SettingsTest, FirstWriteCreatesPrivateDirectories) {
    ProfileFile file(m_directory + "/deep/korvo/korvo.ini");
    ASSERT_TRUE(file.writeString("Main", "k", "v"));
    EXPECT_EQ(file.getString("main", "K", ""), "v");
    const auto permissions = fs::status(m_directory + "/deep/korvo").permissions();
    // The directory created on the way gets owner-only permissions.
    EXPECT_EQ(permissions & fs::perms::all, fs::perms::owner_all);
}

TEST_F(SettingsTest, WriteThroughSymbolicLinkKeepsTheLink) {
    put("[a]\nk=1\n");
    const std::string link = m_directory + "/link.ini";
    fs::create_symlink(m_path, link);
    // The write reaches the link's target, and the link itself stays a link instead of becoming a
    // regular file.
    ASSERT_TRUE(ProfileFile(link).writeString("a", "k", "2"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(content(), "[a]\nk=2\n");
}

// A write that cannot complete (here: the file size limit stands in for a full
// disk) fails and leaves the old file whole.
TEST_F(SettingsTest, FailedWriteLeavesTheOldFileIntact) {
    const std::string original = "[Main]\nkey=old\n; keep me\n";
    put(original);
    // Forking confines the 64-byte size limit to the child. SIGXFSZ is ignored, so passing the
    // limit makes the write fail with an error instead of killing the child, and the 200-byte
    // value cannot fit. Exit 0 means writeString returned false.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool written = ProfileFile(m_path).writeString("Main", "key", std::string(200, 'x'));
        _exit(written ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write reported success";
    EXPECT_EQ(content(), original);
    EXPECT_EQ(directoryEntries(), std::vector<std::string>{"test.ini"});
}

TEST_F(SettingsTest, WriteIntoReadOnlyDirectoryFails) {
    // Root ignores directory permissions, so the write would not fail.
    if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    const std::string original = "[Main]\nkey=old\n";
    put(original);
    // Mode 0500 stops files from being created in the directory, and 0700 is put back before the
    // file is checked.
    chmod(m_directory.c_str(), 0500);
    EXPECT_FALSE(ProfileFile(m_path).writeString("Main", "key", "new"));
    chmod(m_directory.c_str(), 0700);
    EXPECT_EQ(content(), original);
}

TEST_F(SettingsTest, OversizedFileIsNeitherReadNorReplaced) {
    put("[a]\nk=v\n");
    // truncate extends the file to 17 MiB without writing data. At that size the file is neither
    // read nor replaced, and its size stays the same.
    ASSERT_EQ(truncate(m_path.c_str(), 17 * 1024 * 1024), 0);  // sparse, cheap
    ProfileFile file(m_path);
    EXPECT_EQ(file.getString("a", "k", "dflt"), "dflt");
    EXPECT_FALSE(file.writeString("a", "k", "w"));
    EXPECT_EQ(fs::file_size(m_path), 17u * 1024u * 1024u);
}

TEST(SettingsPath, FollowsTheEnvironment) {
    setenv("KORVO_INI", "/x/my.ini", 1);
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    setenv("HOME", "/home/u", 1);
    // KORVO_INI comes first. Without it the file is korvo/korvo.ini under an absolute
    // XDG_CONFIG_HOME, and otherwise under HOME/.config.
    EXPECT_EQ(korvo::platform::settingsPath(), "/x/my.ini");
    EXPECT_EQ(korvo::platform::settings().path(), "/x/my.ini");
    unsetenv("KORVO_INI");
    EXPECT_EQ(korvo::platform::settingsPath(), "/cfg/korvo/korvo.ini");
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    EXPECT_EQ(korvo::platform::settingsPath(), "/home/u/.config/korvo/korvo.ini");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(korvo::platform::settingsPath(), "/home/u/.config/korvo/korvo.ini");
}

}  // namespace
