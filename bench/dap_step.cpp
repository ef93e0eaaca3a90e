// A `next` over one source line through korvo-dap, from the request to the stopped event,
// against the same step in korvo-cli (`overstep`, then `echo` to see its end), both as
// programs on pipes with their private q90ice and the demo program. Goal: korvo-dap at most
// 1.5 times korvo-cli's time.
#include <benchmark/benchmark.h>
#include <korvo/platform/system.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "framing.h"
#include "sandbox.h"

// Declared here so posix_spawn hands each child this process's environment, including the
// KORVO_INI that prepareSettings sets.
extern char** environ;

namespace {

// Each poll in readSome waits at most this many milliseconds, so a child silent for 20 s ends
// waitFor with false.
constexpr int kWaitMs = 20000;

// A program with its standard input and output on pipes (standard error discarded).
class Child {
public:
    // Spawns args[0] as a path, since posix_spawn does not search PATH. The child's stdin and
    // stdout are pipes, and its stderr goes to /dev/null. If a pipe cannot be made, m_pid stays -1
    // and ok() is false.
    explicit Child(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
        // The child must not hold the parent's pipe ends: a stray copy of in[1] would keep its
        // input from ever reaching end of file.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops the child's ends so that a read from m_out reports end of file once the
        // child exits.
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    // Closing the pipes comes before waitpid, which has no timeout, so a child that ignores the
    // end of its input blocks here.
    ~Child() {
        if (m_in >= 0) close(m_in);
        if (m_out >= 0) close(m_out);
        if (m_pid > 0) {
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    bool ok() const { return m_pid > 0; }
    // Loops because write may take only part of the text.
    bool send(std::string_view text) {
        while (!text.empty()) {
            const ssize_t n = write(m_in, text.data(), text.size());
            if (n <= 0) return false;
            text.remove_prefix(std::size_t(n));
        }
        return true;
    }
    // Reads until the output received since the last call holds marker.
    bool waitFor(std::string_view marker) {
        for (;;) {
            // Output up to and including the marker is dropped, so a later call matches only later
            // output. If two stopped events arrive in one read, the second stays buffered and
            // satisfies the next waitFor at once.
            const std::size_t at = m_text.find(marker);
            if (at != std::string::npos) {
                m_text.erase(0, at + marker.size());
                return true;
            }
            if (!readSome()) return false;
        }
    }
    bool readSome() {
        pollfd p{m_out, POLLIN, 0};
        // A timeout (0) or an error (-1) from poll, or a read of 0 bytes after the child closes
        // its output, all end the wait with false.
        if (poll(&p, 1, kWaitMs) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(m_out, buffer, sizeof buffer);
        if (n <= 0) return false;
        m_text.append(buffer, std::size_t(n));
        return true;
    }
    void closeInput() {
        close(m_in);
        m_in = -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_text;
};

std::string demo() {
    return korvo::platform::executableDirectory() + "/../share/korvo/examples/demo";
}

void prepareSettings() {
    const std::string dir = korvo::test::sandboxDirectory();
    std::ofstream(dir + "/bench-dap.ini") << "[OTHER]\nHIDE=1\nResume=0\n";
    setenv("KORVO_INI", (dir + "/bench-dap.ini").c_str(), 1);
}

// arguments is pasted into the JSON unchanged, so it must itself be valid JSON; the default is an
// empty object.
std::string request(int seq, std::string_view command, std::string_view arguments = "{}") {
    return korvo::dap::frameMessage("{\"seq\":" + std::to_string(seq) +
                                    ",\"type\":\"request\",\"command\":\"" +
                                    std::string(command) + "\",\"arguments\":" +
                                    std::string(arguments) + "}");
}

void BM_DapNext(benchmark::State& state) {
    prepareSettings();
    Child dap({korvo::platform::executableDirectory() + "/korvo-dap"});
    int seq = 1;
    // The startup sequence waits for the initialized event before configurationDone and then for
    // the entry stop, so the timed loop starts from a stopped program.
    const bool started =
        dap.ok() && dap.send(request(seq++, "initialize")) &&
        dap.send(request(seq++, "launch",
                         "{\"program\":\"" + demo() + ".hex\",\"stopOnEntry\":true}")) &&
        dap.waitFor("\"event\":\"initialized\"") &&
        dap.send(request(seq++, "configurationDone")) && dap.waitFor("\"event\":\"stopped\"");
    if (!started) {
        state.SkipWithError("korvo-dap did not start");
        return;
    }
    for (auto _ : state) {
        if (!dap.send(request(seq++, "next", "{\"threadId\":1}")) ||
            !dap.waitFor("\"event\":\"stopped\"")) {
            state.SkipWithError("no stopped event");
            break;
        }
    }
    // The input is closed after disconnect so the child can finish before the destructor waits on
    // it.
    dap.send(request(seq++, "disconnect"));
    dap.closeInput();
}
// Real time is used because the work happens in the child processes, not in this one.
BENCHMARK(BM_DapNext)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

void BM_CliOverstep(benchmark::State& state) {
    prepareSettings();
    Child cli({korvo::platform::executableDirectory() + "/korvo-cli", "--sim"});
    // The echoed marker appears only after load's line has been read, so the first wait covers the
    // load.
    const bool started = cli.ok() && cli.send("load " + demo() + "\necho \"@ready@\"\n") &&
                         cli.waitFor("@ready@");
    if (!started) {
        state.SkipWithError("korvo-cli did not start");
        return;
    }
    for (auto _ : state) {
        if (!cli.send("overstep\necho \"@@\"\n") || !cli.waitFor("@@")) {
            state.SkipWithError("no answer");
            break;
        }
    }
    cli.send("quit\ny\n");
    cli.closeInput();
}
BENCHMARK(BM_CliOverstep)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(200);

}  // namespace
