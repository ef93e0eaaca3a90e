#include "simulator.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <korvo/platform/devicelock.h>
#include <korvo/platform/system.h>
#include <korvo/platform/text.h>
#include <korvo/platform/vusb.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

namespace korvo::shell {

namespace {

namespace fs = std::filesystem;

// A signal handler can reach only static data: the one emulator of this process and the
// path of its directory, fixed before the handlers are installed.
volatile sig_atomic_t g_simulatorPid = -1;
std::array<char, 4096> g_simulatorDirectory{};

constexpr std::array<int, 3> kStopSignals{SIGTERM, SIGHUP, SIGQUIT};

void stopOnSignal(int signalNumber) {
    const pid_t pid = g_simulatorPid;
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        rmdir(g_simulatorDirectory.data());
    }
    // End as the signal would have ended the program without this handler.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// "kcli-" + korvo-cli's pid in eight hex digits + "-XXXXXX": the pid tells a later run
// whether the directory's owner is still alive.
constexpr std::string_view kDirectoryPrefix = "kcli-";
constexpr std::string_view kDirectoryPattern = "/kcli-00000000-XXXXXX";
// The serial number of a private emulator: "KCLI" + the pid in eight hex digits. The link
// library's lock file of that device ends with it and ".lock".
constexpr std::string_view kSerialPrefix = "KCLI";
constexpr std::string_view kLockSuffix = ".lock";

// The pid in eight upper-case hex digits at text, or -1.
pid_t hexPid(std::string_view text) {
    if (text.size() < 8) return -1;
    uint32_t value = 0;
    for (const char c : text.substr(0, 8)) {
        // Upper case only, as the lock names are written.
        const int digit = c == text::toUpper(c) ? text::hexDigitValue(c) : -1;
        if (digit < 0) return -1;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value == 0 || value > 0x7FFFFFFF ? -1 : static_cast<pid_t>(value);
}

bool processAlive(pid_t pid) {
    return kill(pid, 0) == 0 || errno != ESRCH;
}

// Whether a leftover of the korvo-cli with this pid may go: it is this process's own (at
// its end), or that process is gone.
bool ownerGone(pid_t pid, bool own) {
    if (pid <= 0) return false;
    return own ? pid == getpid() : pid != getpid() && !processAlive(pid);
}

// Private directories: "kcli-PID-XXXXXX" of this user in base.
void removeDirectories(const std::string& base, bool own) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != kDirectoryPattern.size() - 1 || !name.starts_with(kDirectoryPrefix))
            continue;
        if (!ownerGone(hexPid(std::string_view(name).substr(kDirectoryPrefix.size())), own))
            continue;
        struct stat st {};
        if (lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
            continue;
        std::error_code removeError;
        fs::remove_all(entry.path(), removeError);
    }
}

// The lock files of private emulators' devices in the lock directory.
void removeLockFiles(bool own) {
    const std::string directory = platform::runtimeDirectory();
    if (directory.empty()) return;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory, ec)) {
        const std::string name = entry.path().filename().string();
        const std::size_t tail = kSerialPrefix.size() + 8 + kLockSuffix.size();
        if (name.size() <= tail || !name.ends_with(kLockSuffix)) continue;
        const std::string_view serial = std::string_view(name).substr(name.size() - tail);
        if (!serial.starts_with(kSerialPrefix)) continue;
        if (!ownerGone(hexPid(serial.substr(kSerialPrefix.size())), own)) continue;
        // Nobody may hold it: a lock file is only removed while it is free.
        const int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(entry.path().c_str());
        close(fd);
    }
}

void removeLeftovers(bool own) {
    for (const char* base : {static_cast<const char*>(std::getenv("XDG_RUNTIME_DIR")), "/tmp"}) {
        if (base != nullptr && *base == '/') removeDirectories(base, own);
    }
    removeLockFiles(own);
}

