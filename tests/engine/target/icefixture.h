// Shared fixture of the end-to-end target tests: the engine connected with
// IN1_Init to q90ice's server running in-process (Q90A20), with a small
// program written into the ROM and the target reset.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <korvo/platform/scriptedhost.h>
#include <korvoeng/korvoeng.h>

#include "iceserverthread.h"
#include "targetfixture.h"

namespace korvo::engine::icetest {

constexpr const char* kSerial = "EXECICE1";

// The program (words from the instruction set reference):
//   000 LXY 0,0   0C0        140 AI 1   0B1   (A += 1)
//   001 LA 5      0A5        141 IY     00F
//   002 TMA       003        142 RT     044
//   003 LA 7      0A7
//   004 AM        012   A = 7 + M[000] = C
//   005 IY        00F   Y = 1
//   006 TMA       003   M[001] = C
//   007 BM 0140   140   call: A = D, Y = 2
//   008 TMA       003   M[002] = D
//   009 IY        00F   Y = 3
//   00A LA 0      0A0
//   00B AI 1      0B1   loop: A += 1, skips the branch when A wraps to 0
//   00C B 000B    18B
//   00D TMA       003   M[003] = 0
//   00E B 000E    18E   stays here
constexpr std::array<uint16_t, 15> kMain = {0x0C0, 0x0A5, 0x003, 0x0A7, 0x012, 0x00F, 0x003, 0x140,
                                            0x003, 0x00F, 0x0A0, 0x0B1, 0x18B, 0x003, 0x18E};
constexpr std::array<uint16_t, 3> kSubroutine = {0x0B1, 0x00F, 0x044};
constexpr int32_t kHalt = 0x00E;

enum Reg { PC = 0, CY, A, B, Z, X, Y, E, D, SP };

class IceRunner : public korvo::test::IceServerThread {
public:
    IceRunner() : IceServerThread(kSerial) {}
    bool start() { return IceServerThread::start(std::string(KORVO_DATA_DIR) + "/Q90A20.DAT"); }
};

class IceTargetTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("KORVO_DATA_DIR", KORVO_DATA_DIR, 1);
        setenv("Q90DAT", KORVO_DATA_DIR, 1);
        ASSERT_TRUE(ice.start());
        ASSERT_EQ(IN1_Init(298, kSerial, 1), 1) << xdb_err << " " << xdb_err_info[0].text;
        char name[80] = "Q90A20";
        char info[80] = "";
        ASSERT_EQ(LOAD_Dat(name, info), 1) << xdb_err;
        ASSERT_EQ(IN1_Put_Rom(0x000, kMain.size(), kMain.data()), 1) << xdb_err;
        ASSERT_EQ(IN1_Put_Rom(0x140, kSubroutine.size(), kSubroutine.data()), 1) << xdb_err;
        ASSERT_EQ(IN1_Reset(), 1) << xdb_err;
    }
    void TearDown() override { IN1_Dis_Connect(); }

    // Polls the run state (as the program's status timer does) until stopped.
    void waitStopped() {
        int32_t state = KORVO_RUNNING;
        for (int i = 0; i < 1000 && state == KORVO_RUNNING; ++i) {
            ASSERT_EQ(IN1_Check_run(&state), 1) << xdb_err;
            if (state == KORVO_RUNNING) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(state, KORVO_STOPPED);
    }
    int32_t pc() {
        int32_t value = -1;
        EXPECT_EQ(IN1_Get_PC(&value), 1) << xdb_err;
        return value;
    }
    std::array<int32_t, 10> registers() {
        std::array<int32_t, 10> values{};
        EXPECT_EQ(IN1_Get_all_reg(values.data()), 1) << xdb_err;
        return values;
    }
    std::vector<uint8_t> ram(int32_t address, int32_t count) {
        std::vector<uint8_t> nibbles(static_cast<std::size_t>(count));
        EXPECT_EQ(IN1_Get_Ram(address, count, nibbles.data()), 1) << xdb_err;
        return nibbles;
    }
    void clearResults() {
        const std::array<uint8_t, 4> ones = {1, 1, 1, 1};
        ASSERT_EQ(IN1_Put_Ram(0x000, 4, ones.data()), 1) << xdb_err;
    }

    platform::ScriptedHost host;
    platform::ScopedHost hostInstalled{host};
    IceRunner ice;
};

}  // namespace korvo::engine::icetest
