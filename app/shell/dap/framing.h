#pragma once
// The base protocol of the debug adapter: every message is a header block of "Name: value"
// lines ended by an empty line ("\r\n\r\n"), of which "Content-Length" gives the size of the
// JSON body that follows.
//
// The reader takes bytes as they arrive and hands out whole bodies. It never trusts the
// peer: a header block longer than its limit, a missing, malformed or too large length ends
// the stream with an error instead of buffering without end, so that a wrong or hostile peer
// costs at most the limits' worth of memory.

#include <cstddef>
#include <string>
#include <string_view>

namespace korvo::dap {

class MessageReader {
public:
    static constexpr std::size_t kDefaultMaxHeader = 8 * 1024;
    static constexpr std::size_t kDefaultMaxBody = 16 * 1024 * 1024;

    explicit MessageReader(std::size_t maxHeader = kDefaultMaxHeader,
                           std::size_t maxBody = kDefaultMaxBody)
        : m_maxHeader(maxHeader), m_maxBody(maxBody) {}

    // Appends bytes read from the peer.
    void feed(std::string_view bytes) { m_buffer.append(bytes); }

    enum class Result {
        Message,   // body holds one whole message body
        NeedMore,  // nothing complete yet
        Error,     // the stream is broken (error says why); no further message follows
    };
    Result next(std::string& body, std::string& error);

    // Bytes kept but not handed out yet (a partly received message); after the end of the
    // input, non-zero means the last message was cut.
    std::size_t pending() const { return m_buffer.size(); }

private:
    std::size_t m_maxHeader;
    std::size_t m_maxBody;
    std::string m_buffer;
    bool m_broken = false;
    std::string m_error;
};

// One message with its header, ready to be written.
std::string frameMessage(std::string_view body);

}  // namespace korvo::dap
