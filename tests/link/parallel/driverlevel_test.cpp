// The parallel channels that work through a port driver, against a scripted driver that
// answers the requests as the driver is specified to: the parallel port's mode choice and
// transfers, and the shared control interfaces with their slots, device lock and activation.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "parallelchannels.h"
#include "parallelfakes.h"
#include "wirelet/wirelet.h"

namespace {

using korvo::link::LptDriverChannel;
using korvo::link::SharedParallelChannel;
using korvo::test::DriverScript;
using korvo::test::ScriptedDriver;
namespace portio = korvo::platform::portio;

// Used as the channel time-out so that waits in these tests end quickly. The silent receive in
// TransfersAndTheirCodes must last at least this long, less 2 ms of slack.
constexpr int32_t kShortTimeOutMs = 100;

// An opener handing out drivers on one script; address records the port asked for.
struct DriverRig {
    // One script is shared by the rig and by every ScriptedDriver its opener creates. The test can
    // therefore change answers after Open and read the requests of whichever driver the channel
    // holds.
    std::shared_ptr<DriverScript> script = std::make_shared<DriverScript>();
    uint32_t address = 0;
    bool missing = false;
    // The lambda captures this, so the rig must outlive every channel given this opener. It
    // records the requested port address first, so even a failed open shows which port was asked
    // for. When missing is set, it reports WIRELET_ERR_OPEN_FAILED and returns no driver.
    korvo::link::PortDriverOpener opener() {
        return [this](uint32_t at, int32_t* error) -> std::unique_ptr<portio::PortDriver> {
            address = at;
            if (missing) {
                *error = WIRELET_ERR_OPEN_FAILED;
                return nullptr;
            }
            return std::make_unique<ScriptedDriver>(script);
        };
    }
    // Replaces the stored answer for a request code, so a later call can change what an already
    // opened channel's driver replies (tooHigh relies on this).
    void answer(uint32_t code, std::vector<uint8_t> output) { script->answers[code] = output; }
    // Clears inputs along with requests, so after this call inputs[i] again lines up with
    // requests[i] counted from the next request.
    std::vector<uint32_t> takeRequests() {
        auto requests = script->requests;
        script->requests.clear();
        script->inputs.clear();
        return requests;
    }
};

// Builds the 12-byte query answer: bytes 0 to 3 hold limit and bytes 4 to 7 hold selected, both
// low byte first, and the last four bytes stay zero. For example, query(3, -1) gives 03 00 00 00
// FF FF FF FF 00 00 00 00. The tests below show that limit is the highest slot the interface
// accepts and that -1 means no slot is selected.
std::vector<uint8_t> query(uint32_t limit, int32_t selected) {
    std::vector<uint8_t> out(12, 0);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(limit >> (8 * i));
        out[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(selected) >> (8 * i));
    }
    return out;
}

// ---- parallel port through the driver ----

TEST(ParallelPortDriver, BestModeComesFromTheDriverAndIsSelected) {
    // For type 10 the opened type is 6 plus the first capability byte, capped at 9. Capability 7
    // gives 9, and a refused capability request also gives 9. Types 6 and 9 open as asked.
    struct Case {
        int32_t type;
        int capability;  // -1: the capability request fails
        int32_t opened;
    };
    const Case cases[] = {{10, 0, 6}, {10, 1, 7}, {10, 2, 8}, {10, 3, 9},
                          {10, 7, 9}, {10, -1, 9}, {6, 0, 6},  {9, 0, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.capability);
        DriverRig rig;
        if (c.capability < 0) {
            rig.script->refuse.push_back(portio::kRequestCapability);
        } else {
            rig.answer(portio::kRequestCapability, {static_cast<uint8_t>(c.capability), 0});
        }
        LptDriverChannel channel(rig.opener());
        // A port number of 0xFFFF selects the default address 0x378, as rig.address shows.
        ASSERT_EQ(1, channel.Open(c.type, nullptr, 0xFFFF));
        EXPECT_EQ(0x378u, rig.address);
        EXPECT_EQ(c.opened, channel.deviceType());
        ASSERT_FALSE(rig.script->requests.empty());
        EXPECT_EQ(portio::kRequestSetMode, rig.script->requests.back());
        // The mode sent is the opened type minus 6; for example, opened type 8 sends {2, 0}.
        EXPECT_EQ((std::vector<uint8_t>{static_cast<uint8_t>(c.opened - 6), 0}),
                  rig.script->inputs.back());
    }
}

