// korvo-cli as a user runs it: each transcripts/<name>.script runs with
// `korvo-cli --sim --batch` and its standard output is compared line by line with
// <name>.expected. The first line of an expected file is "exit: N" (the exit status);
// after it, a line "~REGEX" matches an output line by the regular expression, a line
// "..." passes over output lines up to the one that matches the next expected line,
// and every other line must equal its output line.
//
// Each run has its own working directory holding demo.hex and demo.sym, and korvo.ini
// names the demo's sources as the search path.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <korvo/platform/settings.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clirun.h"
#include "sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace korvo::test::cli;

// Compares output lines with expected lines (see the file comment); "" when they match,
// else a description of the first difference.
std::string compareTranscript(const std::vector<std::string>& expected,
                              const std::vector<std::string>& actual) {
    std::size_t a = 0;
    const auto matches = [](const std::string& want, const std::string& got) {
        if (!want.empty() && want[0] == '~')
            return std::regex_match(got, std::regex(want.substr(1)));
        return want == got;
    };
    for (std::size_t e = 0; e < expected.size(); ++e) {
        if (expected[e] == "...") {
            if (e + 1 == expected.size()) return {};
            while (a < actual.size() && !matches(expected[e + 1], actual[a])) ++a;
            continue;
        }
        if (a >= actual.size())
            return "output ended; expected line " + std::to_string(e + 2) + ": " + expected[e];
        if (!matches(expected[e], actual[a]))
            return "expected line " + std::to_string(e + 2) + ": [" + expected[e] +
                   "]\n  output line " + std::to_string(a + 1) + ": [" + actual[a] + "]";
        ++a;
    }
    if (a < actual.size())
        return "extra output from line " + std::to_string(a + 1) + ": " + actual[a];
    return {};
}

std::vector<std::string> transcriptNames() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(KORVO_TRANSCRIPT_DIR, ec))
        if (entry.path().extension() == ".script") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class TranscriptTest : public testing::TestWithParam<std::string> {};

TEST_P(TranscriptTest, OutputMatches) {
    const fs::path dir(KORVO_TRANSCRIPT_DIR);
    const fs::path script = dir / (GetParam() + ".script");
    std::vector<std::string> expected = lines(readFile(dir / (GetParam() + ".expected")));
    ASSERT_FALSE(expected.empty()) << "missing " << GetParam() << ".expected";
    ASSERT_EQ(expected[0].rfind("exit: ", 0), 0u) << "first line must be \"exit: N\"";
    const int wantStatus = std::atoi(expected[0].c_str() + 6);
    expected.erase(expected.begin());

    const fs::path work = prepareWorkDirectory();
    const RunResult run = runCli({"--sim", "--batch", script.string()}, work);
    EXPECT_EQ(run.status, wantStatus) << run.err;
    const std::string difference = compareTranscript(expected, lines(run.out));
    EXPECT_EQ(difference, "") << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cli, TranscriptTest, testing::ValuesIn(transcriptNames()),
                         [](const testing::TestParamInfo<std::string>& param) {
                             std::string name = param.param;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) {
                                     return !std::isalnum(static_cast<unsigned char>(c));
                                 },
                                 '_');
                             return name;
                         });

TEST(CliProgramTest, NoEmulatorEndsWithStatus2AndTheError) {
    const fs::path work = prepareWorkDirectory();
    korvo::platform::ProfileFile ini(std::getenv("KORVO_INI"));
    ini.writeString("WIRELET", "SERIALNO", "NOSUCHICE");
    std::ofstream(work / "s.script") << "version\n";
    const RunResult run = runCli({"--batch", "s.script"}, work);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("ERROR(1705)"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("KORVO"), std::string::npos) << "the script must not run";
    EXPECT_EQ(ini.getInt("OTHER", "HIDE", 1), 0);
}

TEST(CliProgramTest, BadArgumentsEndWithStatus2) {
    const fs::path work = prepareWorkDirectory();
    EXPECT_EQ(runCli({"--bogus"}, work).status, 2);
    EXPECT_EQ(runCli({"--ini"}, work).status, 2);
    EXPECT_EQ(runCli({"a.script", "b.script"}, work).status, 2);
    EXPECT_EQ(runCli({"--help"}, work).status, 0);
}

