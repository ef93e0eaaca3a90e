// korvo-cli and q90ice against hostile input as a user meets it: deeply nested expressions
// typed at the prompt, damaged MCU information files and program images, files in the way
// of the settings file and the control socket, programs killed in the middle of writing,
// a cancelled download and a TCP client that never lets go.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <korvo/platform/settings.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "clirun.h"
#include "sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace korvo::test::cli;
using korvo::platform::ProfileFile;

const std::string kQ90ice = (fs::path(KORVO_CLI_PROGRAM).parent_path() / "q90ice").string();

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Waits (at most about five seconds) until the file holds text; false when it never does.
bool waitForText(const fs::path& path, const std::string& text) {
    for (int i = 0; i < 250; ++i) {
        if (readFile(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Waits for a process's end (at most about five seconds; then it is killed): its exit
// status, or 128 + signal.
int waitExit(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 250; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// q90ice as a program of its own in a directory of its own (no MCU file there): the
// device appears in $KORVO_USB_DIR of the test.
class Emulator {
public:
    Emulator(const std::string& name, std::vector<std::string> args) {
        m_dir = fs::path(korvo::test::sandboxDirectory()) / name;
        fs::create_directories(m_dir);
        m_pid = spawnProgram(kQ90ice, args, m_dir, -1, "ice.out", "ice.err");
    }
    ~Emulator() { stop(); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // True once q90ice reported its device or port.
    bool ready() { return waitForText(m_dir / "ice.out", "q90ice: "); }
    // The exit status once it ended by itself.
    int exitStatus() {
        const int status = waitExit(m_pid);
        m_pid = -1;
        return status;
    }
    std::string out() const { return readFile(m_dir / "ice.out"); }
    std::string err() const { return readFile(m_dir / "ice.err"); }
    void stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitExit(m_pid);
        m_pid = -1;
    }

private:
    fs::path m_dir;
    pid_t m_pid = -1;
};

// The settings that connect korvo-cli to an emulator of its own with the serial number.
void settingsFor(const std::string& serial) {
    ProfileFile ini(std::getenv("KORVO_INI"));
    ini.writeInt("WIRELET", "IF", 0);
    ini.writeString("WIRELET", "SERIALNO", serial);
    ini.writeString("INIT", "MCU", "Q90A20");
    ini.writeString("INIT", "GROUP", "Q90A20");
    ini.writeString("INIT", "DBG", std::string(KORVO_DATA_DIR) + "/q90.dbg");
}

// One Intel HEX data record of the byte layout.
std::string record(uint16_t address, const std::vector<uint8_t>& data) {
    char text[80];
    uint32_t sum = static_cast<uint32_t>(data.size()) + (address >> 8) + (address & 0xFF);
    int used = std::snprintf(text, sizeof text, ":%02X%04X00", static_cast<unsigned>(data.size()),
                             address);
    for (const uint8_t byte : data) {
        sum += byte;
        used += std::snprintf(text + used, sizeof text - used, "%02X", byte);
    }
    std::snprintf(text + used, sizeof text - used, "%02X\n", (256 - sum % 256) % 256);
    return text;
}

// A program filling the whole 2K-word ROM (NOP words).
std::string fullRomImage() {
    std::string text;
    for (uint16_t a = 0; a < 0x800; a += 16) text += record(a, std::vector<uint8_t>(16, 0));
    for (uint16_t a = 0; a < 0x800; a += 16)
        text += record(static_cast<uint16_t>(0x1000 + a), std::vector<uint8_t>(16, 0));
    return text + ":00000001FF\n";
}

std::string nested(std::size_t depth) {
    return std::string(depth, '(') + "1" + std::string(depth, ')');
}

TEST(CliRobustnessTest, DeeplyNestedExpressionsAreAnErrorNotACrash) {
    const fs::path work = prepareWorkDirectory();
    writeFile(work / "typed", "express " + nested(40000) + "\ndump " + nested(40000) +
                                  "\nexpress " + std::string(100000, '[') + "\necho \"alive\"\n");
    const int input = open((work / "typed").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    const RunResult run = finish(spawnCli({"--sim"}, work, input), work);
    close(input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count(run.out, "ERROR 1307: Description of expression is illegal."), 3u) << run.out;
    EXPECT_NE(run.out.find("alive"), std::string::npos) << run.out;
}

// An image that carries no data byte would load nothing: each is an error naming the file,
// and the file of the last good load stays in the settings.
TEST(CliRobustnessTest, ImagesWithoutDataAreRefused) {
    const fs::path work = prepareWorkDirectory();
    ProfileFile(std::getenv("KORVO_INI")).writeString("OTHER", "LOADFILE", "/before/demo.hex");
    writeFile(work / "empty.hex", "");
    writeFile(work / "endonly.hex", ":00000001FF\n");
    writeFile(work / "startonly.hex", ":0400000300000000F9\n:00000001FF\n");
    writeFile(work / "emptyrec.hex", ":00001000F0\n:00000001FF\n");
    writeFile(work / "s.script",
              "load empty.hex\nload endonly.hex\nload startonly.hex\nload emptyrec.hex\n");
    const RunResult run = runCli({"--sim", "--batch", "s.script"}, work);
    EXPECT_EQ(run.status, 1);
    for (const char* name : {"empty.hex", "endonly.hex", "startonly.hex", "emptyrec.hex"})
        EXPECT_NE(run.out.find(std::string("ERROR 15002: File (") + name + ") is broken."),
                  std::string::npos)
            << name << "\n"
            << run.out;
    EXPECT_EQ(run.out.find("Load OK!"), std::string::npos) << run.out;
    EXPECT_EQ(ProfileFile(std::getenv("KORVO_INI")).getString("OTHER", "LOADFILE", ""),
              "/before/demo.hex");
}

// Ctrl-C during a download (made slow by the emulator) is a failure with its own message:
// the batch run fails and the settings keep the file of the last complete load.
TEST(CliRobustnessTest, ACancelledDownloadIsAFailure) {
    Emulator ice("ice", {"--serial", "SLOW01", "--fault", "delay 03 300"});
    ASSERT_TRUE(ice.ready()) << ice.err();
    const fs::path work = prepareWorkDirectory();
    settingsFor("SLOW01");
    ProfileFile(std::getenv("KORVO_INI")).writeString("OTHER", "LOADFILE", "/before/demo.hex");
    writeFile(work / "big.hex", fullRomImage());
    writeFile(work / "s.script", "echo \"loading\"\nload big.hex\necho \"after\"\n");
    const pid_t cli = spawnCli({"--batch", "s.script"}, work, -1);
    ASSERT_TRUE(waitForText(work / "stdout", "loading\n")) << readFile(work / "stderr");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    kill(cli, SIGINT);
    const RunResult run = finish(cli, work);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("ERROR 15016: Loading is canceled."), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Load OK!"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("after"), std::string::npos) << "the script goes on";
    EXPECT_EQ(ProfileFile(std::getenv("KORVO_INI")).getString("OTHER", "LOADFILE", ""),
              "/before/demo.hex");
}

// The shipped Q90A20.DAT with the line that starts with label replaced.
std::string edited(const std::string& label, const std::string& line) {
    std::string text = readFile(fs::path(KORVO_DATA_DIR) / "Q90A20.DAT");
    const std::size_t at = text.find(label);
    EXPECT_NE(at, std::string::npos) << label;
    text.replace(at, text.find('\n', at) - at, line);
    return text;
}

// Values the rest of the system relies on are checked when the MCU information file is
// read, by the debugger and by the emulator, and the error names the file and the line.
TEST(CliRobustnessTest, McuFilesWithValuesOutOfRangeAreRefusedWithFileAndLine) {
    Emulator ice("ice", {"--serial", "DAT01"});
    ASSERT_TRUE(ice.ready()) << ice.err();
    const fs::path work = prepareWorkDirectory();
    settingsFor("DAT01");
    writeFile(work / "s.script", "version\n");
    const struct {
        const char* label;
        const char* line;
        int number;
    } cases[] = {
        {"ROM_LAST", "ROM_LAST FFFFFFFF", 2}, {"ROM_LAST", "ROM_LAST -1", 2},
        {"ROM_LAST", "ROM_LAST 1FFF", 2},     {"ROM_LAST", "ROM_LAST 7F0", 2},
        {"X_REG_MAX", "X_REG_MAX 1F", 3},     {"RAM_Z_MAX", "RAM_Z_MAX 10", 9},
        {"GROUP_180", "GROUP_180 FF", 14},    {"OPERAND_MAP", "OPERAND_MAP 0", 15},
        {"E-FF-3-F7", "E-1000-3-F7", 18},     {"NOP ", "NOP     B 0 000", 25},
        {"TAM ", "TAM     0 0 200", 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        writeFile(work / "Q90A20.DAT", edited(c.label, c.line));
        const RunResult run = runCli({"--batch", "s.script"}, work);
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        EXPECT_NE(run.out.find("ERROR 15023: Information on the DAT file is wrong.\n  "),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("Q90A20.DAT:" + std::to_string(c.number) + ": "), std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("1429"), std::string::npos) << run.out;
    }
    // q90ice refuses such a file too, naming file and line.
    writeFile(work / "Q90A20.DAT", edited("ROM_LAST", "ROM_LAST FFFFFFFF"));
    const pid_t emulator = spawnProgram(kQ90ice, {"--serial", "DAT02"}, work, -1, "o", "e");
    EXPECT_EQ(waitExit(emulator), 1);
    EXPECT_NE(readFile(work / "e").find("Q90A20.DAT:2: "), std::string::npos)
        << readFile(work / "e");
}

// A control path that is not a stale socket of an earlier run is left alone and q90ice
// does not start; a live control socket stays with its emulator.
TEST(CliRobustnessTest, TheControlPathMustBeAStaleSocket) {
    const fs::path dir = fs::path(korvo::test::sandboxDirectory()) / "control";
    fs::create_directories(dir);
    writeFile(dir / "precious", "keep me\n");
    fs::create_symlink(dir / "precious", dir / "link");
    for (const char* name : {"precious", "link"}) {
        Emulator ice(std::string("ice-") + name,
                     {"--serial", "CTL01", "--control", (dir / name).string()});
        EXPECT_EQ(ice.exitStatus(), 1) << name;
        EXPECT_NE(ice.err().find("in the way"), std::string::npos) << ice.err();
        EXPECT_EQ(readFile(dir / "precious"), "keep me\n");
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link"));

    const auto answer = [&](const fs::path& path) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        std::string reply;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
            write(fd, "trigger 1\n", 10) == 10) {
            timeval limit{3, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            char buffer[64];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) reply.assign(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
        return reply;
    };

    // A stale socket (bound, then left by its process) is taken over.
    const fs::path socketPath = dir / "ctl";
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        close(fd);
    }
    Emulator first("ice-first", {"--serial", "CTL02", "--control", socketPath.string()});
    ASSERT_TRUE(first.ready()) << first.err();
    EXPECT_EQ(answer(socketPath), "ok\n");
    // A live one is not.
    Emulator second("ice-second", {"--serial", "CTL03", "--control", socketPath.string()});
    EXPECT_EQ(second.exitStatus(), 1);
    EXPECT_NE(second.err().find("in use"), std::string::npos) << second.err();
    EXPECT_EQ(answer(socketPath), "ok\n");
    first.stop();
    EXPECT_FALSE(fs::exists(socketPath)) << "the emulator removes its own socket";
}

// A file that is not a settings file (a binary, a link to a system file) is neither read
// nor written: korvo-cli says so and runs on defaults.
TEST(CliRobustnessTest, AFileThatIsNotASettingsFileIsNeverWritten) {
    const fs::path work = prepareWorkDirectory();
    writeFile(work / "s.script", "echo \"hello\"\n");
    writeFile(work / "program.bin", std::string("\x7F"
                                                "ELF\x02\x01\x01\0\0\0[INIT]\nA=1\n",
                                                20));
    writeFile(work / "passwd", "root:x:0:0:root:/root:/bin/bash\n[x]\n");
    fs::create_symlink(work / "passwd", work / "link.ini");
    for (const char* name : {"program.bin", "link.ini"}) {
        SCOPED_TRACE(name);
        const std::string before = readFile(work / name);
        const RunResult run = runCli({"--sim", "--batch", "--ini", name, "s.script"}, work);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("hello"), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("is not a settings file"), std::string::npos) << run.err;
        EXPECT_EQ(readFile(work / name), before);
    }
    EXPECT_TRUE(fs::is_symlink(work / "link.ini"));
}

// korvo-cli killed at random points of runs that load, upload and write settings: the
// previous upload file and the settings file are whole after every kill, and the next
// run removes what the killed ones left (settings temporaries, private directories, lock
// files).
TEST(CliRobustnessTest, KilledRunsLeaveWholeFilesAndTheNextRunCleansUp) {
    const fs::path work = prepareWorkDirectory();
    const fs::path ini = std::getenv("KORVO_INI");
    writeFile(work / "s.script", "load demo.hex\nupload 0,7ff,up.hex\n");
    // One complete run gives the length of a run and the complete file.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(runCli({"--sim", "--batch", "s.script"}, work).status, 0);
    const auto runMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    const std::string complete = readFile(work / "up.hex");
    ASSERT_EQ(lines(complete).back(), ":00000001FF");

    std::mt19937 random(20261214);
    std::uniform_int_distribution<long> when(0, runMs + runMs / 4);
    std::vector<pid_t> killed;
    for (int i = 0; i < 16; ++i) {
        writeFile(work / "up.hex", "previous\n");
        const pid_t cli = spawnCli({"--sim", "--batch", "s.script"}, work, -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(when(random)));
        kill(cli, SIGKILL);
        finish(cli, work);
        killed.push_back(cli);
        const std::string upload = readFile(work / "up.hex");
        EXPECT_TRUE(upload == "previous\n" || upload == complete) << "kill " << i;
        EXPECT_FALSE(ProfileFile(ini.string()).isForeign()) << "kill " << i;
        EXPECT_EQ(ProfileFile(ini.string()).getString("INIT", "PATH", ""),
                  KORVO_EXAMPLES_SOURCE_DIR)
            << "kill " << i;
    }
    // A settings write killed between its temporary file and its rename.
    writeFile(ini.parent_path() / ("." + ini.filename().string() + ".Ab12Cd"), "[INIT]\n");
    writeFile(work / "v.script", "version\n");
    ASSERT_EQ(runCli({"--sim", "--batch", "v.script"}, work).status, 0);

    for (const fs::path& dir : {ini.parent_path(), work})
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    std::vector<std::string> marks;
    for (const pid_t pid : killed) {
        char mark[16];
        std::snprintf(mark, sizeof mark, "%08X", static_cast<unsigned>(pid));
        marks.push_back(mark);
    }
    for (const fs::path& dir :
         {fs::path(std::getenv("XDG_RUNTIME_DIR")),
          fs::path(std::getenv("XDG_RUNTIME_DIR")) / "korvo", fs::path("/tmp")}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find("kcli-") != 0 && name.find("KCLI") == std::string::npos) continue;
            for (const std::string& mark : marks)
                EXPECT_EQ(name.find(mark), std::string::npos) << entry.path();
        }
    }
}

// A device directory that others may write is closed to them before a device is put in it.
TEST(CliRobustnessTest, ADeviceDirectoryOpenToOthersIsClosed) {
    const fs::path usb = std::getenv("KORVO_USB_DIR");
    fs::create_directories(usb);
    ASSERT_EQ(chmod(usb.c_str(), 0777), 0);
    Emulator ice("ice", {"--serial", "OPEN01"});
    ASSERT_TRUE(ice.ready()) << ice.err();
    struct stat st {};
    ASSERT_EQ(stat(usb.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A TCP client that has sent nothing for the idle time loses the emulator to the next
// debugger that connects, so that it cannot keep every other debugger out; while nobody
// else asks it keeps it (a paused debugger), and before the idle time it turns others away.
TEST(CliRobustnessTest, AnIdleTcpClientLosesTheEmulatorToTheNextOne) {
    Emulator ice("ice", {"--no-usb", "--tcp", "0", "--tcp-idle", "0.4"});
    ASSERT_TRUE(ice.ready()) << ice.err();
    const std::string out = ice.out();
    const auto at = out.find("TCP port ");
    ASSERT_NE(at, std::string::npos) << out;
    const int port = std::atoi(out.c_str() + at + 9);
    const auto connectClient = [port] {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    };
    // Milliseconds until the server closes fd (-1: still open after limitMs).
    const auto closedAfter = [](int fd, int limitMs) {
        const auto begin = std::chrono::steady_clock::now();
        timeval limit{limitMs / 1000, (limitMs % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char byte = 0;
        const ssize_t n = recv(fd, &byte, 1, 0);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - begin)
                            .count();
        return n == 0 ? static_cast<int>(ms) : -1;
    };
    const int idle = connectClient();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int turnedAway = connectClient();
    EXPECT_GE(closedAfter(turnedAway, 1000), 0) << "one client at a time";
    EXPECT_EQ(closedAfter(idle, 800), -1) << "nobody else asks: the paused client keeps it";
    const int next = connectClient();
    EXPECT_GE(closedAfter(idle, 1000), 0) << "the idle client gave the emulator up";
    EXPECT_EQ(closedAfter(next, 150), -1) << "the next client gets the emulator";
    for (const int fd : {idle, turnedAway, next}) close(fd);
}

}  // namespace
