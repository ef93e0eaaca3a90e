// korvo-cli on a pseudo-terminal, as a user types at it: Readline, the reports that
// come while the prompt waits, the log of typed lines. The emulator is korvo-cli's
// private q90ice (--sim), or q90ice's server in this process when a test needs to
// change the target's condition.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <korvo/platform/settings.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "iceserverthread.h"
#include "sandbox.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 15000;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The screen text without carriage returns and terminal control sequences.
std::string plain(const std::string& raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\r') continue;
        if (c == '\x1b') {
            // CSI: ESC [ parameters final byte; other escapes: ESC and one byte.
            if (i + 1 < raw.size() && raw[i + 1] == '[') {
                i += 2;
                while (i < raw.size() && !(raw[i] >= 0x40 && raw[i] <= 0x7e)) ++i;
            } else {
                ++i;
            }
            continue;
        }
        if (c == '\a' || c == '\b') continue;
        out.push_back(c);
    }
    return out;
}

class Console {
public:
    ~Console() { finish(); }

    bool start(const std::vector<std::string>& args, const fs::path& work) {
        std::vector<std::string> all{KORVO_CLI_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string dir = work.string();
        winsize size{};
        size.ws_row = 40;
        size.ws_col = 200;
        m_pid = forkpty(&m_fd, nullptr, nullptr, &size);
        if (m_pid < 0) return false;
        if (m_pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return true;
    }

    void type(std::string_view text) {
        while (!text.empty()) {
            const ssize_t n = write(m_fd, text.data(), text.size());
            if (n <= 0) return;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Reads until the screen text from the mark on holds `text`; the mark then moves
    // past it. False after the time-out (or when the program ended first).
    bool expect(const std::string& text, int timeoutMs = kWaitMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const std::string screen = plain(m_raw);
            const std::size_t at = screen.find(text, m_mark);
            if (at != std::string::npos) {
                m_mark = at + text.size();
                return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) return false;
        }
    }

    // Everything shown so far, for failure messages.
    std::string screen() const { return plain(m_raw); }
    // The screen text after the mark.
    std::string rest() const {
        const std::string screen = plain(m_raw);
        return m_mark < screen.size() ? screen.substr(m_mark) : std::string();
    }
    // Reads what arrives within ms.
    void drain(int ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (!readSome(static_cast<int>(std::max<long>(1, left.count())))) break;
        }
    }

    // Ends the program (as finish) and forgets its screen, for a fresh start.
    void clear() {
        finish();
        m_raw.clear();
        m_mark = 0;
        m_status = -1;
    }

    // Ends the input and waits for the program; its exit status, or -1.
    int finish() {
        if (m_pid <= 0) return m_status;
        // Ctrl-D on an emptied line ends the program whenever it is typed; it is typed
        // again only in case a question of a command still running took it as its answer.
        for (int i = 0; i < kWaitMs / 300; ++i) {
            type("\x15\x04");
            if (waitEnd(300) != -1) return m_status;
        }
        return waitEnd(0);
    }

    // Waits up to ms for the program to end, reading its screen, typing nothing. Its exit
    // status; when it has not ended, -1 (and with ms 0 it is killed).
    int waitEnd(int ms) {
        if (m_pid <= 0) return m_status;
        int status = 0;
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        pid_t done = 0;
        while ((done = waitpid(m_pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
            drain(50);
        if (done == 0) {
            if (ms != 0) return -1;
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_pid = -1;
        close(m_fd);
        m_fd = -1;
        return m_status;
    }

private:
    bool readSome(int timeoutMs) {
        pollfd fd{m_fd, POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        m_raw.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    int m_status = -1;
    std::string m_raw;
    std::size_t m_mark = 0;
};

class ConsoleTest : public testing::Test {
protected:
    void SetUp() override {
        work = fs::path(korvo::test::sandboxDirectory()) / "console";
        fs::remove_all(work);
        fs::create_directories(work);
        for (const char* name : {"demo.hex", "demo.sym"})
            fs::copy_file(fs::path(KORVO_DEMO_DIR) / name, work / name,
                          fs::copy_options::overwrite_existing);
        setenv("KORVO_DATA_DIR", KORVO_DATA_DIR, 1);
        korvo::platform::ProfileFile ini(std::getenv("KORVO_INI"));
        ini.deleteSection("WIRELET");
        ini.deleteSection("INIT");
        ini.writeString("INIT", "PATH", KORVO_EXAMPLES_SOURCE_DIR);
    }

    void TearDown() override {
        cli.finish();
        // The settings file is the test program's: leave no emulator or MCU behind.
        korvo::platform::ProfileFile ini(std::getenv("KORVO_INI"));
        ini.deleteSection("WIRELET");
        ini.deleteSection("INIT");
        ini.deleteSection("OTHER");
    }

    // korvo-cli with its private q90ice, at its first prompt.
    void startSimulated() {
        ASSERT_TRUE(cli.start({"--sim"}, work));
        ASSERT_TRUE(cli.expect(">")) << cli.screen();
    }

    // korvo-cli connected to q90ice's server in this process (Q90A20), at its prompt.
    void startServed() {
        ASSERT_TRUE(ice.start(std::string(KORVO_DATA_DIR) + "/Q90A20.DAT"));
        korvo::platform::ProfileFile ini(std::getenv("KORVO_INI"));
        ini.writeString("WIRELET", "SERIALNO", kSerial);
        ini.writeString("INIT", "MCU", "Q90A20");
        ini.writeString("INIT", "GROUP", "Q90A20");
        ini.writeString("INIT", "DBG", std::string(KORVO_DATA_DIR) + "/q90.dbg");
        ASSERT_TRUE(cli.start({}, work));
        ASSERT_TRUE(cli.expect(">")) << cli.screen();
    }

    // Types a command line and waits for its output.
    void command(const std::string& line, const std::string& shows) {
        cli.type(line + "\n");
        ASSERT_TRUE(cli.expect(shows)) << "after " << line << ":\n" << cli.screen();
    }

    static constexpr const char* kSerial = "CONSICE";
    fs::path work;
    korvo::test::IceServerThread ice{kSerial};
    Console cli;
};

TEST_F(ConsoleTest, AStopIsShownWithoutBeingAskedFor) {
    startSimulated();
    command("load demo", "Load OK!");
    command("sb on_tick", ">");
    // Half a command typed while the target runs survives the report of the stop.
    cli.type("gb\nsta");
    ASSERT_TRUE(cli.expect("Break at 0015 (on_tick)")) << cli.screen();
    command("tus", "STATUS:  Stop CPU!!");
    // Gated commands work at once, without `wait` or `stop`.
    command("register", "PC=0015: on_tick");
    EXPECT_EQ(cli.screen().find("ERROR 1204"), std::string::npos) << cli.screen();
    EXPECT_EQ(cli.finish(), 0) << cli.screen();
}

// Ctrl-D typed while a command still runs (the terminal is then in its ordinary mode,
// where Ctrl-D is the end of input) ends the program once the command is done, after the
// lines typed ahead of it.
TEST_F(ConsoleTest, CtrlDTypedWhileACommandRunsEndsTheProgram) {
    for (const char* ahead : {"", "version\n"}) {
        startServed();
        ASSERT_TRUE(ice.fault("delay 26 700 1"));  // `register` takes 0.7 s
        cli.type("register\n");
        cli.drain(250);
        cli.type(std::string(ahead) + "\x04");
        ASSERT_TRUE(cli.expect("PC=")) << cli.screen();
        if (*ahead) {
            EXPECT_TRUE(cli.expect("Firmware")) << cli.screen();
        }
        EXPECT_EQ(cli.waitEnd(3000), 0) << ahead << cli.screen();
        cli.clear();
        ice.fault("clear");
        ice.stop();
    }
}

// A question asked while the prompt waits (the time-out of its watch) gets the terminal
// in its ordinary mode: Ctrl-D answers it with its default (Yes: the run is given up) and
// the next Ctrl-D at the prompt ends the program.
TEST_F(ConsoleTest, CtrlDAnswersAQuestionOfThePromptsWatch) {
    korvo::platform::ProfileFile(std::getenv("KORVO_INI")).writeInt("OTHER", "TIMEOUT", 4);
    startServed();
    command("fill 100,100,180", ">");  // B 0100: runs until stopped
    command("go 100", ">");
    ASSERT_TRUE(ice.fault("drop 22"));
    ASSERT_TRUE(cli.expect("Execution stop?", 10000)) << cli.screen();
    cli.drain(200);
    cli.type("\x04");
    ASSERT_TRUE(cli.expect("ERROR", 3000)) << cli.screen();
    ASSERT_TRUE(ice.fault("clear"));
    cli.drain(300);
    cli.type("\x15\x04");
    EXPECT_EQ(cli.waitEnd(5000), 0) << cli.screen();
}

TEST_F(ConsoleTest, TheMeasuredTimeFollowsTheStop) {
    startSimulated();
    command("load demo", "Load OK!");
    command("time on", ">");
    command("sb on_tick", ">");
    cli.type("gb\n");
    // The time report of the stop (printed as the stop is seen), then where it stopped;
    // the report's own prompt is Readline's.
    ASSERT_TRUE(cli.expect(" ns \nBreak at 0015 (on_tick)\n>")) << cli.screen();
    EXPECT_EQ(cli.screen().find(">>"), std::string::npos) << cli.screen();
}

// The trace notices of a run come while the prompt waits, each once: the trace point
// (an address of the loop), then the end of the recording after it (range AFTER).
TEST_F(ConsoleTest, TraceNoticesAreShownWhileTheTargetRuns) {
    startSimulated();
    command("fill 100,100,180", ">");  // B 0100: runs until stopped
    command("tracepoint a1,100", ">");
    command("tracepoint or,a1", ">");
    command("tracepoint mode,after", ">");
    cli.type("go 100\n");
    ASSERT_TRUE(cli.expect("Trace point passed.\n")) << cli.screen();
    ASSERT_TRUE(cli.expect("Trace ended.\n")) << cli.screen();
    command("stop", ">");
    EXPECT_EQ(cli.screen().find("Trace point passed.", cli.screen().find("Trace ended.")),
              std::string::npos)
        << cli.screen();
    EXPECT_EQ(cli.screen().find("ERROR"), std::string::npos) << cli.screen();
}

TEST_F(ConsoleTest, TheLogHoldsTheTypedCommandsAndAnswersOnce) {
    startSimulated();
    command("logon t.log", ">");
    command("version", "Firmware");
    // `register A` asks for the new value: the answer typed at the question is on the
    // screen once (as typed) and in the log after the question.
    // Typed before Readline reads, a line would be echoed by the terminal itself as well:
    // the question is given time to take over the terminal.
    cli.drain(200);
    command("register a", "0     ");
    cli.drain(200);
    command("b", ">");
    command("register", "A=B");
    command("logoff", ">");
    EXPECT_EQ(cli.screen().find("b\nb"), std::string::npos) << cli.screen();
    const std::string log = readFile(work / "t.log");
    EXPECT_NE(log.find(">version\n"), std::string::npos) << log;
    EXPECT_LT(log.find(">version\n"), log.find("Firmware")) << log;
    EXPECT_NE(log.find(">register a\n0     b\n"), std::string::npos) << log;
    EXPECT_NE(log.find(">register\n"), std::string::npos) << log;
}

TEST_F(ConsoleTest, ReloadDownloadsTheLastFileAgain) {
    startSimulated();
    command("reload", ">");  // nothing downloaded yet: nothing to do
    command("load demo", "Load OK!");
    command("fill 15,15,0", ">");
    command("reload", "/demo.hex\"  Load OK!");  // the recorded full path
    command("register pc,15", ">");
    command("stepinstruction", "PC: 0016");  // the program is back at 0015
    EXPECT_EQ(cli.screen().find("ERROR"), std::string::npos) << cli.screen();
}

TEST_F(ConsoleTest, SetupAsksForTheEmulatorAndTheMcuAgain) {
    ASSERT_TRUE(ice.start(std::string(KORVO_DATA_DIR) + "/Q90A20.DAT"));
    korvo::platform::ProfileFile ini(std::getenv("KORVO_INI"));
    ini.writeString("WIRELET", "SERIALNO", "NOSUCHICE");
    ini.writeString("INIT", "MCU", "Q90A20");
    ini.writeString("INIT", "GROUP", "Q90A20");
    ini.writeString("INIT", "DBG", std::string(KORVO_DATA_DIR) + "/q90.dbg");
    ASSERT_TRUE(cli.start({"--setup"}, work));
    ASSERT_TRUE(cli.expect("Serial number of the USB emulator")) << cli.screen();
    cli.type(std::string(kSerial) + "\n");
    ASSERT_TRUE(cli.expect("Q90B10")) << cli.screen();
    cli.type("Q90B10\n");
    ASSERT_TRUE(cli.expect("System Clock")) << cli.screen();
    cli.type("\n");
    ASSERT_TRUE(cli.expect(">")) << cli.screen();
    EXPECT_EQ(ini.getString("WIRELET", "SERIALNO", ""), kSerial);
    EXPECT_EQ(ini.getString("INIT", "MCU", ""), "Q90B10");
    EXPECT_EQ(cli.finish(), 0);
}

TEST_F(ConsoleTest, ABrokenStackIsReportedWithTheStop) {
    startSimulated();
    // A subroutine that calls itself until the stack overflows.
    command("fill 150,150,150", ">");
    command("hb MODE, SO", ">");
    command("bm hard", ">");
    // Reported by the go itself when the break comes within its first poll, else with the
    // stop while the prompt waits.
    cli.type("gb 150\n");
    ASSERT_TRUE(cli.expect("ERROR 1431: Stack overflow or underflow has occurred.")) << cli.screen();
    // The target was not reset: it stays where the break left it.
    command("register", "PC=0150");
    EXPECT_EQ(cli.finish(), 0);
}

// A status reply that names the target's condition refuses a gated command with that
// condition's message; the fatal ones end the program as an accepted quit does.
TEST_F(ConsoleTest, TheTargetsConditionIsTheRefusal) {
    startServed();
    struct Case {
        const char* status;
        const char* message;
    };
    for (const Case& c : {Case{"K", "ERROR 1467: Target MCU is not given clock."},
                          Case{"D", "ERROR 1426: The MCU is POF status."}}) {
        ASSERT_TRUE(ice.fault(std::string("status 22 ") + c.status + " 1"));
        command("register", c.message);
        command("register", "PC=");  // the condition was reported once
    }
    ASSERT_TRUE(ice.fault("status 22 P 1"));
    command("register", "Target MCU is not under control.");
    ASSERT_TRUE(cli.expect("ERROR(1475)")) << cli.screen();
    EXPECT_EQ(cli.finish(), 0);
    EXPECT_EQ(cli.screen().find("ERROR 1204"), std::string::npos) << cli.screen();
}

// A CCK other than the chosen clock leaves the target out of control: the step or the
// run that executes it reports it (fatal), and nothing goes on as if it had succeeded.
TEST_F(ConsoleTest, AForeignClockInstructionIsReported) {
    for (const char* run : {"stepinstruction", "go"}) {
        startSimulated();
        command("fill 100,101,4D", ">");  // CCK 1; CCK 0 is the chosen clock
        command("register pc,100", ">");
        cli.type(std::string(run) + "\n");
        ASSERT_TRUE(cli.expect("Target MCU is not under control.")) << run << cli.screen();
        ASSERT_TRUE(cli.expect("ERROR(1475)")) << run << cli.screen();
        EXPECT_EQ(cli.screen().find("PC: 0101"), std::string::npos) << run << cli.screen();
        EXPECT_EQ(cli.finish(), 0);
        cli.clear();
    }
}

}  // namespace