TEST(ParallelPortDriver, OpenFailuresGiveTheirCodesAndFreeThePort) {
    DriverRig rig;
    LptDriverChannel channel(rig.opener());
    // 0x3BC is refused as an address, and type 5 is refused by this channel even at 0x378.
    EXPECT_EQ(0, channel.Open(6, nullptr, 0x3BC));
    EXPECT_EQ(WIRELET_ERR_PORT_ADDRESS, channel.lastError());
    EXPECT_EQ(0, channel.Open(5, nullptr, 0x378));
    EXPECT_EQ(WIRELET_ERR_BAD_PARAMETER, channel.lastError());

    // Here the driver opens but refuses the mode request, so the open fails after the port was
    // taken; the next open fails with no driver at all.
    rig.script->refuse.push_back(portio::kRequestSetMode);
    EXPECT_EQ(0, channel.Open(7, nullptr, 0x278));
    EXPECT_EQ(WIRELET_ERR_OPEN_FAILED, channel.lastError());
    rig.missing = true;
    EXPECT_EQ(0, channel.Open(7, nullptr, 0x278));
    EXPECT_EQ(WIRELET_ERR_OPEN_FAILED, channel.lastError());

    // Each failure gave the port back: another user gets it now and holds it.
    DriverRig good;
    LptDriverChannel owner(good.opener());
    ASSERT_EQ(1, owner.Open(8, nullptr, 0x278));
    LptDriverChannel second(good.opener());
    EXPECT_EQ(0, second.Open(8, nullptr, 0x278));
    EXPECT_EQ(WIRELET_ERR_IN_USE, second.lastError());
}

TEST(ParallelPortDriver, TransfersAndTheirCodes) {
    DriverRig rig;
    LptDriverChannel channel(rig.opener());
    channel.setTimeOutMs(kShortTimeOutMs);
    ASSERT_EQ(1, channel.Open(8, nullptr, 0x378));
    const std::vector<uint8_t> frame{'(', '2', '2', ')'};
    ASSERT_EQ(1, channel.Send(frame));
    // Send hands the frame to the driver unchanged.
    EXPECT_EQ(frame, rig.script->written);

    // The first byte of the poll answer becomes the pending count.
    rig.answer(portio::kRequestPoll, {1, 0});
    int32_t pending = 0;
    ASSERT_EQ(1, channel.Poll(&pending));
    EXPECT_EQ(1, pending);

    // incoming holds two chunks of 2 and 4 bytes. The 6-byte receive ends short with the 2 bytes,
    // and the remaining 4 bytes then fill a 4-byte span exactly.
    rig.script->incoming = {{'(', '0'}, {'1', '2', '3', ')'}};
    uint8_t buffer[6];
    EXPECT_EQ(0, channel.Receive(buffer));
    EXPECT_EQ(WIRELET_ERR_SHORT_RECEIVE, channel.lastError());
    EXPECT_EQ(2, channel.receivedCount());
    ASSERT_EQ(1, channel.Receive({buffer, 4}));

    // Nothing for the whole time-out: 16007 (the emulator may still answer); a driver
    // failure: 16014 and 16013.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, channel.Receive(buffer));
    EXPECT_EQ(WIRELET_ERR_TIMEOUT, channel.lastError());
    EXPECT_EQ(0, channel.receivedCount());
    EXPECT_GE(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(kShortTimeOutMs - 2));
    // With failReads set the receive gives WIRELET_ERR_RECEIVE, not a time-out. With failWrites
    // set, Send gives WIRELET_ERR_SEND.
    rig.script->failReads = true;
    EXPECT_EQ(0, channel.Receive(buffer));
    EXPECT_EQ(WIRELET_ERR_RECEIVE, channel.lastError());
    rig.script->failWrites = true;
    EXPECT_EQ(0, channel.Send(frame));
    EXPECT_EQ(WIRELET_ERR_SEND, channel.lastError());
}

// ---- shared control interfaces, slots 0 to 3 ----