TEST(CliProgramTest, IniOptionNamesTheSettingsFileAndTheScriptIsKept) {
    const fs::path work = prepareWorkDirectory();
    std::ofstream(work / "s.script") << "echo \"hello\"\n";
    const RunResult run = runCli({"--sim", "--batch", "--ini", "other.ini", "s.script"}, work);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("hello\n"), std::string::npos) << run.out;
    korvo::platform::ProfileFile other((work / "other.ini").string());
    EXPECT_EQ(other.getString("INIT", "ScriptFile", ""), "s.script");
    EXPECT_EQ(other.getString("INIT", "MCU", ""), "Q90A20");
}

// The settings keep the name of the file that was opened, so that the next start (which
// downloads it again) finds it on a case-sensitive file system.
TEST(CliProgramTest, LoadRecordsTheFileItOpened) {
    const fs::path work = prepareWorkDirectory();
    std::ofstream(work / "s.script") << "load demo\n";
    const RunResult run = runCli({"--sim", "--batch", "s.script"}, work);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    korvo::platform::ProfileFile ini(std::getenv("KORVO_INI"));
    const fs::path recorded = ini.getString("OTHER", "LOADFILE", "");
    EXPECT_EQ(recorded, fs::canonical(work / "demo.hex"));
    EXPECT_TRUE(fs::is_regular_file(recorded)) << recorded;
}

