// The channel base class: one byte pipe to one emulator. COM_Open creates one
// channel from the device-type table (channels.cpp) and owns it until COM_Close.
//
// Every operation returns 1 on success and 0 on failure with the reason in
// lastError() (codes 16000..16020 of wirelet.h). A success never clears the
// last error. Operations never throw. One caller thread.
#pragma once

#include <cstdint>
#include <span>

namespace korvo::link {

class LinkChannel {
public:
    LinkChannel() = default;
    virtual ~LinkChannel() = default;
    LinkChannel(const LinkChannel&) = delete;
    LinkChannel& operator=(const LinkChannel&) = delete;

    // The operations in their fixed order; the base behaviour is the
    // answer of a channel that does not support the operation.

    // text and number are the channel's own (a port, a host, a serial number...).
    virtual int32_t Open(int32_t /*deviceType*/, const char* /*text*/, int32_t /*number*/) {
        return 0;
    }
    virtual int32_t Close() { return 0; }
    // Sends every byte.
    virtual int32_t Send(std::span<const uint8_t> /*bytes*/) { return 0; }
    // Receives exactly buffer.size() bytes within the time-out; the count
    // delivered is receivedCount() (16009 when it is short).
    virtual int32_t Receive(std::span<uint8_t> /*buffer*/) { return 0; }
    // *pending = 1 when a byte can be received without waiting, else 0.
    virtual int32_t Poll(int32_t* /*pending*/) { return 0; }
    // Receive time-out in whole seconds.
    virtual int32_t SetTimeOut(int32_t /*seconds*/) { return 0; }
    // Reserve and release a shared device; exclusive channels answer 1.
    virtual int32_t Lock() { return 1; }
    virtual int32_t UnLock() { return 1; }

    int32_t receivedCount() const { return m_received; }
    int32_t lastError() const { return m_lastError; }
    void setLastError(int32_t code) { m_lastError = code; }
    // The device type of a successful Open; 0 before.
    int32_t deviceType() const { return m_deviceType; }

protected:
    // Records code as the last error; returns 0 for "return fail(...)".
    int32_t fail(int32_t code) {
        m_lastError = code;
        return 0;
    }
    void setReceivedCount(int32_t count) { m_received = count; }
    void setDeviceType(int32_t type) { m_deviceType = type; }

    int32_t m_timeOutMs = 4000;  // receive time-out in milliseconds

private:
    int32_t m_received = 0;
    int32_t m_deviceType = 0;
    int32_t m_lastError = 0;
};

}  // namespace korvo::link
