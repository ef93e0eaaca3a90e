// The TCP stream channel (device type 3 with a text that does not start with
// "sim"): the byte stream goes unchanged over one TCP connection.
#pragma once

#include "linkchannel.h"

namespace korvo::link {

// Open(3, host, port): host is a dotted IPv4 address or a name; a refused
// connection gives 16015, any other failure 16005. Send writes every byte
// (16013); Receive is one read of at most n bytes within the time-out (all n
// → 1, fewer → 16009, nothing within the time-out → 16007, a closed peer → 16014).
class TcpChannel : public LinkChannel {
public:
    TcpChannel();
    ~TcpChannel() override;

    int32_t Open(int32_t deviceType, const char* text, int32_t number) override;
    int32_t Close() override;
    int32_t Send(std::span<const uint8_t> bytes) override;
    int32_t Receive(std::span<uint8_t> buffer) override;
    int32_t Poll(int32_t* pending) override;
    int32_t SetTimeOut(int32_t seconds) override;

    // The time-out in milliseconds, finer than SetTimeOut's seconds (tests).
    void setTimeOutMs(int32_t ms);

private:
    void applyTimeOut();

    int m_fd = -1;
};

}  // namespace korvo::link
