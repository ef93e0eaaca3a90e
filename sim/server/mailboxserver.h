// q90ice as a simulator behind a mailbox pair: the debugger's mailbox channel
// (device type 3, text "SIMA".."SIMG") writes requests into the
// client-to-server mailbox and reads replies from the server-to-client one.
//
// Mailbox (shared memory "/" + scope + name, 20496 bytes): lock word (taken
// by compare-and-swap 0 → 1), server state (q90ice writes -1 while starting,
// then its process id; 0 when it leaves), attached clients, byte count, 20480
// data bytes. Named semaphores stand for the events: the client posts
// RECEIVE1 after filling its mailbox and waits for SEND; q90ice posts RECEIVE
// after filling the other one and, when it is full, waits for SEND1.
#pragma once

#include <semaphore.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "transport.h"

namespace korvo::sim {

struct MailboxPage;

class MailboxServer final : public Transport {
public:
    // variant: SIMA..SIMG in any case. The scope is $KORVO_MAILBOX_SCOPE when
    // set, else "korvo<uid>_". nullptr with a message in *error (an unknown
    // variant, another live simulator serving it, no shared memory).
    static std::unique_ptr<MailboxServer> create(const std::string& variant, std::string* error);
    ~MailboxServer() override;  // server state back to 0

    int pollFd() const override { return m_wake; }
    // The debugger's leaving is seen in the client count.
    int pollIntervalMs() const override { return m_claimed ? 50 : -1; }
    void serve(TransportHub& hub) override;
    bool send(std::span<const uint8_t> bytes) override;
    // Like a simulator that hangs: nothing is taken or answered until the
    // debugger detaches.
    void drop() override;
    std::string describe() const override;

private:
    MailboxServer() = default;
    enum Event { kSend, kReceive, kSend1, kReceive1, kEvents };
    void watch();  // the thread that turns RECEIVE1 into a wake-up of the server's loop

    std::string m_variant;
    MailboxPage* m_toServer = nullptr;
    MailboxPage* m_toClient = nullptr;
    std::array<sem_t*, kEvents> m_events{};
    int m_wake = -1;  // eventfd
    std::atomic<bool> m_stop{false};
    std::thread m_watcher;
    bool m_claimed = false;
    bool m_deaf = false;
};

}  // namespace korvo::sim
