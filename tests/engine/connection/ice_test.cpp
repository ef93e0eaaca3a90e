// IN1_Init and the MCU debug data against q90ice's server running in-process.
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <korvo/platform/devicelock.h>
#include <korvo/platform/scriptedhost.h>
#include <korvo/platform/settings.h>
#include <wirelet/wirelet.h>

#include "connectiontest.h"
#include "target/debugdata.h"

namespace korvo::test {
namespace {

using korvo::platform::Answer;
using korvo::platform::HostCall;

class IceConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shipped korvo.fwi and Q90ICE.MOT, found through the data directory.
        setenv("KORVO_DATA_DIR", KORVO_TEST_DATA, 1);
        setenv("Q90DAT", KORVO_TEST_DATA, 1);
        korvo::engine::protocol::connection().setDownloadSettleMs(0);
        ASSERT_TRUE(ice.start());
    }
    void TearDown() override { IN1_Dis_Connect(); }

    // The firmware version q90ice reports, read with a fresh handshake.
    std::string reportedVersion() {
        const char* text = nullptr;
        EXPECT_EQ(IN1_Get_Version_info(&text), 1);
        const std::string all = text != nullptr ? text : "";
        // Looks for "Ver." only after "Firmware", so the program's own "Ver." line is skipped.
        // "Firmware        Ver.1.02.04\n" yields "1.02.04". Without "Firmware" both finds give
        // npos and the result is "".
        const std::size_t at = all.find("Ver.", all.find("Firmware"));
        return at == std::string::npos ? "" : all.substr(at + 4, all.find('\n', at) - at - 4);
    }

    korvo::platform::ScriptedHost host;
    korvo::platform::ScopedHost scoped{host};
    IceRunner ice;
};

TEST_F(IceConnectionTest, ConnectsAndIdentifiesTheEmulator) {
    ASSERT_EQ(IN1_Init(IN1_KIND_USB, "", 1), 1) << xdb_err << " " << xdb_err_info[0].text;
    EXPECT_EQ(Conf[18], 'A');
    // These are the same model and hardware as the "51, 0, 2A" line the fake tests write to
    // korvo.fwi.
    EXPECT_EQ(Conf[24], 0x51);
    EXPECT_EQ(Conf[25], 0x2A);
    EXPECT_EQ(IN2_Get_target_type(), 0);
    EXPECT_EQ(IN1_Get_service_info(302), 2);
    EXPECT_EQ(IN1_Get_service_info(299), 1);
    EXPECT_EQ(IN1_Get_service_info(290), 0);
    EXPECT_TRUE(host.calls().empty());  // firmware up to date: nothing asked
    int32_t state = 0;
    EXPECT_EQ(IN2_Check_MCU_status(&state), 1);
    EXPECT_NE(state, KORVO_RUNNING);
    int32_t clock = -1;
    EXPECT_EQ(IN2_Get_clock(&clock), 1);
    EXPECT_EQ(clock, 0);

    // The settings' MCU name becomes the DATAFILE line of the version text.
    korvo::platform::settings().writeString("INIT", "MCU", "Q90A20");
    const char* text = nullptr;
    ASSERT_EQ(IN1_Get_Version_info(&text), 1);
    EXPECT_NE(std::string(text).find("KORVO           Ver.1.01.00\nFirmware        Ver.1.02.04\n"
                                     "DATAFILE        Q90A20.DAT\n\n"),
              std::string::npos)
        << text;
}

TEST_F(IceConnectionTest, DownloadsOlderFirmwareWhenTheUserAgrees) {
    // 1.02.03 is older than the 1.02.04 that the data directory holds, so IN1_Init asks first and
    // downloads after Ok.
    ice.fault("firmware 1.02.03");
    host.queueAnswer(Answer::Ok);
    ASSERT_EQ(IN1_Init(IN1_KIND_USB, IceRunner::kSerial, 1), 1) << xdb_err;
    ASSERT_FALSE(host.calls().empty());
    EXPECT_EQ(host.calls()[0].kind, HostCall::Kind::MessageBox);
    EXPECT_EQ(host.calls()[0].text, "We should download new firmware.");
    EXPECT_EQ(host.calls()[0].caption, "Warning");
    bool progress = false;
    for (const HostCall& call : host.calls()) {
        if (call.kind == HostCall::Kind::ProgressOpen) {
            progress = true;
            EXPECT_EQ(call.caption, "Monitor Downloading");
        }
    }
    EXPECT_TRUE(progress);
    // The progress window must be closed again by the time IN1_Init returns.
    EXPECT_FALSE(host.progressIsOpen());
    EXPECT_EQ(reportedVersion(), "1.02.04");
}

TEST_F(IceConnectionTest, MissingFirmwareIsDownloadedToo) {
    // Missing firmware is downloaded after the same question, and afterwards the emulator reports
    // present '1'.
    ice.fault("firmware missing");
    host.queueAnswer(Answer::Ok);
    ASSERT_EQ(IN1_Init(IN1_KIND_USB, "", 1), 1) << xdb_err;
    EXPECT_EQ(ice.ice().firmware.present, '1');
    EXPECT_EQ(reportedVersion(), "1.02.04");
}

