// An output view that keeps what the command language prints, for the tests that read it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "command/outputsink.h"

namespace korvo::test {

class TextSink : public korvo::command::OutputSink {
public:
    void write(std::string_view text) override { m_text.append(text); }
    // What was printed since the last take(), which starts afresh.
    std::string take() { return std::exchange(m_text, {}); }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

}  // namespace korvo::test
