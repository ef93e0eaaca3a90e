#pragma once
// An output view of the command language: korvo-cli's standard output, the script
// window of the windowed program, a buffer in tests.

#include <string_view>

namespace korvo::command {

class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual void write(std::string_view text) = 0;
};

}  // namespace korvo::command
