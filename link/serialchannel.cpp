/*
 * Runs the serial link on a terminal device opened non-blocking in raw mode. Open turns the port
 * text into a device path, takes the machine-wide lock, then opens and configures the line.
 * shutDown undoes all of it and is also the cleanup path of a failed Open, so it releases the lock
 * even when no descriptor is open. Send and Receive loop against a deadline of m_timeOutMs taken
 * at entry, waiting with poll between tries. Both check the port's receive-overrun count, which
 * overrunCount reads and m_overruns remembers between calls.
 */
#include "serialchannel.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "korvo/platform/system.h"
#include "linkwait.h"
#include "wirelet/wirelet.h"

namespace korvo::link {

namespace {

constexpr const char* kLockName = "WireletDLL_SERIAL_Semaphore";
constexpr uint32_t kRetryWaitMs = 80;
constexpr cc_t kXon = 0x11;
constexpr cc_t kXoff = 0x13;

struct BaudRow {
    int32_t code;
    speed_t speed;
};
// The first column is the code Open accepts, which is the rate divided by ten: 960 selects B9600.
constexpr BaudRow kBauds[] = {{120, B1200},   {240, B2400},   {480, B4800},   {960, B9600},
                              {1920, B19200}, {3840, B38400}, {5760, B57600}, {11520, B115200}};

// Adds the driver's hardware and buffer overrun counters; nullopt when the device does not support
// TIOCGICOUNT, which turns overrun detection off for the whole session.
std::optional<uint64_t> overrunCount(int fd) {
    serial_icounter_struct counts{};
    if (::ioctl(fd, TIOCGICOUNT, &counts) != 0) return std::nullopt;
    return static_cast<uint64_t>(counts.overrun) + static_cast<uint64_t>(counts.buf_overrun);
}

}  // namespace

SerialChannel::SerialChannel() : m_lock(kLockName) {}

SerialChannel::~SerialChannel() {
    shutDown();
}

std::string SerialChannel::devicePath(const char* text) {
    if (!text || !*text) return {};
    // Matches the COM prefix case-insensitively by setting the ASCII lower-case bit, and the digit
    // check keeps out COM0 and a bare COM. Example: "com3" reads n = 3, then uses $KORVO_COM3 if
    // set, else /dev/ttyS2. "COM3x" leaves end on 'x' and names nothing. Text without the prefix
    // is taken as a path as it stands.
    if ((text[0] | 0x20) == 'c' && (text[1] | 0x20) == 'o' && (text[2] | 0x20) == 'm' &&
        text[3] >= '1' && text[3] <= '9') {
        char* end = nullptr;
        const long n = std::strtol(text + 3, &end, 10);
        if (*end || n < 1 || n > 256) return {};
        const std::string variable = "KORVO_COM" + std::to_string(n);
        if (const char* configured = std::getenv(variable.c_str()); configured && *configured)
            return configured;
        return "/dev/ttyS" + std::to_string(n - 1);
    }
    return text;
}

void SerialChannel::shutDown() {
    if (m_fd >= 0) {
        const int dtr = TIOCM_DTR;
        ::ioctl(m_fd, TIOCMBIC, &dtr);  // a line without modem signals refuses; nothing to drop
        ::tcflush(m_fd, TCIOFLUSH);
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
        m_fd = -1;
    }
    m_lock.release();
}

int32_t SerialChannel::Open(int32_t deviceType, const char* text, int32_t number) {
    if (deviceType != WIRELET_DEV_SERIAL) return fail(WIRELET_ERR_BAD_PARAMETER);
    if (m_fd >= 0) return fail(WIRELET_ERR_ALREADY_OPEN);
    const BaudRow* baud = nullptr;
    for (const BaudRow& row : kBauds)
        if (row.code == number) baud = &row;
    if (!baud) return fail(WIRELET_ERR_BAD_DEVICE_TYPE);
    const std::string path = devicePath(text);
    if (path.empty()) return fail(WIRELET_ERR_OPEN_FAILED);
    // A lock that cannot be taken without a runtime directory is a platform fault; with the
    // directory present, another holder has it.
    if (!m_lock.acquire(1)) {
        return fail(platform::runtimeDirectory().empty() ? WIRELET_ERR_PLATFORM
                                                         : WIRELET_ERR_IN_USE);
    }
    // O_NONBLOCK stays set after the open, so write returns EAGAIN instead of blocking and Send
    // does its own waiting.
    m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        const int error = errno;
        shutDown();
        return fail(error == EBUSY ? WIRELET_ERR_IN_USE : WIRELET_ERR_OPEN_FAILED);
    }
    termios tio{};
    // TIOCEXCL refuses further opens of the terminal while this one is held; a path that is not a
    // terminal fails here.
    bool ok = ::isatty(m_fd) && ::ioctl(m_fd, TIOCEXCL) == 0 && ::tcgetattr(m_fd, &tio) == 0;
    if (ok) {
        ::cfmakeraw(&tio);
        tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CRTSCTS);
        tio.c_cflag |= CS8 | CSTOPB | CREAD | CLOCAL;
        tio.c_iflag |= IXON | IXOFF;
        tio.c_iflag &= ~static_cast<tcflag_t>(IXANY);
        tio.c_cc[VSTART] = kXon;
        tio.c_cc[VSTOP] = kXoff;
        // Reads return at once with what has arrived; Receive waits with poll().
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        ok = ::cfsetispeed(&tio, baud->speed) == 0 && ::cfsetospeed(&tio, baud->speed) == 0 &&
             ::tcflush(m_fd, TCIOFLUSH) == 0 && ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
    }
    if (!ok) {
        shutDown();
        return fail(WIRELET_ERR_OPEN_FAILED);
    }
    const int dtr = TIOCM_DTR;
    ::ioctl(m_fd, TIOCMBIS, &dtr);
    // The baseline is taken after the flush, so only overruns from here on count.
    m_overruns = overrunCount(m_fd);
    setDeviceType(deviceType);
    return 1;
}

