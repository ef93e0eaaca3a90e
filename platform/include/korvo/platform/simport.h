// The simulated parallel hardware: register-level models of the parallel interface card and
// of a PC parallel port with an IEEE 1284 peripheral behind it, and a simulated port driver.
// Each is bridged to a byte peer (normally the emulator program's virtual USB device), so
// that the parallel channels reach q90ice without parallel hardware. The models react on
// each register access: one caller thread, no time passes inside them except the short
// waits for the peer described below.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "korvo/platform/portio.h"

namespace korvo::platform::portio {

// The far side of a simulated link: bytes out to it, bytes in from it.
class BytePeer {
public:
    virtual ~BytePeer() = default;
    // Sends all bytes; false when the peer is gone.
    virtual bool send(std::span<const uint8_t> bytes) = 0;
    // Delivers what has arrived, waiting at most waitMs for the first byte: the count
    // (0 none), -1 when the peer is gone.
    virtual int receive(std::span<uint8_t> buffer, int waitMs) = 0;
};

// The virtual USB emulator whose serial number contains serial (any when empty).
// nullptr when none is present or it cannot be opened.
std::unique_ptr<BytePeer> connectVirtualUsb(const std::string& serial);

// Traffic in both directions, shared by the card and port models.
class PeerLink {
public:
    explicit PeerLink(std::unique_ptr<BytePeer> peer) : m_peer(std::move(peer)) {}
    // Queues a byte for the peer (sent in bursts).
    void put(uint8_t byte);
    // Sends what is queued; false when the peer is gone.
    bool flush();
    // Takes in what the peer has sent, waiting up to waitMs when nothing is there yet.
    void pump(int waitMs);
    bool available() const { return !m_in.empty(); }
    uint8_t front() const { return m_in.empty() ? 0xFF : m_in.front(); }
    uint8_t take();
    bool gone() const { return m_gone; }
    std::size_t queuedOut() const { return m_out.size(); }

    // A waiting host reads the status in a loop: after many reads that found nothing the
    // model lets time pass (at most 1 ms per read) instead of spinning on the peer.
    void idleRead();
    void activity() { m_idleReads = 0; }

private:
    std::unique_ptr<BytePeer> m_peer;
    std::vector<uint8_t> m_out;
    std::deque<uint8_t> m_in;
    bool m_gone = false;
    uint32_t m_idleReads = 0;
};

// The parallel interface card: data in at base + 0, data out at base + 2, status at
// base + 4 (bit 0: a data byte is accepted, bit 3: a received byte waits), control at
// base + 6. Registers outside the block read 0xFF.
class SimulatedCard : public PortIo {
public:
    SimulatedCard(uint32_t base, std::unique_ptr<BytePeer> peer);
    uint8_t in(uint32_t port) override;
    void out(uint32_t port, uint8_t value) override;

    // The card stops taking and delivering bytes (a peer that stopped answering).
    void stopAnswering() { m_stopped = true; }
    const std::vector<uint8_t>& controlWrites() const { return m_control; }

private:
    uint32_t m_base;
    PeerLink m_link;
    bool m_stopped = false;
    bool m_lastWasOut = false;
    std::vector<uint8_t> m_control;
};

// A PC parallel port (data, status and control registers, EPP address and data registers,
// the ECP FIFO and ECR) with an IEEE 1284 peripheral: compatibility mode forward, nibble
// and byte mode reverse, EPP and ECP, negotiation and termination, the EPP time-out flag.
class SimulatedPort : public PortIo {
public:
    struct Options {
        bool bidirectional = true;  // the port's data lines can be inputs
        bool epp = true;            // the port has EPP registers
        bool ecp = true;            // the port has an ECR and a FIFO
        // The peripheral's answers to negotiation requests.
        bool acceptNibble = true;
        bool acceptByte = true;
        bool acceptEpp = true;
        bool acceptEcp = true;
    };
    SimulatedPort(uint32_t base, Options options, std::unique_ptr<BytePeer> peer);
    uint8_t in(uint32_t port) override;
    void out(uint32_t port, uint8_t value) override;

    // The peripheral starts the next byte in either direction and then stops answering:
    // its lines stay as they are from then on.
    void stallInNextByte() { m_stallArmed = true; }
    // The peripheral's answers may change while the port is in use.
    Options& options() { return m_options; }
    // Status lines as levels (bit 7 Busy, 6 nAck, 5 PError, 4 Select, 3 nFault, 0 EPP
    // time-out) and control lines as levels, for tests.
    uint8_t statusLevels();
    uint8_t controlLevels() const { return m_control; }
    uint8_t lastRequest() const { return m_request; }

    enum class Phase {
        Compat,
        Negotiating,
        Nibble,
        Byte,
        Epp,
        EcpSetup,
        Ecp,
        Rejected,
        Terminating,
        TerminatingAck
    };
    Phase phase() const { return m_phase; }

private:
    void controlChanged(uint8_t before);
    void decideNegotiation();
    void updateReverseLines();
    void enterCompat();
    bool stalled() const { return m_stalled; }
    bool startByte();  // false when the peripheral stalls now
    void drainFifo();
    void fillFifo();

    uint32_t m_base;
    Options m_options;
    PeerLink m_link;
    Phase m_phase = Phase::Compat;
    uint8_t m_control = 0x0F;  // line levels
    uint8_t m_dataOut = 0;     // the host's data latch
    uint8_t m_dataIn = 0xFF;   // what the peripheral drives in the reverse direction
    uint8_t m_request = 0;
    bool m_latched = false;
    // Status line levels.
    bool m_busy = false, m_nAck = true, m_pError = false, m_select = true, m_nFault = true;
    bool m_eppTimeOut = false;
    bool m_nibbleHigh = false;  // the next nibble is the high one
    bool m_presented = false;   // a reverse byte is on the lines
    bool m_terminateSelect = false;
    uint8_t m_ecr = 0x15;
    std::deque<uint8_t> m_fifo;
    bool m_stallArmed = false;
    bool m_stalled = false;
    // Status reads since the host last wrote data: a few belong to the write (room, the
    // time-out flag); more mean the host waits for an answer.
    uint32_t m_readsSinceWrite = 0;
    void dataWritten() {
        m_readsSinceWrite = 0;
        m_link.activity();
    }
};

// A simulated port driver (the driver does the handshakes): modes, poll, and the slot
// requests of a shared interface with four emulator slots. Every driver made for the same
// interface shares its state, as processes share one interface; all slots reach the one
// peer. failRequest makes one request code fail from then on (0: none).
class SimulatedInterface {
public:
    explicit SimulatedInterface(std::unique_ptr<BytePeer> peer) : m_link(std::move(peer)) {}
    bool request(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output);
    int write(std::span<const uint8_t> bytes);
    int read(std::span<uint8_t> buffer);

    void failRequest(uint32_t code) { m_fail = code; }
    void setCapability(uint16_t best) { m_capability = best; }
    int32_t selectedSlot() const { return m_selected; }
    // Every request in order, for tests.
    const std::vector<uint32_t>& requests() const { return m_requests; }

private:
    std::mutex m_mutex;
    PeerLink m_link;
    uint32_t m_fail = 0;
    uint16_t m_capability = 0;
    int32_t m_selected = -1;
    bool m_prepared = false;
    std::vector<uint32_t> m_requests;
};

std::unique_ptr<PortDriver> simulatedDriver(std::shared_ptr<SimulatedInterface> interface);

}  // namespace korvo::platform::portio
