// One debugger connection: received bytes go through the request parser to
// the command table; replies (with any injected faults) wait in an output
// queue that the transport empties.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "faults.h"
#include "ice.h"
#include "requestparser.h"

namespace korvo::sim {

struct Outgoing {
    std::vector<uint8_t> bytes;
    int64_t dueMs = 0;        // send no earlier than this (monotonic milliseconds)
    bool closeAfter = false;  // close the connection once sent
};

class Session final : public RequestSink {
public:
    Session(Ice& ice, Faults& faults) : m_ice(ice), m_faults(faults) {}

    // Processes received bytes at time nowMs.
    void receive(std::span<const uint8_t> bytes, int64_t nowMs);
    // Removes and returns the output due at nowMs, in order.
    std::vector<Outgoing> takeDue(int64_t nowMs);
    // When the next queued output falls due; nullopt when nothing is queued.
    std::optional<int64_t> nextDue() const;
    // The connection ended: forget half-received frames and queued output.
    void reset();

    const RequestParser& parser() const { return m_parser; }

private:
    void onRequest(Request& request) override;
    void onAbort() override;
    void onBlockAbort() override;
    void queue(std::string_view bytes, int delayMs = 0, bool closeAfter = false);

    Ice& m_ice;
    Faults& m_faults;
    RequestParser m_parser;
    std::deque<Outgoing> m_queue;
    int64_t m_now = 0;
};

}  // namespace korvo::sim
