/*
 * Drives an emulator reached through a parallel-port driver that other processes may share, with
 * named lock files deciding who uses it. Open checks the device type, takes the port address from
 * number and opens the driver through the opener. For slotted types it also holds a per-slot lock
 * for the whole session. The device lock is held briefly during Open and then only between Lock
 * and UnLock, where the driver is set to the channel's slot and transfer mode. Send and Receive
 * refuse to run outside that window, and Poll takes the lock itself when it is not held.
 */
#include <string>

#include "parallelchannels.h"
#include "wirelet/wirelet.h"

namespace korvo::link {

namespace {

constexpr const char* kSlotLockPrefix = "WireletDLL_DC_CTRL_ICE";

std::string slotLockName(int32_t slot) {
    return kSlotLockPrefix + std::to_string(slot);
}

uint32_t u32(const uint8_t* bytes) {
    // Reads four bytes little-endian: {2,0,0,0} gives 2.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace

int32_t slotOfText(const char* text) {
    // Only the single characters "0" to "3" name a slot; "4", "01" or null give -1.
    if (!text || text[0] < '0' || text[0] > '3' || text[1] != 0) return -1;
    return text[0] - '0';
}

SharedParallelChannel::SharedParallelChannel(int32_t deviceType, PortDriverOpener opener)
    : m_type(deviceType),
      m_opener(std::move(opener)),
      m_deviceLock(deviceType >= 12 && deviceType <= 15 ? "WireletDLL_DC_CTRL_Semaphore"
                                                        : "WireletDLL_QRTV_CTRL_Semaphore") {}

SharedParallelChannel::~SharedParallelChannel() {
    if (m_driver) Close();
}

bool SharedParallelChannel::request(uint32_t code, std::span<const uint8_t> input,
                                    std::span<uint8_t> output) {
    return m_driver && m_driver->request(code, input, output);
}

bool SharedParallelChannel::setMode() {
    const uint8_t input[2] = {static_cast<uint8_t>(m_transfer), 0};
    return request(portio::kRequestSetMode, input);
}

void SharedParallelChannel::closeDevice() {
    m_driver.reset();
    if (m_slotLock) m_slotLock->release();
    m_slotLock.reset();
    m_deviceLock.release();
    m_lockHeld = false;
}

int32_t SharedParallelChannel::Open(int32_t deviceType, const char* text, int32_t number) {
    if (m_driver) return fail(WIRELET_ERR_ALREADY_OPEN);
    // Lock files stand in for the semaphores; without their directory there are none.
    if (platform::runtimeDirectory().empty()) return fail(WIRELET_ERR_OPEN_FAILED);
    if (deviceType != m_type) return fail(WIRELET_ERR_BAD_PARAMETER);
    uint32_t address = 0;
    if (slotted()) {
        const int32_t slot = slotOfText(text);
        if (slot < 0) return fail(WIRELET_ERR_BAD_PARAMETER);
        address = lptAddress(number);
        if (address == 0) return fail(WIRELET_ERR_PORT_ADDRESS);

        bool firstUser = true;
        // Probes all four slot locks, this channel's own slot included, before taking any. If any
        // is held, this open is not the first user and the driver's prepare step is skipped.
        for (int32_t other = 0; other < 4; ++other) {
            platform::DeviceLock probe(slotLockName(other));
            if (probe.acquire(1)) {
                probe.release();
            } else {
                firstUser = false;
            }
        }
        m_slotLock.emplace(slotLockName(slot));
        if (!m_slotLock->acquire(1)) {
            m_slotLock.reset();
            return fail(WIRELET_ERR_IN_USE);
        }
        if (!m_deviceLock.acquire(m_timeOutMs)) {
            closeDevice();
            return fail(WIRELET_ERR_OPEN_FAILED);
        }
        int32_t error = WIRELET_ERR_OPEN_FAILED;
        m_driver = m_opener ? m_opener(address, &error) : nullptr;
        m_slot = slot;
        // Slotted types map to transfer modes counting from 12: type 14 gives mode 2.
        m_transfer = deviceType - 12;
        uint8_t answer[12] = {};
        // The first word of the query answer must reach the slot number: an answer of 1 fails an
        // open of slot 2.
        const bool ready = m_driver && (!firstUser || request(portio::kRequestPrepare)) &&
                           request(portio::kRequestQuery, {}, answer) &&
                           u32(answer) >= static_cast<uint32_t>(slot);
        if (!ready) {
            closeDevice();
            return fail(WIRELET_ERR_OPEN_FAILED);
        }
    } else {
        if (deviceType < WIRELET_DEV_QRTV_CTRL_FIRST || deviceType > WIRELET_DEV_QRTV_CTRL_LAST) {
            return fail(WIRELET_ERR_BAD_PARAMETER);
        }
        address = lptAddress(number);
        if (address == 0) return fail(WIRELET_ERR_PORT_ADDRESS);
        if (!m_deviceLock.acquire(m_timeOutMs)) return fail(WIRELET_ERR_OPEN_FAILED);
        int32_t error = WIRELET_ERR_OPEN_FAILED;
        m_driver = m_opener ? m_opener(address, &error) : nullptr;
        if (!m_driver) {
            closeDevice();
            return fail(WIRELET_ERR_OPEN_FAILED);
        }
        int32_t type = deviceType;
        // The last type asks the driver for its best mode. An answer of 0 to 2 keeps that mode,
        // and anything larger, or a failed request, gives 3. Example: {1,0} gives FIRST + 1 and
        // transfer mode 1, and that type is reported as the channel's type.
        if (type == WIRELET_DEV_QRTV_CTRL_LAST) {
            uint8_t answer[2] = {0xFF, 0xFF};
            const bool asked = request(portio::kRequestCapability, {}, answer);
            const uint16_t best = asked ? static_cast<uint16_t>(answer[0] | (answer[1] << 8)) : 3;
            type = WIRELET_DEV_QRTV_CTRL_FIRST + (best <= 2 ? best : 3);
        }
        m_transfer = type - WIRELET_DEV_QRTV_CTRL_FIRST;
        deviceType = type;
    }
    // The device is reserved per exchange series (Lock/UnLock), not while open.
    m_deviceLock.release();
    setDeviceType(deviceType);
    return 1;
}

int32_t SharedParallelChannel::Close() {
    // Closing a channel that is not open succeeds.
    if (!m_driver) return 1;
    int32_t result = 1;
    if (m_lockHeld) {
        if (slotted() &&
            (!request(portio::kRequestEndMode) || !request(portio::kRequestReleaseSlot))) {
            setLastError(WIRELET_ERR_LOCK_HANDSHAKE);
            result = 0;
        }
        UnLock();
    }
    // The device and the slot are given back whatever the driver answered: the channel
    // ends here, and a slot kept would shut this slot's emulator out until the process ends.
    closeDevice();
    return result;
}

int32_t SharedParallelChannel::Lock() {
    if (!m_driver) return fail(WIRELET_ERR_NOT_OPEN);
    if (m_lockHeld) return 1;
    if (!m_deviceLock.acquire(m_timeOutMs)) return fail(WIRELET_ERR_TIMEOUT);
    bool activated = true;
    if (slotted()) {
        uint8_t answer[12] = {};
        activated = request(portio::kRequestQuery, {}, answer);
        // Bytes 4 to 7 of the answer name the slot that is currently active, or -1 for none. Any
        // other active slot is ended and released before this slot is selected.
        if (activated && static_cast<int32_t>(u32(answer + 4)) != -1) {
            activated = request(portio::kRequestEndMode) && request(portio::kRequestReleaseSlot);
        }
        if (activated) {
            uint8_t input[8] = {};
            input[0] = static_cast<uint8_t>(m_slot);
            activated = request(portio::kRequestSelectSlot, input);
        }
    }
    // Any failed step returns the device lock, so a failed Lock leaves nothing held.
    if (activated && fastMode()) activated = setMode();
    if (!activated) {
        m_deviceLock.release();
        return fail(WIRELET_ERR_LOCK_HANDSHAKE);
    }
    m_lockHeld = true;
    return 1;
}

int32_t SharedParallelChannel::UnLock() {
    if (!m_lockHeld) return 1;
    // Non-slotted fast modes leave their mode here; slotted channels end their mode only in Close.
    // The driver's answer is ignored, so UnLock always succeeds.
    if (!slotted() && fastMode()) request(portio::kRequestEndMode);
    m_deviceLock.release();
    m_lockHeld = false;
    return 1;
}

int32_t SharedParallelChannel::Send(std::span<const uint8_t> bytes) {
    if (!m_driver) return fail(WIRELET_ERR_NOT_OPEN);
    if (!m_lockHeld) return fail(WIRELET_ERR_LOCK_HANDSHAKE);
    std::size_t moved = 0;
    const int32_t code = driverTransfer(*m_driver, {}, bytes, m_timeOutMs, false, &moved);
    return code == 0 ? 1 : fail(code);
}

int32_t SharedParallelChannel::Receive(std::span<uint8_t> buffer) {
    if (!m_driver) return fail(WIRELET_ERR_NOT_OPEN);
    if (!m_lockHeld) return fail(WIRELET_ERR_LOCK_HANDSHAKE);
    std::size_t moved = 0;
    const int32_t code = driverTransfer(*m_driver, buffer, {}, m_timeOutMs, true, &moved);
    // The moved count is stored before the error check, so a failed receive still reports how many
    // bytes arrived.
    setReceivedCount(static_cast<int32_t>(moved));
    if (code != 0) return fail(code);
    return moved == buffer.size() ? 1 : fail(WIRELET_ERR_SHORT_RECEIVE);
}

int32_t SharedParallelChannel::Poll(int32_t* pending) {
    if (!m_driver) return fail(WIRELET_ERR_NOT_OPEN);
    const bool borrowed = !m_lockHeld;
    // Lock has already recorded its error, so a failed borrow returns 0 as it stands.
    if (borrowed && !Lock()) return 0;
    uint8_t answer[2] = {0, 0};
    const bool ok = request(portio::kRequestPoll, {}, answer);
    if (borrowed) UnLock();
    if (!ok) return fail(WIRELET_ERR_RECEIVE);
    *pending = (answer[0] | (answer[1] << 8)) == 1 ? 1 : 0;
    return 1;
}

}  // namespace korvo::link