TEST(SharedInterface, OpenChecksSlotsAndMarksTheFirstUser) {
    DriverRig rig;
    rig.answer(portio::kRequestQuery, query(3, -1));
    SharedParallelChannel badSlot(13, rig.opener());
    // A slot text outside 0 to 3 is refused with WIRELET_ERR_BAD_PARAMETER. With a valid slot,
    // 0x300 gives WIRELET_ERR_PORT_ADDRESS instead.
    EXPECT_EQ(0, badSlot.Open(13, "4", 0x378));
    EXPECT_EQ(WIRELET_ERR_BAD_PARAMETER, badSlot.lastError());
    EXPECT_EQ(0, badSlot.Open(13, "1", 0x300));
    EXPECT_EQ(WIRELET_ERR_PORT_ADDRESS, badSlot.lastError());

    SharedParallelChannel first(13, rig.opener());
    ASSERT_EQ(1, first.Open(13, "1", 0xFFFF));
    // Only the first user sends the prepare request before its query; a user opening later while
    // it is open sends only the query. Opening does not take the lock.
    EXPECT_EQ((std::vector<uint32_t>{portio::kRequestPrepare, portio::kRequestQuery}),
              rig.takeRequests());
    EXPECT_FALSE(first.lockHeld());

    // The same slot is taken; another slot opens, and its user is not the first.
    SharedParallelChannel sameSlot(13, rig.opener());
    EXPECT_EQ(0, sameSlot.Open(13, "1", 0x378));
    EXPECT_EQ(WIRELET_ERR_IN_USE, sameSlot.lastError());
    SharedParallelChannel otherSlot(15, rig.opener());
    ASSERT_EQ(1, otherSlot.Open(15, "2", 0x378));
    EXPECT_EQ((std::vector<uint32_t>{portio::kRequestQuery}), rig.takeRequests());

    // A driver whose interface has fewer slots than asked for refuses the open, and the
    // slot is free again.
    DriverRig small;
    small.answer(portio::kRequestQuery, query(2, -1));
    SharedParallelChannel tooHigh(12, small.opener());
    // With limit 2, slot 3 is beyond the interface, so the open fails. The same channel then opens
    // slot 3 once the limit reads 3.
    EXPECT_EQ(0, tooHigh.Open(12, "3", 0x378));
    EXPECT_EQ(WIRELET_ERR_OPEN_FAILED, tooHigh.lastError());
    small.answer(portio::kRequestQuery, query(3, -1));
    EXPECT_EQ(1, tooHigh.Open(12, "3", 0x378));
}

TEST(SharedInterface, ExchangesNeedTheLockAndTheLockActivatesTheSlot) {
    DriverRig rig;
    // Another slot being selected makes Lock end its mode and release it before selecting this
    // one.
    rig.answer(portio::kRequestQuery, query(3, 2));  // slot 2 is selected
    SharedParallelChannel channel(12, rig.opener());  // EPP
    channel.setTimeOutMs(kShortTimeOutMs);
    ASSERT_EQ(1, channel.Open(12, "0", 0x378));
    SharedParallelChannel rival(13, rig.opener());
    rival.setTimeOutMs(kShortTimeOutMs);
    ASSERT_EQ(1, rival.Open(13, "1", 0x378));
    rig.takeRequests();

    const std::vector<uint8_t> frame{'(', '2', '2', ')'};
    // Without the lock, both Send and Receive fail with WIRELET_ERR_LOCK_HANDSHAKE.
    EXPECT_EQ(0, channel.Send(frame));
    EXPECT_EQ(WIRELET_ERR_LOCK_HANDSHAKE, channel.lastError());
    uint8_t byte = 0;
    EXPECT_EQ(0, channel.Receive({&byte, 1}));
    EXPECT_EQ(WIRELET_ERR_LOCK_HANDSHAKE, channel.lastError());

    ASSERT_EQ(1, channel.Lock());
    EXPECT_EQ((std::vector<uint32_t>{portio::kRequestQuery, portio::kRequestEndMode,
                                     portio::kRequestReleaseSlot, portio::kRequestSelectSlot,
                                     portio::kRequestSetMode}),
              rig.script->requests);
    // inputs[3] belongs to the select-slot request (eight zero bytes for slot 0), and inputs[4] is
    // the mode request {0, 0} for type 12.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0}), rig.script->inputs[3]);
    EXPECT_EQ((std::vector<uint8_t>{0, 0}), rig.script->inputs[4]);
    rig.takeRequests();
    EXPECT_EQ(1, channel.Lock());  // held: nothing more
    EXPECT_TRUE(rig.script->requests.empty());

    ASSERT_EQ(1, channel.Send(frame));
    int32_t pending = 0;
    rig.answer(portio::kRequestPoll, {1, 0});
    ASSERT_EQ(1, channel.Poll(&pending));
    EXPECT_EQ(1, pending);
    EXPECT_TRUE(channel.lockHeld());

    // Another user cannot reserve the interface meanwhile.
    EXPECT_EQ(0, rival.Lock());
    EXPECT_EQ(WIRELET_ERR_TIMEOUT, rival.lastError());

    ASSERT_EQ(1, channel.UnLock());
    EXPECT_FALSE(channel.lockHeld());
    // A poll outside a bracket reserves the device for itself and gives it back.
    rig.takeRequests();
    ASSERT_EQ(1, channel.Poll(&pending));
    EXPECT_FALSE(channel.lockHeld());
    EXPECT_EQ(portio::kRequestPoll, rig.script->requests.back());
    EXPECT_EQ(1, rival.Lock());
}

