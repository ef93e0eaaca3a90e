// The link channels against the same exchange on their raw transports, in one
// run: a 1-byte request answered by one byte (round trip), and a download of
// 16K words (32 774 bytes, the size of a program download frame of 16K words)
// answered by one byte (throughput). The peers are sinks that answer once all
// bytes of the exchange arrived: a thread on a TCP socket or on the master side
// of a pseudo-terminal, q90ice's mailbox and LAN transports driven by a small
// loop. Goals: the TCP, serial (pty) and mailbox channels take at most 1.5x
// the raw time; the LAN channel's acknowledged protocol reaches at least 50%
// of raw UDP throughput, where raw UDP is the same 452-byte pieces each
// answered by an 18-byte datagram.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <semaphore.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lanserver.h"
#include "mailboxserver.h"
#include "transport.h"
#include "wirelet/wirelet.h"

namespace {

// Size of the throughput exchange; every benchmark below runs once with 1 (round trip) and once
// with this size.
constexpr std::size_t kDownload = 32774;

// Counts arriving bytes; true once `expect` have come (and starts over).
struct Sink {
    // Atomic because the benchmark thread sets it before its loop while the peer thread reads it
    // in take; it is 1 until a benchmark sets it.
    std::atomic<std::size_t> expect{1};
    std::size_t got = 0;
    // Example with expect 32774 arriving as 20480 then 12294 bytes: the first call leaves got at
    // 20480 and returns false, the second reaches 32774, resets got and returns true. Bytes past
    // expect in the same chunk are not carried over, and the client waits for each reply before
    // sending again.
    bool take(std::size_t n) {
        got += n;
        if (got < expect.load()) return false;
        got = 0;
        return true;
    }
};

// The one byte every sink sends back once an exchange's request has fully arrived.
const uint8_t kReply = 'K';

// --- TCP --------------------------------------------------------------------

class TcpSink {
public:
    // Binding port 0 on loopback lets the kernel pick a free port, read back with getsockname. The
    // thread serves exactly one connection, with TCP_NODELAY so the one-byte reply is sent at once
    // rather than held back.
    TcpSink() {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listen, 1);
        socklen_t len = sizeof addr;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            const int fd = accept(m_listen, nullptr, nullptr);
            const int yes = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            std::vector<uint8_t> buffer(65536);
            for (;;) {
                const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
                // recv gives 0 once the client closes, which ends the thread so the destructor's
                // join can return.
                if (n <= 0) break;
                // MSG_NOSIGNAL turns a send to a closed client into an error instead of a SIGPIPE.
                if (sink.take(static_cast<std::size_t>(n))) send(fd, &kReply, 1, MSG_NOSIGNAL);
            }
            close(fd);
        });
    }
    // join returns only after the client has closed its side, so each benchmark closes its socket
    // or link before the sink goes out of scope.
    ~TcpSink() {
        m_thread.join();
        close(m_listen);
    }
    int port() const { return m_port; }
    Sink sink;

private:
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

// Loops over partial writes. On EAGAIN, which the non-blocking pty descriptor can return, it waits
// up to one second for room and retries. Any other error, or a write of 0, gives false.
bool sendAll(int fd, const std::vector<uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 1000);
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Waits at most four seconds for the reply byte. An EAGAIN after poll reports readiness goes back
// to polling rather than failing.
bool readOne(int fd) {
    pollfd p{fd, POLLIN, 0};
    uint8_t byte = 0;
    for (;;) {
        if (poll(&p, 1, 4000) <= 0) return false;
        const ssize_t n = read(fd, &byte, 1);
        if (n == 1) return true;
        if (n < 0 && errno == EAGAIN) continue;
        return false;
    }
}

