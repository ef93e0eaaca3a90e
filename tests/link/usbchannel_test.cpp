// The USB channel against device threads on the virtual USB layer: device
// selection, the serial-number lock between processes, the control requests,
// partial receives, stale data and a device that dies mid-exchange.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <numeric>
#include <string>
#include <vector>

#include "korvo/platform/devicelock.h"
#include "testdevice.h"
#include "wirelet/wirelet.h"

namespace {

using korvo::test::ControlRecord;
using korvo::test::TestDevice;
using Bytes = std::vector<uint8_t>;
namespace vusb = korvo::platform::vusb;

void echo(TestDevice&, vusb::DeviceConnection& connection, const Bytes& data) {
    connection.send(data);
}

// Sends one byte and expects the echo.
void expectEcho(uint8_t byte) {
    ASSERT_EQ(1, COM_SendBlock(&byte, 1));
    uint8_t reply = 0;
    ASSERT_EQ(1, COM_ReceiveBlock(&reply, 1));
    EXPECT_EQ(byte, reply);
}

TEST(UsbChannel, SerialNumberTextPicksTheDeviceWithoutRegardToCase) {
    TestDevice first("EMU0001");
    TestDevice second("EMU0002");
    first.onData(echo);
    second.onData(echo);
    first.start();
    second.start();

    ASSERT_EQ(1, COM_Open(WIRELET_DEV_USB, "emu0002", 0));
    expectEcho('x');
    EXPECT_EQ(1, second.connections());
    EXPECT_EQ(0, first.connections());
    ASSERT_EQ(1, COM_Close());

    // Without a serial number the first in name order is taken.
    ASSERT_EQ(1, COM_Open(WIRELET_DEV_USB, nullptr, 0));
    expectEcho('y');
    EXPECT_EQ(1, first.connections());
    ASSERT_EQ(1, COM_Close());
}

TEST(UsbChannel, NoMatchingDeviceGives16005AfterTheAttempts) {
    TestDevice other("EMU0001");
    other.start();
    EXPECT_EQ(0, COM_Open(WIRELET_DEV_USB, "EMU0009", 0));
    EXPECT_EQ(WIRELET_ERR_OPEN_FAILED, COM_GetLastError());
    EXPECT_EQ(0, COM_Is_Open(nullptr));
    EXPECT_EQ(0, other.connections());
}

// The child is forked before any thread exists; it reports its opens through a
// pipe: the emulator in use, named in any spelling of its serial number or by
// none (the first device), fails at once with 16015 and without the retry
// attempts; a different one opens normally.
TEST(UsbChannel, SecondProcessIsKeptOffTheSameEmulatorOnly) {
    TestDevice first("EMU0001");
    TestDevice second("EMU0002");
    int go[2];
    int results[2];
    ASSERT_EQ(0, pipe(go));
    ASSERT_EQ(0, pipe(results));
    const char* const spellings[] = {"EMU0001", "emu0001", "Emu0001", nullptr};
    constexpr int kSpellings = 4;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char start = 0;
        if (read(go[0], &start, 1) != 1) _exit(2);
        int32_t report[2 * kSpellings + 2] = {};
        for (int i = 0; i < kSpellings; ++i) {
            report[2 * i] = COM_Open(WIRELET_DEV_USB, spellings[i], 1);
            report[2 * i + 1] = COM_GetLastError();
            if (report[2 * i]) COM_Close();
        }
        report[2 * kSpellings] = COM_Open(WIRELET_DEV_USB, "EMU0002", 1);
        report[2 * kSpellings + 1] = COM_GetLastError();
        if (report[2 * kSpellings]) COM_Close();
        const bool sent = write(results[1], report, sizeof(report)) == sizeof(report);
        _exit(sent ? 0 : 3);
    }
    first.start();
    second.start();
    ASSERT_EQ(1, COM_Open(WIRELET_DEV_USB, "emu0001", 1));
    ASSERT_EQ(1, write(go[1], "g", 1));

