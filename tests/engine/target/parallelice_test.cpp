// The engine connected through the parallel interface card: IN1_Init with the card's kinds
// opens the link on the simulated card (KORVO_PARALLEL=sim:...), bridged to q90ice's
// server, and a debugging session runs over it: memory, a run to the end, steps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "icefixture.h"

namespace korvo::engine::icetest {
namespace {

using testing::ElementsAre;

class ParallelCardSession : public testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        setenv("KORVO_DATA_DIR", KORVO_DATA_DIR, 1);
        setenv("Q90DAT", KORVO_DATA_DIR, 1);
        setenv("KORVO_PARALLEL", (std::string("sim:") + kSerial).c_str(), 1);
        ASSERT_TRUE(ice.start());
    }
    void TearDown() override {
        IN1_Dis_Connect();
        unsetenv("KORVO_PARALLEL");
    }

    platform::ScriptedHost host;
    platform::ScopedHost hostInstalled{host};
    IceRunner ice;
};

TEST_P(ParallelCardSession, DebugsAProgramThroughTheCard) {
    ASSERT_EQ(IN1_Init(GetParam(), nullptr, 0xFFFF), 1) << xdb_err;
    int32_t type = 0;
    ASSERT_EQ(COM_Is_Open(&type), 1);
    EXPECT_EQ(type, GetParam() == IN1_KIND_PARALLEL_5 ? 5 : 4);
    char name[80] = "Q90A20";
    char info[80] = "";
    ASSERT_EQ(LOAD_Dat(name, info), 1) << xdb_err;
    ASSERT_EQ(IN1_Put_Rom(0x000, kMain.size(), kMain.data()), 1) << xdb_err;
    ASSERT_EQ(IN1_Put_Rom(0x140, kSubroutine.size(), kSubroutine.data()), 1) << xdb_err;
    std::array<uint16_t, kMain.size()> back{};
    ASSERT_EQ(IN1_Get_Rom(0x000, back.size(), back.data()), 1) << xdb_err;
    EXPECT_EQ(back, kMain);
    ASSERT_EQ(IN1_Reset(), 1) << xdb_err;

    int32_t at = -1;
    ASSERT_EQ(IN1_Step_exe(&at, 7), 1) << xdb_err;
    EXPECT_EQ(at, 0x007);
    ASSERT_EQ(IN1_Over_exe(&at, 1), 1) << xdb_err;
    EXPECT_EQ(at, 0x008);
    ASSERT_EQ(IN1_Step_exe(&at, 300), 1) << xdb_err;
    EXPECT_EQ(at, kHalt);
    std::vector<uint8_t> nibbles(4);
    ASSERT_EQ(IN1_Get_Ram(0x000, 4, nibbles.data()), 1) << xdb_err;
    EXPECT_THAT(nibbles, ElementsAre(5, 0xC, 0xD, 0));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ParallelCardSession,
                         testing::Values(IN1_KIND_PARALLEL_5, IN1_KIND_PARALLEL_4));

// Without the emulator behind the card the connection fails, with the link's reason kept.
TEST(ParallelCardInit, FailsWithoutAnEmulator) {
    setenv("KORVO_PARALLEL", "sim:NOSUCHICE", 1);
    EXPECT_EQ(IN1_Init(IN1_KIND_PARALLEL_5, nullptr, 0xFFFF), 0);
    EXPECT_EQ(COM_GetLastError(), 16005);
    EXPECT_EQ(COM_Is_Open(nullptr), 0);
    unsetenv("KORVO_PARALLEL");
}

}  // namespace
}  // namespace korvo::engine::icetest
