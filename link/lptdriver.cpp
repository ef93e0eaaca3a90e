/*
 * Runs the parallel-port channel through a port driver object. Open maps the port number to an
 * address, takes the shared lock, opens the driver through the supplied opener and sets its
 * transfer mode, choosing one from the driver's capability answer when asked for the best. Send
 * and Receive both go through driverTransfer, which repeats driver reads or writes until the block
 * has moved, the driver fails or the time-out passes. Close drops the driver and releases the
 * lock, and the destructor calls it.
 */
#include "korvo/platform/system.h"
#include "parallelchannels.h"
#include "wirelet/wirelet.h"

namespace korvo::link {

namespace {

// Empty tries of a driver transfer before the retries pause a millisecond each.
constexpr uint32_t kSpinTries = 1000;

// Little-endian 16-bit value from two bytes: {0x02, 0x00} gives 2.
uint16_t u16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

int32_t driverTransfer(portio::PortDriver& driver, std::span<uint8_t> readInto,
                       std::span<const uint8_t> writeFrom, int32_t timeOutMs, bool reading,
                       std::size_t* moved) {
    *moved = 0;
    const std::size_t total = reading ? readInto.size() : writeFrom.size();
    const uint32_t start = platform::tickCount();
    const uint32_t limit = static_cast<uint32_t>(timeOutMs > 0 ? timeOutMs : 0);
    uint32_t empty = 0;
    while (*moved < total) {
        const int n = reading ? driver.read(readInto.subspan(*moved))
                              : driver.write(writeFrom.subspan(*moved));
        if (n < 0) return reading ? WIRELET_ERR_RECEIVE : WIRELET_ERR_SEND;
        if (n > 0) {
            *moved += static_cast<std::size_t>(n);
            empty = 0;
            // A read returns what has come; a part of the block is a short receive.
            if (reading) break;
            continue;
        }
        // Unsigned subtraction keeps the elapsed time right across a wrap of the tick counter.
        // Only a pass that moved nothing checks the time, so a write that keeps moving bytes is
        // never cut off by the time-out.
        if (platform::tickCount() - start >= limit) return WIRELET_ERR_TIMEOUT;
        // The first 1000 empty passes spin; after that each empty pass sleeps 1 ms, and any
        // transfer resets the count.
        if (++empty > kSpinTries) platform::sleepMs(1);
    }
    return 0;
}

LptDriverChannel::LptDriverChannel(PortDriverOpener opener)
    : m_opener(std::move(opener)), m_lock("WireletDLL_LPT_NT_Semaphore") {}

LptDriverChannel::~LptDriverChannel() {
    Close();
}

int32_t LptDriverChannel::Open(int32_t deviceType, const char*, int32_t number) {
    if (m_driver) return fail(WIRELET_ERR_ALREADY_OPEN);
    if (deviceType < WIRELET_DEV_LPT_EPP || deviceType > WIRELET_DEV_LPT_BEST) {
        return fail(WIRELET_ERR_BAD_PARAMETER);
    }
    const uint32_t address = lptAddress(number);
    if (address == 0) return fail(WIRELET_ERR_PORT_ADDRESS);
    if (!takeExclusive(m_lock)) return 0;
    int32_t error = WIRELET_ERR_OPEN_FAILED;
    m_driver = m_opener ? m_opener(address, &error) : nullptr;
    if (!m_driver) {
        // Each failure after the lock was taken releases it again, so a failed Open leaves the
        // port free.
        m_lock.release();
        return fail(error);
    }
    int32_t type = deviceType;
    if (type == WIRELET_DEV_LPT_BEST) {
        uint8_t answer[2] = {0xFF, 0xFF};
        const bool asked = m_driver->request(portio::kRequestCapability, {}, answer);
        // With no answer the value falls to 3; 0 to 2 map onto the three device types counted from
        // WIRELET_DEV_LPT_EPP, and anything above 2 gives nibble mode.
        const uint16_t best = asked ? u16(answer) : 3;
        type = best <= 2 ? WIRELET_DEV_LPT_EPP + best : WIRELET_DEV_LPT_NIBBLE;
    }
    // The mode sent is the device type's offset from WIRELET_DEV_LPT_EPP, as a little-endian
    // 16-bit value.
    const uint16_t mode = static_cast<uint16_t>(type - WIRELET_DEV_LPT_EPP);
    const uint8_t input[2] = {static_cast<uint8_t>(mode), 0};
    if (!m_driver->request(portio::kRequestSetMode, input, {})) {
        m_driver.reset();
        m_lock.release();
        return fail(WIRELET_ERR_OPEN_FAILED);
    }
    setDeviceType(type);
    return 1;
}

int32_t LptDriverChannel::Close() {
    // Works whether or not Open succeeded, and returns 1 either way.
    m_driver.reset();
    m_lock.release();
    return 1;
}

int32_t LptDriverChannel::Send(std::span<const uint8_t> bytes) {
    if (!m_driver) return fail(WIRELET_ERR_NOT_OPEN);
    std::size_t moved = 0;
    const int32_t code = driverTransfer(*m_driver, {}, bytes, m_timeOutMs, false, &moved);
    return code == 0 ? 1 : fail(code);
}

int32_t LptDriverChannel::Receive(std::span<uint8_t> buffer) {
    if (!m_driver) return fail(WIRELET_ERR_NOT_OPEN);
    std::size_t moved = 0;
    const int32_t code = driverTransfer(*m_driver, buffer, {}, m_timeOutMs, true, &moved);
    // The count is set before the result is checked, so receivedCount shows the bytes that came
    // before a failure.
    setReceivedCount(static_cast<int32_t>(moved));
    if (code != 0) return fail(code);
    return moved == buffer.size() ? 1 : fail(WIRELET_ERR_SHORT_RECEIVE);
}

int32_t LptDriverChannel::Poll(int32_t* pending) {
    if (!m_driver) return fail(WIRELET_ERR_NOT_OPEN);
    uint8_t answer[2] = {0, 0};
    if (!m_driver->request(portio::kRequestPoll, {}, answer)) return fail(WIRELET_ERR_RECEIVE);
    *pending = u16(answer) == 1 ? 1 : 0;
    return 1;
}

}  // namespace korvo::link
