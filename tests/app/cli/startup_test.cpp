// Start-up of the debugger without windows: the interface settings, the debugger
// information files, and the whole start-up against q90ice's server in-process.
#include <gtest/gtest.h>
#include <korvo/platform/scriptedhost.h>
#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command/aliastable.h"
#include "command/document.h"
#include "command/outputsink.h"
#include "command/session.h"
#include "iceserverthread.h"
#include "sandbox.h"
#include "shell/startup.h"

namespace {

namespace fs = std::filesystem;
using korvo::platform::ProfileFile;
using korvo::shell::InterfaceArguments;

// Opens the settings file named by $KORVO_INI again on each call, so a check made after start() or
// shutdown() reads the file as it then stands rather than a view taken before.
ProfileFile settings() {
    return ProfileFile(std::string(std::getenv("KORVO_INI")));
}

// Creates the parent directories first, since the fixture's dbg directory does not exist until a
// test writes into it; binary mode keeps the "\r\n" line ends of a case exactly as written.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Each case holds WIRELET keys and the arguments expected from them. Serial port n becomes
// COM(n+1): PORT 2 gives "COM3", and no PORT or PORT 0 gives "COM1". 2147483647 gives
// "COM2147483648", so the sum does not wrap. Without IF, PORT is ignored and SERIALNO is passed
// through. IF 2 takes PARAADDR, 264 giving 0x108, or 0xFFFF when it is absent.
TEST(InterfaceArgumentsTest, SettingsBecomeTheArgumentsOfIn1Init) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> keys;
        InterfaceArguments expected;
    };
    const std::vector<Case> cases = {
        {{}, {298, "", 1}},
        {{{"SERIALNO", "ICE42"}, {"PORT", "3"}}, {298, "ICE42", 1}},
        {{{"IF", "1"}, {"PORT", "2"}, {"BAUDRATE", "2"}}, {284, "COM3", 52}},
        {{{"IF", "1"}, {"BAUDRATE", "1"}}, {284, "COM1", 49}},
        {{{"IF", "1"}, {"PORT", "0"}, {"BAUDRATE", "7"}}, {284, "COM1", 48}},
        {{{"IF", "3"}, {"PORT", "2147483647"}}, {284, "COM2147483648", 48}},
        {{{"IF", "2"}, {"PORT", "1"}}, {285, "", 0xFFFF}},
        {{{"IF", "2"}, {"PARAADDR", "264"}}, {285, "", 0x108}},
    };
    // The section is deleted before each case, so keys written for an earlier case cannot leak
    // into a later one through the shared file.
    for (const Case& c : cases) {
        ProfileFile file(korvo::test::sandboxDirectory() + "/wirelet.ini");
        file.deleteSection("WIRELET");
        for (const auto& [key, value] : c.keys) file.writeString("WIRELET", key, value);
        // Only the file passed in is read, not the one named by $KORVO_INI.
        const InterfaceArguments args = korvo::shell::interfaceArguments(file);
        EXPECT_EQ(args, c.expected) << c.expected.text;
    }
}

// A name longer than six characters is cut to six; a shorter name, including the empty one, is
// returned whole.
TEST(McuGroupTest, FirstSixCharactersOrTheWholeName) {
    EXPECT_EQ(korvo::shell::mcuGroup("Q90A20X"), "Q90A20");
    EXPECT_EQ(korvo::shell::mcuGroup("Q90A"), "Q90A");
    EXPECT_EQ(korvo::shell::mcuGroup(""), "");
}

// The search list holds this one directory, so each test controls every file the search can see.
class DebuggerInfoTest : public testing::Test {
protected:
    fs::path dir = fs::path(korvo::test::sandboxDirectory()) / "dbg";
    std::vector<std::string> dirs{dir.string()};
};

