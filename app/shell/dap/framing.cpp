/*
 * Splits an incoming byte stream into message bodies, each framed by a header block that holds a
 * Content-Length, and frames outgoing bodies the same way. MessageReader::next works on the buffer
 * that feed fills. It finds the blank line, parses each header line, and then does one of three
 * things: hands out one body and drops its bytes, asks for more, or latches a broken state that
 * every later call reports again.
 */
#include "framing.h"


#include <charconv>

namespace korvo::dap {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Only A to Z are folded, so bytes outside ASCII letters must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

MessageReader::Result MessageReader::next(std::string& body, std::string& error) {
    if (m_broken) {
        error = m_error;
        return Result::Error;
    }
    // Every failure goes through here. It latches the broken state, frees the buffer so the peer's
    // bytes are not kept, and copies the reason to error.
    const auto fail = [&](std::string why) {
        m_broken = true;
        m_error = std::move(why);
        m_buffer.clear();
        m_buffer.shrink_to_fit();
        error = m_error;
        return Result::Error;
    };
    const std::size_t end = m_buffer.find("\r\n\r\n");
    // With the default limit of 8192, a buffer of 8195 bytes may still be an 8192-byte header plus
    // three bytes of the terminator, so the result is NeedMore; at 8196 the header cannot fit and
    // the stream fails.
    if (end == std::string::npos) {
        // The terminator may be split over two reads: only what cannot be a header any more
        // is an error.
        if (m_buffer.size() > m_maxHeader + 3) return fail("header too long");
        return Result::NeedMore;
    }
    if (end > m_maxHeader) return fail("header too long");
    const std::string_view header(m_buffer.data(), end);
    bool haveLength = false;
    std::size_t length = 0;
    std::size_t start = 0;
    // The last line has no CRLF after it; start only passes header.size() after that line, because
    // stop + 2 then exceeds it.
    while (start <= header.size()) {
        std::size_t stop = header.find("\r\n", start);
        if (stop == std::string_view::npos) stop = header.size();
        const std::string_view line = header.substr(start, stop - start);
        start = stop + 2;
        if (line.empty()) continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return fail("malformed header line");
        if (!equalsIgnoringCase(trim(line.substr(0, colon)), "Content-Length")) continue;
        const std::string_view value = trim(line.substr(colon + 1));
        // A second Content-Length fails even when it repeats the same value.
        if (haveLength) return fail("Content-Length given twice");
        std::size_t parsed = 0;
        // from_chars takes no sign or leading space, so +5 and -1 are malformed; the pointer check
        // rejects trailing bytes such as 12abc.
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        if (ec == std::errc::result_out_of_range) return fail("Content-Length out of range");
        if (ec != std::errc() || ptr != value.data() + value.size())
            return fail("malformed Content-Length");
        haveLength = true;
        length = parsed;
    }
    if (!haveLength) return fail("no Content-Length header");
    if (length > m_maxBody) return fail("message body too large");
    const std::size_t bodyStart = end + 4;
    if (m_buffer.size() - bodyStart < length) return Result::NeedMore;
    body.assign(m_buffer, bodyStart, length);
    // Only this message is removed; the next message's bytes from the same read stay, so the
    // caller must call next until NeedMore.
    m_buffer.erase(0, bodyStart + length);
    return Result::Message;
}

std::string frameMessage(std::string_view body) {
    std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out.append(body);
    return out;
}

}  // namespace korvo::dap
