/*
 * Gives the parallel-port code two ways to reach hardware on Linux: raw x86 port instructions once
 * the process holds port permission, or a ppdev character device driven through ioctls. openDirect
 * checks the requested port ranges, gets permission with ioperm or iopl, and returns an object
 * whose in/out issue inb/outb; off x86 it reports ENOSYS. openPpdev opens and claims a device and
 * hands the descriptor to PpdevDriver, which turns capability, mode, poll and end-mode requests
 * into ppdev ioctls and passes data through read and write. ppdevPathForAddress maps a port base
 * address to its /dev node, and parseBackend and parallelBackend pick the backend from text such
 * as the KORVO_PARALLEL variable.
 */
#include "korvo/platform/portio.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
// This macro gates DirectPortIo and the working body of openDirect; on other targets openDirect
// only reports ENOSYS.
#define KORVO_HAVE_PORT_IO 1
#endif

namespace korvo::platform::portio {
namespace {

#ifdef KORVO_HAVE_PORT_IO
class DirectPortIo : public PortIo {
public:
    // Issues the port instruction directly, so it works only for ports that openDirect was
    // granted; the port number is cut to 16 bits.
    uint8_t in(uint32_t port) override { return ::inb(static_cast<unsigned short>(port)); }
    void out(uint32_t port, uint8_t value) override {
        ::outb(value, static_cast<unsigned short>(port));
    }
};
#endif

// Reads a little-endian value from the first two bytes, so {0x01, 0x00} gives 1; shorter input
// yields 0xFFFF, which kRequestSetMode then rejects as out of range.
uint16_t readU16(std::span<const uint8_t> input) {
    return input.size() >= 2 ? static_cast<uint16_t>(input[0] | (input[1] << 8)) : 0xFFFF;
}

// With fewer than two bytes nothing is written, yet the calling request still reports success.
void writeU16(std::span<uint8_t> output, uint16_t value) {
    if (output.size() >= 2) {
        output[0] = static_cast<uint8_t>(value);
        output[1] = static_cast<uint8_t>(value >> 8);
    }
}

// Owns one claimed ppdev descriptor from openPpdev until destruction.
class PpdevDriver : public PortDriver {
public:
    explicit PpdevDriver(int fd) : m_fd(fd) {}
    // Negotiates back to compatibility mode while the port is still claimed, then releases the
    // claim and closes the owned descriptor.
    ~PpdevDriver() override {
        int compat = IEEE1284_MODE_COMPAT;
        ::ioctl(m_fd, PPNEGOT, &compat);
        ::ioctl(m_fd, PPRELEASE);
        ::close(m_fd);
    }

    bool request(uint32_t code, std::span<const uint8_t> input,
                 std::span<uint8_t> output) override {
        switch (code) {
            case kRequestCapability: {
                unsigned int modes = 0;
                if (::ioctl(m_fd, PPGETMODES, &modes) != 0) return false;
                // The result is the kModes index of the best mode the port offers. For example, a
                // port reporting ECP and TRISTATE but not EPP yields 1, so kRequestSetMode with 1
                // selects ECP; tristate alone gives byte mode (2), and nibble (3) is the last
                // resort.
                const uint16_t best = (modes & PARPORT_MODE_EPP)        ? 0
                                      : (modes & PARPORT_MODE_ECP)      ? 1
                                      : (modes & PARPORT_MODE_TRISTATE) ? 2
                                                                        : 3;
                writeU16(output, best);
                return true;
            }
            case kRequestSetMode: {
                static constexpr int kModes[] = {IEEE1284_MODE_EPP, IEEE1284_MODE_ECP,
                                                 IEEE1284_MODE_BYTE, IEEE1284_MODE_NIBBLE};
                const uint16_t which = readU16(input);
                // Guards the kModes index and also catches the 0xFFFF that short input produces.
                if (which > 3) return false;
                int mode = kModes[which];
                // EPP and ECP are entered now; the kernel negotiates byte and nibble mode
                // itself when a read needs the reverse direction.
                if (which <= 1) {
                    int negotiate = mode;
                    // If negotiation fails, PPSETMODE is never attempted.
                    if (::ioctl(m_fd, PPNEGOT, &negotiate) != 0) return false;
                }
                return ::ioctl(m_fd, PPSETMODE, &mode) == 0;
            }
            case kRequestPoll: {
                unsigned char status = 0;
                // A failed status read fails the poll instead of reporting that no data is
                // waiting.
                if (::ioctl(m_fd, PPRSTATUS, &status) != 0) return false;
                // A peripheral with reverse data pulls nFault (nDataAvail) low.
                writeU16(output, (status & PARPORT_STATUS_ERROR) ? 0 : 1);
                return true;
            }
            case kRequestEndMode: {
                int compat = IEEE1284_MODE_COMPAT;
                // Ends the session by returning to compatibility mode, as the destructor also
                // does.
                return ::ioctl(m_fd, PPNEGOT, &compat) == 0;
            }
            default:
                // The slot requests belong to the shared interface's own driver.
                return false;
        }
    }

