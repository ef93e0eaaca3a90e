// The interface card and the register-level parallel port channels on the simulated
// hardware: address rules, the card's control bytes and status bits, every IEEE 1284 mode
// with its negotiation and termination, the mode probe, a peripheral that refuses a mode
// and one that stops answering in the middle of a byte (codes, no hang).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "parallelchannels.h"
#include "parallelfakes.h"
#include "wirelet/wirelet.h"

namespace {

using korvo::link::LptPortChannel;
using korvo::link::ParallelCardChannel;
using korvo::test::Access;
using korvo::test::LoggingPortIo;
using korvo::test::PeerTraffic;
using korvo::test::QueuePeer;
namespace portio = korvo::platform::portio;

// Failure-path tests use this short time-out so they finish quickly; the timing checks below are
// measured against it.
constexpr int32_t kShortTimeOutMs = 150;

std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// ---- the interface card ----

struct CardRig {
    // Shared so the test can queue peer bytes and read what arrived after the card has taken
    // ownership of its QueuePeer.
    std::shared_ptr<PeerTraffic> traffic = std::make_shared<PeerTraffic>();
    // Not owning: the channel owns the card. It stays null when Open refuses before calling the
    // opener.
    portio::SimulatedCard* card = nullptr;
    uint32_t openedBase = 0;
    // When set, the card is built at base + 1, so nothing answers at the base the channel opened.
    bool absent = false;  // the opener hands out a block nobody answers at

