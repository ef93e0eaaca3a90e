// The USB channel (device types 11 and 22) on the virtual USB device layer.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "korvo/platform/devicelock.h"
#include "korvo/platform/vusb.h"
#include "linkchannel.h"

namespace korvo::link {

// Type 11 is exclusive: Open takes the lock "WireletDLL_USB_Semaphore" + the
// serial number of the device found (upper case) within 1 ms and keeps it until
// Close. Type 22 is shared: the
// lock "WireletDLL_USB_QRTV_CTRL_Semaphore" brackets each exchange series
// (COM_Lock/COM_UnLock); Send and Receive refuse with 16012 without it.
class UsbChannel : public LinkChannel {
public:
    explicit UsbChannel(int32_t deviceType);
    ~UsbChannel() override;

    // text: serial-number text (null or empty = the first emulator);
    // number: the start flag (not 0 = start request after opening, stop
    // request before closing).
    int32_t Open(int32_t deviceType, const char* text, int32_t number) override;
    int32_t Close() override;
    int32_t Send(std::span<const uint8_t> bytes) override;
    int32_t Receive(std::span<uint8_t> buffer) override;
    int32_t Poll(int32_t* pending) override;
    int32_t SetTimeOut(int32_t seconds) override;
    int32_t Lock() override;
    int32_t UnLock() override;

private:
    bool shared() const { return m_type == 22; }
    int32_t timeOutSeconds() const { return m_timeOutMs / 1000; }
    // Finds and opens the device within the attempts; 0 with the error set.
    int32_t connect(const char* serial);
    void shutDown();

    int32_t m_type;
    std::unique_ptr<platform::vusb::HostDevice> m_device;
    bool m_startFlag = false;
    std::array<uint8_t, platform::vusb::kMaxRead> m_buffer{};
    std::size_t m_fill = 0;
    std::size_t m_index = 0;
    std::optional<platform::DeviceLock> m_lock;
    bool m_lockHeld = false;  // type 22: this process holds the shared lock
};

}  // namespace korvo::link
