// The parallel channels through the exported functions, on the simulated hardware chosen
// with KORVO_PARALLEL, against q90ice's server: frames both ways through the card, every
// mode of the register-level port, and a shared interface inside COM_Lock/COM_UnLock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "channeltest.h"
#include "wirelet/wirelet.h"

namespace {

using korvo::test::IceServerThread;

// Fixture for the exported functions: a q90ice server for serial PARA0001 runs for each test, and
// the parallel back end is pointed at the simulated hardware with that same serial.
class ParallelIce : public testing::Test {
protected:
    void SetUp() override {
        // The server is started before the variable is set, so any open made in a test finds an
        // emulator answering for PARA0001.
        ASSERT_TRUE(m_ice.start(korvo::test::mcuDataFile()));
        setenv("KORVO_PARALLEL", "sim:PARA0001", 1);
    }
    void TearDown() override {
        // COM_Close runs even when an assertion ended the test with a channel open, so the next
        // test starts closed; the variable is then removed so it does not leak into other tests.
        COM_Close();
        unsetenv("KORVO_PARALLEL");
    }
    IceServerThread m_ice{"PARA0001"};
};

TEST_F(ParallelIce, CardCarriesFramesFromOpenToClose) {
    korvo::test::exerciseLink(WIRELET_DEV_PARA_CARD_9X, nullptr, 0xFFFF);
    korvo::test::exerciseLink(WIRELET_DEV_PARA_CARD_NT, nullptr, 0x12D0);
}

TEST_F(ParallelIce, PortCarriesFramesInEveryMode) {
    for (const int32_t type : {WIRELET_DEV_LPT_EPP, WIRELET_DEV_LPT_ECP, WIRELET_DEV_LPT_BYTE,
                               WIRELET_DEV_LPT_NIBBLE}) {
        SCOPED_TRACE(type);
        korvo::test::exerciseLink(type, nullptr, 0x378);
    }
    // After the explicit modes, the best-mode request on the same simulated port settles on ECP,
    // which COM_Is_Open reports as the open type.
    ASSERT_EQ(1, COM_Open(WIRELET_DEV_LPT_BEST, nullptr, 0xFFFF));
    int32_t type = 0;
    EXPECT_EQ(1, COM_Is_Open(&type));
    EXPECT_EQ(WIRELET_DEV_LPT_ECP, type);
    EXPECT_EQ("(0", korvo::test::exchange("(22)").substr(0, 2));
}

TEST_F(ParallelIce, SharedInterfaceExchangesInsideALockBracket) {
    // Type 13 with text "1" opens without the shared lock, so a send before COM_Lock fails with
    // the lock handshake code.
    ASSERT_EQ(1, COM_Open(13, "1", 0x378)) << COM_GetLastError();
    const uint8_t request[] = {'(', '2', '2', ')'};
    EXPECT_EQ(0, COM_SendBlock(request, sizeof request));
    EXPECT_EQ(WIRELET_ERR_LOCK_HANDSHAKE, COM_GetLastError());
    ASSERT_EQ(1, COM_Lock());
    EXPECT_EQ("(0", korvo::test::exchange("(22)").substr(0, 2));
    int32_t pending = 1;
    EXPECT_EQ(1, COM_ReceivePolling(&pending));
    EXPECT_EQ(0, pending);
    EXPECT_EQ(1, COM_UnLock());
    EXPECT_EQ(1, COM_Close());
}

TEST(ParallelBackEnd, SimulatedHardwareWithoutAnEmulatorIsRefused) {
    // No emulator serves this serial, so both the card and the register-level port fail to open.
    // The variable is unset at the end because EXPECT failures do not abort the test.
    setenv("KORVO_PARALLEL", "sim:NOSUCHSERIAL", 1);
    EXPECT_EQ(0, COM_Open(WIRELET_DEV_PARA_CARD_9X, nullptr, 0xFFFF));
    EXPECT_EQ(WIRELET_ERR_OPEN_FAILED, COM_GetLastError());
    EXPECT_EQ(0, COM_Open(WIRELET_DEV_LPT_NIBBLE, nullptr, 0x378));
    EXPECT_EQ(WIRELET_ERR_OPEN_FAILED, COM_GetLastError());
    unsetenv("KORVO_PARALLEL");
}

}  // namespace