    korvo::link::PortIoOpener opener() {
        // Each call records the requested base and replaces card with the newly made one.
        return [this](uint32_t base, int32_t*) -> std::unique_ptr<portio::PortIo> {
            openedBase = base;
            auto made =
                std::make_unique<portio::SimulatedCard>(absent ? base + 1 : base,
                                                        std::make_unique<QueuePeer>(traffic));
            card = made.get();
            return made;
        };
    }
};

TEST(ParallelCard, BaseAddressRules) {
    struct Case {
        int32_t type;
        int32_t number;
        uint32_t base;  // 0: refused with 16003
    };
    // A base of 0 means the case must be refused. For example, 0xFFFF picks 0xFFD0 for type 4 and
    // 0x0100 for type 5, while 0xFFFB and -8 are refused for type 5.
    const Case cases[] = {
        {4, 0x12D0, 0x12D0}, {4, 0x1200, 0},      {4, 0xFFFF, 0xFFD0}, {4, 0x10000 + 0xD0, 0},
        {5, 0x0104, 0},      {5, 0x0102, 0},      {5, 0x0108, 0x0108}, {5, 0xFFFF, 0x0100},
        {5, 0xFFF8, 0xFFF8}, {5, 0xFFF9, 0xFFF9}, {5, 0xFFFB, 0},      {5, -8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << std::hex << c.number);
        CardRig rig;
        ParallelCardChannel channel(c.type, rig.opener());
        if (c.base == 0) {
            EXPECT_EQ(0, channel.Open(c.type, nullptr, c.number));
            EXPECT_EQ(WIRELET_ERR_BAD_PARAMETER, channel.lastError());
            // A null card shows that a refused address never reaches the opener.
            EXPECT_EQ(nullptr, rig.card);
            continue;
        }
        ASSERT_EQ(1, channel.Open(c.type, nullptr, c.number));
        EXPECT_EQ(c.base, rig.openedBase);
        EXPECT_EQ(c.type, channel.deviceType());
        // Every accepted open writes the same four control bytes, in this order.
        EXPECT_EQ((std::vector<uint8_t>{0xB5, 0x05, 0x09, 0x0C}), rig.card->controlWrites());
    }
    CardRig rig;
    // A channel made for type 4 refuses an Open with type 5, even at an address that type 5
    // accepts.
    ParallelCardChannel other(4, rig.opener());
    EXPECT_EQ(0, other.Open(5, nullptr, 0x0108));
    EXPECT_EQ(WIRELET_ERR_BAD_PARAMETER, other.lastError());
}

TEST(ParallelCard, MovesBytesOneAtATimeAndReportsShortReceives) {
    CardRig rig;
    ParallelCardChannel channel(5, rig.opener());
    ASSERT_EQ(1, channel.Open(5, nullptr, 0xFFFF));
    EXPECT_EQ(1, channel.receivedCount());
    const auto request = bytes("(22)");
    ASSERT_EQ(1, channel.Send(request));
    int32_t pending = 1;
    ASSERT_EQ(1, channel.Poll(&pending));
    EXPECT_EQ(0, pending);
    // What the card took reaches the peer once the host turns to wait for an answer.
    rig.traffic->toHost = {'(', '0', ')'};
    // Bytes are now queued at the peer, so the poll reports data pending.
    ASSERT_EQ(1, channel.Poll(&pending));
    EXPECT_EQ(1, pending);
    EXPECT_EQ(request, rig.traffic->fromHost);

    uint8_t one = 0;
    ASSERT_EQ(1, channel.Receive({&one, 1}));
    EXPECT_EQ('(', one);
    uint8_t block[2048];
    // Only one byte arrives per receive here: of the two bytes left, just '0' comes back, so the
    // block receive returns 0 with the short-receive code and a count of 1.
    EXPECT_EQ(0, channel.Receive(block));
    EXPECT_EQ(WIRELET_ERR_SHORT_RECEIVE, channel.lastError());
    EXPECT_EQ(1, channel.receivedCount());
    EXPECT_EQ('0', block[0]);
}

TEST(ParallelCard, AbsentCardAndSecondUserAreRefusedAndTheLockIsGivenBack) {
    CardRig absent;
    absent.absent = true;
    ParallelCardChannel nobody(5, absent.opener());
    EXPECT_EQ(0, nobody.Open(5, nullptr, 0xFFFF));
    EXPECT_EQ(WIRELET_ERR_OPEN_FAILED, nobody.lastError());

    CardRig rig;
    ParallelCardChannel first(5, rig.opener());
    // This open succeeds right after the absent-card failure, which shows that the failed open did
    // not keep the family lock.
    ASSERT_EQ(1, first.Open(5, nullptr, 0xFFFF));
    ParallelCardChannel second(5, rig.opener());
    // The lock is per family, not per address: a second type 5 channel at another base is refused
    // while the first is open.
    EXPECT_EQ(0, second.Open(5, nullptr, 0x0108));
    EXPECT_EQ(WIRELET_ERR_IN_USE, second.lastError());
    // The two card variants are two families with locks of their own.
    ParallelCardChannel otherFamily(4, rig.opener());
    EXPECT_EQ(1, otherFamily.Open(4, nullptr, 0xFFFF));
    first.Close();
    // Once the first channel has closed, the refused channel can open.
    EXPECT_EQ(1, second.Open(5, nullptr, 0x0108));
}

TEST(ParallelCard, CardThatStopsAnsweringTimesOutWithCodes) {
    CardRig rig;
    ParallelCardChannel channel(5, rig.opener());
    ASSERT_EQ(1, channel.Open(5, nullptr, 0xFFFF));
    channel.setTimeOutMs(kShortTimeOutMs);
    // Stopped only after Open, so the open's control writes still get their answers.
    rig.card->stopAnswering();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, channel.Send(bytes("(22)")));
    EXPECT_EQ(WIRELET_ERR_SEND, channel.lastError());
    uint8_t byte = 0;
    EXPECT_EQ(0, channel.Receive({&byte, 1}));
    EXPECT_EQ(WIRELET_ERR_RECEIVE, channel.lastError());
    EXPECT_EQ(0, channel.receivedCount());
    // The five-second bound checks that both failures end without hanging.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// ---- the parallel port at register level ----

struct PortRig {
    // Options must be chosen before Open, because the port is built inside the opener.
    explicit PortRig(portio::SimulatedPort::Options chosen = {}) : options(chosen) {}
    portio::SimulatedPort::Options options;
    std::shared_ptr<PeerTraffic> traffic = std::make_shared<PeerTraffic>();
    // The rig owns the port, and the channel only gets a logging wrapper around it. So the port's
    // phase and lines stay readable after Close, and every register access lands in log.
    std::unique_ptr<portio::SimulatedPort> port;
    std::vector<Access> log;