    int32_t report[2 * kSpellings + 2] = {};
    pollfd waitForChild{results[0], POLLIN, 0};
    // A spelling that missed the lock would wait out the attempts: 4 s each.
    ASSERT_EQ(1, poll(&waitForChild, 1, 60000));
    ASSERT_EQ(static_cast<ssize_t>(sizeof(report)), read(results[0], report, sizeof(report)));
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    for (int i = 0; i < kSpellings; ++i) {
        const char* name = spellings[i] ? spellings[i] : "(none)";
        EXPECT_EQ(0, report[2 * i]) << name;
        EXPECT_EQ(WIRELET_ERR_IN_USE, report[2 * i + 1]) << name;
    }
    EXPECT_EQ(1, report[2 * kSpellings]);
    EXPECT_EQ(1, first.connections());
    EXPECT_EQ(1, second.connections());
    EXPECT_EQ(1, COM_Close());
    for (int fd : {go[0], go[1], results[0], results[1]}) close(fd);
}

TEST(UsbChannel, ControlRequestsReachTheDeviceWithTheirValues) {
    TestDevice device("EMU0001");
    device.start();
    ASSERT_EQ(1, COM_Open(WIRELET_DEV_USB, "EMU0001", 1));
    EXPECT_EQ(1, COM_SetTimeOut(100000));
    int32_t pending = -1;
    EXPECT_EQ(1, COM_ReceivePolling(&pending));
    EXPECT_EQ(0, pending);
    // Only the upper half of the 8-byte answer is set: still "data waiting".
    device.setAnswer(vusb::kControlPoll, uint64_t{1} << 32);
    EXPECT_EQ(1, COM_ReceivePolling(&pending));
    EXPECT_EQ(1, pending);
    EXPECT_EQ(1, COM_Lock());  // not a shared device: nothing to reserve
    EXPECT_EQ(1, COM_UnLock());
    EXPECT_EQ(1, COM_Close());
    EXPECT_EQ(1, COM_SetTimeOut(4));  // the default outlives the channel

    const std::vector<ControlRecord> expected = {{0x222008, 4}, {0x22200C, 0}, {0x222008, 100000},
                                                 {0x222004, 0}, {0x222004, 0}, {0x222010, 0}};
    EXPECT_EQ(expected, device.controls());
}

TEST(UsbChannel, RefusedStartFailsTheOpenAndReleasesTheDevice) {
    TestDevice device("EMU0001");
    device.start();
    device.setAnswer(vusb::kControlStart, 0);
    EXPECT_EQ(0, COM_Open(WIRELET_DEV_USB, "EMU0001", 1));
    EXPECT_EQ(WIRELET_ERR_OPEN_FAILED, COM_GetLastError());
    EXPECT_EQ(0, COM_Is_Open(nullptr));

    // Neither the lock nor the device is left behind.
    korvo::platform::DeviceLock lock("WireletDLL_USB_SemaphoreEMU0001");
    EXPECT_TRUE(lock.acquire(1));
    lock.release();
    device.setAnswer(vusb::kControlStart, 1);
    EXPECT_EQ(1, COM_Open(WIRELET_DEV_USB, "EMU0001", 1));
    EXPECT_EQ(1, COM_Close());
}

// A hung emulator (present, but it never serves) costs one time-out, not a hang.
TEST(UsbChannel, DeviceThatNeverAnswersFailsTheOpenWithinTheTimeOut) {
    auto silent = vusb::DeviceServer::create("EMU0001");
    ASSERT_TRUE(silent);
    EXPECT_EQ(0, COM_Open(WIRELET_DEV_USB, "EMU0001", 1));
    EXPECT_EQ(WIRELET_ERR_OPEN_FAILED, COM_GetLastError());
    EXPECT_EQ(0, COM_Is_Open(nullptr));
    korvo::platform::DeviceLock lock("WireletDLL_USB_SemaphoreEMU0001");
    EXPECT_TRUE(lock.acquire(1));
}

// The device answers "A" with 3 + 2 bytes in two packets, "B" with ten bytes
// in one and "C" with 2000 bytes (two packets of at most 1024).
void scriptedReplies(TestDevice&, vusb::DeviceConnection& connection, const Bytes& data) {
    if (data == Bytes{'A'}) {
        connection.send(Bytes{1, 2, 3});
        connection.send(Bytes{4, 5});
    } else if (data == Bytes{'B'}) {
        Bytes ten(10);
        std::iota(ten.begin(), ten.end(), uint8_t{10});
        connection.send(ten);
    } else if (data == Bytes{'C'}) {
        Bytes many(2000);
        for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<uint8_t>(i * 7);
        connection.send(many);
    } else if (data == Bytes{'R'}) {
        connection.send(Bytes{0x55});
    }
}

