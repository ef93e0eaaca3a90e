// The LAN emulator channel against q90ice's LAN side: the whole life of a
// link, a relay on loopback that loses and repeats datagrams, the fragments
// of a send, a second front end (the in-use question), a stalled emulator
// and one that goes away.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channeltest.h"
#include "korvo/platform/scriptedhost.h"
#include "lanchannel.h"
#include "lanserver.h"

namespace {

using korvo::link::LanChannel;
using korvo::test::IceServerThread;
namespace lan = korvo::link::lan;

int boundUdp(int port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A datagram relay on a pair of loopback ports (R, R + 1) in front of the
// emulator's pair (P, P + 1). The rule says how often each datagram goes on:
// 0 lost, 1 passed, 2 repeated. It sees every datagram of both directions
// and records those of the front end to port R.
class Relay {
public:
    struct Datagram {
        bool toEmulator;
        std::vector<uint8_t> bytes;
    };
    using Rule = std::function<int(const Datagram&, int index)>;

    Relay(int emulatorPort, Rule rule) : m_rule(std::move(rule)) {
        for (int attempt = 0; attempt < 200 && m_port == 0; ++attempt) {
            const int port = 30000 + (getpid() * 7 + attempt * 13) % 30000;
            const int a = boundUdp(port);
            const int b = a >= 0 ? boundUdp(port + 1) : -1;
            if (b < 0) {
                if (a >= 0) close(a);
                continue;
            }
            m_front[0] = a;
            m_front[1] = b;
            m_port = port;
        }
        for (int k = 0; k < 2; ++k) {
            m_back[k] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<uint16_t>(emulatorPort + k));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connect(m_back[k], reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        m_thread = std::thread([this] { run(); });
    }
    ~Relay() {
        m_stop = true;
        m_thread.join();
        for (int fd : {m_front[0], m_front[1], m_back[0], m_back[1]}) close(fd);
    }
    int port() const { return m_port; }
    std::vector<Datagram> toEmulator() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    void run() {
        sockaddr_in client[2]{};
        while (!m_stop) {
            pollfd fds[4] = {{m_front[0], POLLIN, 0},
                             {m_front[1], POLLIN, 0},
                             {m_back[0], POLLIN, 0},
                             {m_back[1], POLLIN, 0}};
            if (poll(fds, 4, 20) <= 0) continue;
            for (int i = 0; i < 4; ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                uint8_t buffer[2048];
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n = recvfrom(fds[i].fd, buffer, sizeof buffer, 0,
                                           reinterpret_cast<sockaddr*>(&from), &len);
                if (n <= 0) continue;
                const int k = i % 2;
                Datagram d{i < 2, std::vector<uint8_t>(buffer, buffer + n)};
                if (d.toEmulator) client[k] = from;
                int copies = 1;
                {
                    std::lock_guard lock(m_mutex);
                    if (d.toEmulator && k == 0) m_seen.push_back(d);
                    copies = m_rule(d, m_index++);
                }
                for (int c = 0; c < copies; ++c) {
                    if (d.toEmulator) {
                        send(m_back[k], buffer, static_cast<std::size_t>(n), 0);
                    } else {
                        sendto(m_front[k], buffer, static_cast<std::size_t>(n), 0,
                               reinterpret_cast<sockaddr*>(&client[k]), sizeof client[k]);
                    }
                }
            }
        }
    }

    Rule m_rule;
    int m_front[2] = {-1, -1};
    int m_back[2] = {-1, -1};
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Datagram> m_seen;
    int m_index = 0;
    std::thread m_thread;
};

class LanLink : public testing::Test {
protected:
    static korvo::sim::ServerOptions lanOnly() {
        korvo::sim::ServerOptions options;
        options.serial.clear();
        std::string error;
        std::shared_ptr<korvo::sim::LanServer> lanServer =
            korvo::sim::LanServer::create(0, false, &error);
        EXPECT_TRUE(lanServer) << error;
        if (lanServer) options.transports.push_back(lanServer);
        return options;
    }
    void SetUp() override { ASSERT_TRUE(m_ice.start(korvo::test::mcuDataFile())); }
    int port() {
        return static_cast<korvo::sim::LanServer&>(*m_ice.server().transports().at(0)).port();
    }
    // A channel with short attempt waits.
    void openFast(LanChannel& channel, int port) {
        channel.setAttemptWaitMs(100);
        ASSERT_EQ(1, channel.SetTimeOut(4));
        ASSERT_EQ(1, channel.Open(WIRELET_DEV_LAN, "127.0.0.1", port)) << channel.lastError();
    }
    IceServerThread m_ice{lanOnly()};
};

// Reads a reply a byte at a time through a channel object.
std::string readReply(LanChannel& channel) {
    std::string reply;
    while (reply.size() < 64) {
        uint8_t byte = 0;
        if (channel.Receive(std::span<uint8_t>(&byte, 1)) != 1) return reply;
        reply.push_back(static_cast<char>(byte));
        if (byte == ')') break;
    }
    return reply;
}

TEST_F(LanLink, CarriesFramesFromOpenToCloseAndAgain) {
    korvo::test::exerciseLink(WIRELET_DEV_LAN, "127.0.0.1", port());
}

// Every thirteenth datagram either way is lost and every seventh repeated: the
// acknowledged exchanges carry a 50 000-byte download intact all the same
// (its check would break on a lost or doubled fragment).
TEST_F(LanLink, LostAndRepeatedDatagramsAreMadeGood) {
    Relay relay(port(), [](const Relay::Datagram&, int index) {
        if (index % 13 == 12) return 0;
        return index % 7 == 6 ? 2 : 1;
    });
    ASSERT_NE(0, relay.port());
    LanChannel channel;
    openFast(channel, relay.port());
    const auto frame = korvo::test::bytesOf(korvo::test::downloadFrame(50000));
    ASSERT_EQ(1, channel.Send(frame));
    EXPECT_EQ("(0)", readReply(channel));
    ASSERT_EQ(1, channel.Send(korvo::test::bytesOf("(22)")));
    EXPECT_EQ("(0", readReply(channel).substr(0, 2));
    EXPECT_EQ(1, channel.Close());
}

// A 1000-byte send: fragments of 452, 452 and 96 bytes, more-fragments flags
// 1, 1, 0, consecutive sequence numbers after the connect's 0.
TEST_F(LanLink, SendsGoOutInFragmentsOf452) {
    Relay relay(port(), [](const Relay::Datagram&, int) { return 1; });
    LanChannel channel;
    openFast(channel, relay.port());
    std::vector<uint8_t> block(1000, ' ');
    ASSERT_EQ(1, channel.Send(block));
    std::vector<Relay::Datagram> data;
    for (const auto& d : relay.toEmulator())
        if (d.bytes[0] == lan::kData) data.push_back(d);
    ASSERT_EQ(3u, data.size());
    const std::size_t sizes[] = {452, 452, 96};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lan::kHeader + sizes[i], data[i].bytes.size());
        EXPECT_EQ(i < 2 ? 1 : 0, data[i].bytes[1]);
        EXPECT_EQ(i + 1, static_cast<std::size_t>(data[i].bytes[2] << 8 | data[i].bytes[3]));
        EXPECT_EQ(std::vector<uint8_t>(14, 0),
                  std::vector<uint8_t>(data[i].bytes.begin() + 4, data[i].bytes.begin() + 18));
    }
    EXPECT_EQ(1, channel.Close());
}

// A second front end is told who holds the emulator and asked; Cancel fails
// its open (16005), OK takes the emulator over and the first one is cut off.
TEST_F(LanLink, SecondFrontEndIsAskedBeforeTakingOver) {
    korvo::platform::ScriptedHost host;
    korvo::platform::ScopedHost installed(host);
    LanChannel first;
    openFast(first, port());
    EXPECT_TRUE(host.calls().empty());  // a free emulator asks nothing

    LanChannel second;
    second.setAttemptWaitMs(100);
    host.queueAnswer(korvo::platform::Answer::Cancel);
    EXPECT_EQ(0, second.Open(WIRELET_DEV_LAN, "127.0.0.1", port()));
    EXPECT_EQ(WIRELET_ERR_OPEN_FAILED, second.lastError());
    ASSERT_FALSE(host.calls().empty());
    const auto& question = host.calls().back();
    EXPECT_EQ("Connection Check", question.caption);
    EXPECT_EQ(korvo::platform::Buttons::OkCancel, question.buttons);
    EXPECT_NE(std::string::npos,
              question.text.find("Emulater is already connected to other F/E.\n"
                                 "F/E Info: Ethernet Addr(000000) IP Addr(7F000001)"))
        << question.text;
    EXPECT_NE(std::string::npos, question.text.find("Would you like to connect with current F/E?"));

    ASSERT_EQ(1, first.Send(korvo::test::bytesOf("(22)")));
    EXPECT_EQ("(0", readReply(first).substr(0, 2));

    host.queueAnswer(korvo::platform::Answer::Ok);
    openFast(second, port());
    ASSERT_EQ(1, second.Send(korvo::test::bytesOf("(22)")));
    EXPECT_EQ("(0", readReply(second).substr(0, 2));
    EXPECT_EQ(0, first.Send(korvo::test::bytesOf("(22)")));
    EXPECT_EQ(WIRELET_ERR_SEND, first.lastError());
    EXPECT_EQ(1, second.Close());
}

// A dropped reply: the data requests run out (16007, a time-out); an emulator that
// stops serving fails sends (16013); closing still succeeds.
TEST_F(LanLink, StalledAndVanishedEmulatorGiveLinkErrors) {
    LanChannel channel;
    openFast(channel, port());
    ASSERT_TRUE(m_ice.fault("drop 22 1"));
    ASSERT_EQ(1, channel.Send(korvo::test::bytesOf("(22)")));
    uint8_t byte = 0;
    EXPECT_EQ(0, channel.Receive(std::span<uint8_t>(&byte, 1)));
    EXPECT_EQ(WIRELET_ERR_TIMEOUT, channel.lastError());
    int32_t pending = 1;
    EXPECT_EQ(1, channel.Poll(&pending));
    EXPECT_EQ(0, pending);

    m_ice.stop();
    EXPECT_EQ(0, channel.Send(korvo::test::bytesOf("(22)")));
    EXPECT_EQ(WIRELET_ERR_SEND, channel.lastError());
    EXPECT_EQ(1, channel.Close());
}

TEST(LanChannel, NoEmulatorFailsTheOpen) {
    LanChannel channel;
    channel.setAttemptWaitMs(50);
    ASSERT_EQ(1, channel.SetTimeOut(2));
    EXPECT_EQ(0, channel.Open(WIRELET_DEV_LAN, "127.0.0.1", 9));
    EXPECT_EQ(WIRELET_ERR_OPEN_FAILED, channel.lastError());
    EXPECT_EQ(0, channel.Open(WIRELET_DEV_LAN, "127.0.0.1", 65535));
    EXPECT_EQ(WIRELET_ERR_BAD_PARAMETER, channel.lastError());
}

}  // namespace
