#include "simulator.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <korvo/platform/system.h>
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

namespace korvo::cli {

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

constexpr std::string_view kDirectoryPattern = "/kcli-XXXXXX";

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
    std::string pattern = base + std::string(kDirectoryPattern);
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

}  // namespace korvo::cli
