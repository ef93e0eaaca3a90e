#include "session.h"

#include <algorithm>

#include "commands.h"

namespace korvo::sim {

void Session::receive(std::span<const uint8_t> bytes, int64_t nowMs) {
    m_now = nowMs;
    m_parser.feed(bytes, *this);
}

std::vector<Outgoing> Session::takeDue(int64_t nowMs) {
    std::vector<Outgoing> due;
    while (!m_queue.empty() && m_queue.front().dueMs <= nowMs) {
        due.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
    }
    return due;
}

std::optional<int64_t> Session::nextDue() const {
    if (m_queue.empty()) return std::nullopt;
    return m_queue.front().dueMs;
}

void Session::reset() {
    m_parser.reset();
    m_queue.clear();
}

void Session::queue(std::string_view bytes, int delayMs, bool closeAfter) {
    // Replies leave in the order of their requests, a delayed one holding up
    // those behind it.
    int64_t due = m_now + delayMs;
    if (!m_queue.empty()) due = std::max(due, m_queue.back().dueMs);
    m_queue.push_back(Outgoing{std::vector<uint8_t>(bytes.begin(), bytes.end()), due, closeAfter});
}

void Session::onRequest(Request& request) {
    const std::optional<FaultRule> fault = m_faults.take(request.code);
    if (fault && fault->action == FaultAction::Status) {
        queue(std::string{'(', fault->status, ')'});
        return;
    }
    if (fault && fault->action == FaultAction::Nak) {
        queue("!");
        m_parser.expectBangAnswer();
        return;
    }

    Reply reply;
    const CommandRow* row = request.code.size() == 2 ? findCommand(request.code) : nullptr;
    if (!row || (request.oversized && !request.block)) {
        reply.status = '8';  // unknown code, or a payload longer than any command's
    } else {
        const Exchange exchange = exchangeOf(*row, request);
        auto lock = m_ice.lock();
        char forced = row->needsTarget ? conditionStatus(m_ice.condition, exchange) : 0;
        // Out of control, only a reset is carried out; the status says why.
        if (!forced && m_ice.outOfControl() && (row->needsTarget || row->code == "22") &&
            row->code != "06")
            forced = 'P';
        if (forced) {
            reply.status = forced;
        } else {
            CommandContext ctx{m_ice, request, exchange, reply};
            row->handler(ctx);
        }
    }

    std::string frame;
    frame.reserve(reply.payload.size() + 3);
    frame.push_back('(');
    frame.push_back(reply.status);
    frame += reply.payload;
    frame.push_back(')');

    if (!fault) {
        queue(frame);
        return;
    }
    const std::string_view half(frame.data(), std::max<std::size_t>(2, frame.size() / 2));
    switch (fault->action) {
    case FaultAction::Drop:
        return;
    case FaultAction::Delay:
        queue(frame, fault->delayMs);
        return;
    case FaultAction::Abort:
        queue(std::string(half) + "!");
        m_parser.expectBangAnswer();
        return;
    case FaultAction::Disconnect:
        queue(half, 0, true);
        return;
    default:
        queue(frame);
        return;
    }
}

void Session::onAbort() {
    // The debugger gave up on the exchange: whatever was still to be sent is
    // dropped, and a 3-byte frame says whether the target needs a reset.
    m_queue.clear();
    char status = '0';
    {
        auto lock = m_ice.lock();
        if (m_ice.condition != TargetCondition::Normal) status = 'F';
    }
    queue(std::string{'(', status, ')'});
}

void Session::onBlockAbort() {
    m_queue.clear();
    queue("!");
}

}  // namespace korvo::sim