class UsbExchange : public testing::Test {
protected:
    void SetUp() override {
        m_device.onData(scriptedReplies);
        m_device.start();
        ASSERT_EQ(1, COM_Open(WIRELET_DEV_USB, nullptr, 1));
    }
    void TearDown() override { COM_Close(); }
    static void send(uint8_t command) { ASSERT_EQ(1, COM_SendBlock(&command, 1)); }
    static int32_t received() {
        int32_t count = -1;
        EXPECT_EQ(1, COM_Return_data_size(&count));
        return count;
    }

    TestDevice m_device{"EMU0001"};
};

TEST_F(UsbExchange, ShortReceiveReportsTheCountAndTheNextReadGoesToTheDevice) {
    send('A');
    Bytes buffer(5, 0);
    EXPECT_EQ(0, COM_ReceiveBlock(buffer.data(), 5));
    EXPECT_EQ(WIRELET_ERR_SHORT_RECEIVE, COM_GetLastError());
    EXPECT_EQ(3, received());
    EXPECT_EQ((Bytes{1, 2, 3, 0, 0}), buffer);
    EXPECT_EQ(1, COM_ReceiveBlock(buffer.data(), 2));
    EXPECT_EQ(2, received());
    EXPECT_EQ(4, buffer[0]);
    EXPECT_EQ(5, buffer[1]);
}

TEST_F(UsbExchange, SmallReceivesAreServedFromTheBuffer) {
    send('B');
    uint8_t byte = 0;
    ASSERT_EQ(1, COM_ReceiveBlock(&byte, 1));
    EXPECT_EQ(10, byte);
    int32_t pending = 0;
    EXPECT_EQ(1, COM_ReceivePolling(&pending));
    EXPECT_EQ(1, pending);
    Bytes rest(9);
    ASSERT_EQ(1, COM_ReceiveBlock(rest.data(), 9));
    EXPECT_EQ(9, received());
    EXPECT_EQ(11, rest.front());
    EXPECT_EQ(19, rest.back());
    // Served from the buffer: the device saw no poll request.
    for (const ControlRecord& control : m_device.controls()) {
        EXPECT_NE(vusb::kControlPoll, control.code);
    }
}

// The frame reader asks for 2048 bytes and takes what one device read gives.
TEST_F(UsbExchange, LargeRepliesComeInDeviceReadsOfAtMost1024) {
    send('C');
    Bytes all;
    Bytes block(2048);
    for (int32_t expected : {1024, 976}) {
        EXPECT_EQ(0, COM_ReceiveBlock(block.data(), 2048));
        EXPECT_EQ(WIRELET_ERR_SHORT_RECEIVE, COM_GetLastError());
        ASSERT_EQ(expected, received());
        all.insert(all.end(), block.begin(), block.begin() + expected);
    }
    ASSERT_EQ(2000u, all.size());
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(static_cast<uint8_t>(i * 7), all[i]);
}

TEST_F(UsbExchange, SendDiscardsDataThatWasNotRead) {
    send('B');
    uint8_t byte = 0;
    ASSERT_EQ(1, COM_ReceiveBlock(&byte, 1));
    send('R');
    ASSERT_EQ(1, COM_ReceiveBlock(&byte, 1));
    EXPECT_EQ(0x55, byte);
}

TEST_F(UsbExchange, LongSendsGoOutInPiecesOf4096) {
    Bytes data(10000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251);
    ASSERT_EQ(1, COM_SendBlock(data.data(), static_cast<int32_t>(data.size())));
    ASSERT_TRUE(m_device.waitForPackets(3));
    const auto packets = m_device.packets();
    ASSERT_EQ(3u, packets.size());
    EXPECT_EQ(4096u, packets[0].size());
    EXPECT_EQ(4096u, packets[1].size());
    EXPECT_EQ(1808u, packets[2].size());
    Bytes joined;
    for (const Bytes& p : packets) joined.insert(joined.end(), p.begin(), p.end());
    EXPECT_EQ(data, joined);
}