// b.dbg matches 0x2A even though it writes "2a" with CRLF line ends. Its ";" line is passed over,
// and its MCU list ends at the empty line, so Q90C is left out. c.txt also says 2A but is not a
// .dbg file, so it is never chosen.
TEST_F(DebuggerInfoTest, TheFileOfTheEmulatorListsItsMcus) {
    writeFile(dir / "a.dbg", "[ID]\n1F\n[MCU]\nQ10\n");
    writeFile(dir / "b.dbg", "; other\r\n[ID]\r\n2a\r\n[MCU]\r\nQ90A20\r\nQ90B10\r\n\r\nQ90C\r\n");
    writeFile(dir / "c.txt", "[ID]\n2A\n[MCU]\nWRONG\n");
    const auto info = korvo::shell::findDebuggerInfo(dirs, 0x2A);
    EXPECT_EQ(info.error, 0);
    EXPECT_EQ(info.path, (dir / "b.dbg").string());
    EXPECT_EQ(info.mcus, (std::vector<std::string>{"Q90A20", "Q90B10"}));
    // Any identification: the first file in name order.
    EXPECT_EQ(korvo::shell::findDebuggerInfo(dirs, std::nullopt).mcus,
              std::vector<std::string>{"Q10"});
}

// b.dbg has no [ID] and matches no identification. A directory that does not exist gives the same
// 154 as a failed match, not an error of its own.
TEST_F(DebuggerInfoTest, NoMatchingFileOrNoMcuListIs154) {
    writeFile(dir / "a.dbg", "[ID]\n2A\n[GROUP]\n");
    writeFile(dir / "b.dbg", "[MCU]\nQ90A20\n");
    EXPECT_EQ(korvo::shell::findDebuggerInfo(dirs, 0x2A).error, 154);  // a.dbg has no list
    EXPECT_EQ(korvo::shell::findDebuggerInfo(dirs, 0x33).error, 154);
    const std::vector<std::string> none{(dir / "missing").string()};
    EXPECT_EQ(korvo::shell::findDebuggerInfo(none, 0x2A).error, 154);
}

// An unreadable candidate ends the search with 155 instead of being skipped. Root is exempt from
// permission checks, so the case cannot be built there.
TEST_F(DebuggerInfoTest, AnUnreadableFileStopsTheSearchWith155) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    writeFile(dir / "a.dbg", "[ID]\n2A\n[MCU]\nQ90A20\n");
    fs::permissions(dir / "a.dbg", fs::perms::none);
    EXPECT_EQ(korvo::shell::findDebuggerInfo(dirs, 0x2A).error, 155);
}

// Each [GROUP] block names its group on the next line. The search for [DIVIDE_RATIO] in that group
// stops at the first empty line.
TEST_F(DebuggerInfoTest, ClockListOfAGroup) {
    const fs::path file = dir / "clk.dbg";
    writeFile(file,
              "[GROUP]\nQ90A20\n; comment\n[DIVIDE_RATIO]\nf/2\nf/4\n\n"
              "[GROUP]\nQ90B1\n[DIVIDE_RATIO]\nf/8\n\n"  // right after the name
              "[GROUP]\nQ90B2\n[DIVIDE_RATIO]\nx\n[DIVIDE_RATIO]\nf/16\n\n"
              "[GROUP]\nQ90C\nskip\n[RRDC]\n\n[DIVIDE_RATIO]\nlate\n\n");
    using List = std::vector<std::string>;
    EXPECT_EQ(korvo::shell::clockList(file.string(), "Q90A20"), (List{"f/2", "f/4"}));
    // The line after the name is passed over, so a list right there is missed...
    EXPECT_EQ(korvo::shell::clockList(file.string(), "Q90B1"), std::nullopt);
    // ...unless another "[DIVIDE_RATIO]" follows before an empty line.
    EXPECT_EQ(korvo::shell::clockList(file.string(), "Q90B2"), (List{"f/16"}));
    // For Q90C the empty line after [RRDC] ends the search, so the later list is never reached. An
    // unknown group and a missing file both give nullopt, with no separate error.
    EXPECT_EQ(korvo::shell::clockList(file.string(), "Q90C"), std::nullopt);
    EXPECT_EQ(korvo::shell::clockList(file.string(), "NONE"), std::nullopt);
    EXPECT_EQ(korvo::shell::clockList((dir / "missing.dbg").string(), "Q90A20"), std::nullopt);
}

