// The serial channel against q90ice's serial line (a pseudo-terminal pair):
// the whole life of a link, the port texts and baud codes, the lock that
// keeps a second serial link off, a stalled emulator and one that goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "channeltest.h"
#include "korvo/platform/devicelock.h"
#include "sandbox.h"
#include "serialchannel.h"
#include "serialline.h"

namespace {

using korvo::link::SerialChannel;
using korvo::test::IceServerThread;

korvo::sim::ServerOptions serialOnly(std::shared_ptr<korvo::sim::SerialLine> line) {
    korvo::sim::ServerOptions options;
    options.serial.clear();
    options.transports.push_back(std::move(line));
    return options;
}

class SerialLink : public testing::Test {
protected:
    static std::shared_ptr<korvo::sim::SerialLine> makeLine() {
        std::string error;
        std::shared_ptr<korvo::sim::SerialLine> line =
            korvo::sim::SerialLine::create(korvo::test::sandboxDirectory() + "/ttyQ90", &error);
        EXPECT_TRUE(line) << error;
        return line;
    }
    void SetUp() override {
        ASSERT_TRUE(m_line);
        ASSERT_TRUE(m_ice.start(korvo::test::mcuDataFile()));
    }
    void openFast(SerialChannel& channel) {
        channel.setTimeOutMs(1000);
        ASSERT_EQ(1, channel.Open(WIRELET_DEV_SERIAL, m_line->path().c_str(), 11520));
    }
    std::shared_ptr<korvo::sim::SerialLine> m_line = makeLine();
    IceServerThread m_ice{serialOnly(m_line)};
};

TEST_F(SerialLink, CarriesFramesFromOpenToCloseAndAgain) {
    korvo::test::exerciseLink(WIRELET_DEV_SERIAL, m_line->path().c_str(), 3840);
}

// "COMn" names $KORVO_COMn, else the n-th standard port; a path stays as it is.
TEST(SerialChannel, PortTextsNameDevices) {
    unsetenv("KORVO_COM2");
    EXPECT_EQ("/dev/ttyS1", SerialChannel::devicePath("COM2"));
    EXPECT_EQ("/dev/ttyS0", SerialChannel::devicePath("com1"));
    setenv("KORVO_COM2", "/dev/ttyUSB0", 1);
    EXPECT_EQ("/dev/ttyUSB0", SerialChannel::devicePath("COM2"));
    unsetenv("KORVO_COM2");
    EXPECT_EQ("/dev/ttyACM0", SerialChannel::devicePath("/dev/ttyACM0"));
    EXPECT_EQ("", SerialChannel::devicePath("COM2x"));
    EXPECT_EQ("", SerialChannel::devicePath(nullptr));
}

// Codes are the rate divided by ten; the rate itself is not a code.
TEST_F(SerialLink, BaudCodesSetTheLineAndOthersGive16010) {
    const std::string path = m_line->path();
    EXPECT_EQ(0, COM_Open(WIRELET_DEV_SERIAL, path.c_str(), 38400));
    EXPECT_EQ(WIRELET_ERR_BAD_DEVICE_TYPE, COM_GetLastError());
    SerialChannel channel;
    ASSERT_EQ(1, channel.Open(WIRELET_DEV_SERIAL, path.c_str(), 3840));
    const int fd = open(m_line->terminalPath().c_str(), O_RDWR | O_NOCTTY);
    // Exclusive use: the terminal refuses other openers (root excepted).
    if (fd >= 0) {
        termios tio{};
        ASSERT_EQ(0, tcgetattr(fd, &tio));
        EXPECT_EQ(B38400, cfgetospeed(&tio));
        EXPECT_EQ(CS8 | CSTOPB, tio.c_cflag & (CSIZE | CSTOPB | PARENB));
        EXPECT_EQ(IXON | IXOFF, tio.c_iflag & (IXON | IXOFF));
        EXPECT_EQ(0x11, tio.c_cc[VSTART]);
        EXPECT_EQ(0x13, tio.c_cc[VSTOP]);
        close(fd);
    } else {
        EXPECT_EQ(EBUSY, errno);
    }
    EXPECT_EQ(1, channel.Close());
    EXPECT_EQ(0, channel.Close());
    EXPECT_EQ(WIRELET_ERR_NOT_OPEN, channel.lastError());
}

// Any serial link held elsewhere keeps every other off (16015), and a
// failed open leaves the lock free.
TEST_F(SerialLink, SecondSerialLinkIsRefused) {
    {
        korvo::platform::DeviceLock other("WireletDLL_SERIAL_Semaphore");
        ASSERT_TRUE(other.acquire(1));
        EXPECT_EQ(0, COM_Open(WIRELET_DEV_SERIAL, m_line->path().c_str(), 960));
        EXPECT_EQ(WIRELET_ERR_IN_USE, COM_GetLastError());
    }
    EXPECT_EQ(0, COM_Open(WIRELET_DEV_SERIAL, "/nonexistent/tty", 960));
    EXPECT_EQ(WIRELET_ERR_OPEN_FAILED, COM_GetLastError());
    ASSERT_EQ(1, COM_Open(WIRELET_DEV_SERIAL, m_line->path().c_str(), 960));
    EXPECT_EQ(0, COM_Open(WIRELET_DEV_SERIAL, m_line->path().c_str(), 960));
    EXPECT_EQ(WIRELET_ERR_ALREADY_OPEN, COM_GetLastError());
    EXPECT_EQ(1, COM_Close());
}

TEST_F(SerialLink, TimeOutsShortRepliesAndPolling) {
    SerialChannel channel;
    openFast(channel);
    korvo::test::exerciseTimeOutsAndShortReceives(channel, m_ice);
}

// The emulator sends half a reply and leaves the line: the half arrives, the
// rest never does (16007: the line stays, the emulator is silent); q90ice serves the
// next open again.
TEST_F(SerialLink, EmulatorLeavingMidReplyGivesTimeOutsAndTheNextOpenWorks) {
    SerialChannel channel;
    openFast(channel);
    ASSERT_TRUE(m_ice.fault("disconnect 22 1"));
    ASSERT_EQ(1, channel.Send(korvo::test::bytesOf("(22)")));
    uint8_t reply[5];
    int32_t got = 0;
    while (channel.Receive(std::span<uint8_t>(reply + got, 5 - got)) == 0 &&
           channel.lastError() == WIRELET_ERR_SHORT_RECEIVE)
        got += channel.receivedCount();
    EXPECT_EQ(WIRELET_ERR_TIMEOUT, channel.lastError());
    EXPECT_GT(got, 0);
    EXPECT_LT(got, 5);
    ASSERT_EQ(1, channel.Close());
    usleep(50000);  // q90ice notices the port closed
    openFast(channel);
    ASSERT_EQ(1, channel.Send(korvo::test::bytesOf("(22)")));
    for (got = 0; got < 5;) {
        if (channel.Receive(std::span<uint8_t>(reply + got, 5 - got)) == 1) break;
        ASSERT_EQ(WIRELET_ERR_SHORT_RECEIVE, channel.lastError());
        got += channel.receivedCount();
    }
}

}  // namespace
