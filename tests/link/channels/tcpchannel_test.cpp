// The TCP stream channel against q90ice's TCP transport: the whole life of a
// link, a refused connection, a second debugger, a stalled emulator and one
// that goes away mid-reply.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "channeltest.h"
#include "tcpchannel.h"

namespace {

using korvo::link::TcpChannel;
using korvo::test::IceServerThread;

korvo::sim::ServerOptions tcpOnly() {
    korvo::sim::ServerOptions options;
    options.serial.clear();
    options.tcpPort = 0;
    return options;
}

// A loopback port that nobody listens on: bound, then closed.
int unusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

class TcpLink : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_ice.start(korvo::test::mcuDataFile())); }
    int port() { return m_ice.server().tcpPort(); }
    // A channel of its own with a short time-out, opened on q90ice.
    void openFast(TcpChannel& channel, int32_t timeOutMs = 1000) {
        channel.setTimeOutMs(timeOutMs);
        ASSERT_EQ(1, channel.Open(WIRELET_DEV_TCP_OR_SIM, "127.0.0.1", port()));
    }
    IceServerThread m_ice{tcpOnly()};
};

TEST_F(TcpLink, CarriesFramesFromOpenToCloseAndAgain) {
    korvo::test::exerciseLink(WIRELET_DEV_TCP_OR_SIM, "localhost", port());
}

TEST(TcpChannel, RefusedConnectionGives16015AndBadTextsAreRefused) {
    EXPECT_EQ(0, COM_Open(WIRELET_DEV_TCP_OR_SIM, "127.0.0.1", unusedPort()));
    EXPECT_EQ(WIRELET_ERR_IN_USE, COM_GetLastError());
    EXPECT_EQ(0, COM_Is_Open(nullptr));
    EXPECT_EQ(0, COM_Open(WIRELET_DEV_TCP_OR_SIM, "no-such-host.invalid", 1));
    EXPECT_EQ(WIRELET_ERR_OPEN_FAILED, COM_GetLastError());
    EXPECT_EQ(0, COM_Open(WIRELET_DEV_TCP_OR_SIM, "127.0.0.1", 70000));
    EXPECT_EQ(WIRELET_ERR_BAD_PARAMETER, COM_GetLastError());
}

// q90ice serves one debugger: a second connection is closed at once, which
// the second channel sees as a failed receive, not as a hang.
TEST_F(TcpLink, SecondDebuggerIsTurnedAway) {
    TcpChannel first;
    TcpChannel second;
    openFast(first);
    const auto status = korvo::test::bytesOf("(22)");
    ASSERT_EQ(1, first.Send(status));
    uint8_t reply[5];
    ASSERT_EQ(1, first.Receive(reply));
    openFast(second);
    ASSERT_EQ(1, second.Send(status));
    EXPECT_EQ(0, second.Receive(reply));
    EXPECT_EQ(WIRELET_ERR_RECEIVE, second.lastError());
    ASSERT_EQ(1, first.Send(status));
    EXPECT_EQ(1, first.Receive(reply));
}

TEST_F(TcpLink, TimeOutsShortRepliesAndPolling) {
    TcpChannel channel;
    openFast(channel);
    korvo::test::exerciseTimeOutsAndShortReceives(channel, m_ice);
}

// The emulator stops serving mid-exchange: the channel reports link errors
// (no SIGPIPE, no hang) and closes cleanly.
TEST_F(TcpLink, EmulatorGoneMidTransferGivesLinkErrors) {
    TcpChannel channel;
    openFast(channel);
    m_ice.stop();
    const std::string frame = korvo::test::downloadFrame(50000);
    const auto bytes = korvo::test::bytesOf(frame);
    int32_t sent = 1;
    for (int i = 0; i < 20 && sent; ++i) sent = channel.Send(bytes);
    EXPECT_EQ(0, sent);
    EXPECT_EQ(WIRELET_ERR_SEND, channel.lastError());
    uint8_t byte = 0;
    EXPECT_EQ(0, channel.Receive(std::span<uint8_t>(&byte, 1)));
    EXPECT_EQ(WIRELET_ERR_RECEIVE, channel.lastError());
    EXPECT_EQ(1, channel.Close());
    EXPECT_EQ(0, channel.Close());
    EXPECT_EQ(WIRELET_ERR_NOT_OPEN, channel.lastError());
}

}  // namespace
