// The virtual USB device layer: our stand-in for USB device set-up and the
// emulator's driver. An emulator device is a SOCK_SEQPACKET Unix-domain socket
// in the device directory; its file name has the shape of a device path with
// the serial number and the device interface class, so serial-number matching
// (upper-cased path contains the upper-cased serial) works on the name. The
// file name alone is the device path: the directory never takes part in a
// match. A socket file left by a crashed device stays listed until a device
// of that serial starts again (opening it fails with ECONNREFUSED).
//
// Packets (first byte is the type):
//   'D' data...                               data, either direction
//   'C' code:u32le input:u64le                control request, host → device
//   'A' code:u32le output:u64le               control answer, device → host
// A packet is at most kMaxPacket bytes. The host side keeps data that arrives
// while it waits for a control answer. Packets of an unknown type, control
// packets of the wrong size and oversized packets are ignored by the device
// side; the host side ignores the first two and treats an oversized packet as
// a protocol fault (the device is then considered gone). A zero-length packet
// cannot be told from the peer closing and means closed.
// All sends use MSG_NOSIGNAL: a vanished peer is an error, never SIGPIPE.
//
// The device answers every control request, the poll request included (its
// output is normally 0: whatever it has sent is already on the way). The host
// side reports a poll as "data waiting" when either the device says so or
// data sent before the answer is queued on the host side.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvo::platform::vusb {

inline constexpr std::string_view kInterfaceClass = "{F916D970-5402-4DCA-A735-E44486B19391}";
inline constexpr uint32_t kControlPoll = 0x222004;        // output ≠ 0: data waiting
inline constexpr uint32_t kControlSetTimeOut = 0x222008;  // input: seconds
inline constexpr uint32_t kControlStart = 0x22200C;       // output 1: link started
inline constexpr uint32_t kControlStop = 0x222010;        // output 1: link stopped
inline constexpr std::size_t kMaxWrite = 4096;            // bytes per host write
inline constexpr std::size_t kMaxRead = 1024;             // bytes per host read
inline constexpr std::size_t kMaxPacket = 1 + kMaxWrite;  // type byte + data
inline constexpr std::size_t kControlPacketSize = 13;     // type + u32 + u64

// $KORVO_USB_DIR, else $XDG_RUNTIME_DIR/korvo/usb, else /tmp/korvo-usb-<uid>;
// created (mode 0700) on demand; an existing one open to others is closed to
// them (mode 0700). Empty when it cannot be made, is not a directory of ours or
// cannot be closed.
std::string deviceDirectory();
// The device file name for a serial number, e.g.
// "usb#vid_0a9e&pid_0090#SIM0001#{f916d970-5402-4dca-a735-e44486b19391}".
std::string deviceFileName(std::string_view serial);
// Full paths of the present devices of the emulator interface class, in name
// order. Empty when the directory is missing or unreadable.
std::vector<std::string> enumerateDevices();
// True when a device path (or its file name) names a device of serial number
// serial: the upper-cased file name contains the upper-cased serial.
bool deviceNameMatches(std::string_view path, std::string_view serial);
// The serial number of a device path in one spelling (upper case); empty when the
// name is not a device name.
std::string deviceSerial(std::string_view path);

// Host side: an open device, as the driver handle the USB channel uses.
class HostDevice {
public:
    // nullptr when the device cannot be opened (errno-style code in *error:
    // ECONNREFUSED for a stale device file, EAGAIN when the device has a full
    // queue of hosts waiting, ENAMETOOLONG for a path too long for a socket).
    static std::unique_ptr<HostDevice> open(const std::string& path, int* error = nullptr);
    ~HostDevice();
    HostDevice(const HostDevice&) = delete;
    HostDevice& operator=(const HostDevice&) = delete;