    korvo::link::PortIoOpener opener() {
        return [this](uint32_t base, int32_t*) -> std::unique_ptr<portio::PortIo> {
            // Each open replaces port and keeps appending to the same log.
            port = std::make_unique<portio::SimulatedPort>(base, options,
                                                           std::make_unique<QueuePeer>(traffic));
            return std::make_unique<LoggingPortIo>(*port, log);
        };
    }
};

TEST(ParallelPort, AddressAndTypeChecks) {
    PortRig rig;
    LptPortChannel channel(rig.opener());
    // 0x3BC is refused as a port address and type 11 as a parameter. The second channel with
    // 0xFFFF is refused as in use while the first holds 0x278.
    EXPECT_EQ(0, channel.Open(6, nullptr, 0x3BC));
    EXPECT_EQ(WIRELET_ERR_PORT_ADDRESS, channel.lastError());
    EXPECT_EQ(0, channel.Open(11, nullptr, 0x378));
    EXPECT_EQ(WIRELET_ERR_BAD_PARAMETER, channel.lastError());
    ASSERT_EQ(1, channel.Open(9, nullptr, 0x278));
    LptPortChannel second(rig.opener());
    EXPECT_EQ(0, second.Open(9, nullptr, 0xFFFF));
    EXPECT_EQ(WIRELET_ERR_IN_USE, second.lastError());
}

// Every mode: the state after Open, then request and reply blocks both ways through an
// echoing peer, then Close back to compatibility mode.
TEST(ParallelPort, EveryModeCarriesBlocksBothWays) {
    struct Case {
        int32_t type;
        int32_t mode;         // after Open
        uint8_t control;      // control lines after Open
    };
    // EPP and ECP leave the control lines at 0x0F after Open, byte and nibble modes at 0x07.
    const Case cases[] = {
        {6, LptPortChannel::kEpp, 0x0F},
        {7, LptPortChannel::kEcp, 0x0F},
        {8, LptPortChannel::kByteIdle, 0x07},
        {9, LptPortChannel::kNibbleIdle, 0x07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        PortRig rig;
        rig.traffic->echo = true;
        LptPortChannel channel(rig.opener());
        channel.setTimeOutMs(kShortTimeOutMs);
        ASSERT_EQ(1, channel.Open(c.type, nullptr, 0x378));
        EXPECT_EQ(c.mode, channel.mode());
        EXPECT_EQ(c.control, channel.controlLines());
        // Two payloads: a short frame, and 302 bytes (300 'x' then 0xA5 0x5A) long enough to cross
        // any per-call chunk.
        for (const std::string& text : {std::string("(22)"), std::string(300, 'x') + "\xA5\x5A"}) {
            const auto out = bytes(text);
            ASSERT_EQ(1, channel.Send(out));
            std::vector<uint8_t> back(out.size());
            std::size_t got = 0;
            // A receive may deliver fewer bytes than asked for, so the offset advances by each
            // call's count. Requiring a count above zero stops the loop instead of letting it
            // spin.
            while (got < back.size()) {
                const int32_t ok = channel.Receive(std::span(back).subspan(got));
                got += static_cast<std::size_t>(channel.receivedCount());
                if (!ok) {
                    // A partial delivery must carry the short-receive code and nothing else.
                    ASSERT_EQ(WIRELET_ERR_SHORT_RECEIVE, channel.lastError());
                }
                ASSERT_GT(channel.receivedCount(), 0);
            }
            EXPECT_EQ(out, back);
            int32_t pending = 1;
            ASSERT_EQ(1, channel.Poll(&pending));
            EXPECT_EQ(0, pending);
        }
        EXPECT_EQ(1, channel.Close());
        EXPECT_EQ(portio::SimulatedPort::Phase::Compat, rig.port->phase());
        // After Close the simulated peripheral is back in compatibility mode, and the control bits
        // under mask 0x2F read 0x07.
        EXPECT_EQ(0x07, rig.port->controlLevels() & 0x2F);
    }
}

TEST(ParallelPort, ModeProbeTakesTheBestThePortHas) {
    struct Case {
        bool ecp, epp, bidirectional;
        int32_t type;
    };
    // Type 10 probes the port. The result follows the best feature present, in this order: ECP
    // gives 7, EPP gives 6, bidirectional gives 8, and none gives 9.
    const Case cases[] = {
        {true, true, true, 7},
        {false, true, true, 6},
        {false, false, true, 8},
        {false, false, false, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        portio::SimulatedPort::Options options;
        options.ecp = c.ecp;
        options.epp = c.epp;
        options.bidirectional = c.bidirectional;
        PortRig rig(options);
        LptPortChannel channel(rig.opener());
        ASSERT_EQ(1, channel.Open(10, nullptr, 0x378));
        EXPECT_EQ(c.type, channel.deviceType());
        if (c.ecp) {
            // Open went on from the probe's restored ECR into ECP mode.
            EXPECT_EQ(0x60, rig.port->in(0x378 + 0x402) & 0xE0);
        }
    }
}

TEST(ParallelPort, RefusedNegotiationFailsOpenAndReceive) {
    // Open: refused → 16005, the lock given back, the peripheral back in compatibility mode.
    portio::SimulatedPort::Options refuses;
    // With nibble mode refused, opening type 9 must fail.
    refuses.acceptNibble = false;
    PortRig rig(refuses);
    LptPortChannel channel(rig.opener());
    EXPECT_EQ(0, channel.Open(9, nullptr, 0x378));
    EXPECT_EQ(WIRELET_ERR_OPEN_FAILED, channel.lastError());
    EXPECT_EQ(0x00, rig.port->lastRequest());
    EXPECT_EQ(portio::SimulatedPort::Phase::Compat, rig.port->phase());
    // Every control line reads 0x07, the same levels a nibble channel shows after a successful
    // Open.
    EXPECT_EQ(0x07, rig.port->controlLevels());

    // Receive in byte mode against a peripheral that has stopped accepting byte mode:
    // 16014, the link stays in compatibility mode and the next call negotiates again.
    PortRig byteRig;
    LptPortChannel byteChannel(byteRig.opener());
    byteChannel.setTimeOutMs(kShortTimeOutMs);
    ASSERT_EQ(1, byteChannel.Open(8, nullptr, 0x378));
    byteRig.traffic->toHost = {0x42};
    // The option is changed only after a successful Open, so the open's own negotiation still
    // succeeds.
    byteRig.port->options().acceptByte = false;
    uint8_t byte = 0;
    EXPECT_EQ(0, byteChannel.Receive({&byte, 1}));
    EXPECT_EQ(WIRELET_ERR_RECEIVE, byteChannel.lastError());
    // The failed receive leaves the channel in the idle byte-mode state.
    EXPECT_EQ(LptPortChannel::kByteIdle, byteChannel.mode());
    EXPECT_EQ(portio::SimulatedPort::Phase::Compat, byteRig.port->phase());
    int32_t pending = 0;
    // Poll fails as well while byte mode is refused. Re-enabling it lets the next Receive
    // negotiate again and get 0x42, which was never consumed.
    EXPECT_EQ(0, byteChannel.Poll(&pending));
    byteRig.port->options().acceptByte = true;
    ASSERT_EQ(1, byteChannel.Receive({&byte, 1}));
    EXPECT_EQ(0x42, byte);
}

TEST(ParallelPort, ByteModeShortAndEmptyReceives) {
    PortRig rig;
    LptPortChannel channel(rig.opener());
    channel.setTimeOutMs(kShortTimeOutMs);
    ASSERT_EQ(1, channel.Open(8, nullptr, 0x378));
    rig.traffic->toHost = {1, 2, 3, 4, 5};
    uint8_t block[2048];
    const auto start = std::chrono::steady_clock::now();
    // Five queued bytes against a 2048-byte request: the receive returns them as a short receive
    // before the time-out, and it leaves the channel in reverse byte mode.
    EXPECT_EQ(0, channel.Receive(block));
    EXPECT_EQ(WIRELET_ERR_SHORT_RECEIVE, channel.lastError());
    EXPECT_EQ(5, channel.receivedCount());
    EXPECT_EQ(5, block[4]);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(kShortTimeOutMs));
    EXPECT_EQ(LptPortChannel::kByteReverse, channel.mode());

    // Nothing at all: the whole time-out (a millisecond clock), then 16014 with nothing
    // delivered.
    const auto empty = std::chrono::steady_clock::now();
    EXPECT_EQ(0, channel.Receive(block));
    EXPECT_EQ(WIRELET_ERR_RECEIVE, channel.lastError());
    EXPECT_EQ(0, channel.receivedCount());
    // Two milliseconds of slack allow for the millisecond-resolution clock.
    EXPECT_GE(std::chrono::steady_clock::now() - empty,
              std::chrono::milliseconds(kShortTimeOutMs - 2));
}

TEST(ParallelPort, EcpSendFillsTheEmptyFifoSixteenAtATime) {
    PortRig rig;
    LptPortChannel channel(rig.opener());
    ASSERT_EQ(1, channel.Open(7, nullptr, 0x378));
    // The log is cleared so that only the Send's register accesses are counted.
    rig.log.clear();
    ASSERT_EQ(1, channel.Send(std::vector<uint8_t>(40, 0x42)));
    std::vector<int> bursts;
    int run = 0;
    for (const Access& a : rig.log) {
        // Consecutive writes to base + 0x400 form one burst, and any other access ends it. For 40
        // bytes that gives 16 + 16 + 8.
        if (a.write && a.port == 0x378 + 0x400) {
            ++run;
        } else if (run > 0) {
            bursts.push_back(run);
            run = 0;
        }
    }
    if (run > 0) bursts.push_back(run);
    EXPECT_EQ((std::vector<int>{16, 16, 8}), bursts);
}

// A peripheral that starts a byte and then stops answering: every mode ends the transfer
// with its code within the time-out, and Close still returns.
TEST(ParallelPort, PeripheralThatStopsMidByteGivesTimeOutCodes) {
    struct Case {
        int32_t type;
        bool receive;
        int32_t code;
    };
    // Each case names a mode type, a direction and the code expected after the stall. For example,
    // type 7 sending fails with the send code.
    const Case cases[] = {
        {9, true, WIRELET_ERR_RECEIVE},  {8, true, WIRELET_ERR_RECEIVE},
        {9, false, WIRELET_ERR_SEND},    {6, false, WIRELET_ERR_SEND},
        {6, true, WIRELET_ERR_RECEIVE},  {7, false, WIRELET_ERR_SEND},
        {7, true, WIRELET_ERR_RECEIVE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << (c.receive ? " receive" : " send"));
        PortRig rig;
        LptPortChannel channel(rig.opener());
        channel.setTimeOutMs(kShortTimeOutMs);
        ASSERT_EQ(1, channel.Open(c.type, nullptr, 0x378));
        const auto start = std::chrono::steady_clock::now();
        if (c.receive) {
            // The stall is armed before bytes are queued, so the first byte never completes and
            // nothing is delivered.
            rig.port->stallInNextByte();
            rig.traffic->toHost = {0x3C, 0x5A};
            uint8_t one = 0;
            EXPECT_EQ(0, channel.Receive({&one, 1}));
            EXPECT_EQ(0, channel.receivedCount());
        } else {
            // A short send succeeds first, so the stall hits a link that has already carried data.
            ASSERT_EQ(1, channel.Send(bytes("ab")));
            rig.port->stallInNextByte();
            EXPECT_EQ(0, channel.Send(std::vector<uint8_t>(40, 0x11)));
        }
        EXPECT_EQ(c.code, channel.lastError());
        // Close must still return 1 after a stalled transfer.
        EXPECT_EQ(1, channel.Close());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

}  // namespace
