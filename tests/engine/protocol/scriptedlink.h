// An in-process stand-in for the link library, for codec unit tests that
// need exact control over what each link call returns (short counts, failed
// writes, time-outs) without a device.
//
// Receives behave like the USB channel: a receive delivers at most what the
// current chunk holds; fewer bytes than asked is a failure with 16009 and the
// count in returnDataSize. A chunk can be held back until a number of writes
// has happened (the emulator answers only after the request); a receive that
// finds nothing available fails like a time-out (16007, count 0). After
// loseAt(n) writes the link is gone: every receive fails with 16014 and every
// write with 16013.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "protocol/linkport.h"

namespace korvo::test {

class ScriptedLink {
public:
    ScriptedLink() { s_current = this; }
    ~ScriptedLink() { s_current = nullptr; }
    ScriptedLink(const ScriptedLink&) = delete;
    ScriptedLink& operator=(const ScriptedLink&) = delete;

    // Bytes the "emulator" sends, available once `afterWrites` writes were made.
    void queue(std::string bytes, std::size_t afterWrites = 0) {
        m_chunks.push_back({std::move(bytes), afterWrites, false});
    }
    // One receive that fails as a time-out.
    void queueTimeOut(std::size_t afterWrites = 0) { m_chunks.push_back({{}, afterWrites, true}); }
    // The write number n (counting from 1) and every later one fail.
    void failWritesFrom(std::size_t n) { m_failFrom = n; }
    // Once n writes were made (and what was queued before was read), the device is gone.
    void loseAt(std::size_t n) { m_lostAt = n; }
    int closeCalls() const { return m_closeCalls; }

    const std::vector<std::string>& writes() const { return m_writes; }
    std::string written() const {
        std::string all;
        for (const auto& w : m_writes) all += w;
        return all;
    }
    int receiveCalls() const { return m_receiveCalls; }
    // Bytes queued and not yet read (held-back chunks included).
    std::size_t unread() const {
        std::size_t n = 0;
        for (const auto& c : m_chunks) n += c.bytes.size();
        return n;
    }

    static const engine::LinkFunctions& functions() {
        static const engine::LinkFunctions table{
            nullptr,         &close,    &setTimeOut, &sendBlock, &receiveBlock,
            &receivePolling, &dataSize, &lastError,  nullptr,
        };
        return table;
    }

private:
    struct Chunk {
        std::string bytes;
        std::size_t afterWrites = 0;
        bool timeOut = false;
    };

    bool available() const {
        return !m_chunks.empty() && m_chunks.front().afterWrites <= m_writes.size();
    }

    bool gone() const { return m_lostAt != 0 && m_writes.size() >= m_lostAt; }

    static int32_t close() {
        ++s_current->m_closeCalls;
        return 1;
    }
    static int32_t setTimeOut(int32_t seconds) {
        s_current->m_timeOuts.push_back(seconds);
        return 1;
    }

    static int32_t sendBlock(const uint8_t* bytes, int32_t length) {
        auto& self = *s_current;
        if ((self.m_failFrom != 0 && self.m_writes.size() + 1 >= self.m_failFrom) ||
            (self.gone() && !self.available())) {
            self.m_error = 16013;
            return 0;
        }
        self.m_writes.emplace_back(reinterpret_cast<const char*>(bytes),
                                   static_cast<std::size_t>(length));
        return 1;
    }

    static int32_t receiveBlock(uint8_t* buffer, int32_t length) {
        auto& self = *s_current;
        ++self.m_receiveCalls;
        self.m_count = 0;
        if (!self.available() || self.m_chunks.front().timeOut) {
            if (self.available()) self.m_chunks.pop_front();
            self.m_error = self.gone() ? 16014 : 16007;
            return 0;
        }
        auto& chunk = self.m_chunks.front();
        const std::size_t n = std::min(chunk.bytes.size(), static_cast<std::size_t>(length));
        std::memcpy(buffer, chunk.bytes.data(), n);
        chunk.bytes.erase(0, n);
        if (chunk.bytes.empty()) self.m_chunks.pop_front();
        self.m_count = static_cast<int32_t>(n);
        if (n < static_cast<std::size_t>(length)) {
            self.m_error = 16009;
            return 0;
        }
        return 1;
    }

    static int32_t receivePolling(int32_t* pending) {
        const auto& self = *s_current;
        *pending = self.available() && !self.m_chunks.front().timeOut ? 1 : 0;
        return 1;
    }

    static int32_t dataSize(int32_t* count) {
        *count = s_current->m_count;
        return 1;
    }

    static int32_t lastError() { return s_current->m_error; }

public:
    // Link time-outs set through the table, in order.
    const std::vector<int32_t>& timeOuts() const { return m_timeOuts; }

private:
    inline static ScriptedLink* s_current = nullptr;
    int m_closeCalls = 0;
    std::vector<int32_t> m_timeOuts;
    std::size_t m_lostAt = 0;
    std::deque<Chunk> m_chunks;
    std::vector<std::string> m_writes;
    std::size_t m_failFrom = 0;
    int32_t m_count = 0;
    int32_t m_error = 0;
    int m_receiveCalls = 0;
};

}  // namespace korvo::test