// Runs the exchange of `size` bytes through the link API.
void linkExchanges(benchmark::State& state, Sink& sink, std::size_t size) {
    // Set before the loop so the peer counts a whole request, 1 or kDownload bytes, before it
    // replies.
    sink.expect = size;
    std::vector<uint8_t> request(size, 'x');
    for (auto _ : state) {
        uint8_t reply = 0;
        if (COM_SendBlock(request.data(), static_cast<int32_t>(size)) != 1 ||
            COM_ReceiveBlock(&reply, 1) != 1) {
            state.SkipWithError("link exchange failed");
            break;
        }
    }
    // Only request bytes are counted, so bytes/s compares directly between the raw and channel
    // runs of the same size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void rawExchanges(benchmark::State& state, Sink& sink, int fd, std::size_t size) {
    sink.expect = size;
    std::vector<uint8_t> request(size, 'x');
    for (auto _ : state) {
        if (!sendAll(fd, request) || !readOne(fd)) {
            state.SkipWithError("raw exchange failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The client also sets TCP_NODELAY so single-byte requests leave at once. fd is closed before peer
// is destroyed at scope end, which ends the sink thread's recv loop.
void BM_TcpRaw(benchmark::State& state) {
    TcpSink peer;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(peer.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    rawExchanges(state, peer.sink, fd, static_cast<std::size_t>(state.range(0)));
    close(fd);
}

// COM_Close runs before peer's destructor so the sink thread sees the connection end and can be
// joined.
void BM_TcpChannel(benchmark::State& state) {
    TcpSink peer;
    if (COM_Open(WIRELET_DEV_TCP_OR_SIM, "127.0.0.1", peer.port()) != 1) {
        state.SkipWithError("cannot open the link");
        return;
    }
    linkExchanges(state, peer.sink, static_cast<std::size_t>(state.range(0)));
    COM_Close();
}

// --- Serial line (pseudo-terminal) -----------------------------------------

class PtySink {
public:
    // grantpt and unlockpt must precede opening the slave whose path ptsname returns. A pty gives
    // no end of stream to the reader, so the thread polls in 20 ms slices and checks m_stop
    // between them.
    PtySink() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        grantpt(m_master);
        unlockpt(m_master);
        m_path = ptsname(m_master);
        m_thread = std::thread([this] {
            std::vector<uint8_t> buffer(65536);
            while (!m_stop) {
                pollfd p{m_master, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
                const ssize_t n = read(m_master, buffer.data(), buffer.size());
                if (n > 0 && sink.take(static_cast<std::size_t>(n)))
                    [[maybe_unused]] const ssize_t w = write(m_master, &kReply, 1);
            }
        });
    }
    // Stopping before join lets the thread leave within one 20 ms poll slice; the master is closed
    // only after the thread no longer reads it.
    ~PtySink() {
        m_stop = true;
        m_thread.join();
        close(m_master);
    }
    const std::string& path() const { return m_path; }
    Sink sink;

private:
    int m_master = -1;
    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void BM_PtyRaw(benchmark::State& state) {
    PtySink peer;
    // O_NONBLOCK is what makes sendAll's EAGAIN path reachable when the pty buffer fills during
    // the 32774-byte download.
    const int fd = open(peer.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    // cfmakeraw passes bytes through unaltered; the added flags set 8 data bits, two stop bits,
    // ignore modem lines, enable the receiver and turn on XON/XOFF flow control.
    tio.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
    tio.c_iflag |= IXON | IXOFF;
    tcsetattr(fd, TCSANOW, &tio);
    rawExchanges(state, peer.sink, fd, static_cast<std::size_t>(state.range(0)));
    close(fd);
}

void BM_PtyChannel(benchmark::State& state) {
    PtySink peer;
    if (COM_Open(WIRELET_DEV_SERIAL, peer.path().c_str(), 11520) != 1) {
        state.SkipWithError("cannot open the link");
        return;
    }
    linkExchanges(state, peer.sink, static_cast<std::size_t>(state.range(0)));
    COM_Close();
}

// --- q90ice transports driven by a small loop -------------------------------

class TransportSink final : public korvo::sim::TransportHub {
public:
    // Drives a q90ice transport on its own thread. It waits on the transport's descriptor, then
    // calls serve, which reports clients and data back through claim, deliver and release.
    explicit TransportSink(std::shared_ptr<korvo::sim::Transport> transport)
        : m_transport(std::move(transport)) {
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_transport->pollFd(), POLLIN, 0};
                const int interval = m_transport->pollIntervalMs();
                // The wait is the transport's interval if that is 0 to 19 ms, else 20 ms. For
                // example, 5 waits 5 ms, while -1 or 100 waits 20 ms, so m_stop is seen within 20
                // ms.
                poll(&p, 1, interval >= 0 && interval < 20 ? interval : 20);
                m_transport->serve(*this);
            }
        });
    }
    ~TransportSink() override {
        m_stop = true;
        m_thread.join();
    }
    // Every client is accepted.
    bool claim(korvo::sim::Transport&) override { return true; }
    void deliver(korvo::sim::Transport& t, std::span<const uint8_t> bytes) override {
        if (sink.take(bytes.size())) t.send(std::span<const uint8_t>(&kReply, 1));
    }
    // Resetting got keeps a partial count from a departing client out of the next client's
    // exchange.
    void release(korvo::sim::Transport&) override { sink.got = 0; }
    Sink sink;

private:
    std::shared_ptr<korvo::sim::Transport> m_transport;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The mailbox hand-over without the channel: fill, post RECEIVE1, wait for
// SEND; wait for RECEIVE, take the reply, post SEND1.
struct RawMailbox {
    // RawMailbox maps the server's pages with this layout. lock, clients and count are the fields
    // it uses, and data carries one piece of at most 20480 bytes.
    struct Page {
        int32_t lock, state, clients, count;
        uint8_t data[20480];
    };
    Page* in = nullptr;
    Page* out = nullptr;
    sem_t* receive1 = nullptr;
    sem_t* send = nullptr;
    sem_t* receive = nullptr;
    sem_t* send1 = nullptr;

    // getenv must find KORVO_MAILBOX_SCOPE, which mailboxServer's static MailboxScope sets.
    // BM_MailboxRaw therefore constructs its peer before its RawMailbox.
    static std::string name(const char* n) { return "/" + std::string(getenv("KORVO_MAILBOX_SCOPE")) + n; }
    // Opens without O_CREAT, so the server must already have made the page. The descriptor can be
    // closed at once because the mapping stays valid.
    static Page* map(const char* n) {
        const int fd = shm_open(name(n).c_str(), O_RDWR, 0600);
        void* p = mmap(nullptr, sizeof(Page), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        return static_cast<Page*>(p);
    }
    // in carries client-to-server data and out the reply. Each semaphore is opened as an existing
    // object, and setting clients to 1 announces a connected client.
    RawMailbox() {
        in = map("SMD_MB_Client_To_Server");
        out = map("SMD_MB_Server_To_Client");
        receive1 = sem_open(name("PSMD_RECEIVE1").c_str(), 0);
        send = sem_open(name("PSMD_SEND").c_str(), 0);
        receive = sem_open(name("PSMD_RECEIVE").c_str(), 0);
        send1 = sem_open(name("PSMD_SEND1").c_str(), 0);
        std::atomic_ref<int32_t>(in->clients).store(1);
    }
    // Clearing clients withdraws the client before the pages are unmapped.
    ~RawMailbox() {
        std::atomic_ref<int32_t>(in->clients).store(0);
        munmap(in, sizeof(Page));
        munmap(out, sizeof(Page));
    }
    // Spins on a compare-exchange from 0 to 1. A failed attempt overwrites expected with the
    // current value, so it is reset to 0 before retrying.
    static void lock(Page* p) {
        int32_t expected = 0;
        while (!std::atomic_ref<int32_t>(p->lock).compare_exchange_weak(expected, 1)) expected = 0;
    }
    static void unlock(Page* p) { std::atomic_ref<int32_t>(p->lock).store(0); }
    // Sends the request in pieces of at most 20480 bytes, so 32774 goes as 20480 then 12294. Each
    // piece waits until the server zeroes in->count. Then it waits for a nonzero out->count,
    // clears it and posts send1. It returns true on every path.
    bool exchange(const std::vector<uint8_t>& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const std::size_t piece = std::min<std::size_t>(bytes.size() - done, 20480);
            lock(in);
            std::memcpy(in->data, bytes.data() + done, piece);
            std::atomic_ref<int32_t>(in->count).store(static_cast<int32_t>(piece));
            unlock(in);
            sem_post(receive1);
            while (std::atomic_ref<int32_t>(in->count).load() != 0) sem_wait(send);
            done += piece;
        }
        while (std::atomic_ref<int32_t>(out->count).load() == 0) sem_wait(receive);
        lock(out);
        std::atomic_ref<int32_t>(out->count).store(0);
        unlock(out);
        sem_post(send1);
        return true;
    }
};

// The shared memory and semaphores of this run's mailbox scope, removed when the run ends:
// named objects outlive the process that made them.
struct MailboxScope {
    // The process id in the prefix keeps concurrent runs from sharing mailbox objects.
    std::string prefix = "korvobench" + std::to_string(getpid()) + "_";
    MailboxScope() { setenv("KORVO_MAILBOX_SCOPE", prefix.c_str(), 1); }
    ~MailboxScope() {
        std::error_code ignored;
        // Named shared memory appears in /dev/shm under its own name and named semaphores under
        // "sem." plus the name. The error_code overloads keep the destructor from throwing.
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0 || name.rfind("sem." + prefix, 0) == 0)
                std::filesystem::remove(entry.path(), ignored);
        }
    }
};

std::shared_ptr<korvo::sim::Transport> mailboxServer() {
    // Static, so the scope is set on the first call, before any server is created, and its cleanup
    // runs at process exit after all mailbox benchmarks.
    static const MailboxScope scope;
    std::string error;
    return korvo::sim::MailboxServer::create("SIMD", &error);
}

// Construction order matters: the server behind peer creates the shared objects before raw opens
// them. Destruction runs in reverse, so raw withdraws before the transport thread stops.
void BM_MailboxRaw(benchmark::State& state) {
    TransportSink peer(mailboxServer());
    RawMailbox raw;
    const auto size = static_cast<std::size_t>(state.range(0));
    peer.sink.expect = size;
    std::vector<uint8_t> request(size, 'x');
    for (auto _ : state) raw.exchange(request);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_MailboxChannel(benchmark::State& state) {
    TransportSink peer(mailboxServer());
    // "SIMD" is the same name the mailbox server was created under.
    if (COM_Open(WIRELET_DEV_TCP_OR_SIM, "SIMD", 0) != 1) {
        state.SkipWithError("cannot open the link");
        return;
    }
    linkExchanges(state, peer.sink, static_cast<std::size_t>(state.range(0)));
    COM_Close();
}

// --- LAN ----------------------------------------------------------------------

// Raw UDP: pieces of 452 bytes behind an 18-byte header, each answered by an
// 18-byte datagram; the answer to the last one carries the reply byte.
class UdpSink {
public:
    // Port 0 lets the kernel pick a free loopback port, read back with getsockname.
    UdpSink() {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            uint8_t buffer[2048];
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0) continue;
                sockaddr_in from{};
                socklen_t fromLen = sizeof from;
                const ssize_t n = recvfrom(m_fd, buffer, sizeof buffer, 0,
                                           reinterpret_cast<sockaddr*>(&from), &fromLen);
                // Datagrams shorter than the 18-byte header carry no payload and get no answer.
                if (n < 18) continue;
                uint8_t answer[19] = {3};
                // Only the payload past the header counts. For 32774 bytes that is 72 pieces of
                // 452 plus one of 230, so 73 datagrams, and only the 73rd answer carries the reply
                // byte as its 19th byte.
                const bool done = sink.take(static_cast<std::size_t>(n) - 18);
                if (done) answer[18] = kReply;
                sendto(m_fd, answer, done ? 19 : 18, 0, reinterpret_cast<sockaddr*>(&from), fromLen);
            }
        });
    }
    ~UdpSink() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    int port() const { return m_port; }
    Sink sink;

