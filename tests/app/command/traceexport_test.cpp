// traceexport against q90ice: a known program's trace read back through GTKWave's FST
// converters (vcd2fst, fst2vcd, started without a shell), the errors, and that a failed or
// cancelled export leaves the previous file as it was.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <korvoeng/korvoeng.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "commandfixture.h"

extern char** environ;

namespace korvo::test {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a tool found through PATH with its output in a file; the exit status, or 127.
int runTool(std::vector<std::string> args, const fs::path& output) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid) return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A value change dump as fst2vcd writes it: per signal name, its changes in time order.
struct Dump {
    std::string timescale;
    std::map<std::string, int> widths;
    std::map<std::string, std::vector<std::pair<uint64_t, uint64_t>>> changes;

    // The value at time t (the last change at or before it).
    uint64_t at(const std::string& name, uint64_t t) const {
        uint64_t value = UINT64_MAX;
        for (const auto& [time, v] : changes.at(name))
            if (time <= t) value = v;
        return value;
    }
    std::vector<uint64_t> times(const std::string& name) const {
        std::vector<uint64_t> out;
        if (changes.count(name) != 0)
            for (const auto& change : changes.at(name)) out.push_back(change.first);
        return out;
    }
};

Dump parseDump(const std::string& text) {
    Dump dump;
    std::map<std::string, std::string> names;  // identifier -> name
    std::istringstream in(text);
    uint64_t time = 0;
    bool definitions = true;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (definitions) {
            if (first == "$var") {
                std::string type, width, id, name;
                words >> type >> width >> id >> name;
                names[id] = name;
                dump.widths[name] = std::stoi(width);
            } else if (first == "$timescale") {
                std::string unit;
                while (words >> unit && unit != "$end") dump.timescale += unit;
                if (dump.timescale.empty() && std::getline(in, unit)) {
                    std::istringstream u(unit);
                    u >> dump.timescale;
                }
            } else if (first == "$enddefinitions") {
                definitions = false;
            }
            continue;
        }
        if (first.empty() || first[0] == '$') continue;
        if (first[0] == '#') {
            time = std::stoull(first.substr(1));
        } else if (first[0] == 'b') {
            std::string id;
            words >> id;
            dump.changes[names.at(id)].emplace_back(time, std::stoull(first.substr(1), nullptr, 2));
        } else {
            dump.changes[names.at(first.substr(1))].emplace_back(time, first[0] == '1' ? 1 : 0);
        }
    }
    return dump;
}

class TraceExportTest : public CommandTest {
protected:
    std::string file(const std::string& name) const { return sandboxDirectory() + "/" + name; }

    // Runs the known program from 0 to its break at 006 (see the expectations below).
    void runKnownProgram() {
        run("fill 0, 7FF, 0");
        // 000 LA 5; 001 SEA 5 (skips the next); 003 LA 7; 004 BM 140; 005 LA 9; 006 B 006;
        // 140 RT.
        const std::pair<int32_t, uint16_t> words[] = {
            {0x000, 0x0A5}, {0x001, 0x001}, {0x002, 0x085}, {0x003, 0x0A7},
            {0x004, 0x140}, {0x005, 0x0A9}, {0x006, 0x186}, {0x140, 0x044}};
        for (const auto& [address, word] : words) ASSERT_EQ(IN1_Put_Rom(address, 1, &word), 1);
        run("reset");
        ASSERT_EQ(document.Go(0, 0x006, 1), 1) << xdb_err;
        int32_t state = 0;
        for (int i = 0; i < 200 && state != KORVO_STOPPED; ++i) document.CheckRun(&state, 1);
        ASSERT_EQ(state, KORVO_STOPPED);
    }
};

// Each cycle of the known program as the trace must hold it: fetches, the second word of SEA,
// the skipped LA 7, the extra cycles of the call and the return. The auxiliary value is A before
// the instruction. Kinds: 0 execute, 1 fetch, 2 skipped.
struct Cycle {
    int32_t cycle;
    uint32_t pc, data, kind, aux;
};
constexpr Cycle kKnownCycles[] = {
    {-8, 0x000, 0x0A5, 1, 0}, {-7, 0x001, 0x001, 1, 5}, {-6, 0x002, 0x085, 0, 5},
    {-5, 0x003, 0x0A7, 2, 5}, {-4, 0x004, 0x140, 1, 5}, {-3, 0x005, 0x0A9, 0, 5},
    {-2, 0x140, 0x044, 1, 5}, {-1, 0x141, 0x000, 0, 5}, {0, 0x005, 0x0A9, 1, 5},
};
constexpr uint64_t kCycleNs = 250;  // the fixture's clock: the first [SYSTEM_CLK] line, f(XIN)/2