// $XDG_RUNTIME_DIR when the device socket's path fits a Unix socket address there,
// else /tmp.
std::string privateBase(const std::string& serial) {
    const std::size_t socketPath =
        kDirectoryPattern.size() + 1 + platform::vusb::deviceFileName(serial).size();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && *runtime == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
        std::strlen(runtime) + socketPath < sizeof(sockaddr_un::sun_path))
        return runtime;
    return "/tmp";
}

bool devicePresent(const std::string& serial) {
    for (const std::string& path : platform::vusb::enumerateDevices())
        if (platform::vusb::deviceNameMatches(path, serial)) return true;
    return false;
}

}  // namespace

std::unique_ptr<Simulator> Simulator::start(const std::string& program, const std::string& mcu,
                                            int timeoutMs, std::string& error) {
    if (access(program.c_str(), X_OK) != 0) {
        error = "cannot run " + program;
        return nullptr;
    }
    std::unique_ptr<Simulator> sim(new Simulator());
    char serial[32];
    std::snprintf(serial, sizeof serial, "KCLI%08X", static_cast<unsigned>(getpid()));
    sim->m_serial = serial;
    const std::string base = privateBase(sim->m_serial);
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "/%.*s%08X-", static_cast<int>(kDirectoryPrefix.size()),
                  kDirectoryPrefix.data(), static_cast<unsigned>(getpid()));
    std::string pattern = base + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        error = "cannot create a directory in " + base + ": " + std::strerror(errno);
        return nullptr;
    }
    sim->m_directory = buffer.data();
    // The link library and the emulator both find the device through this variable.
    setenv("KORVO_USB_DIR", sim->m_directory.c_str(), 1);

    // Everything the child needs is prepared before the fork.
    const std::array<std::string, 5> args{program, "--serial", sim->m_serial, "--mcu", mcu};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return nullptr;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
        setpgid(0, 0);
        const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
            dup2(devnull, STDOUT_FILENO);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    sim->m_pid = pid;

    // Wait for the device socket; give up when the emulator ends or the time is over.
    const uint32_t begin = platform::tickCount();
    while (!devicePresent(sim->m_serial)) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            sim->m_pid = -1;
            error =
                "q90ice ended before its device appeared (exit status " +
                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
                ")";
            return nullptr;
        }
        if (platform::tickCount() - begin > static_cast<uint32_t>(timeoutMs)) {
            error = "q90ice's device did not appear";
            return nullptr;
        }
        platform::sleepMs(20);
    }
    return sim;
}

Simulator::~Simulator() {
    stop();
}

void Simulator::stop() {
    if (m_pid > 0) {
        if (g_simulatorPid == m_pid) stopSimulatorOnSignals(-1, {});
        kill(m_pid, SIGTERM);
        int status = 0;
        // q90ice ends at once on SIGTERM; a stuck one is killed after three seconds.
        const uint32_t begin = platform::tickCount();
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (platform::tickCount() - begin > 3000) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                break;
            }
            platform::sleepMs(10);
        }
        m_pid = -1;
    }
    if (!m_directory.empty()) {
        std::error_code ec;
        fs::remove_all(m_directory, ec);
        m_directory.clear();
    }
    removeLockFiles(true);
}

void removeSimulatorLeftovers() {
    removeLeftovers(false);
}

void stopSimulatorOnSignals(pid_t pid, const std::string& directory) {
    if (pid <= 0) {
        g_simulatorPid = -1;
        for (int s : kStopSignals) signal(s, SIG_DFL);
        return;
    }
    const std::size_t n = std::min(directory.size(), g_simulatorDirectory.size() - 1);
    std::memcpy(g_simulatorDirectory.data(), directory.data(), n);
    g_simulatorDirectory[n] = '\0';
    g_simulatorPid = pid;
    struct sigaction action {};
    action.sa_handler = stopOnSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kStopSignals) sigaction(s, &action, nullptr);
}

}  // namespace korvo::shell
