#pragma once
// korvo-cli's part of the main frame's status timer: while the target runs, the run
// state is asked before each prompt and every 100 ms while the prompt waits, the
// document reacts as it does to the timer (the stop broadcast with its time report,
// the trace notices), and what happened is printed above the line being typed.

#include <cstdint>
#include <string>
#include <string_view>

#include "command/document.h"
#include "command/outputsink.h"
#include "command/session.h"
#include "lineinput.h"

namespace korvo::cli {

class RunWatch : private command::UpdateListener, private command::OutputSink {
public:
    RunWatch(command::CommandSession& session, LineInput& input);
    ~RunWatch() override;
    RunWatch(const RunWatch&) = delete;
    RunWatch& operator=(const RunWatch&) = delete;

    // One look at the target; returns true when the program is to end (a fatal error
    // was shown).
    bool poll();

private:
    void onUpdate(int32_t code) override;
    void write(std::string_view text) override;
    void printStop();

    command::CommandSession& m_session;
    LineInput& m_input;
    bool m_polling = false;
    bool m_gaveUp = false;  // a poll of this run failed
    bool m_stopped = false;
    bool m_tracePassed = false;
    bool m_traceEnded = false;
    std::string m_text;
};

}  // namespace korvo::cli