// A silent emulator is a time-out (16007), told apart from a lost one (16014).
TEST_F(UsbExchange, NothingArrivingGives16007AfterTheTimeOut) {
    uint8_t byte = 0;
    EXPECT_EQ(0, COM_ReceiveBlock(&byte, 1));
    EXPECT_EQ(WIRELET_ERR_TIMEOUT, COM_GetLastError());
    EXPECT_EQ(0, received());
}

// The emulator process dies after part of its reply: what it sent is still
// delivered, then every call fails with a link error instead of hanging or
// raising SIGPIPE; closing still succeeds.
TEST(UsbChannel, DeviceVanishingMidExchangeGivesLinkErrors) {
    TestDevice device("EMU0001");
    device.onData([](TestDevice& self, vusb::DeviceConnection& connection, const Bytes&) {
        connection.send(Bytes{'(', '0'});
        self.vanish();
    });
    device.start();
    ASSERT_EQ(1, COM_Open(WIRELET_DEV_USB, "EMU0001", 1));
    const uint8_t request[] = {'(', '2', '2', ')'};
    ASSERT_EQ(1, COM_SendBlock(request, 4));
    ASSERT_TRUE(device.waitUntilGone());

    Bytes reply(5);
    EXPECT_EQ(0, COM_ReceiveBlock(reply.data(), 5));
    EXPECT_EQ(WIRELET_ERR_SHORT_RECEIVE, COM_GetLastError());
    EXPECT_EQ(0, COM_ReceiveBlock(reply.data(), 1));
    EXPECT_EQ(WIRELET_ERR_RECEIVE, COM_GetLastError());
    EXPECT_EQ(0, COM_SendBlock(request, 4));
    EXPECT_EQ(WIRELET_ERR_SEND, COM_GetLastError());
    int32_t pending = 0;
    EXPECT_EQ(0, COM_ReceivePolling(&pending));
    EXPECT_EQ(WIRELET_ERR_RECEIVE, COM_GetLastError());
    EXPECT_EQ(1, COM_Close());
    EXPECT_TRUE(vusb::enumerateDevices().empty());
}

// Type 22: opened without holding the shared lock; exchanges need COM_Lock.
TEST(UsbChannel, SharedDeviceExchangesNeedTheLock) {
    TestDevice device("QRTV0001");
    device.onData(echo);
    device.start();
    ASSERT_EQ(1, COM_Open(WIRELET_DEV_USB_QRTV_CTRL, nullptr, 0));
    int32_t type = 0;
    EXPECT_EQ(1, COM_Is_Open(&type));
    EXPECT_EQ(WIRELET_DEV_USB_QRTV_CTRL, type);

    uint8_t byte = 'q';
    EXPECT_EQ(0, COM_SendBlock(&byte, 1));
    EXPECT_EQ(WIRELET_ERR_LOCK_HANDSHAKE, COM_GetLastError());
    EXPECT_EQ(0, COM_ReceiveBlock(&byte, 1));
    EXPECT_EQ(WIRELET_ERR_LOCK_HANDSHAKE, COM_GetLastError());
    int32_t pending = -1;
    EXPECT_EQ(1, COM_ReceivePolling(&pending));  // borrows the lock for the request
    EXPECT_EQ(0, pending);

    ASSERT_EQ(1, COM_Lock());
    EXPECT_EQ(1, COM_Lock());
    expectEcho('q');
    // While this process holds it, another holder cannot take it.
    korvo::platform::DeviceLock other("WireletDLL_USB_QRTV_CTRL_Semaphore");
    EXPECT_FALSE(other.acquire(1));
    ASSERT_EQ(1, COM_UnLock());
    EXPECT_EQ(1, COM_UnLock());
    EXPECT_TRUE(other.acquire(1));

    // Held elsewhere: COM_Lock waits out the time-out.
    EXPECT_EQ(0, COM_Lock());
    EXPECT_EQ(WIRELET_ERR_TIMEOUT, COM_GetLastError());
    other.release();
    EXPECT_EQ(1, COM_Close());
}

}  // namespace
