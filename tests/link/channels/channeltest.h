// Helpers of the channel tests: q90ice's server on a thread with the
// transports a test asks for, and real frames to send through a channel.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "iceserverthread.h"
#include "wirelet/wirelet.h"

namespace korvo::test {

inline std::string mcuDataFile() {
    return std::string(KORVO_DATA_DIR) + "/Q90A20.DAT";
}

inline std::vector<uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// A sound program download frame ("03") of at least size bytes: runs of
// 2048 chunk characters, each run from address 0, closed by the check. Any
// byte lost, doubled or changed on the way breaks the check or the form, so
// the reply "(0)" proves the whole block arrived intact.
inline std::string downloadFrame(std::size_t size) {
    std::string payload;
    uint32_t sum = 0;
    uint32_t seed = 12345;
    while (payload.size() + 6 < size) {
        for (const char c : std::string(" :0000")) {
            payload.push_back(c);
            sum += static_cast<uint8_t>(c);
        }
        for (int i = 0; i < 2048 && payload.size() + 6 < size; ++i) {
            seed = seed * 1103515245u + 12345u;
            const uint8_t c =
                static_cast<uint8_t>(((seed >> 16) & 1 ? 0x80 : 0x40) | ((seed >> 8) & 0x1F));
            payload.push_back(static_cast<char>(c));
            sum += c;
        }
    }
    char check[4];
    std::snprintf(check, sizeof check, " %02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return "(03" + payload + check + ")";
}

// Reads one reply frame through the open link, a byte at a time, up to ")".
// Empty on a link failure.
inline std::string readReply() {
    std::string reply;
    while (reply.size() < 256) {
        uint8_t byte = 0;
        if (COM_ReceiveBlock(&byte, 1) != 1) return {};
        reply.push_back(static_cast<char>(byte));
        if (byte == ')') return reply;
    }
    return {};
}

// The receive rules of a byte-stream channel (its own object, opened with a short
// time-out on ice): a reply that q90ice drops is a time-out (16007, not a lost link);
// a reply read with a larger buffer comes as short receives (16009) with their counts;
// Poll tells when bytes wait.
template <typename Channel>
void exerciseTimeOutsAndShortReceives(Channel& channel, IceServerThread& ice) {
    ASSERT_TRUE(ice.fault("drop 22 1"));
    const auto status = bytesOf("(22)");
    ASSERT_EQ(1, channel.Send(status));
    uint8_t reply[16];
    int32_t pending = 1;
    EXPECT_EQ(1, channel.Poll(&pending));
    EXPECT_EQ(0, pending);
    EXPECT_EQ(0, channel.Receive(std::span<uint8_t>(reply, 1)));
    EXPECT_EQ(WIRELET_ERR_TIMEOUT, channel.lastError());

    ASSERT_EQ(1, channel.Send(status));
    for (int i = 0; i < 400 && pending == 0; ++i) {
        ASSERT_EQ(1, channel.Poll(&pending));
        if (!pending) usleep(5000);
    }
    EXPECT_EQ(1, pending);
    // One read each: what has come so far, short of the 16 asked for.
    int32_t got = 0;
    while (got < 5) {
        ASSERT_EQ(0, channel.Receive(std::span<uint8_t>(reply + got, sizeof reply - got)));
        ASSERT_EQ(WIRELET_ERR_SHORT_RECEIVE, channel.lastError());
        got += channel.receivedCount();
    }
    EXPECT_EQ(5, got);
    EXPECT_EQ("(0", std::string(reinterpret_cast<char*>(reply), 2));
    EXPECT_EQ(1, channel.Poll(&pending));
    EXPECT_EQ(0, pending);
}

inline std::string exchange(const std::string& request) {
    const auto bytes = bytesOf(request);
    if (COM_SendBlock(bytes.data(), static_cast<int32_t>(bytes.size())) != 1) return {};
    return readReply();
}

// The whole life of a link through the exported functions: open, the
// status request as a handshake, a 50 000-byte download and its reply,
// close, and the same again after a reopen.
inline void exerciseLink(int32_t type, const char* text, int32_t number) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(1, COM_Open(type, text, number)) << COM_GetLastError();
        int32_t open = 0;
        EXPECT_EQ(1, COM_Is_Open(&open));
        EXPECT_EQ(type, open);
        const std::string status = exchange("(22)");
        EXPECT_EQ(5u, status.size()) << status;
        EXPECT_EQ("(0", status.substr(0, 2));
        const std::string frame = downloadFrame(50000);
        EXPECT_GE(frame.size(), 50000u);
        EXPECT_EQ("(0)", exchange(frame));
        EXPECT_EQ(1, COM_Close()) << COM_GetLastError();
    }
}

}  // namespace korvo::test
