// korvo-cli against a q90ice that is stopped, killed or breaks the link in the middle
// of a session, as a user meets it: commands typed one after another (standard input
// is a pipe, so the time-out question takes its no-terminal answer, Yes) and the
// emulator handled from outside (SIGSTOP/SIGCONT, SIGKILL, fault rules). The link
// time-out is 4 seconds (the link's minimum), so every case stays within seconds.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <korvo/platform/settings.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clirun.h"
#include "sandbox.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using korvo::test::cli::readFile;
using korvo::test::cli::spawnProgram;

constexpr const char* kSerial = "LINKICE1";
constexpr int kTimeOutSeconds = 4;

// The exit status, or -1 when the process did not end within the wait.
int waitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// One q90ice presenting the serial number kSerial in the sandbox's device directory.
class Emulator {
public:
    explicit Emulator(std::vector<std::string> faults = {}) {
        const fs::path dir = fs::path(std::getenv("KORVO_USB_DIR"));
        std::error_code ec;
        fs::remove_all(dir, ec);
        std::vector<std::string> args{"--serial", kSerial, "--mcu", "Q90A20"};
        for (const std::string& fault : faults) {
            args.push_back("--fault");
            args.push_back(fault);
        }
        m_pid = spawnProgram(KORVO_Q90ICE_PROGRAM, args, korvo::test::sandboxDirectory(), -1,
                             "ice.out", "ice.out.err");
        for (int i = 0; i < 500 && !present(dir); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Emulator() { kill(SIGKILL); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    bool running() const { return m_pid > 0; }
    void signal(int number) const {
        if (m_pid > 0) ::kill(m_pid, number);
    }
    void kill(int number) {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGCONT);
        ::kill(m_pid, number);
        waitExit(m_pid, std::chrono::seconds(10));
        m_pid = -1;
    }

private:
    static bool present(const fs::path& dir) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec))
            if (entry.path().filename().string().find(kSerial) != std::string::npos) return true;
        return false;
    }
    pid_t m_pid = -1;
};

// korvo-cli connected to kSerial, fed line by line through a pipe.
class Cli {
public:
    Cli() {
        korvo::platform::ProfileFile ini(std::getenv("KORVO_INI"));
        ini.writeString("WIRELET", "SERIALNO", kSerial);
        ini.writeString("INIT", "MCU", "Q90A20");
        ini.writeString("INIT", "GROUP", "Q90A20");
        ini.writeString("INIT", "DBG", std::string(KORVO_DATA_DIR) + "/q90.dbg");
        ini.writeInt("OTHER", "TIMEOUT", kTimeOutSeconds);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        m_input = fds[1];
        m_pid = spawnProgram(KORVO_CLI_PROGRAM, {}, korvo::test::sandboxDirectory(), fds[0],
                             "cli.out", "cli.out.err");
        ::close(fds[0]);
    }
    ~Cli() {
        closeInput();
        if (m_pid > 0 && waitExit(m_pid, std::chrono::seconds(20)) < 0) {
            ::kill(m_pid, SIGKILL);
            waitExit(m_pid, std::chrono::seconds(5));
        }
    }
    Cli(const Cli&) = delete;
    Cli& operator=(const Cli&) = delete;

