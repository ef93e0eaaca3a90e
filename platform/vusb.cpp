/*
 * Emulates a USB device link over Unix sequenced-packet sockets kept in a private per-user
 * directory. The device side binds a socket named from a serial and accepts hosts, and the host
 * side connects to one. Each packet starts with a type byte: 'D' data followed by the payload, or
 * 'C' control and 'A' answer, each carrying a little-endian 32-bit code and 64-bit value.
 * HostDevice keeps received data in m_pending, so data and control answers can arrive interleaved.
 * Every wait is bounded by a deadline taken from the monotonic clock.
 */
#include "korvo/platform/vusb.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace korvo::platform::vusb {
namespace {

// Every device socket name starts with this prefix. Enumeration compares it case-insensitively.
constexpr std::string_view kNamePrefix = "usb#vid_0a9e&pid_0090#";
constexpr uint8_t kTypeData = 'D';
constexpr uint8_t kTypeControl = 'C';
constexpr uint8_t kTypeAnswer = 'A';

int64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A negative time-out gives -1, meaning no deadline. Otherwise the result is an absolute monotonic
// time in ms.
int64_t deadlineFor(int timeoutMs) {
    return timeoutMs < 0 ? -1 : nowMs() + timeoutMs;
}

// Milliseconds left until deadline for poll(): -1 = forever, 0 = expired.
int remainingMs(int64_t deadline) {
    if (deadline < 0) return -1;
    const int64_t left = deadline - nowMs();
    // Capped at 2^30 so the value always fits poll's int.
    return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 1 << 30));
}

// Waits for events on fd until the deadline; true when one arrived.
bool waitFor(int fd, short events, int64_t deadline) {
    // A signal retries with the time recomputed, and any other poll error counts as no event.
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, remainingMs(deadline));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

std::string toUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string toLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view fileNameOf(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The name must be longer than prefix plus suffix, so the serial between them is never empty.
bool isDeviceFileName(std::string_view name) {
    const std::string lower = toLower(name);
    const std::string suffix = "#" + toLower(kInterfaceClass);
    return lower.size() > kNamePrefix.size() + suffix.size() && lower.starts_with(kNamePrefix) &&
           lower.ends_with(suffix);
}

void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void putU64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t getU32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}
uint64_t getU64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// Layout: type at offset 0, code at offsets 1 to 4, value at offsets 5 to 12.
std::array<uint8_t, kControlPacketSize> controlPacket(uint8_t type, uint32_t code, uint64_t value) {
    std::array<uint8_t, kControlPacketSize> packet{};
    packet[0] = type;
    putU32(packet.data() + 1, code);
    putU64(packet.data() + 5, value);
    return packet;
}

// Fills a socket address; false when the path does not fit.
bool socketAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    // sun_path must keep room for the terminating zero left by memset, so an equal length is
    // refused.
    if (path.empty() || path.size() >= sizeof(address->sun_path)) return false;
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

// Sends one whole packet; waits for room until the deadline. The socket may
// be blocking (device side) or not (host side).
bool sendPacket(int fd, const uint8_t* data, std::size_t size, int64_t deadline) {
    // MSG_DONTWAIT makes a full queue report EAGAIN even on a blocking socket, and poll then waits
    // for room until the deadline (-1 waits forever). MSG_NOSIGNAL turns a closed peer into an
    // error instead of SIGPIPE.
    for (;;) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(size)) return true;
        if (n >= 0) return false;  // a packet socket never sends part of a packet
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (!waitFor(fd, POLLOUT, deadline)) return false;
    }
}

// mkdir -p with mode 0700 for the directories we create.
bool makeDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Each directory prefix is created in turn. For example, "/a/b" makes "/a" and then
        // "/a/b"; starting the search at pos+1 skips the leading slash.
        pos = path.find('/', pos + 1);
        const std::string part = path.substr(0, pos);
        if (part.empty()) continue;
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // Only a real directory of ours: another user's directory (or a link) in
    // a shared place could catch or impersonate our devices.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    // A directory open to others (made by hand, or 0777 in a shared place) would let them
    // plant or remove device sockets: it is closed to them, or not used.
    return (st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

}  // namespace

