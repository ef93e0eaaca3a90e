#include "linklibrary.h"

#include "channels.h"
#include "wirelet/wirelet.h"

namespace korvo::link {

namespace {
constexpr int32_t kMinimumTimeOut = 4;  // seconds; smaller values are ignored
}

namespace {

// Closes the channel when the process ends, at the point where an ordinary static library
// object would have been destroyed; the object itself stays, so that a call made later in the
// ending finds no channel (16004) instead of a destroyed one.
struct CloseAtExit {
    LinkLibrary& library;
    ~CloseAtExit() {
        try {
            if (library.hasChannel()) library.close();
        } catch (...) {
        }
    }
};

}  // namespace

LinkLibrary& LinkLibrary::instance() {
    // Never destroyed; the pointer in static storage keeps the leak checker content.
    static LinkLibrary* const library = new LinkLibrary;
    static CloseAtExit closer{*library};
    return *library;
}

LinkChannel* LinkLibrary::current() {
    if (!m_channel) m_lastError = WIRELET_ERR_NOT_OPEN;
    return m_channel.get();
}

void LinkLibrary::recordError(int32_t code) {
    if (m_channel) {
        m_channel->setLastError(code);
    } else {
        m_lastError = code;
    }
}

int32_t LinkLibrary::open(int32_t deviceType, const char* text, int32_t number) {
    if (m_channel) {
        m_channel->setLastError(WIRELET_ERR_ALREADY_OPEN);
        return 0;
    }
    ChannelChoice choice = createChannel(deviceType, text);
    if (!choice.channel) {
        m_lastError = choice.error;
        return 0;
    }
    LinkChannel& channel = *choice.channel;
    if (!channel.SetTimeOut(m_defaultTimeOut) || !channel.Open(deviceType, text, number)) {
        // A failed open leaves no channel; its reason stays readable.
        m_lastError = channel.lastError();
        return 0;
    }
    m_channel = std::move(choice.channel);
    return 1;
}

int32_t LinkLibrary::close() {
    if (!current()) return 0;
    const int32_t result = m_channel->Close();
    m_lastError = m_channel->lastError();
    m_channel.reset();
    return result;
}

int32_t LinkLibrary::setTimeOut(int32_t seconds) {
    if (seconds < kMinimumTimeOut) return 1;
    m_defaultTimeOut = seconds;
    return m_channel ? m_channel->SetTimeOut(seconds) : 1;
}

int32_t LinkLibrary::send(const uint8_t* bytes, int32_t length) {
    LinkChannel* channel = current();
    if (!channel) return 0;
    if (length < 0 || (!bytes && length > 0)) {
        channel->setLastError(WIRELET_ERR_BAD_PARAMETER);
        return 0;
    }
    return channel->Send({bytes, static_cast<std::size_t>(length)});
}

int32_t LinkLibrary::receive(uint8_t* buffer, int32_t length) {
    LinkChannel* channel = current();
    if (!channel) return 0;
    if (length < 0 || (!buffer && length > 0)) {
        channel->setLastError(WIRELET_ERR_BAD_PARAMETER);
        return 0;
    }
    return channel->Receive({buffer, static_cast<std::size_t>(length)});
}

int32_t LinkLibrary::poll(int32_t* pending) {
    LinkChannel* channel = current();
    if (!channel) return 0;
    if (!pending) {
        channel->setLastError(WIRELET_ERR_BAD_PARAMETER);
        return 0;
    }
    return channel->Poll(pending);
}

int32_t LinkLibrary::receivedCount(int32_t* count) {
    LinkChannel* channel = current();
    if (!channel) return 0;
    if (!count) {
        channel->setLastError(WIRELET_ERR_BAD_PARAMETER);
        return 0;
    }
    *count = channel->receivedCount();
    return 1;
}

int32_t LinkLibrary::lastError() const {
    return m_channel ? m_channel->lastError() : m_lastError;
}

int32_t LinkLibrary::isOpen(int32_t* deviceType) {
    LinkChannel* channel = current();
    if (!channel) return 0;
    if (deviceType) *deviceType = channel->deviceType();
    return 1;
}

int32_t LinkLibrary::lock() {
    LinkChannel* channel = current();
    return channel ? channel->Lock() : 0;
}

int32_t LinkLibrary::unlock() {
    LinkChannel* channel = current();
    return channel ? channel->UnLock() : 0;
}

}  // namespace korvo::link