    // Types the lines, then `echo "<mark>"`, and waits for the mark. The output of the
    // lines, or nullopt when the mark did not come within the limit.
    std::optional<std::string> run(const std::string& lines, const std::string& mark,
                                   std::chrono::seconds limit = std::chrono::seconds(40)) {
        const std::string text = lines + "\necho \"" + mark + "\"\n";
        if (::write(m_input, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return std::nullopt;
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            const std::string all = readFile(m_out);
            const auto at = all.find(mark + "\n", m_seen);
            if (at != std::string::npos) {
                std::string part = all.substr(m_seen, at - m_seen);
                m_seen = at + mark.size() + 1;
                return part;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }
    void closeInput() {
        if (m_input >= 0) ::close(m_input);
        m_input = -1;
    }
    // Waits for the program's end: its exit status, -1 when it did not end in time.
    int wait(std::chrono::seconds limit) {
        const int status = waitExit(m_pid, limit);
        if (status >= 0) m_pid = -1;
        return status;
    }
    std::string errors() const { return readFile(m_out.string() + ".err"); }

private:
    fs::path m_out = fs::path(korvo::test::sandboxDirectory()) / "cli.out";
    int m_input = -1;
    pid_t m_pid = -1;
    std::size_t m_seen = 0;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A stall longer than the time-out abandons the command; once the emulator runs again
// the late reply and the abort answer are skipped and the next command reads its own
// reply: the data it shows are the target's.
TEST(CliLinkFaultTest, AfterAStallTheNextCommandIsInStep) {
    Emulator ice;
    ASSERT_TRUE(ice.running());
    Cli cli;
    const auto up = cli.run("fill 0,f,123", "up");
    ASSERT_TRUE(up) << cli.errors();
    EXPECT_EQ(up->find("ERROR"), std::string::npos) << *up;

    ice.signal(SIGSTOP);
    const auto stalled = cli.run("dump 0,7ff", "stalled");
    ice.signal(SIGCONT);
    ASSERT_TRUE(stalled) << cli.errors();
    EXPECT_NE(stalled->find("ERROR"), std::string::npos) << *stalled;

    for (const char* mark : {"first", "second"}) {
        const auto after = cli.run("dump 0,f\nregister", mark);
        ASSERT_TRUE(after) << cli.errors();
        EXPECT_EQ(after->find("ERROR"), std::string::npos) << *after;
        EXPECT_NE(after->find("0000:  123 123 123 123"), std::string::npos) << *after;
    }
}

// A stopped emulator: each command ends after one time-out and the abort exchange with
// the time-out error of the link, and the end of the program waits at most one time-out.
TEST(CliLinkFaultTest, HungEmulatorIsReportedAfterOneTimeOut) {
    Emulator ice;
    ASSERT_TRUE(ice.running());
    Cli cli;
    ASSERT_TRUE(cli.run("", "up")) << cli.errors();

    ice.signal(SIGSTOP);
    for (const char* mark : {"first", "second"}) {
        const auto start = Clock::now();
        const auto output = cli.run("dump 0,7ff", mark);
        const double took = secondsSince(start);
        ASSERT_TRUE(output) << cli.errors();
        EXPECT_NE(output->find("ERROR(1707)"), std::string::npos) << *output;
        EXPECT_LT(took, 2 * kTimeOutSeconds + 4.0) << mark;
    }
    const auto start = Clock::now();
    cli.closeInput();
    EXPECT_EQ(cli.wait(std::chrono::seconds(3 * kTimeOutSeconds)), 0);
    EXPECT_LT(secondsSince(start), kTimeOutSeconds + 3.0);
    ice.signal(SIGCONT);
}

// The emulator dies while the target runs: the loss is reported once with the link's
// error, `wait` fails instead of succeeding, the target no longer shows as running, and
// once an emulator is back the next command connects again.
TEST(CliLinkFaultTest, LostEmulatorIsReportedOnceAndReconnected) {
    fs::copy_file(fs::path(KORVO_DEMO_DIR) / "demo.hex",
                  fs::path(korvo::test::sandboxDirectory()) / "demo.hex",
                  fs::copy_options::overwrite_existing);
    auto ice = std::make_unique<Emulator>();
    ASSERT_TRUE(ice->running());
    Cli cli;
    const auto up = cli.run("load demo\ngo\nstatus", "up");
    ASSERT_TRUE(up) << cli.errors();
    EXPECT_NE(up->find("Running CPU"), std::string::npos) << *up;

    ice->kill(SIGKILL);
    const auto lost = cli.run("wait\nstatus", "lost");
    ASSERT_TRUE(lost) << cli.errors();
    const auto reported = lost->find("ERROR(171");
    EXPECT_NE(reported, std::string::npos) << *lost;
    EXPECT_EQ(lost->find("ERROR", reported + 1), std::string::npos) << "once:\n" << *lost;
    EXPECT_NE(lost->find("STATUS:  Stop CPU!!"), std::string::npos) << *lost;

    const auto absent = cli.run("dump 0,f", "absent");
    ASSERT_TRUE(absent) << cli.errors();
    EXPECT_NE(absent->find("ERROR(1705)"), std::string::npos) << *absent;

    ice = std::make_unique<Emulator>();
    const auto back = cli.run("fill 0,f,123\ndump 0,f\nstatus", "back");
    ASSERT_TRUE(back) << cli.errors();
    EXPECT_EQ(back->find("ERROR"), std::string::npos) << *back;
    EXPECT_NE(back->find("0000:  123 123"), std::string::npos) << *back;
    EXPECT_NE(back->find("STATUS:  Stop CPU!!"), std::string::npos) << *back;
}

// The link breaks while the start-up sends the MCU debug data: the start-up names the
// link's error.
TEST(CliLinkFaultTest, LinkLostDuringStartUpNamesTheLinkError) {
    Emulator ice({"disconnect 05"});
    ASSERT_TRUE(ice.running());
    Cli cli;
    cli.closeInput();
    EXPECT_EQ(cli.wait(std::chrono::seconds(30)), 2);
    const std::string out = readFile(fs::path(korvo::test::sandboxDirectory()) / "cli.out");
    EXPECT_NE(out.find("ERROR(171"), std::string::npos) << out;
    EXPECT_EQ(out.find("internal error"), std::string::npos) << out;
}

}  // namespace
