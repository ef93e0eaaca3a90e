#pragma once
// What the break, trace, coverage and measurement commands keep between lines.

#include <cstdint>
#include <string>
#include <string_view>

namespace korvo::command {

class CommandSession;

inline constexpr int32_t kNoTraceCycle = -32767;

struct EventCommandState {
    int32_t hardBreakCountSource = 0;  // 0 TIME, 1 CYCLE
    int32_t hardBreakCount = 2;
    int32_t tracePointCountSource = 0;
    int32_t tracePointCount = 2;
    uint32_t coverageFirst = 0;
    uint32_t coverageLast = 0xFF;
    int32_t nextTraceDataCycle = kNoTraceCycle;
    int32_t nextTraceListCycle = kNoTraceCycle;
    bool timeDisplay = false;
    bool timeArmed = false;

    // Reactions to the document's update codes: 1001 re-arms the time report and resets
    // the trace continuations, 1002 prints the time report, 1003/1010 reset the trace
    // continuations.
    void onUpdate(int32_t code, CommandSession& session);
};

namespace detail {

// Keywords of the event commands are compared on an upper-case copy of the argument.
inline std::string upperKeyword(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// True when any argument from `first` on is an empty (null) token.
bool anyEmptyArgument(const CommandSession& session, std::size_t first = 1);

}  // namespace detail

}  // namespace korvo::command