TEST(CliProgramTest, UploadWritesAHexFileThatObjcopyReads) {
    const fs::path work = prepareWorkDirectory();
    std::ofstream(work / "s.script") << "load demo.hex\nupload 0,3f,up.hex\n";
    const RunResult run = runCli({"--sim", "--batch", "s.script"}, work);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_TRUE(fs::exists(work / "up.hex")) << run.out;

    // objcopy, started without a shell, turns the upload into a binary image.
    std::vector<std::string> args{
        "/usr/bin/objcopy",        "-I", "ihex", "-O", "binary", (work / "up.hex").string(),
        (work / "up.bin").string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(work / "up.hex");
    EXPECT_GT(fs::file_size(work / "up.bin"), 0u);
}

// Runs a program without a shell in work; its exit status (-1 when it did not run).
int runProgram(std::vector<std::string> args, const fs::path& work) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Each layout q90asm writes loads back word for word (whatever layout the emulator asks for,
// a chunk-layout image is read as one).
TEST(CliProgramTest, EveryLayoutQ90asmWritesLoads) {
    const fs::path work = prepareWorkDirectory();
    std::ofstream(work / "p.asm") << " .DW 1FFH, 0E5H, 155H, 0AAH, 100H, 01FH\n";
    const std::string mcu = std::string(KORVO_DATA_DIR) + "/Q90A20.DAT";
    for (const char* layout : {"byte", "chunk", "halves"}) {
        const std::string out = std::string(layout) + ".hex";
        ASSERT_EQ(runProgram({KORVO_Q90ASM_PROGRAM, "--mcu", mcu, "--layout", layout, "--no-sym",
                              "-o", out, "p.asm"},
                             work),
                  0)
            << layout;
    }
    std::ofstream(work / "s.script") << "fill 0,7,0\nload byte.hex\ndump 0,5\n"
                                        "fill 0,7,0\nload chunk.hex\ndump 0,5\n"
                                        "fill 0,7,0\nload halves.hel\nload halves.heu\ndump 0,5\n";
    const RunResult run = runCli({"--sim", "--batch", "s.script"}, work);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::size_t loaded = 0;
    for (auto at = run.out.find("   0000:  1FF 0E5 155 0AA 100 01F "); at != std::string::npos;
         at = run.out.find("   0000:  1FF 0E5 155 0AA 100 01F ", at + 1))
        ++loaded;
    EXPECT_EQ(loaded, 3u) << run.out;
}

// Ctrl-C ends a step sequence as the user asked, and says so: returninstruction in an endless
// loop runs until it.
// Runs a tool found through PATH in `work`; its output goes to tool.out. Returns the
// exit status (127 when it could not be started).
int runTool(const std::vector<std::string>& args, const fs::path& work, std::string& output) {
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (work / "tool.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid) return 127;
    output = readFile(work / "tool.out");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Each script is a test case on a freshly reset target with the program loaded again: the
// second case finds the PC at 0 after the first moved it, and the failing case names its
// line and message. The report is valid against our JUnit schema.
TEST(CliProgramTest, JunitReportHasOneCasePerScript) {
    const fs::path work = prepareWorkDirectory();
    std::ofstream(work / "moves.script") << "load demo\nregister pc,20\nassert %PC == 20\n";
    std::ofstream(work / "fresh.script") << "assert %PC == 0, \"reset\"\nexpress on_tick\n";
    std::ofstream(work / "fails.script")
        << "echo \"<start & go>\"\nassert 2 == 3, \"two is not three\"\necho \"after\"\n";
    RunResult run = runCli({"--sim", "--batch", "--junit", "report.xml", "moves.script",
                            "fresh.script", "fails.script", "missing.script"},
                           work);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    std::string lint;
    ASSERT_EQ(runTool({"xmllint", "--noout", "--schema", KORVO_JUNIT_XSD, "report.xml"}, work,
                      lint),
              0)
        << lint << readFile(work / "report.xml");
    const std::string xml = readFile(work / "report.xml");
    EXPECT_NE(xml.find("<testsuite name=\"korvo\" tests=\"4\" failures=\"2\""), std::string::npos)
        << xml;
    const std::regex passed(
        "<testcase name=\"(moves|fresh)\\.script\" classname=\"korvo\" time=\"[0-9.]+\">\n"
        "      <system-out>");
    EXPECT_EQ(std::distance(std::sregex_iterator(xml.begin(), xml.end(), passed),
                            std::sregex_iterator()),
              2)
        << xml;
    EXPECT_NE(xml.find("<failure message=\"fails.script:2: assert 2 == 3, &quot;two is not "
                       "three&quot;&#10;ERROR 1220: Assertion failed: two is not three\""),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("&lt;start &amp; go&gt;"), std::string::npos) << xml;
    EXPECT_NE(xml.find("after&#10;"), std::string::npos) << xml;
    EXPECT_NE(xml.find("ERROR 307: Can&apos;t find Script File (missing.script)."), std::string::npos)
        << xml;

    run = runCli({"--sim", "--batch", "--junit", "report.xml", "moves.script", "fresh.script"},
                 work);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(readFile(work / "report.xml").find("tests=\"2\" failures=\"0\""), std::string::npos);

    run = runCli({"--sim", "--batch", "--junit", "no/such/dir/report.xml", "moves.script"}, work);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    run = runCli({"--batch", "--junit", "report.xml"}, work);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
}

// A coverage export of a real run of the demo program: genhtml turns the lcov tracefile into
// a report without a warning, the Cobertura form is well-formed XML, lines and labels that ran
// are hit, and a word executed outside the program is counted in the summary.
TEST(CliProgramTest, CoverageExportFeedsGenhtml) {
    const fs::path work = prepareWorkDirectory();
    std::ofstream(work / "s.script") << "load demo\ncv clear\nsb on_tick\ngb\nwait\n"
                                        "register pc,7F0\nstepinstruction\n"
                                        "cvx demo.info\ncvx --cobertura demo.xml, 0, 7FF\n"
                                        "cv local, 7C0, 7FF\n";
    const RunResult run = runCli({"--sim", "--batch", "s.script"}, work);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The word counted is the one `coverage` marks.
    std::smatch row;
    ASSERT_TRUE(std::regex_search(run.out, row, std::regex("\n07C0      ([ *]{64})\n")))
        << run.out;
    const std::string stars = row[1].str();
    ASSERT_EQ(std::count(stars.begin(), stars.end(), '*'), 1) << run.out;
    char summary[80];
    std::snprintf(summary, sizeof summary,
                  "1 executed words without a source line, the first at %zXH\n",
                  0x7C0 + stars.find('*'));
    EXPECT_NE(run.out.find(summary), std::string::npos) << run.out;

    const std::string info = readFile(work / "demo.info");
    const std::string demo = (fs::path(KORVO_EXAMPLES_SOURCE_DIR) / "demo.asm").string();
    EXPECT_NE(info.find("SF:" + demo + "\n"), std::string::npos) << info;
    // The first lines of the program ran: the reset vector (line 20) and the start-up.
    EXPECT_NE(info.find("DA:20,1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("FNDA:1,main_loop\n"), std::string::npos) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("\nDA:[0-9]+,0\n"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("\nLF:[1-9][0-9]*\nLH:[1-9][0-9]*\n"))) << info;

    std::string output;
    EXPECT_EQ(runTool({"genhtml", "--quiet", "-o", "html", "demo.info"}, work, output), 0)
        << output;
    EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(work / "html" / "index.html"));
    EXPECT_EQ(runTool({"xmllint", "--noout", "demo.xml"}, work, output), 0) << output;
    EXPECT_NE(readFile(work / "demo.xml").find("filename=\"" + demo + "\""), std::string::npos);
}

// The demo program's firmware test suite in examples/tests passes as a JUnit run (the
// scripts load the program from the build tree; here it lies in the working directory).
TEST(CliProgramTest, ExampleSuitePasses) {
    const fs::path work = prepareWorkDirectory();
    std::vector<std::string> args{"--sim", "--batch", "--junit", "suite.xml"};
    std::vector<fs::path> scripts;
    for (const auto& entry : fs::directory_iterator(fs::path(KORVO_EXAMPLES_SOURCE_DIR) / "tests"))
        if (entry.path().extension() == ".script") scripts.push_back(entry.path());
    std::sort(scripts.begin(), scripts.end());
    ASSERT_FALSE(scripts.empty());
    for (const fs::path& script : scripts) {
        std::string text = readFile(script);
        const std::string built = "build/share/korvo/examples/demo";
        for (std::size_t at; (at = text.find(built)) != std::string::npos;)
            text.replace(at, built.size(), "demo");
        std::ofstream(work / script.filename()) << text;
        args.push_back(script.filename().string());
    }
    const RunResult run = runCli(args, work);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(readFile(work / "suite.xml").find("failures=\"0\""), std::string::npos);
}

TEST(CliProgramTest, InterruptedReturnSaysStopExecution) {
    const fs::path work = prepareWorkDirectory();
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const pid_t cli = spawnCli({"--sim"}, work, pipeFds[0]);
    close(pipeFds[0]);
    ASSERT_GT(cli, 0);
    const std::string input = "assemble 17E\nB 17E\n\nregister pc,17E\nstatus\nreturninstruction\n";
    ASSERT_EQ(write(pipeFds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // Ctrl-C once the command runs (one that comes before it is taken at the prompt).
    bool running = false;
    bool stopped = false;
    for (int i = 0; i < 200 && !stopped; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string out = readFile(work / "stdout");
        running = running || out.find("STATUS:") != std::string::npos;
        stopped = out.find("STOP execution.") != std::string::npos;
        if (running && !stopped) kill(cli, SIGINT);
    }
    close(pipeFds[1]);
    const RunResult run = finish(cli, work);
    EXPECT_EQ(run.status, 0) << run.err;
    const auto stop = run.out.find("ERROR 1411: STOP execution.\n");
    ASSERT_NE(stop, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("PC: 017E", stop), std::string::npos) << run.out;
}

// korvo-cli at a terminal (a pseudo-terminal): the line editor's prompt is the only one
// after the start-up script and after the time report.
TEST(CliProgramTest, OnePromptAtATerminal) {
    const fs::path work = prepareWorkDirectory();
    std::ofstream(work / "s.script") << "load demo\ntime on\ngo 0, main_loop\nwait\n";
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);

    std::vector<std::string> args{KORVO_CLI_PROGRAM, "--sim", "s.script"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, slave.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (work / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // No history file of the user's is touched.
    std::vector<std::string> environment{"XDG_CONFIG_HOME=" + (work / "config").string()};
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string_view(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) environment.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    // Everything the terminal shows until the program waits for a command (quiet for a
    // while after the time report), then Ctrl-D ends it.
    std::string shown;
    const auto readFor = [&](int quietMs, int limitMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < end) {
            pollfd fd{master, POLLIN, 0};
            if (poll(&fd, 1, quietMs) <= 0) {
                if (shown.find(" ns ") != std::string::npos ||
                    shown.find("Cycle") != std::string::npos ||
                    shown.find("ERROR") != std::string::npos)
                    return;
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) return;
            shown.append(buffer, static_cast<std::size_t>(n));
        }
    };
    readFor(1000, 30000);
    ASSERT_EQ(write(master, "\x04", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(master);

    // What a reader sees: without carriage returns and the line editor's control sequences.
    const std::string text =
        std::regex_replace(shown, std::regex("\x1b\\[[?0-9;]*[A-Za-z]|\r"), "");
    EXPECT_NE(text.find("\n>time on\n"), std::string::npos) << text;
    EXPECT_TRUE(text.find(" ns ") != std::string::npos || text.find("Cycle") != std::string::npos)
        << text;
    EXPECT_EQ(text.find(">>"), std::string::npos) << text;
}

// The private emulator of a running korvo-cli: its pid (a child of korvo-cli) and its
// directory ("kcli-*" in $XDG_RUNTIME_DIR or /tmp, holding the device of the serial
// number korvo-cli makes from its pid). Waits until both exist.
struct PrivateEmulator {
    pid_t pid = -1;
    fs::path directory;
};

PrivateEmulator waitForEmulator(pid_t cli) {
    PrivateEmulator found;
    char serial[32];
    std::snprintf(serial, sizeof serial, "KCLI%08X", static_cast<unsigned>(cli));
    for (int i = 0; i < 500 && (found.pid < 0 || found.directory.empty()); ++i) {
        std::istringstream children(readFile("/proc/" + std::to_string(cli) + "/task/" +
                                             std::to_string(cli) + "/children"));
        children >> found.pid;
        if (!children) found.pid = -1;
        for (const fs::path& base : {fs::path(std::getenv("XDG_RUNTIME_DIR")), fs::path("/tmp")}) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(base, ec)) {
                if (entry.path().filename().string().rfind("kcli-", 0) != 0) continue;
                for (const auto& device : fs::directory_iterator(entry.path(), ec))
                    if (device.path().filename().string().find(serial) != std::string::npos)
                        found.directory = entry.path();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return found;
}

// Gone: no such process, or a zombie its new parent has not reaped yet.
bool processGone(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        if (stat.empty() || (close != std::string::npos && close + 2 < stat.size() &&
                             (stat[close + 2] == 'Z' || stat[close + 2] == 'X')))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class CliLifetimeTest : public testing::TestWithParam<int> {};

// The private emulator ends with korvo-cli however korvo-cli ends: end of input
// (0), SIGTERM, or SIGKILL (no handler runs: the kernel's parent-death signal).
TEST_P(CliLifetimeTest, PrivateEmulatorEndsWithTheProgram) {
    const int how = GetParam();
    const fs::path work = prepareWorkDirectory();
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    const pid_t cli = spawnCli({"--sim"}, work, pipeFds[0]);
    close(pipeFds[0]);
    ASSERT_GT(cli, 0);
    const PrivateEmulator emulator = waitForEmulator(cli);
    ASSERT_GT(emulator.pid, 0) << readFile(work / "stderr");
    ASSERT_FALSE(emulator.directory.empty());

    if (how == 0) {
        ASSERT_EQ(write(pipeFds[1], "version\n", 8), 8);
        close(pipeFds[1]);
    } else {
        ASSERT_EQ(kill(cli, how), 0);
    }
    const RunResult run = finish(cli, work);
    if (how == 0) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("Firmware"), std::string::npos) << run.out;
    } else {
        EXPECT_EQ(run.status, 128 + how);
        close(pipeFds[1]);
    }
    EXPECT_TRUE(processGone(emulator.pid));
    char serial[32];
    std::snprintf(serial, sizeof serial, "KCLI%08X.lock", static_cast<unsigned>(cli));
    const auto lockFileLeft = [&serial] {
        std::error_code ec;
        const fs::path locks = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "korvo";
        for (const auto& entry : fs::directory_iterator(locks, ec))
            if (entry.path().filename().string().ends_with(serial)) return true;
        return false;
    };
    if (how == SIGTERM) {
        EXPECT_FALSE(fs::exists(emulator.directory));
    }
    if (how != 0) {
        // Nothing of korvo-cli runs after SIGKILL: its directory stays behind, and after a
        // signal its device's lock file, until the next --sim run, which removes them. (Any
        // --sim run of a test running beside this one may be that run, so whether the
        // directory is still there at this point is not checked.)
        std::ofstream(work / "s.script") << "version\n";
        const RunResult next = runCli({"--sim", "--batch", "s.script"}, work);
        EXPECT_EQ(next.status, 0) << next.out << next.err;
    }
    EXPECT_FALSE(fs::exists(emulator.directory));
    EXPECT_FALSE(lockFileLeft());
}

INSTANTIATE_TEST_SUITE_P(Cli, CliLifetimeTest, testing::Values(0, SIGTERM, SIGKILL),
                         [](const testing::TestParamInfo<int>& param) {
                             return std::string(param.param == 0         ? "EndOfInput"
                                                : param.param == SIGTERM ? "Sigterm"
                                                                         : "Sigkill");
                         });

}  // namespace
