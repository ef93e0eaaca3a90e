// Fixed-width upper-case hexadecimal fields as the frames carry them.
#pragma once

#include <korvo/platform/text.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvo::sim {

inline int hexValue(char c) {
    return text::hexDigitValue(c);
}

// The value of exactly text.size() hex digits (at most 8); nullopt when any
// character is not a hex digit or the text is empty or too long.
inline std::optional<uint32_t> parseHex(std::string_view text) {
    if (text.empty() || text.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        const int v = hexValue(c);
        if (v < 0) return std::nullopt;
        value = value << 4 | static_cast<uint32_t>(v);
    }
    return value;
}

inline void appendHex(std::string& out, uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) out.push_back(kDigits[(value >> (4 * i)) & 0xF]);
}

inline std::string hex(uint32_t value, int digits) {
    std::string s;
    appendHex(s, value, digits);
    return s;
}

// Reads fixed-width fields from a payload front to back.
class FieldReader {
public:
    explicit FieldReader(std::string_view text) : m_text(text) {}
    std::optional<uint32_t> hex(std::size_t digits) {
        if (m_text.size() - m_pos < digits) return std::nullopt;
        auto v = parseHex(m_text.substr(m_pos, digits));
        if (v) m_pos += digits;
        return v;
    }
    std::optional<char> character() {
        if (m_pos >= m_text.size()) return std::nullopt;
        return m_text[m_pos++];
    }
    bool literal(char c) {
        if (m_pos >= m_text.size() || m_text[m_pos] != c) return false;
        ++m_pos;
        return true;
    }
    bool atEnd() const { return m_pos == m_text.size(); }
    std::size_t remaining() const { return m_text.size() - m_pos; }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

}  // namespace korvo::sim