// KORVO_USB_DIR takes precedence, then XDG_RUNTIME_DIR/korvo/usb, then a /tmp name carrying the
// user id. An empty result means the directory could not be made private.
std::string deviceDirectory() {
    std::string directory;
    if (const char* usb = std::getenv("KORVO_USB_DIR"); usb && *usb) {
        directory = usb;
    } else if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        directory = std::string(run) + "/korvo/usb";
    } else {
        directory = "/tmp/korvo-usb-" + std::to_string(::getuid());
    }
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return makeDirectories(directory) ? directory : std::string();
}

// The serial keeps its case and only the class suffix is lowercased. deviceSerial reads it back
// uppercased.
std::string deviceFileName(std::string_view serial) {
    return std::string(kNamePrefix) + std::string(serial) + "#" + toLower(kInterfaceClass);
}

// Only sockets whose names fit the pattern are listed; stat follows links. Sorting gives callers a
// stable first choice.
std::vector<std::string> enumerateDevices() {
    std::vector<std::string> devices;
    const std::string directory = deviceDirectory();
    if (directory.empty()) return devices;
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return devices;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!isDeviceFileName(name)) continue;
        std::string path = directory + "/" + std::string(name);
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        devices.push_back(std::move(path));
    }
    ::closedir(dir);
    std::sort(devices.begin(), devices.end());
    return devices;
}

// Returns the part between prefix and '#'-suffix, uppercased. For example, a name with "ab12" in
// that place gives "AB12".
std::string deviceSerial(std::string_view path) {
    const std::string_view name = fileNameOf(path);
    if (!isDeviceFileName(name)) return {};
    const std::size_t suffix = kInterfaceClass.size() + 1;
    return toUpper(name.substr(kNamePrefix.size(), name.size() - kNamePrefix.size() - suffix));
}

// A case-insensitive substring match anywhere in the file name. A short serial can therefore match
// several devices, and an empty one matches all.
bool deviceNameMatches(std::string_view path, std::string_view serial) {
    return toUpper(fileNameOf(path)).find(toUpper(serial)) != std::string::npos;
}

// ---- host side --------------------------------------------------------------

std::unique_ptr<HostDevice> HostDevice::open(const std::string& path, int* error) {
    // error, when given, receives an errno value on failure and 0 on success.
    auto fail = [error](int code) -> std::unique_ptr<HostDevice> {
        if (error) *error = code;
        return nullptr;
    };
    sockaddr_un address{};
    if (!socketAddress(path, &address)) return fail(ENAMETOOLONG);
    // Connected without blocking (a device with a full queue of hosts
    // refuses at once); afterwards the socket blocks, and every wait is
    // bounded: receives by SO_RCVTIMEO, sends by poll with MSG_DONTWAIT.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail(errno);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(code);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(code);
    }
    std::unique_ptr<HostDevice> device(new (std::nothrow) HostDevice());
    if (!device) {
        ::close(fd);
        return fail(ENOMEM);
    }
    device->m_fd = fd;
    // The buffer is one byte larger than the largest valid packet, so with MSG_TRUNC an oversized
    // packet reports a length above kMaxPacket and is caught.
    device->m_packet.resize(kMaxPacket + 1);
    if (error) *error = 0;
    return device;
}

HostDevice::~HostDevice() {
    if (m_fd >= 0) ::close(m_fd);
}

// When everything has been read, the buffer is reset. Once at least half is consumed, the read
// prefix is erased before appending, so the buffer does not grow without end and erasure cost
// stays proportional to data read.
void HostDevice::keep(std::span<const uint8_t> data) {
    if (m_readIndex == m_pending.size()) {
        m_pending.clear();
        m_readIndex = 0;
    } else if (m_readIndex > 0 && m_readIndex >= m_pending.size() / 2) {
        m_pending.erase(m_pending.begin(),
                        m_pending.begin() + static_cast<std::ptrdiff_t>(m_readIndex));
        m_readIndex = 0;
    }
    m_pending.insert(m_pending.end(), data.begin(), data.end());
}

// The last value is cached to skip the system call. A zero timeval means block forever, and the
// cache changes only when setsockopt succeeds.
void HostDevice::setReceiveTimeOut(int waitMs) {
    if (waitMs == m_receiveTimeOutMs) return;
    timeval tv{};
    if (waitMs > 0) {
        tv.tv_sec = waitMs / 1000;
        tv.tv_usec = static_cast<suseconds_t>(waitMs % 1000) * 1000;
    }
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) == 0) {
        m_receiveTimeOutMs = waitMs;
    }
}

