// Start-up of the windowed debugger against the console debugger, as whole processes:
// `korvo --sim` (offscreen) up to its main window with the demo program loaded by the
// start-up script, whose last line quits, against `korvo-cli --sim --batch` with the same
// script. Both start their private q90ice and stop it again. Goal: korvo takes at most
// 1.5 times korvo-cli's time.
#include <benchmark/benchmark.h>
#include <korvo/platform/system.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "sandbox.h"

extern char** environ;

namespace {

std::string prepareScript() {
    const std::string dir = korvo::test::sandboxDirectory();
    const std::string script = dir + "/startup.scr";
    std::ofstream(script) << "load " << korvo::platform::executableDirectory()
                          << "/../share/korvo/examples/demo\nquit\ny\n";
    std::ofstream(dir + "/bench-startup.ini") << "[OTHER]\nHIDE=1\nResume=0\n";
    setenv("KORVO_INI", (dir + "/bench-startup.ini").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return script;
}

// Runs the program to its end; false when it could not be started or failed.
bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);  // O_WRONLY
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status);
}

void startup(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state) {
        if (!run(args)) {
            state.SkipWithError("the program did not run");
            return;
        }
    }
}

void BM_KorvoCliStartup(benchmark::State& state) {
    const std::string script = prepareScript();
    startup(state, {korvo::platform::executableDirectory() + "/korvo-cli", "--sim", "--batch",
                    script});
}
BENCHMARK(BM_KorvoCliStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_KorvoStartup(benchmark::State& state) {
    const std::string script = prepareScript();
    startup(state, {korvo::platform::executableDirectory() + "/korvo", "--sim", script});
}
BENCHMARK(BM_KorvoStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