TEST_F(TraceExportTest, VcdOfAKnownRunReadsBackThroughFst) {
    runKnownProgram();
    const std::string vcd = file("run.vcd");
    EXPECT_EQ(run("rx " + vcd),
              "Trace cycles -8 to 0 (9 cycles, 250 ns each) written to \"" + vcd + "\"\n");
    ASSERT_EQ(lastResult, 1) << xdb_err;
    const fs::path log = file("tool.out");
    ASSERT_EQ(runTool({"vcd2fst", vcd, file("run.fst")}, log), 0) << readText(log);
    ASSERT_EQ(runTool({"fst2vcd", "-f", file("run.fst"), "-o", file("back.vcd")}, log), 0)
        << readText(log);
    const Dump dump = parseDump(readText(file("back.vcd")));
    EXPECT_EQ(dump.timescale, "1ns");
    for (const auto& [name, width] : std::map<std::string, int>{{"pc", 14},
                                                                {"data", 10},
                                                                {"aux", 4},
                                                                {"probe", 4},
                                                                {"kind", 2},
                                                                {"cycle", 32},
                                                                {"fetch", 1},
                                                                {"skip", 1},
                                                                {"int", 1},
                                                                {"stack_error", 1},
                                                                {"trigger", 1},
                                                                {"break", 1}}) {
        EXPECT_EQ(dump.widths.count(name) ? dump.widths.at(name) : 0, width) << name;
    }
    for (const Cycle& c : kKnownCycles) {
        const uint64_t t = static_cast<uint64_t>(c.cycle + 8) * kCycleNs;
        EXPECT_EQ(dump.at("cycle", t), static_cast<uint32_t>(c.cycle)) << c.cycle;
        EXPECT_EQ(dump.at("pc", t), c.pc) << c.cycle;
        EXPECT_EQ(dump.at("data", t), c.data) << c.cycle;
        EXPECT_EQ(dump.at("kind", t), c.kind) << c.cycle;
        EXPECT_EQ(dump.at("aux", t), c.aux) << c.cycle;
        EXPECT_EQ(dump.at("fetch", t), c.kind != 0 ? 1u : 0u) << c.cycle;
        EXPECT_EQ(dump.at("skip", t), c.kind == 2 ? 1u : 0u) << c.cycle;
        EXPECT_EQ(dump.at("stack_error", t), 0u) << c.cycle;
        EXPECT_EQ(dump.at("int", t), 0u) << c.cycle;
    }
    // The trace was written up to the break: one break event at the last cycle, no trigger.
    EXPECT_EQ(dump.times("break"), std::vector<uint64_t>{8 * kCycleNs});
    EXPECT_TRUE(dump.times("trigger").empty());
}

// With a trace point in the ABOUT range the trigger event lies at cycle 0, the fetch of the
// trace point's address, and there is no break event.
TEST_F(TraceExportTest, TracePointGivesOneTriggerEventAtCycleZero) {
    run("rp A1, 140");
    run("rp MODE, ABOUT");
    ASSERT_EQ(lastResult, 1) << xdb_err;
    runKnownProgram();
    const std::string vcd = file("about.vcd");
    run("rx " + vcd);
    ASSERT_EQ(lastResult, 1) << xdb_err;
    const Dump dump = parseDump(readText(vcd));
    const std::vector<uint64_t> triggers = dump.times("trigger");
    ASSERT_EQ(triggers.size(), 1u);
    EXPECT_EQ(dump.at("cycle", triggers[0]), 0u);
    EXPECT_EQ(dump.at("pc", triggers[0]), 0x140u);
    EXPECT_TRUE(dump.times("break").empty());
}

TEST_F(TraceExportTest, ErrorsLeaveThePreviousFileAsItWas) {
    const std::string kept = file("kept.vcd");
    std::ofstream(kept) << "previous\n";
    struct Case {
        std::string line;
        int32_t error;
    };
    // Without trace data, then with a run.
    for (const Case& c :
         {Case{"rx", 1200}, Case{"rx " + kept + ", x", 1200}, Case{"traceexport " + kept, 1221}}) {
        run(c.line);
        EXPECT_EQ(lastResult, 0) << c.line;
        EXPECT_EQ(xdb_err, c.error) << c.line;
    }
    runKnownProgram();
    const std::string nowhere = "/no/such/dir/t.vcd";
    EXPECT_EQ(run("rx " + nowhere),
              "ERROR 1222: Can't write File (" + nowhere + ": No such file or directory).\n");
    EXPECT_EQ(xdb_err, 1222);
    run("rx " + sandboxDirectory());  // a directory is not replaced
    EXPECT_EQ(xdb_err, 1222);
    EXPECT_TRUE(fs::is_directory(sandboxDirectory()));

    // A cancel from the progress dialog, the command's stop request and a failed trace read.
    host.cancelAtDispatch(host.dispatchCount() + 1);
    run("rx " + kept);
    EXPECT_EQ(xdb_err, 1223);
    host.onDispatch([&](int) {
        session.requestCancel();
        return false;
    });
    run("rx " + file("kept.csv"));
    EXPECT_EQ(xdb_err, 1223);
    host.onDispatch([](int) { return false; });
    session.clearCancel();
    ASSERT_TRUE(ice.fault("status 54 8"));
    IN2_Clear_rtt_cache();
    run("rx " + kept);
    EXPECT_EQ(lastResult, 0);
    EXPECT_EQ(xdb_err, 1429);

    EXPECT_EQ(readText(kept), "previous\n");
    EXPECT_FALSE(fs::exists(file("kept.csv")));
    for (const auto& entry : fs::directory_iterator(sandboxDirectory()))
        EXPECT_EQ(entry.path().filename().string().rfind(".kept", 0), std::string::npos)
            << entry.path();
}

// A successful export replaces the file whole and keeps its permissions; the CSV form has the
// bus listing's columns.
TEST_F(TraceExportTest, CsvReplacesThePreviousFile) {
    const std::string csv = file("run.CSV");
    std::ofstream(csv) << std::string(5000, 'x') << "\n";
    fs::permissions(csv, fs::perms::owner_read | fs::perms::owner_write);
    runKnownProgram();
    run("rx " + csv);
    ASSERT_EQ(lastResult, 1) << xdb_err;
    const std::string text = readText(csv);
    EXPECT_EQ(text.substr(0, text.find('\n')), "TCNT,LABEL,Address,Data,Skip,Int,So,0,1,2,3");
    EXPECT_NE(text.find("\n-5,,0003,0A7,0,,0,,,,\n"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
    EXPECT_EQ(fs::status(csv).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace korvo::test
