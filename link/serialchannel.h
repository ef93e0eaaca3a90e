// The serial channel (device type 1) on a terminal device: 8 data bits, no
// parity, 2 stop bits, XON/XOFF flow control both ways.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "korvo/platform/devicelock.h"
#include "linkchannel.h"

namespace korvo::link {

// Open(1, port, baud code): port is a device path ("/dev/ttyUSB0") or "COMn",
// which names $KORVO_COMn when set, else /dev/ttyS(n-1). The baud code is
// one of 120, 240, 480, 960, 1920, 3840, 5760, 11520 (the rate / 10; others:
// 16010). One serial link per machine: the lock "WireletDLL_SERIAL_Semaphore"
// (held elsewhere: 16015) plus exclusive use of the terminal.
class SerialChannel : public LinkChannel {
public:
    SerialChannel();
    ~SerialChannel() override;

    int32_t Open(int32_t deviceType, const char* text, int32_t number) override;
    int32_t Close() override;
    // A partial write is continued once the driver has room again, at the
    // latest after 80 ms, until the time-out (16013).
    int32_t Send(std::span<const uint8_t> bytes) override;
    // Returns as soon as bytes are queued: all n → 1, fewer → 16009; nothing
    // within the time-out → 16007; a failed read or a hang-up → 16014; an overrun
    // the port reports → 16020.
    int32_t Receive(std::span<uint8_t> buffer) override;
    int32_t Poll(int32_t* pending) override;
    int32_t SetTimeOut(int32_t seconds) override;

    // The time-out in milliseconds, finer than SetTimeOut's seconds (tests).
    void setTimeOutMs(int32_t ms) { m_timeOutMs = ms; }
    // The device a port text names ("" when it names none).
    static std::string devicePath(const char* text);

private:
    // True when the port counted a receive overrun since the last look.
    bool overrun();
    void shutDown();

    int m_fd = -1;
    platform::DeviceLock m_lock;
    std::optional<uint64_t> m_overruns;  // the port's overrun count; none when it keeps none
};

}  // namespace korvo::link