TEST_F(IceConnectionTest, CancelAtTheQuestionKeepsTheFirmwareAndConnects) {
    ice.fault("firmware 1.02.03");
    // After Cancel the old firmware stays, and no progress window was ever opened.
    host.queueAnswer(Answer::Cancel);
    ASSERT_EQ(IN1_Init(IN1_KIND_USB, "", 1), 1) << xdb_err;
    EXPECT_EQ(reportedVersion(), "1.02.03");
    for (const HostCall& call : host.calls()) EXPECT_NE(call.kind, HostCall::Kind::ProgressOpen);
}

TEST_F(IceConnectionTest, NewerFirmwareFailsWith1461) {
    // The emulator is newer than the shipped monitor, so IN1_Init fails with no question asked.
    ice.fault("firmware 1.02.05");
    EXPECT_EQ(IN1_Init(IN1_KIND_USB, "", 1), 0);
    EXPECT_EQ(xdb_err, IN_ERR_FW_NEWER);
}

TEST_F(IceConnectionTest, KindsWithoutAConnection) {
    xdb_err = 4242;
    EXPECT_EQ(IN1_Init(IN1_KIND_SERIAL, "COM1", 3), 0);
    EXPECT_EQ(xdb_err, IN_ERR_CONNECT);
    EXPECT_EQ(IN1_Init(1000, "", 1), 0);
    EXPECT_EQ(xdb_err, IN_ERR_CONNECT);
}

TEST_F(IceConnectionTest, EmulatorHeldByAnotherDebugger) {
    // Holding the lock under the same name that the USB link uses makes COM_Open see the emulator
    // as in use.
    korvo::platform::DeviceLock rival(std::string("WireletDLL_USB_Semaphore") + IceRunner::kSerial);
    ASSERT_TRUE(rival.acquire(0));
    EXPECT_EQ(IN1_Init(IN1_KIND_USB, IceRunner::kSerial, 1), 0);
    EXPECT_EQ(xdb_err, IN_ERR_CONNECT);
    EXPECT_EQ(COM_GetLastError(), WIRELET_ERR_IN_USE);
}

TEST_F(IceConnectionTest, ShippedMcuDebugDataAreAccepted) {
    struct Case {
        const char* mcu;
        int32_t cckCount;
        int32_t cckPos;
        uint16_t selectedWord;
    };
    const Case cases[] = {
        {"Q90A20", 4, 2, 0x04E}, {"Q90A20", 0, -1, 0x04C}, {"Q90B10", 2, 1, 0x04E}};
    ASSERT_EQ(IN1_Init(IN1_KIND_USB, "", 1), 1) << xdb_err;
    for (const Case& c : cases) {
        auto ini = korvo::platform::settings();
        ini.writeInt("INIT", "CCK_CNT", c.cckCount);
        ini.writeInt("INIT", "CCK_POS", c.cckPos);
        char name[16] = {};
        char info[16] = {};
        std::strncpy(name, c.mcu, sizeof name - 1);
        ASSERT_EQ(LOAD_Dat(name, info), 1) << c.mcu << " " << xdb_err;
        const std::string dbg = shippedData("q90.dbg");
        // Only the first six characters of the MCU name are passed.
        IN2_SetDbgFileName(dbg.c_str(), std::string(c.mcu).substr(0, 6).c_str());
        EXPECT_EQ(IN2_SetMcuDbgDat(), 1) << c.mcu << " " << xdb_err << " " << xdb_err_info[0].text;
        const auto& clocks = korvo::engine::debugData().clocks();
        // selected is used as an index into words, so the test relies on it being in range.
        EXPECT_EQ(clocks.words[static_cast<std::size_t>(clocks.selected)], c.selectedWord) << c.mcu;
        EXPECT_EQ(clocks.count, c.cckCount == 0 ? 1 : c.cckCount);
    }
}

TEST_F(IceConnectionTest, ClockSelection) {
    ASSERT_EQ(IN1_Init(IN1_KIND_USB, "", 1), 1) << xdb_err;
    EXPECT_EQ(IN2_Put_clock(1), 1) << xdb_err;
    int32_t clock = 0;
    IN2_Get_clock(&clock);
    EXPECT_EQ(clock, 1);
    // 2 is refused with the function named in the error text, and the earlier selection of 1
    // stays.
    EXPECT_EQ(IN2_Put_clock(2), 0);
    EXPECT_EQ(xdb_err, IN_ERR_ILLEGAL_MODE);
    EXPECT_STREQ(xdb_err_info[0].text, "IN2_Put_clock");
    IN2_Get_clock(&clock);
    EXPECT_EQ(clock, 1);
}

}  // namespace
}  // namespace korvo::test