int32_t SerialChannel::Close() {
    if (m_fd < 0) return fail(WIRELET_ERR_NOT_OPEN);
    shutDown();
    return 1;
}

bool SerialChannel::overrun() {
    // No baseline means the port keeps no count, so there is never an overrun. A count that has
    // changed is reported once and becomes the new baseline.
    if (!m_overruns) return false;
    const auto now = overrunCount(m_fd);
    if (!now || *now == *m_overruns) return false;
    m_overruns = now;
    return true;
}

int32_t SerialChannel::Send(std::span<const uint8_t> bytes) {
    if (m_fd < 0) return fail(WIRELET_ERR_NOT_OPEN);
    const int64_t deadline = monotonicMs() + m_timeOutMs;
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN falls through to the wait below. Any other error is a send failure, or an overrun
        // if the counter moved meanwhile.
        if (n < 0 && errno != EAGAIN)
            return fail(overrun() ? WIRELET_ERR_OVERRUN : WIRELET_ERR_SEND);
        if (n > 0) bytes = bytes.subspan(static_cast<std::size_t>(n));
        if (bytes.empty()) break;
        // The driver took part of it (or nothing: its buffer is full or the
        // peer said XOFF); the rest goes after at most 80 ms, sooner when the
        // driver has room again, within the time-out.
        const int64_t left = deadline - monotonicMs();
        if (left <= 0) return fail(WIRELET_ERR_SEND);
        waitFor(m_fd, POLLOUT, static_cast<int32_t>(std::min<int64_t>(left, kRetryWaitMs)));
    }
    return 1;
}

int32_t SerialChannel::Receive(std::span<uint8_t> buffer) {
    if (m_fd < 0) return fail(WIRELET_ERR_NOT_OPEN);
    setReceivedCount(0);
    if (buffer.empty()) return 1;
    const int64_t deadline = monotonicMs() + m_timeOutMs;
    for (;;) {
        if (overrun()) return fail(WIRELET_ERR_OVERRUN);
        int queued = 0;
        if (::ioctl(m_fd, FIONREAD, &queued) != 0) return fail(WIRELET_ERR_RECEIVE);
        if (queued > 0) {
            // Reading no more than FIONREAD reports keeps the read from coming back empty on the
            // non-blocking descriptor.
            const std::size_t want = std::min(buffer.size(), static_cast<std::size_t>(queued));
            const ssize_t n = ::read(m_fd, buffer.data(), want);
            if (n <= 0) return fail(overrun() ? WIRELET_ERR_OVERRUN : WIRELET_ERR_RECEIVE);
            setReceivedCount(static_cast<int32_t>(n));
            // A short read sets the received count before it fails, so the caller can still use
            // the partial bytes.
            return static_cast<std::size_t>(n) < buffer.size() ? fail(WIRELET_ERR_SHORT_RECEIVE)
                                                               : 1;
        }
        const int64_t left = deadline - monotonicMs();
        // Nothing within the time-out: the engine tells a silent emulator (16007) from a
        // lost line (16014) by this code, as it does on the USB channel.
        if (left <= 0) return fail(WIRELET_ERR_TIMEOUT);
        pollfd p{m_fd, POLLIN, 0};
        // poll sleeps until data arrives, the line hangs up or the deadline passes. EINTR and an
        // expired wait both loop back, and the next pass returns the time-out.
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return fail(WIRELET_ERR_RECEIVE);
        // The far end hung up: once its last bytes are read nothing more will come.
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) &&
            (::ioctl(m_fd, FIONREAD, &queued) != 0 || queued == 0))
            return fail(WIRELET_ERR_RECEIVE);
    }
}

int32_t SerialChannel::Poll(int32_t* pending) {
    if (m_fd < 0) return fail(WIRELET_ERR_NOT_OPEN);
    if (overrun()) return fail(WIRELET_ERR_OVERRUN);
    int queued = 0;
    if (::ioctl(m_fd, FIONREAD, &queued) != 0) return fail(WIRELET_ERR_OPEN_FAILED);
    *pending = queued > 0 ? 1 : 0;
    return 1;
}

int32_t SerialChannel::SetTimeOut(int32_t seconds) {
    // The upper bound keeps seconds * 1000 within int32: 2147483 s is the most, and 2147484 would
    // overflow.
    if (seconds <= 0 || seconds > INT32_MAX / 1000) return fail(WIRELET_ERR_BAD_PARAMETER);
    m_timeOutMs = seconds * 1000;
    return 1;
}

}  // namespace korvo::link