// Keeps every piece of text written to it in text_, so tests can search the start-up's messages
// afterwards.
class NullSink : public korvo::command::OutputSink {
public:
    void write(std::string_view text) override { text_.append(text); }
    std::string text_;
};

// Answers the start-up's questions from a script and can bring the emulator up
// before the second connection attempt.
class StubQuestions : public korvo::shell::StartupQuestions {
public:
    // Called only for the second confirmation, so a test can start the server between the two
    // connection attempts.
    std::function<void()> beforeRetry;
    // Index into the offered MCU list: 0 takes the first entry, and nullopt answers as a cancel.
    std::optional<std::size_t> mcuAnswer = 0;
    int mcuAsked = 0;
    int clockAsked = 0;
    // Always agrees to connect, so a failed first attempt is always followed by a second.
    bool confirmConnection(bool retry) override {
        if (retry && beforeRetry) beforeRetry();
        return true;
    }
    std::optional<std::size_t> chooseMcu(std::span<const std::string>, std::size_t) override {
        ++mcuAsked;
        return mcuAnswer;
    }
    // Always takes the last clock. With the two-entry list of Q90B10 that is index 1, which the
    // test finds back as CCK_CNT 2 and CCK_POS 1.
    std::optional<std::size_t> chooseClock(std::span<const std::string> clocks,
                                           std::size_t) override {
        ++clockAsked;
        return clocks.size() - 1;
    }
};

// Members are built in declaration order: session needs document and output, and startup needs
// document, session and questions. Destruction runs in reverse, so the server thread ice outlives
// startup.
class StartupTest : public testing::Test {
protected:
    static constexpr const char* kSerial = "STARTICE";

    // The interface override points the start-up at the in-process server's serial number, so the
    // WIRELET keys in the settings play no part.
    void SetUp() override {
        setenv("KORVO_DATA_DIR", KORVO_DATA_DIR, 1);
        unsetenv("Q90DAT");
        options.honourHide = false;
        options.interfaceOverride = InterfaceArguments{298, kSerial, 1};
    }
    void TearDown() override { startup.shutdown(); }

    // Tests that do not call this before start() see the connection fail.
    bool serve() { return ice.start(std::string(KORVO_DATA_DIR) + "/Q90A20.DAT"); }

    korvo::test::IceServerThread ice{kSerial};
    korvo::platform::ScriptedHost host;
    korvo::platform::ScopedHost scopedHost{host};
    NullSink output;
    korvo::command::Document document;
    korvo::command::CommandSession session{document, &output};
    StubQuestions questions;
    korvo::shell::Startup startup{document, session, questions};
    korvo::shell::StartupOptions options;
};

// Answer 1 selects the second MCU offered. Its group equals its name because the name is six
// characters long.
TEST_F(StartupTest, AskedMcuIsRecordedAndLoaded) {
    ASSERT_TRUE(serve());
    questions.mcuAnswer = 1;  // Q90B10
    ASSERT_EQ(startup.start(options), korvo::shell::StartupStatus::Ready) << output.text_;
    EXPECT_EQ(questions.mcuAsked, 1);
    EXPECT_EQ(questions.clockAsked, 1);
    EXPECT_EQ(startup.mcu(), "Q90B10");
    EXPECT_EQ(LOAD_Get_McuInfo(200), 0x3FF);  // Q90B10's last ROM address
    const ProfileFile ini = settings();
    EXPECT_EQ(ini.getString("INIT", "MCU", ""), "Q90B10");
    EXPECT_EQ(ini.getString("INIT", "GROUP", ""), "Q90B10");
    EXPECT_EQ(ini.getString("INIT", "DBG", ""), std::string(KORVO_DATA_DIR) + "/q90.dbg");
    EXPECT_EQ(ini.getInt("INIT", "CCK_CNT", 0), 2);
    EXPECT_EQ(ini.getInt("INIT", "CCK_POS", -1), 1);
}

