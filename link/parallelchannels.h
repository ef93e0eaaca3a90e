// The parallel channels: the interface card (types 4, 5), the PC parallel port driven at
// register level (types 6 to 10 on direct port access or the simulated port) or through a
// port driver (types 6 to 10 on ppdev), and the shared control interfaces (types 12 to 15,
// 17 to 21) through a port driver. The hardware comes from an opener, so that tests hand
// in scripted or simulated hardware; channels.cpp passes the ones of parallelio.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "korvo/platform/devicelock.h"
#include "korvo/platform/portio.h"
#include "linkchannel.h"

namespace korvo::link {

namespace portio = platform::portio;

// Register access for a block at base; nullptr with *error (a link error code).
using PortIoOpener = std::function<std::unique_ptr<portio::PortIo>(uint32_t base, int32_t* error)>;
// The port driver of the port at address; nullptr with *error.
using PortDriverOpener =
    std::function<std::unique_ptr<portio::PortDriver>(uint32_t address, int32_t* error)>;

// Time-outs and waits shared by the parallel channels.
class ParallelChannel : public LinkChannel {
public:
    int32_t SetTimeOut(int32_t seconds) override;
    // Milliseconds, for tests that cannot wait whole seconds.
    void setTimeOutMs(int32_t ms) { m_timeOutMs = ms; }

protected:
    // Takes lock within 1 ms: 16015 when another holds it, 16016 without a lock directory.
    int32_t takeExclusive(platform::DeviceLock& lock);
};

// Parallel interface card (types 4 and 5): registers data in +0, data out +2, status +4,
// control +6. Status bit 0: a byte is accepted; bit 3: a received byte waits.
class ParallelCardChannel : public ParallelChannel {
public:
    ParallelCardChannel(int32_t deviceType, PortIoOpener opener);
    ~ParallelCardChannel() override;
    // number: the base address (0xFFFF = the type's default).
    int32_t Open(int32_t deviceType, const char* text, int32_t number) override;
    int32_t Close() override;
    int32_t Send(std::span<const uint8_t> bytes) override;
    int32_t Receive(std::span<uint8_t> buffer) override;
    int32_t Poll(int32_t* pending) override;

    uint32_t base() const { return m_base; }

private:
    bool waitStatus(uint8_t bit);

    int32_t m_type;
    PortIoOpener m_opener;
    std::unique_ptr<portio::PortIo> m_io;
    uint32_t m_base = 0;
    platform::DeviceLock m_lock;
};

// Checks of a port address (0xFFFF = 0x378): the address, or 0 when it is not 0x278 or 0x378.
uint32_t lptAddress(int32_t number);

// PC parallel port at register level with the IEEE 1284 handshakes (types 6 to 10).
class LptPortChannel : public ParallelChannel {
public:
    enum Mode : int32_t {
        kNibbleIdle = 0,
        kByteIdle = 1,
        kEpp = 2,
        kEcp = 3,
        kByteReverse = 4,
        kNibbleReverse = 5
    };

    explicit LptPortChannel(PortIoOpener opener);
    ~LptPortChannel() override;
    int32_t Open(int32_t deviceType, const char* text, int32_t number) override;
    int32_t Close() override;
    int32_t Send(std::span<const uint8_t> bytes) override;
    int32_t Receive(std::span<uint8_t> buffer) override;
    int32_t Poll(int32_t* pending) override;

    int32_t mode() const { return m_mode; }
    uint8_t controlLines() { return readControl(); }

private:
    // Registers as line levels.
    uint8_t readStatus();
    uint8_t readControl();
    void writeControl(uint8_t levels);
    bool clearTimeOutFlag();  // the flag as it was before
    uint8_t readEcr();
    void writeEcr(uint8_t value);
    // A handshake wait: at most 65536 status reads until (status & mask) == value.
    bool waitLines(uint8_t mask, uint8_t value);

    bool probeEcp();
    bool probeEpp();
    bool probeBidirectional();
    bool negotiate(uint8_t request);
    void terminate();
    bool ecpForward();
    bool ecpReverse();
    bool forwardNow() { return (readControl() & 0x04) != 0; }
    void returnToCompat();
    bool reverseMode(bool* refused);  // modes 0, 1: negotiate the reverse mode

    PortIoOpener m_opener;
    std::unique_ptr<portio::PortIo> m_io;
    uint32_t m_base = 0;
    int32_t m_mode = kNibbleIdle;
    platform::DeviceLock m_lock;
};

// PC parallel port through a port driver that does the handshakes (types 6 to 10).
class LptDriverChannel : public ParallelChannel {
public:
    explicit LptDriverChannel(PortDriverOpener opener);
    ~LptDriverChannel() override;
    int32_t Open(int32_t deviceType, const char* text, int32_t number) override;
    int32_t Close() override;
    int32_t Send(std::span<const uint8_t> bytes) override;
    int32_t Receive(std::span<uint8_t> buffer) override;
    int32_t Poll(int32_t* pending) override;

private:
    PortDriverOpener m_opener;
    std::unique_ptr<portio::PortDriver> m_driver;
    platform::DeviceLock m_lock;
};

// Shared parallel control interfaces: types 12 to 15 (one of four emulator slots behind the
// interface, the slot given in the text argument) and 17 to 21.
class SharedParallelChannel : public ParallelChannel {
public:
    SharedParallelChannel(int32_t deviceType, PortDriverOpener opener);
    ~SharedParallelChannel() override;
    // text: the slot "0" to "3" (types 12 to 15; ignored otherwise); number: port address.
    int32_t Open(int32_t deviceType, const char* text, int32_t number) override;
    int32_t Close() override;
    int32_t Send(std::span<const uint8_t> bytes) override;
    int32_t Receive(std::span<uint8_t> buffer) override;
    int32_t Poll(int32_t* pending) override;
    int32_t Lock() override;
    int32_t UnLock() override;

    bool lockHeld() const { return m_lockHeld; }
    // The transfer mode as a request input: 0 EPP, 1 ECP, 2 byte, 3 nibble.
    int32_t transferMode() const { return m_transfer; }

private:
    bool slotted() const { return m_type >= 12 && m_type <= 15; }
    bool fastMode() const { return m_transfer <= 1; }
    bool request(uint32_t code, std::span<const uint8_t> input = {},
                 std::span<uint8_t> output = {});
    bool setMode();
    void closeDevice();

    int32_t m_type;
    PortDriverOpener m_opener;
    std::unique_ptr<portio::PortDriver> m_driver;
    int32_t m_slot = -1;
    int32_t m_transfer = 3;
    platform::DeviceLock m_deviceLock;
    std::optional<platform::DeviceLock> m_slotLock;
    bool m_lockHeld = false;
};

// Moves bytes through a driver: a write until all went, a read until something came. 0 on
// success; 16013/16014 when the driver failed; 16007 when nothing moved for the time-out.
// *moved counts the bytes moved.
int32_t driverTransfer(portio::PortDriver& driver, std::span<uint8_t> readInto,
                       std::span<const uint8_t> writeFrom, int32_t timeOutMs, bool reading,
                       std::size_t* moved);

// The slot of a text argument: "0" to "3"; -1 otherwise.
int32_t slotOfText(const char* text);

}  // namespace korvo::link