// Receives one packet. Data is kept and reported, an answer of the exact control size fills code
// and value, and anything else is Ignored. timedOut is set when nothing arrived at all. A close, a
// socket error or an oversized packet marks the device broken for good.
HostDevice::Receive HostDevice::receivePacket(int waitMs, int64_t deadline, bool* timedOut,
                                              uint32_t* code, uint64_t* value) {
    *timedOut = false;
    if (m_broken) return Receive::Closed;
    for (;;) {
        // One blocking receive with the socket's receive time-out is the
        // cheapest wait: the time-out rarely changes between calls.
        int flags = MSG_TRUNC;
        if (waitMs == 0) {
            flags |= MSG_DONTWAIT;
        } else {
            // A negative wait maps to 0, which SO_RCVTIMEO takes as no time-out.
            setReceiveTimeOut(waitMs < 0 ? 0 : waitMs);
        }
        const ssize_t n = ::recv(m_fd, m_packet.data(), m_packet.size(), flags);
        if (n > 0) {
            const auto size = static_cast<std::size_t>(n);
            if (size > kMaxPacket) break;  // oversized: the framing is broken
            const uint8_t* p = m_packet.data();
            if (p[0] == kTypeData && size > 1) {
                keep(std::span<const uint8_t>(p + 1, size - 1));
                return Receive::Data;
            }
            if (p[0] == kTypeAnswer && size == kControlPacketSize) {
                *code = getU32(p + 1);
                *value = getU64(p + 5);
                return Receive::Answer;
            }
            return Receive::Ignored;
        }
        if (n == 0) break;  // the device closed
        if (errno == EINTR) {
            // After a signal the wait is recomputed from the deadline. If that gives 0, the retry
            // is non-blocking.
            waitMs = remainingMs(deadline);
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            *timedOut = true;
            return Receive::Ignored;
        }
        break;
    }
    m_broken = true;
    return Receive::Closed;
}

bool HostDevice::write(std::span<const uint8_t> bytes, int timeoutMs) {
    // A payload must hold 1 to kMaxWrite bytes. A failure from time-out or interruption alone
    // leaves the device usable.
    if (m_broken || bytes.empty() || bytes.size() > kMaxWrite) return false;
    std::array<uint8_t, kMaxPacket> packet;
    packet[0] = kTypeData;
    std::memcpy(packet.data() + 1, bytes.data(), bytes.size());
    if (sendPacket(m_fd, packet.data(), bytes.size() + 1, deadlineFor(timeoutMs))) return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) m_broken = true;
    return false;
}

int HostDevice::read(std::span<uint8_t> buffer, int timeoutMs) {
    if (buffer.empty()) return 0;
    const int64_t deadline = deadlineFor(timeoutMs);
    // Waits only while nothing is pending, so data kept earlier, including data that arrived
    // during a control call, returns at once. timeoutMs 0 makes a single non-blocking attempt, and
    // a negative one waits indefinitely. Results are 0 on time-out and -1 once closed.
    for (int waitMs = timeoutMs; pendingSize() == 0; waitMs = remainingMs(deadline)) {
        bool timedOut = false;
        uint32_t code = 0;
        uint64_t value = 0;
        const Receive r = receivePacket(waitMs, deadline, &timedOut, &code, &value);
        if (r == Receive::Closed) return -1;
        if (timedOut) return 0;
        // Late answers of timed-out controls and garbage are dropped; a
        // stream of them does not stretch the wait.
        if (r == Receive::Ignored && pendingSize() == 0 && deadline >= 0 &&
            remainingMs(deadline) == 0) {
            return 0;
        }
    }
    const std::size_t count = std::min(buffer.size(), pendingSize());
    std::memcpy(buffer.data(), m_pending.data() + m_readIndex, count);
    m_readIndex += count;
    if (m_readIndex == m_pending.size()) {
        m_pending.clear();
        m_readIndex = 0;
    }
    return static_cast<int>(count);
}

