#pragma once
// The engine's error cell as the command layer fills it: a code with a text, and a guard that
// keeps the current code through a call that may overwrite it.

#include <korvoeng/korvoeng.h>

#include <cstdint>
#include <string_view>

namespace korvo::command {

// Sets xdb_err and record 0's text (cut without splitting a UTF-8 character; always
// terminated). Record 0's number is left as it is.
void setErrorText(int32_t code, std::string_view text);

// Keeps xdb_err through a call that only answers a question or may overwrite it (a query's
// own failure code, a broadcast after a failure), so the code the command reports survives.
class ErrorKeeper {
public:
    ErrorKeeper() : m_code(xdb_err) {}
    ~ErrorKeeper() { xdb_err = m_code; }
    ErrorKeeper(const ErrorKeeper&) = delete;
    ErrorKeeper& operator=(const ErrorKeeper&) = delete;

private:
    int32_t m_code;
};

}  // namespace korvo::command
