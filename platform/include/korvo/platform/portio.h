// The port-I/O layer of the parallel channels. Two levels:
//
// - PortIo: register access to a block of I/O ports (in, out). Back ends: direct port access
//   (ioperm/iopl with inb/outb; root only) and the simulated card and port of simport.h.
// - PortDriver: a port driver that does the byte handshakes itself and answers the driver
//   requests of the parallel channels (mode selection, poll, the slot requests of the shared
//   interfaces). Back ends: ppdev (/dev/parportN) and the simulated driver of simport.h.
//
// Which back end a channel uses is the user's choice through the environment (see
// parallelBackend below and docs/files.md). Nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace korvo::platform::portio {

class PortIo {
public:
    virtual ~PortIo() = default;
    virtual uint8_t in(uint32_t port) = 0;
    virtual void out(uint32_t port, uint8_t value) = 0;
};

struct PortRange {
    uint32_t first = 0;
    uint32_t count = 0;
};

// Direct port access to every range (ioperm for ports below 0x400, iopl for the rest).
// nullptr with *error: EPERM when the process may not (not root), ENOSYS where the
// processor has no I/O ports, EINVAL for a range beyond 0xFFFF.
std::unique_ptr<PortIo> openDirect(std::span<const PortRange> ranges, int* error);

// Driver requests (the codes the channels send; inputs and outputs little-endian).
inline constexpr uint32_t kRequestCapability = 0x222004;  // out u16: 0 EPP 1 ECP 2 byte 3 nibble
inline constexpr uint32_t kRequestSetMode = 0x222008;     // in u16: 0 EPP 1 ECP 2 byte 3 nibble
inline constexpr uint32_t kRequestPoll = 0x22200C;        // out u16: 1 data waiting
inline constexpr uint32_t kRequestPrepare = 0x22201C;     // none: first user prepares
inline constexpr uint32_t kRequestSelectSlot = 0x222020;  // in u32 slot, u32 unused
inline constexpr uint32_t kRequestReleaseSlot = 0x222024; // none
inline constexpr uint32_t kRequestQuery = 0x222028;       // out u32 limit, i32 selected, u32
inline constexpr uint32_t kRequestEndMode = 0x22202C;     // none: end EPP or ECP

class PortDriver {
public:
    virtual ~PortDriver() = default;
    // One request; false when the driver refuses it or it failed. output is filled.
    virtual bool request(uint32_t code, std::span<const uint8_t> input,
                         std::span<uint8_t> output) = 0;
    // Moves bytes; the count moved (0 when none could be now), -1 on failure. Neither waits
    // longer than a short moment: the channel repeats them within its time-out.
    virtual int write(std::span<const uint8_t> bytes) = 0;
    virtual int read(std::span<uint8_t> buffer) = 0;
};

// ppdev: /dev/parportN, claimed for this process, modes negotiated through the kernel's
// IEEE 1284 support. The slot requests of the shared interfaces have no ppdev counterpart
// and are refused. nullptr with *error (errno) when the device cannot be opened or claimed.
std::unique_ptr<PortDriver> openPpdev(const std::string& path, int* error);
// The ppdev device of the port at address, found through the kernel's parport tables
// (/proc/sys/dev/parport/*/base-addr); empty when no port has that address.
std::string ppdevPathForAddress(uint32_t address);

// The back end chosen by $KORVO_PARALLEL: "direct", "ppdev" or "ppdev:/dev/parportN",
// "sim" or "sim:SERIAL" (the simulated card or port, bridged to the emulator program's
// virtual USB device SERIAL; without SERIAL the first device present). Unset or empty: the
// fallback given. Anything else: Invalid.
enum class Backend { Direct, Ppdev, Simulated, Invalid };
struct BackendChoice {
    Backend backend = Backend::Invalid;
    std::string argument;  // the device path of ppdev, the serial number of sim
};
BackendChoice parallelBackend(Backend fallback);
BackendChoice parseBackend(std::string_view text, Backend fallback);

}  // namespace korvo::platform::portio
