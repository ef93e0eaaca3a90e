/*
 * Emulates parallel-port hardware in software and carries the bytes it moves to a byte peer,
 * normally a virtual USB device. PeerLink gathers outgoing bytes into bursts and queues incoming
 * ones. SimulatedCard is a bare data/status register pair. SimulatedPort models the status,
 * control, EPP and ECP registers and the handshakes of compatibility, nibble, byte, EPP and ECP
 * modes. SimulatedInterface answers numbered requests and raw reads and writes under a mutex, and
 * SimulatedDriver exposes it as a PortDriver. Reads of status registers decide when buffered
 * output is flushed and when the peer is polled, so the caller's polling pace drives the traffic.
 */
#include "korvo/platform/simport.h"

#include <algorithm>

#include "korvo/platform/vusb.h"

namespace korvo::platform::portio {
namespace {

// PeerLink flushes once its buffer holds this many bytes, so one burst fits one virtual USB write.
constexpr std::size_t kBurst = vusb::kMaxWrite;
// Status reads that find nothing before the model lets time pass.
constexpr uint32_t kSpinReads = 2000;
// Depth of the ECP FIFO. The ECR reports full at this size, and FIFO writes beyond it are dropped.
constexpr std::size_t kFifoSize = 16;

// Control line levels.
constexpr uint8_t kStrobe = 0x01, kAutoFd = 0x02, kInit = 0x04, kSelectIn = 0x08,
                  kReverse = 0x20;

// Adapts a HostDevice to BytePeer. Sends are cut into writes of at most kMaxWrite bytes, and reads
// are capped at kMaxRead.
class VirtualUsbPeer : public BytePeer {
public:
    explicit VirtualUsbPeer(std::unique_ptr<vusb::HostDevice> device)
        : m_device(std::move(device)) {}
    // Each chunk gets its own 4000 ms limit, and the first failing chunk ends the send with false.
    // Chunks already written stay sent. For example, 2.5 × kMaxWrite bytes take three writes.
    bool send(std::span<const uint8_t> bytes) override {
        while (!bytes.empty()) {
            const std::size_t size = std::min(bytes.size(), vusb::kMaxWrite);
            if (!m_device->write(bytes.first(size), 4000)) return false;
            bytes = bytes.subspan(size);
        }
        return true;
    }
    // The count comes straight from HostDevice::read: 0 on time-out and negative once the device
    // is closed, which PeerLink::pump takes as the link being gone.
    int receive(std::span<uint8_t> buffer, int waitMs) override {
        if (buffer.size() > vusb::kMaxRead) buffer = buffer.first(vusb::kMaxRead);
        return m_device->read(buffer, waitMs);
    }

private:
    std::unique_ptr<vusb::HostDevice> m_device;
};

// Forwards the three PortDriver calls to a shared SimulatedInterface, so other holders of the
// interface can reach the same instance while the driver exists.
class SimulatedDriver : public PortDriver {
public:
    explicit SimulatedDriver(std::shared_ptr<SimulatedInterface> interface)
        : m_interface(std::move(interface)) {}
    bool request(uint32_t code, std::span<const uint8_t> input,
                 std::span<uint8_t> output) override {
        return m_interface->request(code, input, output);
    }
    int write(std::span<const uint8_t> bytes) override { return m_interface->write(bytes); }
    int read(std::span<uint8_t> buffer) override { return m_interface->read(buffer); }

private:
    std::shared_ptr<SimulatedInterface> m_interface;
};

// Little-endian. Fewer than four bytes give 0xFFFFFFFF, which the slot request rejects as above 3.
uint32_t readU32(std::span<const uint8_t> input) {
    if (input.size() < 4) return 0xFFFFFFFF;
    return input[0] | (input[1] << 8) | (input[2] << 16) | (static_cast<uint32_t>(input[3]) << 24);
}

// Little-endian. Bytes that would fall past the end of output are left out rather than failing the
// call.
void writeU32(std::span<uint8_t> output, std::size_t at, uint32_t value) {
    for (std::size_t i = 0; i < 4 && at + i < output.size(); ++i) {
        output[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

}  // namespace

// Takes the first device in sorted path order whose name contains serial, case-insensitively, or
// any device when serial is empty. A device that fails to open is skipped. The result is null when
// none opens.
std::unique_ptr<BytePeer> connectVirtualUsb(const std::string& serial) {
    for (const std::string& path : vusb::enumerateDevices()) {
        if (!serial.empty() && !vusb::deviceNameMatches(path, serial)) continue;
        auto device = vusb::HostDevice::open(path);
        if (device) return std::make_unique<VirtualUsbPeer>(std::move(device));
    }
    return nullptr;
}

// ---- PeerLink ----

void PeerLink::put(uint8_t byte) {
    // Buffering here means a caller writing byte by byte costs one peer send per kBurst bytes
    // instead of one per byte.
    m_out.push_back(byte);
    if (m_out.size() >= kBurst) flush();
}

// A failed send, or no peer at all, marks the link gone for good. After that, output is cleared
// and false is returned. An empty buffer on a live link returns true without calling the peer.
bool PeerLink::flush() {
    if (m_out.empty() || m_gone) {
        m_out.clear();
        return !m_gone;
    }
    if (!m_peer || !m_peer->send(m_out)) m_gone = true;
    m_out.clear();
    return !m_gone;
}

// Takes at most 1024 bytes per call, waiting up to waitMs. A negative count marks the link gone,
// and zero adds nothing.
void PeerLink::pump(int waitMs) {
    if (m_gone || !m_peer) return;
    uint8_t buffer[1024];
    const int n = m_peer->receive(buffer, waitMs);
    if (n < 0) {
        m_gone = true;
        return;
    }
    m_in.insert(m_in.end(), buffer, buffer + n);
}

// An empty queue yields 0xFF, so callers test available() first when the difference matters.
// Consuming a byte resets the idle count, so the next empty poll spins again.
uint8_t PeerLink::take() {
    if (m_in.empty()) return 0xFF;
    const uint8_t byte = m_in.front();
    m_in.pop_front();
    m_idleReads = 0;
    return byte;
}

// For the first kSpinReads empty polls, pump does not wait. After that, each call waits up to 1
// ms. For example, after 2000 empty calls in a row, every further call blocks up to 1 ms until a
// byte arrives, and that resets the count to 0.
void PeerLink::idleRead() {
    if (!m_in.empty()) {
        m_idleReads = 0;
        return;
    }
    pump(m_idleReads >= kSpinReads ? 1 : 0);
    if (!m_in.empty()) {
        m_idleReads = 0;
    } else if (m_idleReads < kSpinReads) {
        ++m_idleReads;
    }
}

// ---- SimulatedCard ----

SimulatedCard::SimulatedCard(uint32_t base, std::unique_ptr<BytePeer> peer)
    : m_base(base), m_link(std::move(peer)) {}

// The card's data register is base and its status register is base+4. m_lastWasOut is cleared on
// every read, so only the first read after a data write counts as following it.
uint8_t SimulatedCard::in(uint32_t port) {
    const bool afterOut = m_lastWasOut;
    m_lastWasOut = false;
    if (port == m_base) {
        // A stopped card neither pumps nor consumes and always reads 0xFF on data.
        if (m_stopped) return 0xFF;
        if (!m_link.available()) m_link.pump(0);
        return m_link.take();
    }
    if (port == m_base + 4) {
        // While stopped, peer input is still drained into the queue at the throttled pace, but no
        // status bits are shown.
        if (m_stopped) {
            m_link.idleRead();
            return 0x00;
        }
        // A status read right after a data byte is the sender asking for room; any other
        // is someone waiting for an answer, so what was sent goes out now.
        if (!afterOut) {
            m_link.flush();
            m_link.idleRead();
        }
        // Bit 0x01 is always set, and 0x08 is set while a received byte waits. For example, the
        // status reads 0x09 with input queued and 0x01 without.
        return static_cast<uint8_t>(0x01 | (m_link.available() ? 0x08 : 0x00));
    }
    return 0xFF;
}

// A write to base+2 is a data byte for the peer. Control bytes written to base+6 are only
// recorded, up to 64 of them.
void SimulatedCard::out(uint32_t port, uint8_t value) {
    if (port == m_base + 2) {
        m_lastWasOut = true;
        if (!m_stopped) m_link.put(value);
    } else if (port == m_base + 6) {
        if (m_control.size() < 64) m_control.push_back(value);
    }
}

// ---- SimulatedPort ----

SimulatedPort::SimulatedPort(uint32_t base, Options options, std::unique_ptr<BytePeer> peer)
    : m_base(base), m_options(options), m_link(std::move(peer)) {}

// An armed stall takes effect at the start of the next byte. From then on every byte start is
// refused while m_stalled stays set.
bool SimulatedPort::startByte() {
    if (m_stallArmed) {
        m_stallArmed = false;
        m_stalled = true;
    }
    return !m_stalled;
}

// Puts the status lines at their idle levels (not busy, nAck, Select and nFault high, PError low).
// It drops any latched or presented byte and reads the reverse data lines as 0xFF.
void SimulatedPort::enterCompat() {
    m_phase = Phase::Compat;
    m_busy = false;
    m_nAck = true;
    m_pError = false;
    m_select = true;
    m_nFault = true;
    m_latched = false;
    m_presented = false;
    m_nibbleHigh = false;
    m_dataIn = 0xFF;
}

// nFault and PError go low while a received byte waits and high when none does. In nibble mode
// Select and Busy are also held low between nibbles.
void SimulatedPort::updateReverseLines() {
    const bool data = m_link.available();
    m_nFault = !data;
    m_pError = !data;
    if (m_phase == Phase::Nibble) {
        m_select = false;
        m_busy = false;
    }
}

// The counter rises on every status read, and only reads past the third count as waiting. For
// example, reads 1 to 3 change nothing and read 4 flushes output and polls the peer, so status
// checks between bytes of a burst do not flush each byte. Bits: Busy 0x80, nAck 0x40, PError 0x20,
// Select 0x10, nFault 0x08, EPP time-out 0x01.
uint8_t SimulatedPort::statusLevels() {
    const bool waiting = ++m_readsSinceWrite > 3;
    if (m_stalled) {
        if (waiting) m_link.idleRead();
    } else if ((m_phase == Phase::Nibble || m_phase == Phase::Byte) && !m_presented &&
               !m_nibbleHigh) {
        if (waiting) {
            m_link.flush();
            m_link.idleRead();
        }
        updateReverseLines();
    } else if (m_phase == Phase::Epp) {
        if (waiting) {
            m_link.flush();
            m_link.idleRead();
        }
        // In EPP, Select tells whether a byte is ready to read.
        m_select = m_link.available();
    }
    return static_cast<uint8_t>((m_busy ? 0x80 : 0) | (m_nAck ? 0x40 : 0) |
                                (m_pError ? 0x20 : 0) | (m_select ? 0x10 : 0) |
                                (m_nFault ? 0x08 : 0) | (m_eppTimeOut ? 0x01 : 0));
}

void SimulatedPort::drainFifo() {
    while (!m_fifo.empty() && !m_stalled) {
        if (!startByte()) return;
        m_link.put(m_fifo.front());
        m_fifo.pop_front();
    }
}

void SimulatedPort::fillFifo() {
    if (m_stalled) return;
    m_link.flush();
    if (m_fifo.empty()) m_link.idleRead();
    while (m_fifo.size() < kFifoSize && m_link.available() && startByte()) {
        m_fifo.push_back(m_link.take());
    }
}

// Offsets 0 to 4 are the data, status, control, EPP address and EPP data registers. Offsets 0x400
// and 0x402 are the ECP FIFO and ECR.
uint8_t SimulatedPort::in(uint32_t port) {
    const uint32_t offset = port - m_base;
    switch (offset) {
        case 0:
            // Received reverse data shows only with the direction bit set on a bidirectional port.
            // Otherwise the register echoes the last byte written.
            if ((m_control & kReverse) && m_options.bidirectional) return m_dataIn;
            return m_dataOut;
        case 1:
            // The register shows Busy inverted, with bits 1 and 2 set. For example, idle compat
            // levels 0x58 read as (0x58 ^ 0x80) | 0x06 = 0xDE.
            return static_cast<uint8_t>((statusLevels() ^ 0x80) | 0x06);
        case 2:
            // m_control holds line levels. The xor with 0x0B restores the register sense of
            // Strobe, AutoFd and SelectIn. Bit 4 was dropped on write and reads 0, and bits 6 and
            // 7 read 1. For example, writing 0x04 stores 0x0F, which reads back as 0xC4.
            return static_cast<uint8_t>(((m_control ^ 0x0B) & 0x3F) | 0xC0);
        case 3:
            if (!m_options.epp) return 0xFF;
            // Nobody answers an address cycle.
            m_eppTimeOut = true;
            return 0xFF;
        case 4:
            // A read succeeds only in the EPP phase with a byte queued and no stall. Otherwise the
            // time-out bit is set and stays set until status bit 0 is written as 1.
            if (!m_options.epp) return 0xFF;
            if (m_phase == Phase::Epp && !m_stalled) {
                if (!m_link.available()) m_link.pump(0);
                if (m_link.available() && startByte()) return m_link.take();
            }
            m_eppTimeOut = true;
            return 0xFF;
        // Pops the oldest FIFO byte, or returns 0xFF when the FIFO is empty or ECP is off.
        case 0x400: {
            if (!m_options.ecp || m_fifo.empty()) return 0xFF;
            const uint8_t byte = m_fifo.front();
            m_fifo.pop_front();
            return byte;
        }
        // In the ECP phase with mode 3 (top three ECR bits 011), each ECR read moves data. With
        // Init high the FIFO drains to the peer; otherwise it fills from the peer. The low bits
        // report 0x02 when full and 0x01 when empty. For example, 16 queued bytes give low bits
        // 10.
        case 0x402:
            if (!m_options.ecp) return 0xFF;
            if (m_phase == Phase::Ecp && (m_ecr >> 5) == 3) {
                if (m_control & kInit) {
                    drainFifo();
                } else {
                    fillFifo();
                }
            }
            return static_cast<uint8_t>((m_ecr & 0xFC) | (m_fifo.size() >= kFifoSize ? 2 : 0) |
                                        (m_fifo.empty() ? 1 : 0));
        default:
            return 0xFF;
    }
}

void SimulatedPort::out(uint32_t port, uint8_t value) {
    const uint32_t offset = port - m_base;
    switch (offset) {
        case 0:
            m_dataOut = value;
            break;
        case 1:
            // Only writing 1 to bit 0 has an effect: it clears the EPP time-out.
            if (value & 0x01) m_eppTimeOut = false;
            break;
        case 2: {
            const uint8_t before = m_control;
            // Stored as line levels with bit 4 dropped. Without bidirectional support the
            // direction bit is forced off, so data reads keep echoing output. The handshake logic
            // then sees the old and new levels.
            m_control = static_cast<uint8_t>((value ^ 0x0B) & 0x2F);
            if (!m_options.bidirectional) m_control &= static_cast<uint8_t>(~kReverse);
            controlChanged(before);
            break;
        }
        case 3:
            // An EPP address write never finds a responder, so it always times out.
            if (m_options.epp) m_eppTimeOut = true;
            break;
        case 4:
            if (!m_options.epp) break;
            // An EPP data byte is forwarded only in the EPP phase when startByte allows. Otherwise
            // the time-out bit is set, and a stall also raises PError.
            dataWritten();
            if (m_phase == Phase::Epp && startByte()) {
                m_link.put(value);
            } else {
                m_eppTimeOut = true;
                if (m_stalled) m_pError = true;
            }
            break;
        case 0x400:
            // A FIFO byte is kept only in mode 3 with room; otherwise it is lost without any
            // signal.
            if (m_options.ecp && (m_ecr >> 5) == 3 && m_fifo.size() < kFifoSize) {
                dataWritten();
                m_fifo.push_back(value);
            }
            break;
        case 0x402:
            // The ECR is stored whole, with no side effects of a mode change.
            if (m_options.ecp) m_ecr = value;
            break;
        default:
            break;
    }
}

// The latched request byte picks the mode: 0x00 nibble, 0x01 byte (needs bidirectional), 0x40 EPP
// and 0x10 ECP, each subject to its accept option. Output is flushed first, so bytes sent in
// compat mode go out before the mode changes. m_terminateSelect keeps the Select level to show
// when the host later terminates.
void SimulatedPort::decideNegotiation() {
    m_link.flush();
    m_latched = false;
    m_nAck = true;
    bool accepted = false;
    switch (m_request) {
        case 0x00:
            accepted = m_options.acceptNibble;
            if (accepted) {
                m_phase = Phase::Nibble;
                m_terminateSelect = true;
                m_nibbleHigh = false;
                m_presented = false;
                updateReverseLines();
            }
            break;
        case 0x01:
            accepted = m_options.acceptByte && m_options.bidirectional;
            if (accepted) {
                m_phase = Phase::Byte;
                m_select = true;
                m_busy = false;
                m_terminateSelect = false;
                m_presented = false;
                updateReverseLines();
            }
            break;
        case 0x40:
            accepted = m_options.acceptEpp && m_options.epp;
            if (accepted) {
                m_phase = Phase::Epp;
                m_busy = false;
                m_nFault = true;
                m_pError = false;
                m_select = false;
            }
            break;
        case 0x10:
            accepted = m_options.acceptEcp && m_options.ecp;
            if (accepted) {
                m_phase = Phase::EcpSetup;
                m_busy = false;
                m_pError = false;
                m_select = true;
                m_nFault = true;
                m_terminateSelect = false;
            }
            break;
        default:
            break;
    }
    // A refused or unknown request leaves Busy high. Select is high only for a refused nibble
    // request, and termination shows the same Select level.
    if (!accepted) {
        m_phase = Phase::Rejected;
        m_busy = true;
        m_select = m_request == 0x00;
        m_nFault = true;
        m_pError = false;
        m_terminateSelect = m_select;
    }
}

// Does nothing while stalled. Each call compares the levels before and after a control write:
// Compat and Negotiating are handled first, then the start of termination, then the per-phase
// handshakes.
void SimulatedPort::controlChanged(uint8_t before) {
    if (m_stalled) return;
    const uint8_t now = m_control;
    const auto fell = [&](uint8_t line) { return (before & line) && !(now & line); };
    const auto rose = [&](uint8_t line) { return !(before & line) && (now & line); };

    switch (m_phase) {
        case Phase::Compat:
            if ((now & kSelectIn) && !(now & kAutoFd)) {
                // Event 1: the host asks to negotiate.
                m_link.flush();
                // The port answers the negotiation request with nAck low and PError, Select and
                // nFault high, then waits for the request byte to be strobed.
                m_phase = Phase::Negotiating;
                m_nAck = false;
                m_pError = true;
                m_select = true;
                m_nFault = true;
                m_latched = false;
                return;
            }
            // A compat byte takes a full Strobe pulse. The falling edge raises Busy and latches
            // the data register, and the rising edge sends the latched byte and clears Busy. A
            // stall at the falling edge leaves Busy high and nothing latched.
            if (fell(kStrobe)) {
                m_busy = true;
                if (!startByte()) return;
                m_request = m_dataOut;
                m_latched = true;
            } else if (rose(kStrobe) && m_latched) {
                dataWritten();
                m_link.put(m_request);
                m_latched = false;
                m_busy = false;
            }
            return;
        case Phase::Negotiating:
            // Dropping SelectIn during negotiation abandons it and returns to compat mode.
            if (!(now & kSelectIn)) {
                enterCompat();
                return;
            }
            if (fell(kStrobe)) {
                m_request = m_dataOut;
                m_latched = true;
            }
            // AutoFd and Strobe both high end the negotiation. Without a latched request byte
            // there is nothing to decide, so the port returns to compat mode.
            if ((now & kAutoFd) && (now & kStrobe)) {
                if (m_latched) {
                    decideNegotiation();
                } else {
                    enterCompat();
                }
            }
            return;
        default:
            break;
    }

    // EPP is not in this list: it leaves through a falling Init instead of a falling SelectIn.
    const bool terminable = m_phase == Phase::Nibble || m_phase == Phase::Byte ||
                            m_phase == Phase::Rejected || m_phase == Phase::Ecp ||
                            m_phase == Phase::EcpSetup;
    if (terminable && fell(kSelectIn)) {
        m_phase = Phase::Terminating;
        m_busy = true;
        m_nAck = false;
        m_nFault = true;
        m_select = m_terminateSelect;
        m_presented = false;
        m_nibbleHigh = false;
        m_dataIn = 0xFF;
        return;
    }

    switch (m_phase) {
        case Phase::Nibble:
            // Each byte takes two AutoFd cycles, low nibble first, with bit 0 on nFault, bit 1 on
            // Select, bit 2 on PError and bit 3 on Busy. For example, 0xA5 first shows 5 (nFault
            // and PError high) and then 0xA (Select and Busy high). front() only peeks, so the
            // byte stays queued until the high nibble is acknowledged.
            if (fell(kAutoFd)) {
                if (!m_nibbleHigh) {
                    // A stall armed now lets the low nibble through and keeps the high one.
                    if (!m_link.available()) return;
                    const uint8_t low = m_link.front() & 0x0F;
                    m_nFault = low & 1;
                    m_select = low & 2;
                    m_pError = low & 4;
                    m_busy = low & 8;
                    m_nAck = false;
                    m_presented = true;
                } else {
                    const uint8_t high = m_link.front() >> 4;
                    m_nFault = high & 1;
                    m_select = high & 2;
                    m_pError = high & 4;
                    m_busy = high & 8;
                    m_nAck = false;
                    m_presented = true;
                }
            } else if (rose(kAutoFd) && m_presented) {
                m_nAck = true;
                m_presented = false;
                if (m_nibbleHigh) {
                    m_link.take();
                    m_nibbleHigh = false;
                    updateReverseLines();
                } else {
                    m_nibbleHigh = true;
                    if (m_stallArmed) {
                        m_stallArmed = false;
                        m_stalled = true;
                    }
                }
            }
            return;
        case Phase::Byte:
            // Byte mode puts the whole byte on the data lines with nAck low when AutoFd falls.
            // AutoFd rising returns nAck high, and the following Strobe rise consumes the byte.
            if (fell(kAutoFd)) {
                if (!m_link.available()) return;
                m_dataIn = m_link.front();
                m_nAck = false;
                m_presented = true;
                // Stalling here leaves nAck low: the byte never completes.
                if (!startByte()) return;
            } else if (rose(kAutoFd) && m_presented) {
                m_nAck = true;
            } else if (rose(kStrobe) && m_presented) {
                m_link.take();
                m_presented = false;
                updateReverseLines();
            }
            return;
        case Phase::Epp:
            // Init falling is the only way this model leaves EPP, straight to compat mode.
            if (fell(kInit)) enterCompat();
            return;
        case Phase::EcpSetup:
            // Setup ends in two steps: AutoFd falling raises PError, and the next AutoFd rise
            // enters the ECP phase.
            if (fell(kAutoFd)) {
                m_pError = true;
            } else if (rose(kAutoFd) && m_pError) {
                m_phase = Phase::Ecp;
            }
            return;
        case Phase::Ecp:
            // Init falling pushes the whole FIFO out and flushes it, with PError low. Init rising
            // raises PError again.
            if (fell(kInit)) {
                drainFifo();
                m_link.flush();
                m_pError = false;
            } else if (rose(kInit)) {
                m_pError = true;
            }
            return;
        case Phase::Terminating:
            // Termination ends in two steps: AutoFd falling returns nAck high, and the next AutoFd
            // rise ends in compat mode.
            if (fell(kAutoFd)) {
                m_nAck = true;
                m_phase = Phase::TerminatingAck;
            }
            return;
        case Phase::TerminatingAck:
            if (rose(kAutoFd)) enterCompat();
            return;
        default:
            return;
    }
}

// ---- SimulatedInterface ----

bool SimulatedInterface::request(uint32_t code, std::span<const uint8_t> input,
                                 std::span<uint8_t> output) {
    // Every code is logged, up to 4096 entries, before m_fail is checked, so a forced failure
    // still shows in the log.
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_requests.size() < 4096) m_requests.push_back(code);
    if (code == m_fail) return false;
    switch (code) {
        case kRequestCapability:
            // The capability is two little-endian bytes, and output needs room for both.
            if (output.size() < 2) return false;
            output[0] = static_cast<uint8_t>(m_capability);
            output[1] = static_cast<uint8_t>(m_capability >> 8);
            return true;
        case kRequestSetMode:
            // Accepts a 16-bit little-endian mode of 0 to 3. The mode is not stored.
            return input.size() >= 2 && (input[0] | (input[1] << 8)) <= 3;
        case kRequestPoll:
            // Flushes first, so a pending request reaches the peer before the poll. The first byte
            // is 1 when input waits.
            if (output.size() < 2) return false;
            m_link.flush();
            m_link.idleRead();
            output[0] = m_link.available() ? 1 : 0;
            output[1] = 0;
            return true;
        case kRequestPrepare:
            m_prepared = true;
            return true;
        case kRequestSelectSlot: {
            // Valid slots are 0 to 3. Input shorter than four bytes reads as 0xFFFFFFFF and is
            // refused.
            const uint32_t slot = readU32(input);
            if (slot > 3) return false;
            m_selected = static_cast<int32_t>(slot);
            return true;
        }
        case kRequestReleaseSlot:
            m_selected = -1;
            return true;
        case kRequestQuery:
            // Three little-endian words: the constant 3, the selected slot (0xFFFFFFFF after a
            // release, since -1 is stored) and the prepared flag.
            if (output.size() < 12) return false;
            writeU32(output, 0, 3);
            writeU32(output, 4, static_cast<uint32_t>(m_selected));
            writeU32(output, 8, m_prepared ? 1 : 0);
            return true;
        case kRequestEndMode:
            return true;
        default:
            return false;
    }
}

// All bytes are queued and flushed at once. The result is -1 when the link is gone and the full
// count otherwise, never a partial count.
int SimulatedInterface::write(std::span<const uint8_t> bytes) {
    std::lock_guard<std::mutex> guard(m_mutex);
    for (const uint8_t byte : bytes) m_link.put(byte);
    if (!m_link.flush()) return -1;
    return static_cast<int>(bytes.size());
}

// Flushes first, so a request already written is sent before waiting for its answer. -1 comes only
// when nothing is queued and the link is gone, so bytes received before the peer vanished can
// still be read.
int SimulatedInterface::read(std::span<uint8_t> buffer) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_link.flush();
    m_link.idleRead();
    if (!m_link.available() && m_link.gone()) return -1;
    std::size_t count = 0;
    while (count < buffer.size() && m_link.available()) buffer[count++] = m_link.take();
    return static_cast<int>(count);
}

std::unique_ptr<PortDriver> simulatedDriver(std::shared_ptr<SimulatedInterface> interface) {
    return std::make_unique<SimulatedDriver>(std::move(interface));
}

}  // namespace korvo::platform::portio
