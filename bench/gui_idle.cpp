// What the idle main frame costs: `korvo --sim` (offscreen) with the demo program loaded,
// its 100 ms status timer and idle update running, is left alone for 10 s while the target
// is stopped and again while it runs; the CPU time korvo itself used (not its q90ice) is
// reported as a share of one core. Goal: at most 1% in both states.
#include <benchmark/benchmark.h>
#include <korvo/platform/system.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sandbox.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// User and system time of process pid in seconds; a negative value when it is gone.
double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return -1;
    // The command name may hold spaces; the fields after it are plain numbers.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
        }
    }
    return -1;
}

pid_t startKorvo(const std::string& scriptText) {
    const std::string dir = korvo::test::sandboxDirectory();
    const std::string script = dir + "/idle.scr";
    std::ofstream(script) << "load " << korvo::platform::executableDirectory()
                          << "/../share/korvo/examples/demo\n"
                          << scriptText;
    std::ofstream(dir + "/bench-idle.ini") << "[OTHER]\nHIDE=1\nResume=0\n";
    setenv("KORVO_INI", (dir + "/bench-idle.ini").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string program = korvo::platform::executableDirectory() + "/korvo";
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("--sim"),
                            const_cast<char*>(script.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);  // O_WRONLY
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

void idle(benchmark::State& state, const std::string& scriptText) {
    const pid_t pid = startKorvo(scriptText);
    if (pid < 0) {
        state.SkipWithError("korvo did not start");
        return;
    }
    // Start-up (emulator, connection, download) is over well within this.
    std::this_thread::sleep_for(5s);
    double share = 0;
    for (auto _ : state) {
        const double before = cpuSeconds(pid);
        std::this_thread::sleep_for(10s);
        const double after = cpuSeconds(pid);
        if (before < 0 || after < 0) {
            state.SkipWithError("korvo ended while idle");
            break;
        }
        share = (after - before) / 10.0;
    }
    kill(pid, SIGTERM);  // korvo stops its private q90ice on SIGTERM
    int status = 0;
    waitpid(pid, &status, 0);
    state.counters["cpu_percent"] = share * 100.0;
}

void BM_KorvoIdleStopped(benchmark::State& state) { idle(state, ""); }
BENCHMARK(BM_KorvoIdleStopped)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_KorvoIdleRunning(benchmark::State& state) { idle(state, "go\n"); }
BENCHMARK(BM_KorvoIdleRunning)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
