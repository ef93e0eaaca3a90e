// The exported link API: channel selection, the single current channel, the
// time-out rules and where errors are read. Each test runs in its own process,
// so the library starts with no channel and a 4-second default.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testdevice.h"
#include "wirelet/wirelet.h"

namespace {

using korvo::test::ControlRecord;
using korvo::test::TestDevice;
namespace vusb = korvo::platform::vusb;

TEST(LinkApi, CallsWithoutAChannelFailWith16004) {
    int32_t value = 0;
    uint8_t bytes[4] = {};
    const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
        {"COM_Close", [] { return COM_Close(); }},
        {"COM_SendBlock", [&] { return COM_SendBlock(bytes, 1); }},
        {"COM_ReceiveBlock", [&] { return COM_ReceiveBlock(bytes, 1); }},
        {"COM_ReceivePolling", [&] { return COM_ReceivePolling(&value); }},
        {"COM_Return_data_size", [&] { return COM_Return_data_size(&value); }},
        {"COM_Is_Open", [&] { return COM_Is_Open(&value); }},
        {"COM_Is_Open(null)", [] { return COM_Is_Open(nullptr); }},
        {"COM_Lock", [] { return COM_Lock(); }},
        {"COM_UnLock", [] { return COM_UnLock(); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(0, call());
        EXPECT_EQ(WIRELET_ERR_NOT_OPEN, COM_GetLastError());
    }
}

TEST(LinkApi, DeviceTypesOutsideTheTableGive16010) {
    for (int32_t type : {16, 0, -1, 23, 1000}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(0, COM_Open(type, nullptr, 0));
        EXPECT_EQ(WIRELET_ERR_BAD_DEVICE_TYPE, COM_GetLastError());
        EXPECT_EQ(0, COM_Is_Open(nullptr));
    }
}

// Parallel channels whose hardware back end is not to be had fail cleanly and leave no
// channel: the card and the port with 16016, the shared interfaces (whose open reports every
// driver failure alike) with 16005.
TEST(LinkApi, ParallelChannelsWithoutABackEndFailCleanly) {
    setenv("KORVO_PARALLEL", "none", 1);
    struct Case {
        int32_t type;
        const char* text;
        int32_t number;
        int32_t code;
    };
    const Case cases[] = {
        {4, nullptr, 0xFFFF, WIRELET_ERR_PLATFORM},   {5, nullptr, 0xFFFF, WIRELET_ERR_PLATFORM},
        {6, nullptr, 0x378, WIRELET_ERR_PLATFORM},    {10, nullptr, 0x378, WIRELET_ERR_PLATFORM},
        {12, "0", 0x378, WIRELET_ERR_OPEN_FAILED},    {15, "3", 0x378, WIRELET_ERR_OPEN_FAILED},
        {17, nullptr, 0x378, WIRELET_ERR_OPEN_FAILED}, {21, nullptr, 0x378, WIRELET_ERR_OPEN_FAILED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(0, COM_Open(c.type, c.text, c.number));
        EXPECT_EQ(c.code, COM_GetLastError());
        EXPECT_EQ(0, COM_Is_Open(nullptr));
    }
    unsetenv("KORVO_PARALLEL");
}

TEST(LinkApi, SecondOpenFailsAndMarksTheOpenChannel) {
    TestDevice device("EMU0001");
    device.start();
    ASSERT_EQ(1, COM_Open(WIRELET_DEV_USB, nullptr, 0));
    int32_t type = 0;
    EXPECT_EQ(1, COM_Is_Open(&type));
    EXPECT_EQ(WIRELET_DEV_USB, type);
    EXPECT_EQ(1, COM_Is_Open(nullptr));

    EXPECT_EQ(0, COM_Open(WIRELET_DEV_LAN, "emulator", 0));
    EXPECT_EQ(WIRELET_ERR_ALREADY_OPEN, COM_GetLastError());
    EXPECT_EQ(1, COM_Is_Open(&type));
    EXPECT_EQ(WIRELET_DEV_USB, type);

    // The closed channel's last error stays readable; a second close has no channel.
    EXPECT_EQ(1, COM_Close());
    EXPECT_EQ(WIRELET_ERR_ALREADY_OPEN, COM_GetLastError());
    EXPECT_EQ(0, COM_Close());
    EXPECT_EQ(WIRELET_ERR_NOT_OPEN, COM_GetLastError());
}

TEST(LinkApi, TimeOutsBelowFourAreIgnoredAndOthersStayForLaterOpens) {
    TestDevice device("EMU0001");
    device.start();
    EXPECT_EQ(1, COM_SetTimeOut(3));
    ASSERT_EQ(1, COM_Open(WIRELET_DEV_USB, nullptr, 0));
    EXPECT_EQ(1, COM_SetTimeOut(0));
    EXPECT_EQ(1, COM_SetTimeOut(9));
    ASSERT_EQ(1, COM_Close());
    ASSERT_EQ(1, COM_Open(WIRELET_DEV_USB, nullptr, 0));
    ASSERT_EQ(1, COM_Close());
    EXPECT_EQ(1, COM_SetTimeOut(4));  // the default outlives the channel
    const std::vector<ControlRecord> expected = {{vusb::kControlSetTimeOut, 4},
                                                 {vusb::kControlSetTimeOut, 9},
                                                 {vusb::kControlSetTimeOut, 9}};
    EXPECT_EQ(expected, device.controls());
}

TEST(LinkApi, BadArgumentsGive16003OnTheOpenChannel) {
    TestDevice device("EMU0001");
    device.start();
    ASSERT_EQ(1, COM_Open(WIRELET_DEV_USB, nullptr, 0));
    uint8_t byte = 0;
    EXPECT_EQ(0, COM_SendBlock(nullptr, 3));
    EXPECT_EQ(WIRELET_ERR_BAD_PARAMETER, COM_GetLastError());
    EXPECT_EQ(0, COM_ReceiveBlock(&byte, -1));
    EXPECT_EQ(WIRELET_ERR_BAD_PARAMETER, COM_GetLastError());
    EXPECT_EQ(0, COM_ReceivePolling(nullptr));
    EXPECT_EQ(WIRELET_ERR_BAD_PARAMETER, COM_GetLastError());
    EXPECT_EQ(0, COM_Return_data_size(nullptr));
    EXPECT_EQ(WIRELET_ERR_BAD_PARAMETER, COM_GetLastError());
    EXPECT_EQ(1, COM_Close());
}

}  // namespace
