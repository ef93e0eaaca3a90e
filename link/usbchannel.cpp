#include "usbchannel.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "korvo/platform/system.h"
#include "wirelet/wirelet.h"

namespace korvo::link {

namespace vusb = platform::vusb;

namespace {

constexpr std::string_view kExclusiveLock = "WireletDLL_USB_Semaphore";
constexpr std::string_view kSharedLock = "WireletDLL_USB_QRTV_CTRL_Semaphore";
constexpr uint32_t kAttemptWaitMs = 1000;

// The first present device whose name contains serial (any device when
// serial is null or empty); empty when none.
std::string findDevice(const char* serial) {
    for (const std::string& path : vusb::enumerateDevices()) {
        if (!serial || vusb::deviceNameMatches(path, serial)) return path;
    }
    return {};
}

}  // namespace

UsbChannel::UsbChannel(int32_t deviceType) : m_type(deviceType) {}

UsbChannel::~UsbChannel() {
    shutDown();
}

void UsbChannel::shutDown() {
    m_device.reset();
    m_fill = m_index = 0;
    if (m_lock) m_lock->release();
    m_lockHeld = false;
}

int32_t UsbChannel::connect(const char* serial) {
    for (int32_t attempts = timeOutSeconds(); attempts > 0; --attempts) {
        const std::string path = findDevice(serial);
        if (!path.empty()) {
            // The exclusive lock is only looked at once the emulator is
            // present; another process holding it is final. It is named after
            // the device found, so that every spelling of its serial number
            // (or none) takes the same lock.
            if (!shared()) {
                const std::string name =
                    std::string(kExclusiveLock) + platform::vusb::deviceSerial(path);
                if (!m_lock || m_lock->name() != name) m_lock.emplace(name);
            }
            if (!shared() && !m_lock->held() && !m_lock->acquire(1)) {
                // No lock directory at all is a missing facility, not a rival.
                return fail(platform::runtimeDirectory().empty() ? WIRELET_ERR_PLATFORM
                                                                 : WIRELET_ERR_IN_USE);
            }
            m_device = vusb::HostDevice::open(path);
            if (m_device) return 1;
        }
        platform::sleepMs(kAttemptWaitMs);
    }
    return fail(WIRELET_ERR_OPEN_FAILED);
}

int32_t UsbChannel::Open(int32_t deviceType, const char* text, int32_t number) {
    if (deviceType != m_type || (deviceType != WIRELET_DEV_USB && !shared())) {
        return fail(WIRELET_ERR_BAD_PARAMETER);
    }
    if (m_device) return fail(WIRELET_ERR_ALREADY_OPEN);
    m_startFlag = number != 0;
    if (shared()) {
        m_lock.emplace(std::string(kSharedLock));
        if (!m_lock->acquire(m_timeOutMs)) return fail(WIRELET_ERR_OPEN_FAILED);
    }
    if (!connect(text)) {
        shutDown();
        return 0;
    }
    uint64_t answer = 0;
    const bool ready =
        m_device->control(vusb::kControlSetTimeOut, static_cast<uint64_t>(timeOutSeconds()),
                          nullptr, m_timeOutMs) &&
        (!m_startFlag ||
         (m_device->control(vusb::kControlStart, 0, &answer, m_timeOutMs) && answer == 1));
    if (!ready) {
        shutDown();
        return fail(WIRELET_ERR_OPEN_FAILED);
    }
    setDeviceType(deviceType);
    m_fill = m_index = 0;
    // The shared device is reserved per exchange series, not while open.
    if (shared()) m_lock->release();
    return 1;
}

int32_t UsbChannel::Close() {
    if (!m_device) return 1;
    if (m_startFlag) {
        // A device that is already gone cannot be stopped; closing still succeeds.
        if (shared() && !m_lockHeld) {
            if (m_lock->acquire(m_timeOutMs)) m_lockHeld = true;
        }
        m_device->control(vusb::kControlStop, 0, nullptr, m_timeOutMs);
    }
    shutDown();
    return 1;
}

int32_t UsbChannel::Send(std::span<const uint8_t> bytes) {
    if (!m_device) return fail(WIRELET_ERR_NOT_OPEN);
    if (shared() && !m_lockHeld) return fail(WIRELET_ERR_LOCK_HANDSHAKE);
    // Whatever arrived before this send and was not read is stale. It is
    // dropped before writing, so that a reply arriving during a long send is kept.
    m_fill = m_index = 0;
    m_device->discardPending();
    while (!bytes.empty()) {
        const std::size_t size = std::min(bytes.size(), vusb::kMaxWrite);
        if (!m_device->write(bytes.first(size), m_timeOutMs)) return fail(WIRELET_ERR_SEND);
        bytes = bytes.subspan(size);
    }
    return 1;
}

int32_t UsbChannel::Receive(std::span<uint8_t> buffer) {
    if (!m_device) return fail(WIRELET_ERR_NOT_OPEN);
    if (shared() && !m_lockHeld) return fail(WIRELET_ERR_LOCK_HANDSHAKE);
    if (buffer.empty()) {
        setReceivedCount(0);
        return 1;
    }
    if (m_index == m_fill) {
        m_fill = m_index = 0;
        const int count = m_device->read(m_buffer, m_timeOutMs);
        if (count <= 0) {
            // The caller must tell a silent emulator (it may answer later) from a lost one.
            setReceivedCount(0);
            return fail(count == 0 ? WIRELET_ERR_TIMEOUT : WIRELET_ERR_RECEIVE);
        }
        m_fill = static_cast<std::size_t>(count);
    }
    const std::size_t count = std::min(buffer.size(), m_fill - m_index);
    std::memcpy(buffer.data(), m_buffer.data() + m_index, count);
    m_index += count;
    setReceivedCount(static_cast<int32_t>(count));
    return count < buffer.size() ? fail(WIRELET_ERR_SHORT_RECEIVE) : 1;
}

int32_t UsbChannel::Poll(int32_t* pending) {
    if (!m_device) return fail(WIRELET_ERR_NOT_OPEN);
    if (m_index < m_fill) {
        *pending = 1;
        return 1;
    }
    const bool borrowLock = shared() && !m_lockHeld;
    if (borrowLock && !m_lock->acquire(m_timeOutMs)) return fail(WIRELET_ERR_TIMEOUT);
    uint64_t answer = 0;
    const bool ok = m_device->control(vusb::kControlPoll, 0, &answer, m_timeOutMs);
    if (borrowLock) m_lock->release();
    if (!ok) return fail(WIRELET_ERR_RECEIVE);
    *pending = answer != 0 ? 1 : 0;
    return 1;
}

int32_t UsbChannel::SetTimeOut(int32_t seconds) {
    if (seconds <= 0 || seconds > INT32_MAX / 1000) return fail(WIRELET_ERR_BAD_PARAMETER);
    m_timeOutMs = seconds * 1000;
    if (m_device && !m_device->control(vusb::kControlSetTimeOut, static_cast<uint64_t>(seconds),
                                       nullptr, m_timeOutMs)) {
        return fail(WIRELET_ERR_SEND);
    }
    return 1;
}

int32_t UsbChannel::Lock() {
    if (!shared() || m_lockHeld) return 1;
    if (!m_lock || !m_lock->acquire(m_timeOutMs)) return fail(WIRELET_ERR_TIMEOUT);
    m_lockHeld = true;
    return 1;
}

int32_t UsbChannel::UnLock() {
    if (!shared() || !m_lockHeld) return 1;
    m_lock->release();
    m_lockHeld = false;
    return 1;
}

}  // namespace korvo::link
