#include "mailboxchannel.h"

#include <korvo/platform/text.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "korvo/platform/host.h"
#include "korvo/platform/settings.h"
#include "korvo/platform/system.h"
#include "linkwait.h"
#include "wirelet/wirelet.h"

extern char** environ;

namespace korvo::link {

namespace {

struct VariantRow {
    const char* variant;
    const char* stem;    // mailbox names: stem + "_MB_Client_To_Server" / "_MB_Server_To_Client"
    const char* prefix;  // event names: prefix + "SEND" ...
};
constexpr VariantRow kVariants[] = {
    {"SIMA", "SMA", "PSMA_"}, {"SIMB", "SMB", "PSMB_"}, {"SIMC", "SMC", "PSMC_"},
    {"SIMD", "SMD", "PSMD_"}, {"SIME", "SME", "PSME_"}, {"SIMF", "SMFX", "PSMF_"},
    {"SIMG", "SMG", "PSMG_"},
};
constexpr const char* kEventNames[] = {"SEND", "RECEIVE", "SEND1", "RECEIVE1"};
constexpr uint32_t kNotReadyPauseMs = 500;
constexpr uint32_t kStartPollMs = 10;
constexpr std::size_t kDataSize = sizeof(Mailbox::data);

std::atomic_ref<int32_t> word(int32_t& field) {
    return std::atomic_ref<int32_t>(field);
}

std::vector<std::string> splitBlanks(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// A program name without "/" is looked for beside the running program first,
// so the build's and an installation's own q90ice is the one started.
std::string programPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const std::string beside = platform::executableDirectory() + "/" + name;
    return ::access(beside.c_str(), X_OK) == 0 ? beside : name;
}

// Simulators this process started and has not reaped. Process-wide: a
// simulator outlives the channel that started it and serves the next one.
// Never destroyed, like the library's state, so a channel used while the
// process ends still finds it.
std::vector<pid_t>& startedSimulators() {
    static auto* const pids = new std::vector<pid_t>;
    return *pids;
}

// Reaps the started simulators that have ended, and only those: the host
// program's other children are not touched.
void reapStartedSimulators() {
    auto& pids = startedSimulators();
    std::erase_if(pids, [](pid_t pid) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

bool stillStarted(pid_t pid) {
    return std::ranges::find(startedSimulators(), pid) != startedSimulators().end();
}

pid_t largestPid() {
    static const pid_t largest = [] {
        long value = 0;
        if (FILE* f = std::fopen("/proc/sys/kernel/pid_max", "r")) {
            if (std::fscanf(f, "%ld", &value) != 1) value = 0;
            std::fclose(f);
        }
        return value > 0 && value <= INT32_MAX ? static_cast<pid_t>(value) : (1 << 22);
    }();
    return largest;
}

// Whether a server state shows that no simulator serves the mailbox any more:
// 0 (it left), or the process id of a process that no longer exists. Other
// values (-1 while starting, values that cannot be a process id) are taken at
// their word. Reaps first, so a started simulator that ended is not kept
// alive as a zombie by this check.
bool serverGone(int32_t state) {
    reapStartedSimulators();
    if (state == 0) return true;
    if (state < 0 || state > largestPid()) return false;
    return ::kill(state, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::optional<MailboxNames> mailboxNames(const char* text) {
    if (!text) return std::nullopt;
    for (const VariantRow& row : kVariants) {
        if (!text::equalNoCase(text, row.variant)) continue;
        return MailboxNames{row.variant, std::string(row.stem) + "_MB_Client_To_Server",
                            std::string(row.stem) + "_MB_Server_To_Client", row.prefix};
    }
    return std::nullopt;
}

std::string systemName(const std::string& name) {
    const char* scope = std::getenv("KORVO_MAILBOX_SCOPE");
    if (scope && *scope && !std::strchr(scope, '/')) return "/" + std::string(scope) + name;
    return "/korvo" + std::to_string(::getuid()) + "_" + name;
}

std::vector<std::string> simulatorCommand(const std::string& variant) {
    std::string line = platform::settings().getString("SIMULATORS", variant, "");
    if (line.empty()) {
        const std::string shipped = platform::findDataFile("simulators.ini");
        if (!shipped.empty())
            line = platform::ProfileFile(shipped).getString("SIMULATORS", variant, "");
    }
    if (line.empty()) line = "q90ice --no-usb --mailbox " + variant;
    return splitBlanks(line);
}

MailboxChannel::MailboxChannel() = default;

MailboxChannel::~MailboxChannel() {
    shutDown();
}

bool MailboxChannel::attach(const std::string& name, Mailbox** out) {
    const std::string path = systemName(name);
    const int fd = ::shm_open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    // A new mailbox is zero-filled: lock, server state and clients start at 0.
    bool ok = ::fstat(fd, &st) == 0 && (st.st_size == sizeof(Mailbox) ||
                                        (st.st_size == 0 && ::ftruncate(fd, sizeof(Mailbox)) == 0));
    void* view = ok ? ::mmap(nullptr, sizeof(Mailbox), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                    : MAP_FAILED;
    ::close(fd);
    if (view == MAP_FAILED) return false;
    *out = static_cast<Mailbox*>(view);
    return true;
}

void MailboxChannel::shutDown() {
    for (Mailbox** box : {&m_toServer, &m_toClient}) {
        if (!*box) continue;
        word((*box)->clients).fetch_sub(1);
        ::munmap(*box, sizeof(Mailbox));
        *box = nullptr;
    }
    for (sem_t*& event : m_events) {
        if (event) ::sem_close(event);
        event = nullptr;
    }
    if (m_lock) m_lock->release();
    m_lock.reset();
    reapStartedSimulators();
}

int32_t MailboxChannel::Open(int32_t deviceType, const char* text, int32_t) {
    if (deviceType != WIRELET_DEV_TCP_OR_SIM) return fail(WIRELET_ERR_BAD_PARAMETER);
    if (m_toServer) return fail(WIRELET_ERR_ALREADY_OPEN);
    m_started = 0;
    const auto names = mailboxNames(text);
    if (!names) return fail(WIRELET_ERR_OPEN_FAILED);
    // One client per mailbox pair: two would take each other's replies. The
    // lock dies with its holder, so a crashed client never blocks the next.
    m_lock.emplace("WireletDLL_" + names->variant + "_Mailbox");
    if (!m_lock->acquire(1)) {
        const bool noDirectory = platform::runtimeDirectory().empty();
        m_lock.reset();
        return fail(noDirectory ? WIRELET_ERR_PLATFORM : WIRELET_ERR_IN_USE);
    }
    if (!attach(names->clientToServer, &m_toServer) ||
        !attach(names->serverToClient, &m_toClient)) {
        shutDown();
        return fail(WIRELET_ERR_OPEN_FAILED);
    }
    // Holding the lock, this is the only client: a count left by one that
    // crashed is not carried on.
    word(m_toServer->clients).store(1);
    word(m_toClient->clients).store(1);
    for (int e = 0; e < kEvents; ++e) {
        const std::string name = systemName(names->eventPrefix + kEventNames[e]);
        m_events[e] = ::sem_open(name.c_str(), O_CREAT, 0600, 0);
        if (m_events[e] == SEM_FAILED) {
            m_events[e] = nullptr;
            shutDown();
            return fail(WIRELET_ERR_OPEN_FAILED);
        }
    }
    if (!waitUntilReady(*names)) {
        shutDown();
        return 0;
    }
    setDeviceType(deviceType);
    return 1;
}

int32_t MailboxChannel::startSimulator(const MailboxNames& names) {
    const std::vector<std::string> command = simulatorCommand(names.variant);
    if (command.empty()) return fail(WIRELET_ERR_OPEN_FAILED);
    const std::string program = programPath(command[0]);
    std::vector<char*> argv;
    for (const std::string& w : command) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    // Its own session, so the debugger's terminal signals do not reach it;
    // no standard input or output of the debugger's.
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail(WIRELET_ERR_OPEN_FAILED);
    m_started = pid;
    startedSimulators().push_back(pid);
    return 1;
}

int32_t MailboxChannel::waitUntilReady(const MailboxNames& names) {
    const int64_t deadline = monotonicMs() + m_waitLimitMs;
    for (;;) {
        const int32_t state = word(m_toClient->serverState).load();
        // A simulator that died without clearing its state is no simulator.
        const bool gone = serverGone(state);
        if (state != -1 && !gone) return 1;
        // The one started here ended (a bad command line, a crash): it will never be ready.
        if (m_started != 0 && !stillStarted(m_started)) {
            m_started = 0;
            return fail(WIRELET_ERR_OPEN_FAILED);
        }
        if (gone && m_started == 0 && !startSimulator(names)) return 0;
        if (monotonicMs() >= deadline) return fail(WIRELET_ERR_OPEN_FAILED);
        while (platform::host().dispatchOne()) {
        }
        platform::sleepMs(state == -1 && m_started == 0 ? kNotReadyPauseMs : kStartPollMs);
    }
}

bool MailboxChannel::takeLock(Mailbox& box, int64_t deadline) {
    auto lock = word(box.lock);
    for (int spins = 0;; ++spins) {
        int32_t expected = 0;
        if (lock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) return true;
        if (spins > 100) {
            if (monotonicMs() >= deadline) return false;
            platform::sleepMs(1);
        }
    }
}

void MailboxChannel::dropLock(Mailbox& box) {
    word(box.lock).store(0, std::memory_order_release);
}

bool MailboxChannel::waitEvent(Event event, int64_t deadline) {
    for (;;) {
        int64_t left = deadline - monotonicMs();
        if (left <= 0) return ::sem_trywait(m_events[event]) == 0;
        // Short slices: an event posted before we waited is a count, but a
        // peer that changed the mailbox without posting is still noticed.
        left = std::min<int64_t>(left, 50);
        timespec until{};
        ::clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += left / 1000;
        until.tv_nsec += (left % 1000) * 1000000;
        if (until.tv_nsec >= 1000000000) {
            ++until.tv_sec;
            until.tv_nsec -= 1000000000;
        }
        if (::sem_timedwait(m_events[event], &until) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool MailboxChannel::serverLost() const {
    return serverGone(word(m_toClient->serverState).load());
}

int32_t MailboxChannel::Close() {
    if (!m_toServer) return fail(WIRELET_ERR_NOT_OPEN);
    shutDown();
    return 1;
}

int32_t MailboxChannel::Send(std::span<const uint8_t> bytes) {
    if (!m_toServer) return fail(WIRELET_ERR_NOT_OPEN);
    Mailbox& box = *m_toServer;
    const int64_t deadline = monotonicMs() + m_waitLimitMs;
    // The simulator has not taken the previous piece yet.
    while (word(box.count).load() != 0) {
        if (monotonicMs() >= deadline) return fail(WIRELET_ERR_TIMEOUT);
        if (!waitEvent(kSend, deadline) && serverLost()) return fail(WIRELET_ERR_SEND);
    }
    while (!bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), kDataSize);
        const int64_t pieceDeadline = monotonicMs() + m_waitLimitMs;
        if (!takeLock(box, pieceDeadline)) return fail(WIRELET_ERR_TIMEOUT);
        std::memcpy(box.data, bytes.data(), piece);
        word(box.count).store(static_cast<int32_t>(piece));
        dropLock(box);
        ::sem_post(m_events[kReceive1]);
        bytes = bytes.subspan(piece);
        // The turn goes back when the simulator has taken the piece.
        while (word(box.count).load() != 0) {
            if (waitEvent(kSend, pieceDeadline)) continue;
            if (serverLost()) return fail(WIRELET_ERR_SEND);
            if (monotonicMs() >= pieceDeadline) return fail(WIRELET_ERR_TIMEOUT);
        }
    }
    return 1;
}

int32_t MailboxChannel::Receive(std::span<uint8_t> buffer) {
    if (!m_toClient) return fail(WIRELET_ERR_NOT_OPEN);
    setReceivedCount(0);
    if (buffer.empty()) return 1;
    Mailbox& box = *m_toClient;
    const int64_t deadline = monotonicMs() + m_waitLimitMs;
    while (word(box.count).load() == 0) {
        if (waitEvent(kReceive, deadline)) continue;
        // What a simulator placed before it ended is still delivered.
        if (serverLost() && word(box.count).load() == 0) return fail(WIRELET_ERR_RECEIVE);
        if (monotonicMs() >= deadline) return fail(WIRELET_ERR_TIMEOUT);
    }
    if (!takeLock(box, deadline)) return fail(WIRELET_ERR_TIMEOUT);
    const auto waiting = static_cast<std::size_t>(
        std::clamp<int32_t>(word(box.count).load(), 0, static_cast<int32_t>(kDataSize)));
    const std::size_t taken = std::min(waiting, buffer.size());
    std::memcpy(buffer.data(), box.data, taken);
    std::memmove(box.data, box.data + taken, waiting - taken);
    word(box.count).store(static_cast<int32_t>(waiting - taken));
    dropLock(box);
    // An emptied mailbox gives the simulator the turn.
    if (waiting == taken) ::sem_post(m_events[kSend1]);
    setReceivedCount(static_cast<int32_t>(taken));
    return taken < buffer.size() ? fail(WIRELET_ERR_SHORT_RECEIVE) : 1;
}

int32_t MailboxChannel::Poll(int32_t* pending) {
    if (!m_toClient) return fail(WIRELET_ERR_NOT_OPEN);
    *pending = word(m_toClient->count).load() > 0 ? 1 : 0;
    if (!*pending && serverLost()) return fail(WIRELET_ERR_RECEIVE);
    return 1;
}

}  // namespace korvo::link
