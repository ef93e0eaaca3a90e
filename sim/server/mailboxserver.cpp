/*
 * Serves the debugger's mailbox channel through two shared-memory pages and four named semaphores
 * per variant. create maps both pages, refuses a variant whose recorded server process is still
 * alive, opens the semaphores and starts a watcher thread that turns each RECEIVE1 post into an
 * eventfd wake-up. serve runs from the main loop on that descriptor or on the poll interval; it
 * copies a request out of the client-to-server page under its lock word and hands it to the hub.
 * send appends replies to the server-to-client page and waits on SEND1 when that page is full. The
 * server state word of the reply page tells clients whether a simulator is starting, running or
 * gone.
 */
#include "mailboxserver.h"

#include <korvo/platform/text.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace korvo::sim {

// Layout shared with the debugger: four 32-bit words, then the data area. The assertion holds the
// size at 20496 bytes.
struct MailboxPage {
    int32_t lock;
    int32_t serverState;
    int32_t clients;
    int32_t count;
    uint8_t data[20480];
};
static_assert(sizeof(MailboxPage) == 20496);

namespace {

// For each variant: the stem of both mailbox names and the prefix of the four semaphore names.
struct VariantRow {
    const char* variant;
    const char* stem;
    const char* prefix;
};
constexpr VariantRow kVariants[] = {
    {"SIMA", "SMA", "PSMA_"}, {"SIMB", "SMB", "PSMB_"}, {"SIMC", "SMC", "PSMC_"},
    {"SIMD", "SMD", "PSMD_"}, {"SIME", "SME", "PSME_"}, {"SIMF", "SMFX", "PSMF_"},
    {"SIMG", "SMG", "PSMG_"},
};
constexpr const char* kEventNames[] = {"SEND", "RECEIVE", "SEND1", "RECEIVE1"};
constexpr std::size_t kDataSize = sizeof(MailboxPage::data);
// Limit in milliseconds for taking a lock word and for waiting on a full reply mailbox.
constexpr int kFullWaitMs = 5000;

// The page words are shared with other processes, so every access goes through an atomic view
// instead of a plain load or store.
std::atomic_ref<int32_t> word(int32_t& field) {
    return std::atomic_ref<int32_t>(field);
}

// Prefixes a name for shm_open and sem_open. E.g. with no scope set, uid 1000 and name
// SMA_MB_Client_To_Server, the result is /korvo1000_SMA_MB_Client_To_Server. A scope that contains
// '/' is not used.
std::string systemName(const std::string& name) {
    const char* scope = std::getenv("KORVO_MAILBOX_SCOPE");
    if (scope && *scope && !std::strchr(scope, '/')) return "/" + std::string(scope) + name;
    return "/korvo" + std::to_string(::getuid()) + "_" + name;
}

// Opens or creates the shared object. A new object (size 0) is grown to one page, and an object of
// any other size is refused. The descriptor is closed after mmap, because the mapping stays valid
// without it.
MailboxPage* attach(const std::string& name) {
    const std::string path = systemName(name);
    const int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat st {};
    const bool ok =
        ::fstat(fd, &st) == 0 && (st.st_size == sizeof(MailboxPage) ||
                                  (st.st_size == 0 && ::ftruncate(fd, sizeof(MailboxPage)) == 0));
    void* view =
        ok ? ::mmap(nullptr, sizeof(MailboxPage), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
           : MAP_FAILED;
    ::close(fd);
    return view == MAP_FAILED ? nullptr : static_cast<MailboxPage*>(view);
}

// Tries about a hundred compare-and-swaps without pausing, then sleeps 1 ms per try. It returns
// false after roughly waitMs further tries, about 5 s for kFullWaitMs. The weak exchange may fail
// spuriously, and the loop absorbs that.
bool takeLock(MailboxPage& page, int waitMs) {
    auto lock = word(page.lock);
    for (int i = 0;; ++i) {
        int32_t expected = 0;
        if (lock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) return true;
        if (i > 100) {
            if (i - 100 > waitMs) return false;
            ::usleep(1000);
        }
    }
}

void dropLock(MailboxPage& page) {
    word(page.lock).store(0, std::memory_order_release);
}

// Signal 0 only checks that the process exists; EPERM still means a live process owned by another
// user.
bool processAlive(int32_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

}  // namespace

std::unique_ptr<MailboxServer> MailboxServer::create(const std::string& variant,
                                                     std::string* error) {
    auto fail = [&](const std::string& what) -> std::unique_ptr<MailboxServer> {
        if (error) *error = what;
        return nullptr;
    };
    const VariantRow* row = nullptr;
    for (const VariantRow& r : kVariants)
        if (text::equalNoCase(variant, r.variant)) row = &r;
    if (!row) return fail("unknown mailbox variant " + variant + " (SIMA to SIMG)");

    std::unique_ptr<MailboxServer> server(new MailboxServer);
    server->m_variant = row->variant;
    server->m_toServer = attach(std::string(row->stem) + "_MB_Client_To_Server");
    server->m_toClient = attach(std::string(row->stem) + "_MB_Server_To_Client");
    if (!server->m_toServer || !server->m_toClient)
        return fail("cannot map the mailboxes: " + std::string(std::strerror(errno)));
    // A positive state is a server pid. Our own pid, or the pid of a dead process, leaves the
    // variant free to take.
    const int32_t state = word(server->m_toClient->serverState).load();
    if (state > 0 && state != ::getpid() && processAlive(state))
        return fail("another simulator (process " + std::to_string(state) + ") serves " +
                    row->variant);
    // -1 marks the server as starting until the watcher runs and the real pid is stored.
    word(server->m_toClient->serverState).store(-1);
    for (int e = 0; e < kEvents; ++e) {
        const std::string name = systemName(std::string(row->prefix) + kEventNames[e]);
        server->m_events[e] = ::sem_open(name.c_str(), O_CREAT, 0600, 0);
        if (server->m_events[e] == SEM_FAILED) {
            server->m_events[e] = nullptr;
            return fail("cannot open the event " + name + ": " + std::strerror(errno));
        }
    }
    server->m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (server->m_wake < 0) return fail(std::string("eventfd: ") + std::strerror(errno));
    // Whatever an earlier simulator left for the debugger is not ours to answer.
    word(server->m_toClient->count).store(0);
    // The watcher takes no signals: q90ice takes them through a signalfd in
    // its main thread, which only works while no other thread accepts them.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    // The new thread inherits the fully blocked mask; right after, the previous mask is put back
    // for this thread.
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    server->m_watcher = std::thread([s = server.get()] { s->watch(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    word(server->m_toClient->serverState).store(static_cast<int32_t>(::getpid()));
    // A request already waiting (the debugger started us and sent at once).
    const uint64_t one = 1;
    // One wake-up is queued so that the first serve checks the mailbox even without a RECEIVE1.
    [[maybe_unused]] const ssize_t n = ::write(server->m_wake, &one, sizeof one);
    return server;
}

MailboxServer::~MailboxServer() {
    // The state goes to 0 first so that clients see the server gone. RECEIVE1 is then posted so
    // the watcher's sem_wait returns, the watcher sees m_stop and exits, and the semaphores are
    // closed only after the join.
    if (m_toClient) word(m_toClient->serverState).store(0);
    if (m_watcher.joinable()) {
        m_stop = true;
        ::sem_post(m_events[kReceive1]);
        m_watcher.join();
    }
    for (sem_t* e : m_events)
        if (e) ::sem_close(e);
    if (m_toServer) ::munmap(m_toServer, sizeof(MailboxPage));
    if (m_toClient) ::munmap(m_toClient, sizeof(MailboxPage));
    if (m_wake >= 0) ::close(m_wake);
}

void MailboxServer::watch() {
    while (!m_stop) {
        // A failed wait, such as one cut short by a signal, is simply retried.
        if (::sem_wait(m_events[kReceive1]) != 0) continue;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }
}

std::string MailboxServer::describe() const {
    return "mailbox " + m_variant + " (" + systemName("") + "...)";
}

void MailboxServer::drop() {
    m_deaf = true;
}

void MailboxServer::serve(TransportHub& hub) {
    uint64_t counter = 0;
    // Resets the eventfd counter. The read may find nothing when the call comes from the poll
    // interval.
    [[maybe_unused]] const ssize_t n = ::read(m_wake, &counter, sizeof counter);
    // No attached clients means the debugger has left, so the claim is released and any dropped
    // state ends.
    if (word(m_toServer->clients).load() <= 0) {
        if (m_claimed) hub.release(*this);
        m_claimed = false;
        m_deaf = false;
        return;
    }
    if (m_deaf) return;
    const int32_t waiting = word(m_toServer->count).load();
    if (waiting <= 0) return;
    // If the lock is not obtained within kFullWaitMs, the request stays in place for a later call.
    if (!takeLock(*m_toServer, kFullWaitMs)) return;
    // A count beyond the data area is cut to 20480 bytes.
    const auto size = static_cast<std::size_t>(std::min<int32_t>(waiting, kDataSize));
    std::vector<uint8_t> bytes(m_toServer->data, m_toServer->data + size);
    word(m_toServer->count).store(0);
    dropLock(*m_toServer);
    ::sem_post(m_events[kSend]);
    // The hub is claimed for each request. When another transport holds it, the bytes have already
    // been taken out and are discarded.
    m_claimed = hub.claim(*this);
    if (m_claimed) hub.deliver(*this, bytes);
}

bool MailboxServer::send(std::span<const uint8_t> bytes) {
    MailboxPage& page = *m_toClient;
    while (!bytes.empty()) {
        if (!takeLock(page, kFullWaitMs)) return false;
        // The count is clamped to 0..20480 before use. E.g. with 20000 bytes waiting and 1000 to
        // send, 480 are appended and 520 wait for space.
        const auto count = static_cast<std::size_t>(
            std::clamp<int32_t>(word(page.count).load(), 0, static_cast<int32_t>(kDataSize)));
        const std::size_t piece = std::min(bytes.size(), kDataSize - count);
        std::memcpy(page.data + count, bytes.data(), piece);
        word(page.count).store(static_cast<int32_t>(count + piece));
        dropLock(page);
        if (piece > 0) ::sem_post(m_events[kReceive]);
        bytes = bytes.subspan(piece);
        if (bytes.empty()) break;
        // Full: wait until the debugger has emptied it.
        timespec until{};
        ::clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += kFullWaitMs / 1000;
        // A timeout is a failure only if the debugger has not emptied the mailbox meanwhile. After
        // a SEND1 post, or with a count of 0, the rest is sent.
        if (::sem_timedwait(m_events[kSend1], &until) != 0 && word(page.count).load() != 0)
            return false;
    }
    return true;
}

}  // namespace korvo::sim