private:
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Stop and wait: each 18 + piece byte datagram of zeros must be answered within one second before
// the next piece goes. connect lets plain send and recv be used.
void BM_UdpRaw(benchmark::State& state) {
    UdpSink peer;
    const auto size = static_cast<std::size_t>(state.range(0));
    peer.sink.expect = size;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(peer.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    uint8_t packet[18 + 452] = {};
    uint8_t answer[64];
    for (auto _ : state) {
        for (std::size_t done = 0; done < size;) {
            const std::size_t piece = std::min<std::size_t>(size - done, 452);
            pollfd p{fd, POLLIN, 0};
            if (send(fd, packet, 18 + piece, 0) < 0 || poll(&p, 1, 1000) <= 0 ||
                recv(fd, answer, sizeof answer, 0) < 18) {
                state.SkipWithError("raw exchange failed");
                break;
            }
            done += piece;
        }
    }
    close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_LanChannel(benchmark::State& state) {
    std::string error;
    // Created with 0 as its first argument; the port the link opens is read back from
    // server->port().
    std::shared_ptr<korvo::sim::LanServer> server = korvo::sim::LanServer::create(0, false, &error);
    if (!server) {
        state.SkipWithError(error.c_str());
        return;
    }
    TransportSink peer(server);
    if (COM_Open(WIRELET_DEV_LAN, "127.0.0.1", server->port()) != 1) {
        state.SkipWithError("cannot open the link");
        return;
    }
    linkExchanges(state, peer.sink, static_cast<std::size_t>(state.range(0)));
    COM_Close();
}

// Each transport has a raw and a channel run, each registered for the 1-byte round trip and the
// kDownload throughput case.
BENCHMARK(BM_TcpRaw)->Arg(1)->Arg(kDownload);
BENCHMARK(BM_TcpChannel)->Arg(1)->Arg(kDownload);
BENCHMARK(BM_PtyRaw)->Arg(1)->Arg(kDownload);
BENCHMARK(BM_PtyChannel)->Arg(1)->Arg(kDownload);
BENCHMARK(BM_MailboxRaw)->Arg(1)->Arg(kDownload);
BENCHMARK(BM_MailboxChannel)->Arg(1)->Arg(kDownload);
BENCHMARK(BM_UdpRaw)->Arg(1)->Arg(kDownload);
BENCHMARK(BM_LanChannel)->Arg(1)->Arg(kDownload);

}  // namespace
