// The link library's state: the one current channel, the default time-out and
// the library's own last error. The exported COM_ functions forward here.
#pragma once

#include <cstdint>
#include <memory>

#include "linkchannel.h"

namespace korvo::link {

class LinkLibrary {
public:
    // The process-wide instance. It lives until the process has ended, so the exported
    // functions may be called from exit handlers and static destructors; its channel is
    // closed when the process ends.
    static LinkLibrary& instance();

    int32_t open(int32_t deviceType, const char* text, int32_t number);
    int32_t close();
    int32_t setTimeOut(int32_t seconds);
    int32_t send(const uint8_t* bytes, int32_t length);
    int32_t receive(uint8_t* buffer, int32_t length);
    int32_t poll(int32_t* pending);
    int32_t receivedCount(int32_t* count);
    int32_t lastError() const;
    int32_t isOpen(int32_t* deviceType);
    int32_t lock();
    int32_t unlock();
    bool hasChannel() const { return m_channel != nullptr; }

    // For a failure caught at the API boundary: records code where
    // COM_GetLastError will read it.
    void recordError(int32_t code);

private:
    // The current channel, or null with 16004 as the library's error.
    LinkChannel* current();

    std::unique_ptr<LinkChannel> m_channel;
    int32_t m_defaultTimeOut = 4;  // seconds
    int32_t m_lastError = 0;
};

}  // namespace korvo::link