bool HostDevice::control(uint32_t code, uint64_t input, uint64_t* output, int timeoutMs) {
    if (m_broken) return false;
    // A poll with data already pending is answered locally, without a round trip.
    if (code == kControlPoll && pendingSize() > 0) {
        if (output) *output = 1;
        return true;
    }
    const int64_t deadline = deadlineFor(timeoutMs);
    const auto request = controlPacket(kTypeControl, code, input);
    if (!sendPacket(m_fd, request.data(), request.size(), deadline)) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) m_broken = true;
        return false;
    }
    // Answers with a different code, such as late answers of earlier timed-out controls, are
    // skipped until the deadline.
    for (int waitMs = timeoutMs;; waitMs = remainingMs(deadline)) {
        bool timedOut = false;
        uint32_t answerCode = 0;
        uint64_t value = 0;
        const Receive r = receivePacket(waitMs, deadline, &timedOut, &answerCode, &value);
        if (r == Receive::Closed || timedOut) return false;
        if (r == Receive::Answer && answerCode == code) {
            // Packets arrive in order: data the device sent before answering
            // is already kept here.
            if (code == kControlPoll && pendingSize() > 0) value = value ? value : 1;
            if (output) *output = value;
            return true;
        }
        if (deadline >= 0 && remainingMs(deadline) == 0) return false;
    }
}

void HostDevice::discardPending() {
    m_pending.clear();
    m_readIndex = 0;
}

// ---- device side ------------------------------------------------------------

DeviceConnection::~DeviceConnection() {
    if (m_fd >= 0) ::close(m_fd);
}

// Returns one Data, Control, TimeOut or Closed event; once closed, every later call reports Closed
// without touching the socket.
DeviceConnection::Event DeviceConnection::next(int timeoutMs) {
    Event event;
    if (m_closed) {
        event.kind = EventKind::Closed;
        return event;
    }
    if (m_packet.empty()) m_packet.resize(kMaxPacket + 1);
    const int64_t deadline = deadlineFor(timeoutMs);
    for (;;) {
        // Without a time-out the (blocking) receive itself waits.
        if (deadline >= 0 && !waitFor(m_fd, POLLIN, deadline)) {
            event.kind = EventKind::TimeOut;
            return event;
        }
        // With a deadline, poll has already waited, so the receive must not block if the packet is
        // gone.
        const int flags = deadline >= 0 ? MSG_TRUNC | MSG_DONTWAIT : MSG_TRUNC;
        const ssize_t n = ::recv(m_fd, m_packet.data(), m_packet.size(), flags);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A caller made the socket non-blocking: wait here instead.
                if (deadline < 0) waitFor(m_fd, POLLIN, -1);
                continue;
            }
            if (errno == EINTR) continue;
            m_closed = true;
            event.kind = EventKind::Closed;
            return event;
        }
        if (n == 0) {
            m_closed = true;
            event.kind = EventKind::Closed;
            return event;
        }
        const auto size = static_cast<std::size_t>(n);
        const uint8_t* p = m_packet.data();
        if (size > kMaxPacket) {
            // Oversized: not from a sound host; skipped like other garbage.
        } else if (p[0] == kTypeData && size > 1) {
            event.kind = EventKind::Data;
            event.data.assign(p + 1, p + size);
            return event;
        } else if (p[0] == kTypeControl && size == kControlPacketSize) {
            event.kind = EventKind::Control;
            event.code = getU32(p + 1);
            event.input = getU64(p + 5);
            return event;
        }
        // Garbage is skipped, but never past the caller's time-out.
        if (deadline >= 0 && remainingMs(deadline) == 0) {
            event.kind = EventKind::TimeOut;
            return event;
        }
    }
}

bool DeviceConnection::answer(uint32_t code, uint64_t output) {
    if (m_closed) return false;
    const auto packet = controlPacket(kTypeAnswer, code, output);
    // Waits without limit for room in the host's queue.
    return sendPacket(m_fd, packet.data(), packet.size(), -1);
}

bool DeviceConnection::send(std::span<const uint8_t> bytes) {
    if (m_closed) return false;
    // Payloads are cut to kMaxRead bytes per packet, matching the cap VirtualUsbPeer puts on
    // reads. The first failed packet ends the send with false.
    std::array<uint8_t, kMaxRead + 1> packet;
    packet[0] = kTypeData;
    while (!bytes.empty()) {
        const std::size_t size = std::min(bytes.size(), kMaxRead);
        std::memcpy(packet.data() + 1, bytes.data(), size);
        if (!sendPacket(m_fd, packet.data(), size + 1, -1)) return false;
        bytes = bytes.subspan(size);
    }
    return true;
}

