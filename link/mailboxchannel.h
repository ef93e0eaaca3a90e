// The simulator mailbox channel (device type 3 with a text starting with
// "sim"): bytes go to and from a simulator program on this machine through
// two shared-memory mailboxes and four named semaphores standing for events.
#pragma once

#include <semaphore.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvo/platform/devicelock.h"
#include "linkchannel.h"

namespace korvo::link {

// One mailbox, 20496 bytes:
//   0  lock word (0 = free; taken with a compare-and-swap 0 → 1 while copying)
//   4  server state (0 no simulator, -1 not ready, other = ready; the simulator's)
//   8  number of attached clients
//   12 number of data bytes waiting
//   16 data area, 20480 bytes
struct Mailbox {
    int32_t lock;
    int32_t serverState;
    int32_t clients;
    int32_t count;
    uint8_t data[20480];
};
static_assert(sizeof(Mailbox) == 20496);

// The names of one simulator variant (SIMA..SIMG, any case).
struct MailboxNames {
    std::string variant;         // upper case, e.g. "SIMA"
    std::string clientToServer;  // e.g. "SMA_MB_Client_To_Server"
    std::string serverToClient;
    std::string eventPrefix;  // e.g. "PSMA_"; events SEND, RECEIVE, SEND1, RECEIVE1
};
std::optional<MailboxNames> mailboxNames(const char* text);
// The system-wide name of a mailbox or event: "/" + scope + name, where the
// scope is $KORVO_MAILBOX_SCOPE when set, else "korvo<uid>_" (one user's
// simulators are not another's).
std::string systemName(const std::string& name);

// The simulator's command line for a variant: "[SIMULATORS]" <variant> of
// korvo.ini, else of the shipped simulators.ini, else "q90ice --no-usb
// --mailbox <variant>". Split at blanks; no shell.
std::vector<std::string> simulatorCommand(const std::string& variant);

class MailboxChannel : public LinkChannel {
public:
    MailboxChannel();
    ~MailboxChannel() override;

    // Open(3, variant, ignored): attaches to both mailboxes and starts the
    // simulator when none serves them (16005 when it cannot be started or
    // does not become ready within the wait limit; a simulator that died
    // without clearing the server state counts as none). Another client of
    // the same variant: 16015.
    int32_t Open(int32_t deviceType, const char* text, int32_t number) override;
    int32_t Close() override;
    // Pieces of up to 20480 bytes, each handed over and taken (16007 when
    // the simulator does not take one within the wait limit, 16013 at once
    // when it has ended).
    int32_t Send(std::span<const uint8_t> bytes) override;
    // Waits for data (16007; 16014 at once when the simulator has ended and
    // left nothing); fewer bytes waiting than asked: all of them and 16009;
    // more: the rest stays for the next Receive.
    int32_t Receive(std::span<uint8_t> buffer) override;
    // 16014 when nothing is waiting and the simulator has ended.
    int32_t Poll(int32_t* pending) override;
    // The mailbox waits are the simulator's hand-over, not a link time-out.
    int32_t SetTimeOut(int32_t) override { return 1; }

    // The longest wait for one hand-over or for the simulator to become
    // ready (300 s; tests make it short).
    void setWaitLimitMs(int32_t ms) { m_waitLimitMs = ms; }
    // The simulator this channel started (0 = none). Started simulators are
    // reaped, once ended, whenever a channel looks at the server state and at
    // Close; no other child of the process is waited for.
    pid_t startedSimulator() const { return m_started; }

private:
    enum Event { kSend, kReceive, kSend1, kReceive1, kEvents };
    bool attach(const std::string& name, Mailbox** out);
    int32_t startSimulator(const MailboxNames& names);
    // Waits until the simulator is ready; 0 with the error set.
    int32_t waitUntilReady(const MailboxNames& names);
    bool takeLock(Mailbox& box, int64_t deadline);
    void dropLock(Mailbox& box);
    // Waits for event until deadline; false at the deadline.
    bool waitEvent(Event event, int64_t deadline);
    // The simulator has ended (its state is 0 or names a process that is
    // gone); reaps a started one that ended.
    bool serverLost() const;
    void shutDown();

    Mailbox* m_toServer = nullptr;
    Mailbox* m_toClient = nullptr;
    std::array<sem_t*, kEvents> m_events{};
    std::optional<platform::DeviceLock> m_lock;
    int32_t m_waitLimitMs = 300000;
    pid_t m_started = 0;
};

}  // namespace korvo::link