// Alias keys are numbered from alias000 in table order, so the one added here is written as
// alias001.
TEST_F(StartupTest, ConfiguredMcuIsUsedWithoutAskingAndAliasesComeBack) {
    ASSERT_TRUE(serve());
    ProfileFile ini = settings();
    ini.writeString("INIT", "MCU", "Q90A20");
    ini.writeString("INIT", "GROUP", "Q90A20");
    ini.writeString("INIT", "DBG", std::string(KORVO_DATA_DIR) + "/q90.dbg");
    ini.writeString("INIT", "PATH", "/src");
    ini.writeString("ALIAS", "alias000", "dd dump");
    ASSERT_EQ(startup.start(options), korvo::shell::StartupStatus::Ready) << output.text_;
    EXPECT_EQ(questions.mcuAsked, 0);
    EXPECT_EQ(LOAD_Get_McuInfo(200), 0x7FF);
    const char* path = nullptr;
    ASSERT_EQ(LOAD_GetSearchPath(&path), 1);
    EXPECT_STREQ(path, "/src");
    ASSERT_EQ(session.aliases().entries().size(), 1u);

    // At the end the aliases are written back from the table.
    EXPECT_EQ(session.aliases().AddAlias("xq", "register"), 0);
    // Aliases are written here; the check runs before TearDown calls shutdown again.
    startup.shutdown();
    EXPECT_EQ(settings().getString("ALIAS", "alias001", ""), "xq register");
}

// The server starts only inside the retry hook, so the first attempt fails with 1705. HIDE still
// ends at 0 although the start-up reaches Ready.
TEST_F(StartupTest, FailedFirstConnectionClearsHideEvenWhenTheSecondSucceeds) {
    settings().writeInt("OTHER", "HIDE", 1);
    questions.beforeRetry = [this] { ASSERT_TRUE(serve()); };
    document.SetScriptMode(true);
    ASSERT_EQ(startup.start(options), korvo::shell::StartupStatus::Ready);
    // 1705 is a fatal message.
    EXPECT_NE(output.text_.find("ERROR(1705)"), std::string::npos) << output.text_;
    EXPECT_EQ(settings().getInt("OTHER", "HIDE", 1), 0);
}

// No server is ever started, so both attempts fail.
TEST_F(StartupTest, TwoFailedConnectionsEndTheStartUp) {
    document.SetScriptMode(true);
    EXPECT_EQ(startup.start(options), korvo::shell::StartupStatus::ConnectionFailed);
    // Both attempts show their error.
    const std::string text = output.text_;
    const auto first = text.find("ERROR(1705)");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find("ERROR(1705)", first + 1), std::string::npos) << text;
}

// A cancel writes no MCU, so the default "none" comes back.
TEST_F(StartupTest, CancelledMcuSelectionEndsQuietly) {
    ASSERT_TRUE(serve());
    questions.mcuAnswer = std::nullopt;
    EXPECT_EQ(startup.start(options), korvo::shell::StartupStatus::Cancelled);
    EXPECT_EQ(settings().getString("INIT", "MCU", "none"), "none");
}

// Q90ZZ9 is refused, and the start-up stops with error 15022.
TEST_F(StartupTest, RefusedMcuDataEndTheStartUp) {
    ASSERT_TRUE(serve());
    ProfileFile ini = settings();
    ini.writeString("INIT", "MCU", "Q90ZZ9");
    ini.writeString("INIT", "GROUP", "Q90ZZ9");
    ini.writeString("INIT", "DBG", std::string(KORVO_DATA_DIR) + "/q90.dbg");
    document.SetScriptMode(true);
    EXPECT_EQ(startup.start(options), korvo::shell::StartupStatus::McuRefused);
    EXPECT_NE(output.text_.find("ERROR 15022: "), std::string::npos) << output.text_;
}

