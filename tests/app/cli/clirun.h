// Running korvo-cli as a program in the tests: a private working directory holding the demo
// program and a settings file, the program started without a shell with its output in
// files, and its exit status.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <korvo/platform/settings.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox.h"

extern char** environ;

namespace korvo::test::cli {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// The working directory of a run: the demo program and a settings file.
inline fs::path prepareWorkDirectory() {
    const fs::path work = fs::path(korvo::test::sandboxDirectory()) / "work";
    fs::create_directories(work);
    for (const char* name : {"demo.hex", "demo.sym"})
        fs::copy_file(fs::path(KORVO_DEMO_DIR) / name, work / name,
                      fs::copy_options::overwrite_existing);
    korvo::platform::ProfileFile ini(std::getenv("KORVO_INI"));
    ini.writeString("INIT", "PATH", KORVO_EXAMPLES_SOURCE_DIR);
    return work;
}

// Starts program in `work` with stdin from `input` (a file descriptor, or /dev/null when
// -1); stdout and stderr go to the files outName and errName there. Returns the pid.
inline pid_t spawnProgram(const std::string& program, const std::vector<std::string>& args,
                          const fs::path& work, int input, const std::string& outName = "stdout",
                          const std::string& errName = "stderr") {
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (work / outName).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (work / errName).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "posix_spawn " << program;
    return rc == 0 ? pid : -1;
}

// korvo-cli started as spawnProgram does.
inline pid_t spawnCli(const std::vector<std::string>& args, const fs::path& work, int input) {
    return spawnProgram(KORVO_CLI_PROGRAM, args, work, input);
}

inline RunResult finish(pid_t pid, const fs::path& work) {
    RunResult result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(work / "stdout");
    result.err = readFile(work / "stderr");
    return result;
}

inline RunResult runCli(const std::vector<std::string>& args, const fs::path& work) {
    return finish(spawnCli(args, work, -1), work);
}

}  // namespace korvo::test::cli
