/*
 * Drives the parallel interface card through register I/O at a base address. Open checks the
 * address, takes the type's device lock, gets register access from the injected opener, writes the
 * initial control sequence and reads the status register to see whether a card answers. Send and
 * Receive move one byte at a time, each first waiting, within the channel's time-out, for its
 * status bit. Poll reads that bit without waiting. Close drops the register access and the lock,
 * and the destructor calls it.
 */
#include <climits>

#include "korvo/platform/system.h"
#include "parallelchannels.h"
#include "parallelwait.h"
#include "wirelet/wirelet.h"

namespace korvo::link {

namespace {

constexpr uint32_t kDataIn = 0, kDataOut = 2, kStatus = 4, kControl = 6;
constexpr uint8_t kAccepts = 0x01, kWaiting = 0x08;
constexpr uint8_t kInitialControl[] = {0xB5, 0x05, 0x09, 0x0C};

}  // namespace

int32_t ParallelChannel::SetTimeOut(int32_t seconds) {
    // The upper bound keeps seconds * 1000 within int32: 2147483 s is the largest accepted value
    // and gives 2147483000 ms.
    if (seconds < 0 || seconds > INT32_MAX / 1000) return fail(WIRELET_ERR_BAD_PARAMETER);
    m_timeOutMs = seconds * 1000;
    return 1;
}

int32_t ParallelChannel::takeExclusive(platform::DeviceLock& lock) {
    if (lock.acquire(1)) return 1;
    return fail(platform::runtimeDirectory().empty() ? WIRELET_ERR_PLATFORM : WIRELET_ERR_IN_USE);
}

ParallelCardChannel::ParallelCardChannel(int32_t deviceType, PortIoOpener opener)
    : m_type(deviceType),
      m_opener(std::move(opener)),
      m_lock(deviceType == WIRELET_DEV_PARA_CARD_NT ? "WireletDLL_PARA_NT_Semaphore"
                                                    : "WireletDLL_PARA_9X_Semaphore") {
    setReceivedCount(1);
}

ParallelCardChannel::~ParallelCardChannel() {
    Close();
}

int32_t ParallelCardChannel::Open(int32_t deviceType, const char*, int32_t number) {
    if (deviceType != m_type ||
        (deviceType != WIRELET_DEV_PARA_CARD_NT && deviceType != WIRELET_DEV_PARA_CARD_9X)) {
        return fail(WIRELET_ERR_BAD_PARAMETER);
    }
    if (m_io) return fail(WIRELET_ERR_ALREADY_OPEN);
    // Addresses are 16-bit I/O ports; anything wider is refused like a bad address.
    if (number < 0 || number > 0xFFFF) return fail(WIRELET_ERR_BAD_PARAMETER);
    uint32_t base = static_cast<uint32_t>(number);
    // 0xFFFF picks the type's default address: 0xFFD0 for the NT type, 0x0100 for the other.
    if (base == 0xFFFF) base = deviceType == WIRELET_DEV_PARA_CARD_NT ? 0xFFD0 : 0x0100;
    // The NT type needs a low byte of 0xD0, as in 0x03D0. The other type needs bits 1 and 2 clear,
    // so 0x0100 passes and 0x0102 fails. Its bound keeps base + 6 within 16 bits: 0xFFF9 + 6 =
    // 0xFFFF.
    const bool valid = deviceType == WIRELET_DEV_PARA_CARD_NT ? (base & 0xFF) == 0xD0
                                                              : (base & 0x6) == 0 && base <= 0xFFF9;
    if (!valid) return fail(WIRELET_ERR_BAD_PARAMETER);
    // takeExclusive has already set the error, so 0 is returned without another fail.
    if (!takeExclusive(m_lock)) return 0;

    int32_t error = WIRELET_ERR_OPEN_FAILED;
    // The error starts as open-failed, so a missing opener, or one that sets no code, reports
    // that.
    m_io = m_opener ? m_opener(base, &error) : nullptr;
    if (!m_io) {
        m_lock.release();
        return fail(error);
    }
    m_base = base;
    for (const uint8_t value : kInitialControl) m_io->out(m_base + kControl, value);
    if (m_io->in(m_base + kStatus) == 0xFF) {
        // No card answers at this address.
        m_io.reset();
        m_lock.release();
        return fail(WIRELET_ERR_OPEN_FAILED);
    }
    setDeviceType(deviceType);
    setReceivedCount(1);
    return 1;
}

int32_t ParallelCardChannel::Close() {
    m_io.reset();
    m_lock.release();
    return 1;
}

bool ParallelCardChannel::waitStatus(uint8_t bit) {
    return waitData(m_timeOutMs, [&] { return (m_io->in(m_base + kStatus) & bit) != 0; });
}

int32_t ParallelCardChannel::Send(std::span<const uint8_t> bytes) {
    if (!m_io) return fail(WIRELET_ERR_NOT_OPEN);
    for (const uint8_t byte : bytes) {
        // One byte not accepted in time ends the send with the send error; bytes already written
        // stay sent.
        if (!waitStatus(kAccepts)) return fail(WIRELET_ERR_SEND);
        m_io->out(m_base + kDataOut, byte);
    }
    return 1;
}

int32_t ParallelCardChannel::Receive(std::span<uint8_t> buffer) {
    if (!m_io) return fail(WIRELET_ERR_NOT_OPEN);
    if (buffer.empty()) {
        setReceivedCount(0);
        return 1;
    }
    if (!waitStatus(kWaiting)) {
        // Nothing was delivered.
        setReceivedCount(0);
        return fail(WIRELET_ERR_RECEIVE);
    }
    buffer[0] = m_io->in(m_base + kDataIn);
    setReceivedCount(1);
    // Only one byte is read per call, so any longer buffer gets that byte, a count of 1 and the
    // short-receive error.
    return buffer.size() == 1 ? 1 : fail(WIRELET_ERR_SHORT_RECEIVE);
}

int32_t ParallelCardChannel::Poll(int32_t* pending) {
    if (!m_io) return fail(WIRELET_ERR_NOT_OPEN);
    *pending = (m_io->in(m_base + kStatus) & kWaiting) ? 1 : 0;
    return 1;
}

}  // namespace korvo::link