    // The descriptor is non-blocking, so EAGAIN means the port is not ready now; 0 tells the
    // caller to retry, while -1 means a real error with errno set.
    int write(std::span<const uint8_t> bytes) override {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n >= 0) return static_cast<int>(n);
        return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    }

    // Same contract as write: a byte count, 0 when nothing is available now, -1 on failure.
    int read(std::span<uint8_t> buffer) override {
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<int>(n);
        return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    }

private:
    int m_fd;
};

}  // namespace

// error is optional; a null pointer is redirected to a local, so every path can store its code.
std::unique_ptr<PortIo> openDirect(std::span<const PortRange> ranges, int* error) {
    int dummy = 0;
    if (!error) error = &dummy;
#ifdef KORVO_HAVE_PORT_IO
    bool needIopl = false;
    for (const PortRange& range : ranges) {
        // Rejects empty ranges and ranges running past port 0xFFFF. count is compared with the
        // room left, 0x10000 - first, so the sum cannot overflow. For example, first 0xFFFE passes
        // with count 2 and fails with count 3.
        if (range.count == 0 || range.first > 0xFFFF || range.count > 0x10000 - range.first) {
            *error = EINVAL;
            return nullptr;
        }
        // ioperm can grant only ports below 0x400, so any range ending beyond that needs iopl(3).
        // A range at 0x3FC with count 4 ends exactly at 0x400 and stays with ioperm.
        if (range.first + range.count > 0x400) needIopl = true;
    }
    if (needIopl) {
        if (::iopl(3) != 0) {
            *error = errno;
            return nullptr;
        }
    } else {
        for (const PortRange& range : ranges) {
            if (::ioperm(range.first, range.count, 1) != 0) {
                *error = errno;
                return nullptr;
            }
        }
    }
    *error = 0;
    return std::make_unique<DirectPortIo>();
#else
    (void)ranges;
    *error = ENOSYS;
    return nullptr;
#endif
}

// On success the returned driver owns the claimed descriptor; on failure error holds errno and
// nothing stays open.
std::unique_ptr<PortDriver> openPpdev(const std::string& path, int* error) {
    int dummy = 0;
    if (!error) error = &dummy;
    // O_NONBLOCK is why PpdevDriver's read and write treat EAGAIN as zero bytes.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    // Exclusive: no other kernel driver may take the port between our transfers.
    ::ioctl(fd, PPEXCL);
    // The claim must succeed before any other ppdev ioctl is used; if it fails, the descriptor is
    // closed.
    if (::ioctl(fd, PPCLAIM) != 0) {
        *error = errno;
        ::close(fd);
        return nullptr;
    }
    *error = 0;
    return std::make_unique<PpdevDriver>(fd);
}

// Returns "/dev/<entry>" for the first parport* entry whose base-addr file starts with address; an
// empty string means no match or no readable directory.
std::string ppdevPathForAddress(uint32_t address) {
    const char* const root = "/proc/sys/dev/parport";
    DIR* dir = ::opendir(root);
    if (!dir) return {};
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind("parport", 0) != 0) continue;
        std::ifstream in(std::string(root) + "/" + name + "/base-addr");
        unsigned long base = 0;
        // operator>> reads only the first number in the file, and reads it as decimal.
        if (in >> base && base == address) {
            found = "/dev/" + name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Accepts empty text (gives the fallback), "direct" with no argument, "ppdev[:arg]" and
// "sim[:arg]". For example, "ppdev:/dev/parport1" gives Ppdev with that argument and "sim:" gives
// Invalid. "direct:x" and "foo" return a default-constructed choice with the fallback unused.
BackendChoice parseBackend(std::string_view text, Backend fallback) {
    BackendChoice choice;
    if (text.empty()) {
        choice.backend = fallback;
        return choice;
    }
    const std::size_t colon = text.find(':');
    const std::string_view word = text.substr(0, colon);
    const std::string_view argument =
        colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    if (word == "direct" && colon == std::string_view::npos) {
        choice.backend = Backend::Direct;
    } else if (word == "ppdev") {
        choice.backend = Backend::Ppdev;
    } else if (word == "sim") {
        choice.backend = Backend::Simulated;
    } else {
        return choice;
    }
    // A colon with nothing after it makes the choice Invalid rather than yielding an empty
    // argument.
    if (colon != std::string_view::npos && argument.empty()) choice.backend = Backend::Invalid;
    choice.argument = std::string(argument);
    return choice;
}

BackendChoice parallelBackend(Backend fallback) {
    // An unset variable acts like empty text, so the fallback applies.
    const char* text = std::getenv("KORVO_PARALLEL");
    return parseBackend(text ? std::string_view(text) : std::string_view(), fallback);
}

}  // namespace korvo::platform::portio