    // Writes bytes (1..kMaxWrite) as one data packet, waiting up to timeoutMs
    // (-1 = forever) for room; false when the device is gone, the wait ran
    // out or the size is out of range.
    bool write(std::span<const uint8_t> bytes, int timeoutMs = -1);
    // Reads once: waits up to timeoutMs for data and returns the count delivered
    // (1..buffer.size()), 0 on time-out, -1 when the device is gone.
    int read(std::span<uint8_t> buffer, int timeoutMs);
    // A control request with its 8-byte input and output (output may be
    // null); false on failure or when no answer came within timeoutMs. Data
    // arriving meanwhile is kept for read(). kControlPoll answers 1 at once
    // when data is already kept on the host side.
    bool control(uint32_t code, uint64_t input, uint64_t* output, int timeoutMs);
    // Discards data already received on the host side (not what is still on
    // its way in the socket).
    void discardPending();
    // Bytes received on the host side and not yet read.
    std::size_t pendingSize() const { return m_pending.size() - m_readIndex; }

private:
    HostDevice() = default;
    enum class Receive { Data, Answer, Ignored, Closed };
    // Waits up to waitMs (-1 = forever, 0 = not at all) for one packet; a
    // time-out is reported as Ignored with *timedOut set. deadline bounds the
    // retries after an interruption.
    Receive receivePacket(int waitMs, int64_t deadline, bool* timedOut, uint32_t* code,
                          uint64_t* value);
    void setReceiveTimeOut(int waitMs);  // 0 = forever
    void keep(std::span<const uint8_t> data);

    int m_fd = -1;
    bool m_broken = false;           // peer gone or protocol fault: every call fails
    int m_receiveTimeOutMs = 0;      // the socket's SO_RCVTIMEO (0 = none)
    std::vector<uint8_t> m_pending;  // data received but not yet read
    std::size_t m_readIndex = 0;
    std::vector<uint8_t> m_packet;  // receive buffer, kMaxPacket + 1 bytes
};

// Device side: used by q90ice and by the tests' fake emulators.
class DeviceConnection {
public:
    enum class EventKind { Data, Control, TimeOut, Closed };
    struct Event {
        EventKind kind = EventKind::TimeOut;
        std::vector<uint8_t> data;  // Data
        uint32_t code = 0;          // Control
        uint64_t input = 0;         // Control
    };

    explicit DeviceConnection(int fd) : m_fd(fd) {}
    ~DeviceConnection();
    DeviceConnection(const DeviceConnection&) = delete;
    DeviceConnection& operator=(const DeviceConnection&) = delete;

    // Waits up to timeoutMs (-1 = forever) for the host's next packet;
    // garbage packets are skipped. Once Closed, every later call is Closed.
    Event next(int timeoutMs);
    // Answers a control request.
    bool answer(uint32_t code, uint64_t output);
    // Sends data to the host (split into packets of at most kMaxRead bytes);
    // blocks while the host's queue is full. False when the host is gone.
    bool send(std::span<const uint8_t> bytes);
    int fd() const { return m_fd; }

private:
    int m_fd;
    bool m_closed = false;
    std::vector<uint8_t> m_packet;
};

class DeviceServer {
public:
    // Binds the device socket for serial in deviceDirectory() (creating the
    // directory, replacing a stale socket). nullptr with a message in *error:
    // an empty serial or one with "/", a path too long for a socket, or a
    // device of that serial already served by a live process.
    static std::unique_ptr<DeviceServer> create(std::string_view serial,
                                                std::string* error = nullptr);
    ~DeviceServer();  // closes and removes the socket file
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    const std::string& path() const { return m_path; }
    int fd() const { return m_fd; }
    // Waits up to timeoutMs (-1 = forever) for a host to open the device;
    // nullptr on time-out or failure.
    std::unique_ptr<DeviceConnection> accept(int timeoutMs);

private:
    DeviceServer() = default;
    int m_fd = -1;
    std::string m_path;
    uint64_t m_device = 0;  // identity of our socket file, so that the
    uint64_t m_inode = 0;   // destructor never removes a successor's
};

}  // namespace korvo::platform::vusb
