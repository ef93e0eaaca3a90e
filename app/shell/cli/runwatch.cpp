#include "runwatch.h"

#include <korvoeng/korvoeng.h>

namespace korvo::cli {

RunWatch::RunWatch(command::CommandSession& session, LineInput& input)
    : m_session(session), m_input(input) {
    m_session.doc().addView(this);
}

RunWatch::~RunWatch() {
    m_session.doc().removeView(this);
}

void RunWatch::onUpdate(int32_t code) {
    if (code == command::kUpdateRunStarted) m_gaveUp = false;
    if (!m_polling) return;
    if (code == command::kUpdateRunStopped) m_stopped = true;
    if (code == command::kUpdateTracePointPassed) m_tracePassed = true;
    if (code == command::kUpdateTraceEnded) m_traceEnded = true;
}

void RunWatch::write(std::string_view text) {
    // The time report ends with the Script window's prompt; here Readline shows its own.
    if (text == ">") return;
    m_text.append(text);
}

bool RunWatch::poll() {
    command::Document& doc = m_session.doc();
    if (doc.runState() != KORVO_RUNNING || m_polling || m_gaveUp) return false;
    m_polling = true;
    m_stopped = m_tracePassed = m_traceEnded = false;
    m_text.clear();
    command::OutputSink* const output = m_session.output();
    m_session.setOutput(this);
    const bool scriptMode = doc.scriptMode();
    doc.SetScriptMode(true);

    int32_t state = KORVO_RUNNING;
    const int32_t saved = xdb_err;
    const bool asked = doc.CheckRunAndTrace(&state, 1) == 1;
    if (m_tracePassed) m_session.print("Trace point passed.\n");
    if (m_traceEnded) m_session.print("Trace ended.\n");
    if (m_stopped) printStop();
    if (!asked) {
        // Shown once: asking again every 100 ms would repeat it (the user still has
        // `wait`, `status` and `stop`); the next run is watched again.
        m_gaveUp = doc.runState() == KORVO_RUNNING;
        doc.ShowError();
    } else {
        xdb_err = saved;
    }

    doc.SetScriptMode(scriptMode);
    m_session.setOutput(output);
    m_polling = false;
    m_input.printAbove(m_text);
    m_text.clear();
    return m_session.quitRequested();
}

// "Break at PC (label)", the label when one names the address.
void RunWatch::printStop() {
    const int32_t saved = xdb_err;
    int32_t pc = 0;
    if (m_session.doc().GetPC(&pc) != 1) {
        xdb_err = saved;
        m_session.print("Break.\n");
        return;
    }
    int32_t digits = LOAD_Get_McuInfo(MCU_INFO_ROM_DIGITS);
    if (digits <= 0 || digits > 8) digits = 4;
    if (const char* label = LOAD_AddrToLab(pc)) {
        m_session.print("Break at %0*lX (%s)\n", static_cast<int>(digits),
                        static_cast<unsigned long>(pc), label);
    } else {
        m_session.print("Break at %0*lX\n", static_cast<int>(digits),
                        static_cast<unsigned long>(pc));
    }
    xdb_err = saved;
}

}  // namespace korvo::cli