TEST(SharedInterface, FailedActivationAndCloseWhileHeld) {
    DriverRig rig;
    rig.answer(portio::kRequestQuery, query(3, -1));
    // In byte mode a Lock needs only the query and the slot selection.
    SharedParallelChannel channel(14, rig.opener());  // byte mode: no mode request
    ASSERT_EQ(1, channel.Open(14, "3", 0x378));
    rig.script->refuse.push_back(portio::kRequestSelectSlot);
    // A refused slot selection leaves the lock free, so a retry succeeds once the driver accepts.
    EXPECT_EQ(0, channel.Lock());
    EXPECT_EQ(WIRELET_ERR_LOCK_HANDSHAKE, channel.lastError());
    EXPECT_FALSE(channel.lockHeld());
    rig.script->refuse.clear();
    rig.takeRequests();
    ASSERT_EQ(1, channel.Lock());
    EXPECT_EQ((std::vector<uint32_t>{portio::kRequestQuery, portio::kRequestSelectSlot}),
              rig.takeRequests());

    // Close while holding: end the mode, release the slot, and give everything back even
    // when the driver refuses (16012 reported).
    rig.script->refuse.push_back(portio::kRequestReleaseSlot);
    // Close returns 0 and keeps the handshake error, yet it still sends end-mode and release
    // requests. The fresh channel below can then open slot 3 and lock it.
    EXPECT_EQ(0, channel.Close());
    EXPECT_EQ(WIRELET_ERR_LOCK_HANDSHAKE, channel.lastError());
    EXPECT_EQ((std::vector<uint32_t>{portio::kRequestEndMode, portio::kRequestReleaseSlot}),
              rig.takeRequests());
    rig.script->refuse.clear();
    SharedParallelChannel next(14, rig.opener());
    EXPECT_EQ(1, next.Open(14, "3", 0x378));
    EXPECT_EQ(1, next.Lock());
}

// ---- the QRTV interface, types 17 to 21 ----

TEST(QrtvInterface, BestModeAndModeRequestsAroundEachBracket) {
    struct Case {
        int capability;
        int32_t opened;
    };
    // For type 21, capability 0, 1 and 2 open as 17, 18 and 19; capability 5, or a refused
    // capability request, opens as 20.
    for (const Case c : {Case{0, 17}, Case{1, 18}, Case{2, 19}, Case{5, 20}, Case{-1, 20}}) {
        SCOPED_TRACE(c.capability);
        DriverRig rig;
        if (c.capability < 0) {
            rig.script->refuse.push_back(portio::kRequestCapability);
        } else {
            rig.answer(portio::kRequestCapability, {static_cast<uint8_t>(c.capability), 0});
        }
        SharedParallelChannel channel(21, rig.opener());
        ASSERT_EQ(1, channel.Open(21, nullptr, 0x278));
        EXPECT_EQ(c.opened, channel.deviceType());
        rig.takeRequests();
        ASSERT_EQ(1, channel.Lock());
        ASSERT_EQ(1, channel.UnLock());
        // Only types 17 and 18 send a mode request on Lock and an end-mode request on UnLock.
        // Types 19 and 20 send neither.
        const bool fast = c.opened <= 18;
        EXPECT_EQ(fast ? (std::vector<uint32_t>{portio::kRequestSetMode, portio::kRequestEndMode})
                       : std::vector<uint32_t>{},
                  rig.takeRequests());
    }
    DriverRig rig;
    SharedParallelChannel wrong(17, rig.opener());
    // 0x100 is not an address this interface accepts.
    EXPECT_EQ(0, wrong.Open(17, nullptr, 0x100));
    EXPECT_EQ(WIRELET_ERR_PORT_ADDRESS, wrong.lastError());
}

}  // namespace
