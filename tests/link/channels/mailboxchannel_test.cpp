// The simulator mailbox channel: against q90ice serving a mailbox pair in this
// process, against q90ice started by the channel, and against a scripted
// simulator that follows the mailbox rules (pieces, kept remainder).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channeltest.h"
#include "korvo/platform/settings.h"
#include "mailboxchannel.h"
#include "mailboxserver.h"

namespace {

using korvo::link::Mailbox;
using korvo::link::MailboxChannel;
using korvo::test::IceServerThread;

// Every test process has mailbox names of its own.
class MailboxScope {
public:
    MailboxScope() {
        setenv("KORVO_MAILBOX_SCOPE", ("korvotest" + std::to_string(getpid()) + "_").c_str(), 1);
    }
    ~MailboxScope() {
        for (const char* variant : {"SIMA", "SIMB", "SIMC", "SIMF"}) {
            const auto names = korvo::link::mailboxNames(variant);
            shm_unlink(korvo::link::systemName(names->clientToServer).c_str());
            shm_unlink(korvo::link::systemName(names->serverToClient).c_str());
            for (const char* e : {"SEND", "RECEIVE", "SEND1", "RECEIVE1"})
                sem_unlink(korvo::link::systemName(names->eventPrefix + e).c_str());
        }
    }
};

// A mapped mailbox of a variant, as a simulator sees it.
struct Mapped {
    explicit Mapped(const std::string& name) {
        const int fd = shm_open(korvo::link::systemName(name).c_str(), O_RDWR | O_CREAT, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(0, ftruncate(fd, sizeof(Mailbox)));
        box = static_cast<Mailbox*>(
            mmap(nullptr, sizeof(Mailbox), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        close(fd);
    }
    ~Mapped() { munmap(box, sizeof(Mailbox)); }
    Mailbox* box;
};

sem_t* event(const std::string& prefix, const char* name) {
    return sem_open(korvo::link::systemName(prefix + name).c_str(), O_CREAT, 0600, 0);
}

class MailboxLink : public testing::Test {
protected:
    static korvo::sim::ServerOptions mailboxOnly() {
        korvo::sim::ServerOptions options;
        options.serial.clear();
        std::string error;
        std::shared_ptr<korvo::sim::Transport> mailbox =
            korvo::sim::MailboxServer::create("SIMA", &error);
        EXPECT_TRUE(mailbox) << error;
        if (mailbox) options.transports.push_back(mailbox);
        return options;
    }
    void SetUp() override { ASSERT_TRUE(m_ice.start(korvo::test::mcuDataFile())); }
    MailboxScope m_scope;
    IceServerThread m_ice{mailboxOnly()};
};

TEST_F(MailboxLink, CarriesFramesFromOpenToCloseAndAgain) {
    korvo::test::exerciseLink(WIRELET_DEV_TCP_OR_SIM, "sima", 0);
}

// One debugger per mailbox pair; the second one is refused at once.
TEST_F(MailboxLink, SecondClientIsRefused) {
    MailboxChannel first;
    MailboxChannel second;
    ASSERT_EQ(1, first.Open(WIRELET_DEV_TCP_OR_SIM, "SimA", 0));
    EXPECT_EQ(0, second.Open(WIRELET_DEV_TCP_OR_SIM, "sima", 0));
    EXPECT_EQ(WIRELET_ERR_IN_USE, second.lastError());
    EXPECT_EQ(1, first.Close());
    EXPECT_EQ(1, second.Open(WIRELET_DEV_TCP_OR_SIM, "sima", 0));
    EXPECT_EQ(0, first.Open(WIRELET_DEV_TCP_OR_SIM, "simz", 0));
    EXPECT_EQ(WIRELET_ERR_OPEN_FAILED, first.lastError());
}

// A dropped reply ends the wait with 16007; a simulator that stops halfway
// through a reply leaves the rest waiting the same way.
TEST_F(MailboxLink, StalledSimulatorGivesTimeOuts) {
    MailboxChannel channel;
    channel.setWaitLimitMs(1000);
    ASSERT_EQ(1, channel.Open(WIRELET_DEV_TCP_OR_SIM, "sima", 0));
    ASSERT_TRUE(m_ice.fault("drop 22 1"));
    const auto status = korvo::test::bytesOf("(22)");
    ASSERT_EQ(1, channel.Send(status));
    uint8_t reply[5];
    EXPECT_EQ(0, channel.Receive(std::span<uint8_t>(reply, 1)));
    EXPECT_EQ(WIRELET_ERR_TIMEOUT, channel.lastError());

    ASSERT_TRUE(m_ice.fault("disconnect 22 1"));
    ASSERT_EQ(1, channel.Send(status));
    int32_t got = 0;
    while (channel.Receive(std::span<uint8_t>(reply + got, 5 - got)) == 0 &&
           channel.lastError() == WIRELET_ERR_SHORT_RECEIVE)
        got += channel.receivedCount();
    EXPECT_EQ(WIRELET_ERR_TIMEOUT, channel.lastError());
    EXPECT_GT(got, 0);
    EXPECT_LT(got, 5);
}

// A simulator following the mailbox rules, scripted: it records the size of
// each piece it takes and answers nothing by itself.
class ScriptedSimulator {
public:
    explicit ScriptedSimulator(const char* variant)
        : m_names(*korvo::link::mailboxNames(variant)),
          m_in(m_names.clientToServer),
          m_out(m_names.serverToClient) {
        m_out.box->serverState = 1;
        m_receive1 = event(m_names.eventPrefix, "RECEIVE1");
        m_send = event(m_names.eventPrefix, "SEND");
        m_thread = std::thread([this] {
            while (!m_stop) {
                timespec until{};
                clock_gettime(CLOCK_REALTIME, &until);
                until.tv_nsec += 20000000;
                if (until.tv_nsec >= 1000000000) {
                    ++until.tv_sec;
                    until.tv_nsec -= 1000000000;
                }
                if (sem_timedwait(m_receive1, &until) != 0) continue;
                m_pieces.push_back(m_in.box->count);
                m_in.box->count = 0;
                sem_post(m_send);
            }
        });
    }
    ~ScriptedSimulator() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        m_out.box->serverState = 0;
        sem_close(m_receive1);
        sem_close(m_send);
    }
    // Places bytes for the debugger.
    void place(const std::vector<uint8_t>& bytes) {
        std::memcpy(m_out.box->data, bytes.data(), bytes.size());
        m_out.box->count = static_cast<int32_t>(bytes.size());
    }
    // Stops taking pieces; the sizes of those taken.
    std::vector<int32_t> pieces() {
        m_stop = true;
        m_thread.join();
        return m_pieces;
    }

private:
    korvo::link::MailboxNames m_names;
    Mapped m_in;
    Mapped m_out;
    sem_t* m_receive1;
    sem_t* m_send;
    std::atomic<bool> m_stop{false};
    std::vector<int32_t> m_pieces;
    std::thread m_thread;
};

TEST(MailboxChannel, PiecesOf20480AndTheRemainderKeptForTheNextReceive) {
    MailboxScope scope;
    ScriptedSimulator simulator("SIMF");
    MailboxChannel channel;
    channel.setWaitLimitMs(2000);
    ASSERT_EQ(1, channel.Open(WIRELET_DEV_TCP_OR_SIM, "simf", 0));
    const std::vector<uint8_t> block(50000, 0x5A);
    ASSERT_EQ(1, channel.Send(block));
    EXPECT_EQ((std::vector<int32_t>{20480, 20480, 9040}), simulator.pieces());

    std::vector<uint8_t> twelve(12);
    for (std::size_t i = 0; i < twelve.size(); ++i) twelve[i] = static_cast<uint8_t>(i + 1);
    simulator.place(twelve);
    uint8_t five[5];
    ASSERT_EQ(1, channel.Receive(five));
    EXPECT_EQ(0, std::memcmp(five, twelve.data(), 5));
    int32_t pending = 0;
    EXPECT_EQ(1, channel.Poll(&pending));
    EXPECT_EQ(1, pending);
    uint8_t rest[10] = {};
    EXPECT_EQ(0, channel.Receive(rest));
    EXPECT_EQ(WIRELET_ERR_SHORT_RECEIVE, channel.lastError());
    EXPECT_EQ(7, channel.receivedCount());
    EXPECT_EQ(0, std::memcmp(rest, twelve.data() + 5, 7));
    EXPECT_EQ(1, channel.Close());
}

// No simulator serving: the channel starts the configured program (here the
// build's q90ice) and goes on once it is ready; a program that ends without
// becoming ready, or a simulator that stays "not ready", fails the open.
TEST(MailboxChannel, StartsTheConfiguredSimulatorWhenNoneServes) {
    MailboxScope scope;
    auto settings = korvo::platform::settings();
    ASSERT_TRUE(settings.writeString("SIMULATORS", "SIMB",
                                     std::string(Q90ICE_PATH) + " --no-usb --mailbox SIMB"));
    ASSERT_TRUE(settings.writeString("SIMULATORS", "SIMC", "/bin/false"));
    setenv("Q90DAT", KORVO_DATA_DIR, 1);  // for the q90ice started
    {
        MailboxChannel channel;
        channel.setWaitLimitMs(20000);
        ASSERT_EQ(1, channel.Open(WIRELET_DEV_TCP_OR_SIM, "simb", 0)) << channel.lastError();
        const pid_t simulator = channel.startedSimulator();
        ASSERT_GT(simulator, 0);
        ASSERT_EQ(1, channel.Send(korvo::test::bytesOf("(22)")));
        uint8_t reply[5];
        for (int32_t got = 0; got < 5;) {
            if (channel.Receive(std::span<uint8_t>(reply + got, 5 - got)) == 1) break;
            ASSERT_EQ(WIRELET_ERR_SHORT_RECEIVE, channel.lastError());
            got += channel.receivedCount();
        }
        EXPECT_EQ('(', reply[0]);
        EXPECT_EQ(1, channel.Close());
        kill(simulator, SIGTERM);
        int status = 0;
        EXPECT_EQ(simulator, waitpid(simulator, &status, 0));
        // It ends through its own signal handling, not killed by the signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    MailboxChannel channel;
    channel.setWaitLimitMs(5000);
    EXPECT_EQ(0, channel.Open(WIRELET_DEV_TCP_OR_SIM, "simc", 0));
    EXPECT_EQ(WIRELET_ERR_OPEN_FAILED, channel.lastError());

    Mapped notReady(korvo::link::mailboxNames("sima")->serverToClient);
    notReady.box->serverState = -1;
    channel.setWaitLimitMs(700);
    EXPECT_EQ(0, channel.Open(WIRELET_DEV_TCP_OR_SIM, "sima", 0));
    EXPECT_EQ(WIRELET_ERR_OPEN_FAILED, channel.lastError());
    EXPECT_EQ(0, channel.startedSimulator());
}

// A simulator the channel started that ends while the debugger runs is
// reaped by the channel (no zombie is left) and reported as a lost peer at
// once: killed outright it leaves its process id as the server state, ended
// by SIGTERM it leaves 0. The next open starts a new simulator over the
// stale state, or fails when that cannot be started.
TEST(MailboxChannel, SimulatorThatEndsIsReapedAndReportedLost) {
    MailboxScope scope;
    auto settings = korvo::platform::settings();
    ASSERT_TRUE(settings.writeString("SIMULATORS", "SIMB",
                                     std::string(Q90ICE_PATH) + " --no-usb --mailbox SIMB"));
    ASSERT_TRUE(settings.writeString("SIMULATORS", "SIMC", "/bin/false"));
    setenv("Q90DAT", KORVO_DATA_DIR, 1);
    const auto request = korvo::test::bytesOf("(22)");
    struct Case {
        int signal;
        bool lookBeforeClose;  // else Close is the first to notice
    };
    pid_t previous = 0;
    for (const Case c : {Case{SIGKILL, true}, Case{SIGTERM, false}}) {
        SCOPED_TRACE(c.signal);
        MailboxChannel channel;
        channel.setWaitLimitMs(20000);
        ASSERT_EQ(1, channel.Open(WIRELET_DEV_TCP_OR_SIM, "simb", 0)) << channel.lastError();
        const pid_t simulator = channel.startedSimulator();
        ASSERT_GT(simulator, 0);
        EXPECT_NE(previous, simulator);
        ASSERT_EQ(1, channel.Send(request));
        uint8_t reply[5];
        for (int32_t got = 0; got < 5; got += channel.receivedCount()) {
            if (channel.Receive(std::span<uint8_t>(reply + got, 5 - got)) == 1) break;
            ASSERT_EQ(WIRELET_ERR_SHORT_RECEIVE, channel.lastError());
        }
        ASSERT_EQ(0, kill(simulator, c.signal));
        siginfo_t info{};  // waits for the end without reaping it
        ASSERT_EQ(0, waitid(P_PID, static_cast<id_t>(simulator), &info, WEXITED | WNOWAIT));
        if (c.lookBeforeClose) {
            int32_t pending = 1;
            EXPECT_EQ(0, channel.Poll(&pending));
            EXPECT_EQ(WIRELET_ERR_RECEIVE, channel.lastError());
            EXPECT_EQ(-1, waitpid(simulator, nullptr, WNOHANG));
            EXPECT_EQ(0, channel.Send(request));
            EXPECT_EQ(WIRELET_ERR_SEND, channel.lastError());
            EXPECT_EQ(0, channel.Receive(std::span<uint8_t>(reply, 1)));
            EXPECT_EQ(WIRELET_ERR_RECEIVE, channel.lastError());
        }
        EXPECT_EQ(1, channel.Close());
        EXPECT_EQ(-1, waitpid(simulator, nullptr, WNOHANG));
        EXPECT_EQ(ECHILD, errno);
        previous = simulator;
    }

    Mapped stale(korvo::link::mailboxNames("simc")->serverToClient);
    stale.box->serverState = previous;
    MailboxChannel channel;
    channel.setWaitLimitMs(20000);
    EXPECT_EQ(0, channel.Open(WIRELET_DEV_TCP_OR_SIM, "simc", 0));
    EXPECT_EQ(WIRELET_ERR_OPEN_FAILED, channel.lastError());
}

}  // namespace