// mcuWithoutAsking skips the MCU question. autoLoad returns 1 both when no file is recorded and
// after a successful load; only a recorded file that is missing gives 0.
TEST_F(StartupTest, AutomaticDownloadLoadsTheLastFileAgain) {
    ASSERT_TRUE(serve());
    options.mcuWithoutAsking = "Q90A20";
    ASSERT_EQ(startup.start(options), korvo::shell::StartupStatus::Ready);
    EXPECT_EQ(questions.mcuAsked, 0);
    EXPECT_EQ(startup.autoLoad(), 1);  // no file recorded: nothing to do

    const std::string hex = korvo::test::sandboxDirectory() + "/one.hex";
    writeFile(hex, ":01000000AB54\n:00000001FF\n");
    ProfileFile ini = settings();
    ini.writeString("OTHER", "LOADFILE", hex);
    ini.writeInt("OTHER", "LOADMODE", 6);
    ini.writeInt("OTHER", "AutoLoad", 1);
    EXPECT_TRUE(startup.autoLoadWanted());
    ASSERT_EQ(startup.autoLoad(), 1) << xdb_err;
    uint16_t word = 0;
    ASSERT_EQ(IN1_Get_Rom(0, 1, &word), 1);
    EXPECT_NE(word, 0);
    // A successful load must not end with a message box.
    EXPECT_TRUE(host.calls().empty() ||
                host.calls().back().kind != korvo::platform::HostCall::Kind::MessageBox);

    ini.writeString("OTHER", "LOADFILE", korvo::test::sandboxDirectory() + "/none.hex");
    EXPECT_EQ(startup.autoLoad(), 0);
}

// The start-up chose CCK 0, but the loaded image holds the byte 0x4D. Each load therefore asks a
// Yes/No question until it is answered No.
TEST_F(StartupTest, CckWarningUntilTheUserDeclinesIt) {
    ASSERT_TRUE(serve());
    options.mcuWithoutAsking = "Q90A20";
    ASSERT_EQ(startup.start(options), korvo::shell::StartupStatus::Ready);
    ASSERT_EQ(settings().getInt("INIT", "CCK_POS", -1), 0);  // CCK 0 (0x04C) chosen
    const std::string hex = korvo::test::sandboxDirectory() + "/cck.hex";
    writeFile(hex, ":010000004DB2\n:00000001FF\n");  // CCK 1 (0x04D)
    ProfileFile ini = settings();
    ini.writeString("OTHER", "LOADFILE", hex);
    ini.writeInt("OTHER", "LOADMODE", 6);

    // Counts the message boxes captioned "Warning" among all host calls recorded so far.
    const auto warnings = [this] {
        int n = 0;
        for (const auto& call : host.calls())
            if (call.kind == korvo::platform::HostCall::Kind::MessageBox &&
                call.caption == "Warning")
                ++n;
        return n;
    };
    // Yes keeps the warning for the next load; the load itself succeeds with either answer.
    host.queueAnswer(korvo::platform::Answer::Yes);
    ASSERT_EQ(startup.autoLoad(), 1) << xdb_err;
    ASSERT_EQ(warnings(), 1);
    EXPECT_EQ(host.calls().back().buttons, korvo::platform::Buttons::YesNo);
    EXPECT_EQ(host.calls().back().text.rfind("The selected CCK instruction", 0), 0u);
    host.queueAnswer(korvo::platform::Answer::No);
    ASSERT_EQ(startup.autoLoad(), 1);
    EXPECT_EQ(warnings(), 2);
    ASSERT_EQ(startup.autoLoad(), 1);
    EXPECT_EQ(warnings(), 2);  // declined for the rest of the process
}

}  // namespace
