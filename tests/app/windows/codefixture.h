// The code view's tests against q90ice's server on a thread of the test process: the engine
// is connected with Q90A20's data, and either the demo program or a larger program (2K words
// in four source files, written and assembled with q90asm by the fixture) is loaded.
// Header-only.
#pragma once

#include <gtest/gtest.h>
#include <korvo/platform/host.h>
#include <korvo/platform/scriptedhost.h>
#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command/document.h"
#include "iceserverthread.h"
#include "sandbox.h"
#include "windows/model/codeview.h"

extern char** environ;

namespace korvo::test {

// Records what a code view tells its window.
class RecordingEvents : public windows::CodeViewEvents {
public:
    void beep() override { ++beeps; }
    void changed() override { ++changes; }
    void stepBySource(bool bySource) override { steps.push_back(bySource); }
    void closeRequested() override { ++closes; }
    void loadedFileChanged() override { ++titles; }
    int beeps = 0;
    int changes = 0;
    int closes = 0;
    int titles = 0;
    std::vector<bool> steps;
};

// The larger program: file k (big0.asm .. big3.asm) fills ROM words k*200H to k*200H+1FFH;
// its line 1 is ".ORG", line n (2..513) the instruction at k*200H + n − 2, every sixteenth
// one with a label "fK_J" and each indented by a tab.
inline constexpr int kBigFiles = 4;
inline constexpr int kBigWordsPerFile = 0x200;
inline int32_t bigAddress(int file, int line) { return file * kBigWordsPerFile + line - 2; }

inline void writeBigProgram(const std::filesystem::path& directory) {
    for (int k = 0; k < kBigFiles; ++k) {
        std::ofstream out(directory / ("big" + std::to_string(k) + ".asm"));
        char org[32];
        std::snprintf(org, sizeof org, "\t.ORG\t%03XH\n", k * kBigWordsPerFile);
        out << org;
        for (int j = 0; j < kBigWordsPerFile; ++j) {
            if (j % 16 == 0) out << "f" << k << "_" << j << ":";
            out << (j % 4 == 1 ? "\tLA\t5\n" : "\tNOP\n");
        }
    }
}

// Runs q90asm in directory; true when it succeeded.
inline bool assemble(const std::filesystem::path& directory, const std::vector<std::string>& args) {
    std::vector<std::string> all{KORVO_Q90ASM_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

class CodeViewTest : public testing::Test {
protected:
    static constexpr const char* kSerial = "CODEICE1";

    CodeViewTest() : ice(kSerial), scopedHost(host) {}

    void SetUp() override {
        enterSandbox();
        std::filesystem::remove(std::getenv("KORVO_INI"));
        setenv("KORVO_DATA_DIR", KORVO_DATA_DIR, 1);
        setenv("Q90DAT", KORVO_DATA_DIR, 1);
        ASSERT_TRUE(ice.start(std::string(KORVO_DATA_DIR) + "/Q90A20.DAT"));
        ASSERT_EQ(IN1_Init(298, kSerial, 1), 1) << xdb_err << " " << xdb_err_info[0].text;
        char name[80] = "Q90A20";
        char info[80] = "";
        ASSERT_EQ(LOAD_Dat(name, info), 1) << xdb_err;
        IN2_SetDbgFileName((std::string(KORVO_DATA_DIR) + "/q90.dbg").c_str(), "Q90A20");
        ASSERT_EQ(IN2_SetMcuDbgDat(), 1) << xdb_err;
        LOAD_Init();
        EXP_Init();
        LOAD_SetSearchPath("");
        document.EnableBroadcast();
    }
    void TearDown() override {
        IN1_All_Reset_BP();
        IN1_Dis_Connect();
        std::filesystem::remove(std::getenv("KORVO_INI"));
    }

    void loadDemo() {
        LOAD_SetSearchPath(KORVO_EXAMPLES_DIR);
        const std::string hex = std::string(KORVO_DEMO_DIR) + "/demo.hex";
        int32_t warning = 0;
        ASSERT_EQ(document.LoadFile(hex.c_str(), 4, &warning), 1) << xdb_err;
    }

    // Writes, assembles and loads the larger program; its sources lie in the sandbox
    // directory "big", which is also the download directory.
    void loadBig() {
        const std::filesystem::path directory = std::filesystem::path(sandboxDirectory()) / "big";
        bigDirectory = directory.string();
        if (!std::filesystem::exists(directory / "big.hex")) {
            std::filesystem::create_directories(directory);
            writeBigProgram(directory);
            ASSERT_TRUE(assemble(directory, {"--mcu", std::string(KORVO_DATA_DIR) + "/Q90A20.DAT",
                                             "-o", "big.hex", "big0.asm", "big1.asm", "big2.asm",
                                             "big3.asm"}));
        }
        const std::string hex = (directory / "big.hex").string();
        int32_t warning = 0;
        ASSERT_EQ(document.LoadFile(hex.c_str(), 4, &warning), 1) << xdb_err;
    }

    void setPc(int32_t address) { ASSERT_EQ(document.PutPC(address), 1) << xdb_err; }

    IceServerThread ice;
    platform::ScriptedHost host;
    platform::ScopedHost scopedHost;
    command::Document document;
    std::string bigDirectory;
};

}  // namespace korvo::test
