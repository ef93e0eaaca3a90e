/*
 * Drives a PC parallel port directly through port I/O. Open takes a named lock, opens the I/O
 * object at the base address, picks a transfer mode (probing ECP, then EPP, then bidirectional
 * when asked for the best) and negotiates it with the peripheral. m_mode then steers Send, Receive
 * and Poll: EPP uses the EPP data register, ECP the FIFO with turns of direction, and byte and
 * nibble modes a handshake driven by hand that negotiates reverse mode before reading and
 * terminates it before writing. Close returns the peripheral to compatibility mode before
 * releasing the lock.
 */
#include <algorithm>

#include "parallelchannels.h"
#include "parallelwait.h"
#include "wirelet/wirelet.h"

namespace korvo::link {

namespace {

// Register offsets.
constexpr uint32_t kData = 0, kStatus = 1, kControl = 2, kEppAddress = 3, kEppData = 4,
                   kFifo = 0x400, kEcr = 0x402;
// Status line levels.
constexpr uint8_t kBusy = 0x80, kAck = 0x40, kPError = 0x20, kSelect = 0x10, kFault = 0x08,
                  kTimeOut = 0x01;
// ECR.
constexpr uint8_t kEcrStandard = 0x15, kEcrBidirectional = 0x35, kEcrEcp = 0x75,
                  kEcrProbe = 0x34, kFifoFull = 0x02, kFifoEmpty = 0x01;
// At most 16 bytes move through the FIFO in one burst, and only when the ECR shows it empty
// (sending) or full (receiving); otherwise one byte per pass.
constexpr std::size_t kFifoBurst = 16;

constexpr uint8_t kRequestNibble = 0x00, kRequestByte = 0x01, kRequestEpp = 0x40,
                  kRequestEcp = 0x10;

// Four data bits from the status lines: Fault is bit 0, Select bit 1, PError bit 2, Busy bit 3.
// Example: Fault and Busy set give 0x09.
uint8_t nibbleOf(uint8_t status) {
    return static_cast<uint8_t>(((status & kFault) ? 1 : 0) | ((status & kSelect) ? 2 : 0) |
                                ((status & kPError) ? 4 : 0) | ((status & kBusy) ? 8 : 0));
}

// Data counts as waiting when Fault and PError both read low.
bool dataAvailable(uint8_t status) {
    return (status & (kFault | kPError)) == 0;
}

}  // namespace

// 0xFFFF picks 0x378; only 0x278 and 0x378 are taken as given, and anything else gives 0, which
// Open reports as a bad port address.
uint32_t lptAddress(int32_t number) {
    if (number == 0xFFFF) return 0x378;
    if (number == 0x278 || number == 0x378) return static_cast<uint32_t>(number);
    return 0;
}

LptPortChannel::LptPortChannel(PortIoOpener opener)
    : m_opener(std::move(opener)), m_lock("WireletDLL_LPT_9X_Semaphore") {}

LptPortChannel::~LptPortChannel() {
    Close();
}

uint8_t LptPortChannel::readStatus() {
    // Bit 0x80 is flipped and bits 1 and 2 are cleared, so the kBusy to kTimeOut masks test the
    // result directly.
    return static_cast<uint8_t>((m_io->in(m_base + kStatus) ^ 0x80) & 0xF9);
}

uint8_t LptPortChannel::readControl() {
    return static_cast<uint8_t>((m_io->in(m_base + kControl) ^ 0x0B) & 0x3F);
}

void LptPortChannel::writeControl(uint8_t levels) {
    // Flips the same bits 0x0B that readControl flips, so bits 0x2F of a written value read back
    // unchanged; probeBidirectional compares on that.
    m_io->out(m_base + kControl, static_cast<uint8_t>((levels ^ 0x0B) & 0x2F));
}

bool LptPortChannel::clearTimeOutFlag() {
    // Returns whether the time-out bit was set, then writes the status register with bit 0 set and
    // again with it clear, and reads status once more.
    const bool before = (readStatus() & kTimeOut) != 0;
    m_io->out(m_base + kStatus, static_cast<uint8_t>((1 ^ 0x80) & 0xF9));
    m_io->out(m_base + kStatus, static_cast<uint8_t>((0 ^ 0x80) & 0xF9));
    readStatus();
    return before;
}

uint8_t LptPortChannel::readEcr() {
    return m_io->in(m_base + kEcr);
}

void LptPortChannel::writeEcr(uint8_t value) {
    m_io->out(m_base + kEcr, value);
}

bool LptPortChannel::waitLines(uint8_t mask, uint8_t value) {
    return waitHandshake(m_timeOutMs, [&] { return (readStatus() & mask) == value; });
}

bool LptPortChannel::probeEcp() {
    // The saved ECR is written back whatever the probe finds.
    const uint8_t saved = readEcr();
    writeEcr(kEcrStandard);
    const uint8_t ecr = readEcr();
    // After standard mode is written the ECR must read FIFO empty and not full.
    bool present = (ecr & kFifoEmpty) && !(ecr & kFifoFull);
    if (present) {
        uint8_t control = readControl();
        // Makes control bit 0x02 read high, so an ECR that only mirrors the control register
        // cannot pass the comparison, since its full bit is already known clear.
        if (!(control & 0x02)) {
            writeControl(0x0F);
            control = readControl();
        }
        // The ECR must not be the control register seen a second time.
        present = ((control >> 1) & 1) != ((ecr >> 1) & 1);
    }
    if (present) {
        // Last check: the written value must read back with the FIFO-empty bit added.
        writeEcr(kEcrProbe);
        present = readEcr() == 0x35;
    }
    writeEcr(saved);
    return present;
}

bool LptPortChannel::probeEpp() {
    // EPP counts as present when the flag starts clear, an EPP address read sets it, clearing
    // removes it, and a second read sets it again; the first call only clears a flag left from
    // before.
    clearTimeOutFlag();
    if (clearTimeOutFlag()) return false;
    m_io->in(m_base + kEppAddress);  // a cycle nobody answers
    if (!clearTimeOutFlag()) return false;
    if (clearTimeOutFlag()) return false;
    m_io->in(m_base + kEppAddress);
    return clearTimeOutFlag();
}

bool LptPortChannel::probeBidirectional() {
    // Bidirectional means that with control bit 0x20 set the data register stops returning the
    // pattern just written; any control write that does not read back ends the probe as false, and
    // the saved control is restored either way.
    const uint8_t saved = readControl();
    bool bidirectional = false;
    const auto set = [&](uint8_t levels) {
        writeControl(levels);
        return (readControl() & 0x2F) == (levels & 0x2F);
    };
    const uint8_t forward = saved & static_cast<uint8_t>(~0x20);
    const uint8_t reverse = forward | 0x20;
    if (!(saved & 0x20) || set(forward)) {
        m_io->out(m_base + kData, 0xAA);
        if (set(reverse)) {
            bidirectional = m_io->in(m_base + kData) != 0xAA;
            // The second pattern, 0x55, is tried only when 0xAA read back; either mismatch is
            // enough.
            if (!bidirectional && set(forward)) {
                m_io->out(m_base + kData, 0x55);
                if (set(reverse)) bidirectional = m_io->in(m_base + kData) != 0x55;
            }
        }
    }
    writeControl(saved);
    return bidirectional;
}

// Puts the request on the data lines and strobes it; succeeds only when the status then matches
// the request's pattern (nibble keeps the default mask 0x50, value 0x40). ECP further needs PError
// high and switches the ECR to ECP mode; byte mode leaves control at 0x2F.
bool LptPortChannel::negotiate(uint8_t request) {
    m_io->out(m_base + kData, request);
    writeControl(0x0D);
    // No answer at all: control returns to 0x0F without the refusal steps.
    if (!waitLines(0x78, 0x38)) {
        writeControl(0x0F);
        return false;
    }
    writeControl(0x0C);
    writeControl(0x0F);
    uint8_t mask = 0x50, value = 0x40;
    switch (request) {
        case kRequestByte:
            mask = 0x50, value = 0x50;
            break;
        case kRequestEpp:
            mask = 0xC8, value = 0x48;
            break;
        case kRequestEcp:
            mask = 0xF8, value = 0x58;
            break;
        default:
            break;
    }
    if (waitLines(mask, value)) {
        if (request == kRequestEcp) {
            writeControl(0x0D);
            if (!waitLines(kPError, kPError)) return false;
            writeControl(0x0F);
            writeEcr(kEcrEcp);
        } else if (request == kRequestByte) {
            writeControl(0x2F);
        }
        return true;
    }
    // Refused: the peripheral is taken back to compatibility mode.
    writeControl(0x07);
    // Ack must go low and then high; if either is missing, control is left at 0x0F. Even a
    // completed refusal returns false.
    if (!waitLines(kAck, 0)) {
        writeControl(0x0F);
        return false;
    }
    writeControl(0x05);
    if (!waitLines(kAck, kAck)) {
        writeControl(0x0F);
        return false;
    }
    writeControl(0x07);
    return false;
}

// Expects status 0x98 in mask 0xD8 after nibble reverse and 0x88 otherwise, and only then does the
// second step; control ends at 0x07 in every case.
void LptPortChannel::terminate() {
    writeControl(0x27);
    if (waitLines(0xD8, m_mode == kNibbleReverse ? 0x98 : 0x88)) {
        writeControl(0x25);
        waitLines(0xC0, 0xC0);
    }
    writeControl(0x07);
}

// Both turns put the ECR in bidirectional mode while control changes, then back to ECP; PError
// high here, or low in ecpReverse, confirms the turn.
bool LptPortChannel::ecpForward() {
    writeEcr(kEcrBidirectional);
    writeControl(0x0F);
    writeEcr(kEcrEcp);
    return waitLines(kPError, kPError);
}

bool LptPortChannel::ecpReverse() {
    writeEcr(kEcrBidirectional);
    writeControl(0x2B);
    writeEcr(kEcrEcp);
    return waitLines(kPError, 0);
}

int32_t LptPortChannel::Open(int32_t deviceType, const char*, int32_t number) {
    if (m_io) return fail(WIRELET_ERR_ALREADY_OPEN);
    if (deviceType < WIRELET_DEV_LPT_EPP || deviceType > WIRELET_DEV_LPT_BEST) {
        return fail(WIRELET_ERR_BAD_PARAMETER);
    }
    const uint32_t address = lptAddress(number);
    if (address == 0) return fail(WIRELET_ERR_PORT_ADDRESS);
    // With the lock held elsewhere, takeExclusive's result is returned as it is and no port I/O is
    // opened on this path.
    if (!m_lock.acquire(1)) {
        m_mode = kNibbleIdle;
        return takeExclusive(m_lock);
    }
    int32_t error = WIRELET_ERR_OPEN_FAILED;
    m_io = m_opener ? m_opener(address, &error) : nullptr;
    if (!m_io) {
        m_lock.release();
        return fail(error);
    }
    m_base = address;

    int32_t type = deviceType;
    if (type == WIRELET_DEV_LPT_BEST) {
        type = probeEcp()             ? WIRELET_DEV_LPT_ECP
               : probeEpp()           ? WIRELET_DEV_LPT_EPP
               : probeBidirectional() ? WIRELET_DEV_LPT_BYTE
                                      : WIRELET_DEV_LPT_NIBBLE;
    }
    writeControl(0x0F);
    bool accepted = false;
    switch (type) {
        case WIRELET_DEV_LPT_EPP:
            clearTimeOutFlag();
            accepted = negotiate(kRequestEpp);
            // EPP and ECP set their mode even when negotiation failed; the check below undoes it.
            m_mode = kEpp;
            break;
        case WIRELET_DEV_LPT_ECP:
            writeEcr(kEcrStandard);
            accepted = negotiate(kRequestEcp);
            m_mode = kEcp;
            break;
        case WIRELET_DEV_LPT_BYTE:
            accepted = negotiate(kRequestByte);
            // The reverse mode is set first because terminate's expected status depends on it;
            // after this check the channel stays idle until a Receive negotiates again.
            if (accepted) {
                m_mode = kByteReverse;
                terminate();
            }
            m_mode = kByteIdle;
            break;
        default:
            accepted = negotiate(kRequestNibble);
            if (accepted) {
                m_mode = kNibbleReverse;
                terminate();
            }
            m_mode = kNibbleIdle;
            break;
    }
    // A refused negotiation drops the I/O and frees the lock, leaving m_mode at nibble idle.
    if (!accepted) {
        m_mode = kNibbleIdle;
        m_io.reset();
        m_lock.release();
        return fail(WIRELET_ERR_OPEN_FAILED);
    }
    setDeviceType(type);
    return 1;
}

// Leaves m_mode at nibble idle whatever mode it starts from.
void LptPortChannel::returnToCompat() {
    switch (m_mode) {
        case kEpp:
            writeControl(0x0B);
            writeControl(0x07);
            break;
        case kEcp:
            // When forwardNow() is false, the FIFO is read until empty or the time-out, and the
            // direction is turned forward before the termination steps.
            if (!forwardNow()) {
                waitData(m_timeOutMs, [&] {
                    if (readEcr() & kFifoEmpty) return true;
                    m_io->in(m_base + kFifo);
                    return false;
                });
                ecpForward();
            }
            writeEcr(kEcrStandard);
            writeControl(0x07);
            // The same steps as terminate with the non-nibble pattern 0x88.
            if (waitLines(0xD8, 0x88)) {
                writeControl(0x05);
                waitLines(0xC0, 0xC0);
            }
            writeControl(0x07);
            break;
        case kByteReverse:
        case kNibbleReverse:
            terminate();
            break;
        default:
            break;
    }
    m_mode = kNibbleIdle;
}

int32_t LptPortChannel::Close() {
    if (m_io) returnToCompat();
    m_io.reset();
    m_lock.release();
    return 1;
}

int32_t LptPortChannel::Send(std::span<const uint8_t> bytes) {
    if (!m_io) return fail(WIRELET_ERR_NOT_OPEN);
    switch (m_mode) {
        case kEpp:
            // One EPP cycle per byte: wait for PError low, write the EPP data register, fail if
            // the cycle set the time-out flag.
            for (const uint8_t byte : bytes) {
                if (!waitData(m_timeOutMs, [&] { return !(readStatus() & kPError); })) {
                    return fail(WIRELET_ERR_SEND);
                }
                m_io->out(m_base + kEppData, byte);
                // A write cycle the peripheral did not finish sets the time-out flag.
                if (clearTimeOutFlag()) return fail(WIRELET_ERR_SEND);
            }
            return 1;
        case kEcp: {
            // When forwardNow() is false, ecpForward turns the direction before any byte is
            // written.
            if (!forwardNow()) {
                if (!ecpForward()) return fail(WIRELET_ERR_SEND);
                // What the peripheral had started to send back is dropped.
                const bool empty = waitData(m_timeOutMs, [&] {
                    if (readEcr() & kFifoEmpty) return true;
                    m_io->in(m_base + kFifo);
                    return false;
                });
                if (!empty) return fail(WIRELET_ERR_SEND);
            }
            std::size_t sent = 0;
            while (sent < bytes.size()) {
                uint8_t ecr = 0;
                if (!waitData(m_timeOutMs, [&] {
                        ecr = readEcr();
                        return !(ecr & kFifoFull);
                    })) {
                    return fail(WIRELET_ERR_SEND);
                }
                // Example: 40 bytes into a FIFO found empty each time go as 16, 16 and 8; a FIFO
                // that is only not full takes one byte per pass.
                const std::size_t burst =
                    (ecr & kFifoEmpty) ? std::min(kFifoBurst, bytes.size() - sent) : 1;
                for (std::size_t i = 0; i < burst; ++i) m_io->out(m_base + kFifo, bytes[sent++]);
            }
            return 1;
        }
        default:
            break;
    }
    // Compatibility writes need forward direction, so a reverse byte or nibble mode is terminated
    // first.
    if (m_mode == kByteReverse || m_mode == kNibbleReverse) {
        terminate();
        m_mode = m_mode == kByteReverse ? kByteIdle : kNibbleIdle;
    }
    // Per byte: wait for Busy low, put the byte on the data lines, set control 0x06, wait for Busy
    // high, return control to 0x07; a Busy level that never comes fails the send.
    for (const uint8_t byte : bytes) {
        writeControl(0x07);
        if (!waitData(m_timeOutMs, [&] { return !(readStatus() & kBusy); })) {
            return fail(WIRELET_ERR_SEND);
        }
        m_io->out(m_base + kData, byte);
        writeControl(0x06);
        if (!waitData(m_timeOutMs, [&] { return (readStatus() & kBusy) != 0; })) {
            writeControl(0x07);
            return fail(WIRELET_ERR_SEND);
        }
        writeControl(0x07);
    }
    return 1;
}

// Only byte idle and nibble idle negotiate; any other mode is left as it is and counts as success.
// Receive and Poll use just the return value, not refused.
bool LptPortChannel::reverseMode(bool* refused) {
    *refused = false;
    if (m_mode == kByteIdle) {
        if (!negotiate(kRequestByte)) {
            *refused = true;
            return false;
        }
        m_mode = kByteReverse;
    } else if (m_mode == kNibbleIdle) {
        if (!negotiate(kRequestNibble)) {
            *refused = true;
            return false;
        }
        m_mode = kNibbleReverse;
    }
    return true;
}

int32_t LptPortChannel::Receive(std::span<uint8_t> buffer) {
    if (!m_io) return fail(WIRELET_ERR_NOT_OPEN);
    setReceivedCount(0);
    // An empty buffer succeeds with a count of 0 and touches no port.
    if (buffer.empty()) return 1;
    const auto deliver = [&](std::size_t count) {
        setReceivedCount(static_cast<int32_t>(count));
        return count == buffer.size() ? 1 : fail(WIRELET_ERR_SHORT_RECEIVE);
    };

    // One byte per call once Select is high, so a longer buffer ends as a short receive with a
    // count of 1.
    if (m_mode == kEpp) {
        if (!waitData(m_timeOutMs, [&] { return (readStatus() & kSelect) != 0; })) {
            return fail(WIRELET_ERR_RECEIVE);
        }
        buffer[0] = m_io->in(m_base + kEppData);
        // A read cycle that timed out delivered no byte.
        if (clearTimeOutFlag()) return fail(WIRELET_ERR_RECEIVE);
        return deliver(1);
    }
    if (m_mode == kEcp) {
        // From forward ECP, the FIFO must empty and the direction turn to reverse first.
        if (forwardNow()) {
            if (!waitData(m_timeOutMs, [&] { return (readEcr() & kFifoEmpty) != 0; }) ||
                !ecpReverse()) {
                return fail(WIRELET_ERR_RECEIVE);
            }
        }
        std::size_t delivered = 0;
        while (delivered < buffer.size()) {
            uint8_t ecr = readEcr();
            // An empty FIFO after some bytes ends the block with what came; with nothing yet it
            // waits up to the time-out for the first byte.
            if (ecr & kFifoEmpty) {
                if (delivered > 0) return deliver(delivered);
                if (!waitData(m_timeOutMs, [&] {
                        ecr = readEcr();
                        return !(ecr & kFifoEmpty);
                    })) {
                    return fail(WIRELET_ERR_RECEIVE);
                }
            }
            const std::size_t burst =
                (ecr & kFifoFull) ? std::min(kFifoBurst, buffer.size() - delivered) : 1;
            for (std::size_t i = 0; i < burst; ++i) buffer[delivered++] = m_io->in(m_base + kFifo);
        }
        return deliver(delivered);
    }

    bool refused = false;
    if (!reverseMode(&refused)) return fail(WIRELET_ERR_RECEIVE);
    const bool nibble = m_mode == kNibbleReverse;
    const auto ackLevel = [&](bool high) {
        return waitData(m_timeOutMs, [&] { return ((readStatus() & kAck) != 0) == high; });
    };
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        if (!dataAvailable(readStatus())) {
            // A pause after some bytes ends the block at once; nothing yet is waited for.
            if (i > 0) return deliver(i);
            if (!waitData(m_timeOutMs, [&] { return dataAvailable(readStatus()); })) {
                return fail(WIRELET_ERR_RECEIVE);
            }
        }
        uint8_t byte = 0;
        if (nibble) {
            // Two handshakes of control 0x0D, Ack low, four status bits, control 0x0F, Ack high;
            // the first nibble is the low half. Example: 0x3 then 0xA give 0xA3.
            writeControl(0x0D);
            if (!ackLevel(false)) break;
            const uint8_t low = nibbleOf(readStatus());
            writeControl(0x0F);
            if (!ackLevel(true)) break;
            writeControl(0x0D);
            if (!ackLevel(false)) break;
            const uint8_t high = nibbleOf(readStatus());
            writeControl(0x0F);
            if (!ackLevel(true)) break;
            byte = static_cast<uint8_t>(low | (high << 4));
        } else {
            // Control 0x2D, Ack low, control 0x2E, Ack high, then the byte comes from the data
            // register and control returns to 0x2F.
            writeControl(0x2D);
            if (!ackLevel(false)) break;
            writeControl(0x2E);
            if (!ackLevel(true)) break;
            byte = m_io->in(m_base + kData);
            writeControl(0x2F);
        }
        buffer[i] = byte;
        // The count grows byte by byte, so a handshake that breaks off leaves it at the bytes
        // completed.
        setReceivedCount(static_cast<int32_t>(i + 1));
    }
    if (receivedCount() == static_cast<int32_t>(buffer.size())) return 1;
    // A handshake that stopped in the middle of a byte.
    return fail(WIRELET_ERR_RECEIVE);
}

int32_t LptPortChannel::Poll(int32_t* pending) {
    if (!m_io) return fail(WIRELET_ERR_NOT_OPEN);
    // EPP answers from Select alone, with no handshake.
    if (m_mode == kEpp) {
        *pending = (readStatus() & kSelect) ? 1 : 0;
        return 1;
    }
    if (m_mode == kEcp) {
        // Polling may turn ECP to reverse; a failure there returns 0 without recording a new
        // error.
        if (forwardNow()) {
            if (!waitData(m_timeOutMs, [&] { return (readEcr() & kFifoEmpty) != 0; }) ||
                !ecpReverse()) {
                return 0;
            }
        }
        *pending = (readEcr() & kFifoEmpty) ? 0 : 1;
        return 1;
    }
    bool refused = false;
    // Byte and nibble polls first negotiate reverse mode; a refusal returns 0 without recording a
    // new error.
    if (!reverseMode(&refused)) return 0;
    *pending = dataAvailable(readStatus()) ? 1 : 0;
    return 1;
}

}  // namespace korvo::link