std::unique_ptr<DeviceServer> DeviceServer::create(std::string_view serial, std::string* error) {
    auto fail = [error](std::string message) -> std::unique_ptr<DeviceServer> {
        if (error) *error = std::move(message);
        return nullptr;
    };
    // The serial must be non-empty and free of '/' and NUL, since it becomes part of the file
    // name.
    if (serial.empty() || serial.find_first_of(std::string_view("/\0", 2)) != serial.npos) {
        return fail("invalid serial number \"" + std::string(serial) + "\"");
    }
    const std::string directory = deviceDirectory();
    if (directory.empty()) return fail("cannot create a private device directory");
    const std::string path = directory + "/" + deviceFileName(serial);
    sockaddr_un address{};
    if (!socketAddress(path, &address)) return fail("device path too long: " + path);

    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(std::string("cannot create a socket: ") + std::strerror(errno));
    const auto* addr = reinterpret_cast<const sockaddr*>(&address);
    if (::bind(fd, addr, sizeof(address)) != 0) {
        if (errno != EADDRINUSE) {
            const int code = errno;
            ::close(fd);
            return fail("cannot bind " + path + ": " + std::strerror(code));
        }
        // The name exists: a live device answers a connect, a stale file does not.
        const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // A completed or pending connect shows a listener behind the name (EAGAIN when its backlog
        // is full). Only a refused connect on a socket file lets the stale name be unlinked and
        // bound again.
        const bool live = probe >= 0 && (::connect(probe, addr, sizeof(address)) == 0 ||
                                         errno == EAGAIN || errno == EINPROGRESS);
        if (probe >= 0) ::close(probe);
        struct stat st {};
        if (live || ::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
            ::close(fd);
            return fail(live ? "device " + std::string(serial) + " is already served at " + path
                             : "cannot bind " + path + ": a non-socket file is in the way");
        }
        ::unlink(path.c_str());
        if (::bind(fd, addr, sizeof(address)) != 0) {
            const int code = errno;
            ::close(fd);
            return fail("cannot bind " + path + ": " + std::strerror(code));
        }
    }
    // At most four hosts wait unaccepted; further connects are refused at once, since hosts
    // connect without blocking.
    if (::listen(fd, 4) != 0) {
        const int code = errno;
        ::unlink(path.c_str());
        ::close(fd);
        return fail("cannot listen on " + path + ": " + std::strerror(code));
    }
    std::unique_ptr<DeviceServer> server(new (std::nothrow) DeviceServer());
    if (!server) {
        ::unlink(path.c_str());
        ::close(fd);
        return fail("out of memory");
    }
    server->m_fd = fd;
    server->m_path = path;
    struct stat st {};
    // The device and inode are kept so the destructor unlinks only the socket this server bound,
    // not one another server later bound at the same path.
    if (::lstat(path.c_str(), &st) == 0) {
        server->m_device = static_cast<uint64_t>(st.st_dev);
        server->m_inode = static_cast<uint64_t>(st.st_ino);
    }
    return server;
}

DeviceServer::~DeviceServer() {
    struct stat st {};
    if (!m_path.empty() && ::lstat(m_path.c_str(), &st) == 0 &&
        static_cast<uint64_t>(st.st_dev) == m_device &&
        static_cast<uint64_t>(st.st_ino) == m_inode) {
        ::unlink(m_path.c_str());
    }
    if (m_fd >= 0) ::close(m_fd);
}

std::unique_ptr<DeviceConnection> DeviceServer::accept(int timeoutMs) {
    const int64_t deadline = deadlineFor(timeoutMs);
    for (;;) {
        // Returns null on time-out or a hard error. Interruptions, aborted connections and races
        // that leave nothing to accept retry within the same deadline.
        if (!waitFor(m_fd, POLLIN, deadline)) return nullptr;
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            // The connection blocks on sends (the host's queue is full) but
            // never on receives, which wait in poll with their own time-out.
            const int flags = ::fcntl(fd, F_GETFL);
            // If fcntl fails, the connection stays non-blocking; DeviceConnection::next then waits
            // in poll on EAGAIN.
            if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            std::unique_ptr<DeviceConnection> connection(new (std::nothrow) DeviceConnection(fd));
            if (!connection) ::close(fd);
            return connection;
        }
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) {
            continue;
        }
        return nullptr;
    }
}

}  // namespace korvo::platform::vusb
