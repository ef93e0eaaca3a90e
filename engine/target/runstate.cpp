#include "target/runstate.h"

#include <array>
#include <string>

#include "core/errorcell.h"

namespace korvo::engine {
namespace {

using P = RunPhase;
using E = RunEvent;

constexpr std::size_t kPhases = 4;
constexpr std::size_t kEvents = 5;

// Rows: the phase; columns: Go, FoundRunning, Stopped, StepBegin, StepEnd. A go is refused
// by the go functions while the target runs, so one arriving then is the engine's fault. A
// stop seen while a sequence waits leaves the sequence to end itself.
constexpr std::optional<P> kTable[kPhases][kEvents] = {
    /* Stopped */ {P::Running, P::Running, P::Stopped, P::Stepping, P::Stopped},
    /* Running */ {std::nullopt, P::Running, P::Stopped, P::SteppingRunning, P::Running},
    /* Stepping */
    {P::SteppingRunning, P::SteppingRunning, P::Stepping, P::Stepping, P::Stopped},
    /* SteppingRunning */
    {std::nullopt, P::SteppingRunning, P::Stepping, P::SteppingRunning, P::Running},
};

constexpr bool isRunning(P phase) {
    return phase == P::Running || phase == P::SteppingRunning;
}
constexpr bool isStepping(P phase) {
    return phase == P::Stepping || phase == P::SteppingRunning;
}

}  // namespace

std::string_view phaseName(RunPhase phase) {
    static constexpr std::array<std::string_view, kPhases> names{"stopped", "running", "stepping",
                                                                 "stepping-running"};
    return names[static_cast<std::size_t>(phase)];
}

std::string_view eventName(RunEvent event) {
    static constexpr std::array<std::string_view, kEvents> names{"go", "found-running", "stopped",
                                                                 "step-begin", "step-end"};
    return names[static_cast<std::size_t>(event)];
}

RunStateError::RunStateError(RunPhase phase, RunEvent event)
    : std::logic_error("run state: " + std::string(eventName(event)) + " while " +
                       std::string(phaseName(phase))) {}

std::optional<RunPhase> RunState::next(RunPhase phase, RunEvent event) {
    return kTable[static_cast<std::size_t>(phase)][static_cast<std::size_t>(event)];
}

// The running half lives in the exported Info word, which programs read (and tests set
// up directly).
bool RunState::running() const {
    return infoBlock()[KORVO_INFO_RUNNING] != 0;
}

RunPhase RunState::phase() const {
    if (m_stepping) return running() ? P::SteppingRunning : P::Stepping;
    return running() ? P::Running : P::Stopped;
}

void RunState::apply(RunEvent event) {
    const RunPhase from = phase();
    const std::optional<RunPhase> to = next(from, event);
    if (!to) {
        setError(kErrInternal);
        throw RunStateError(from, event);
    }
    infoBlock()[KORVO_INFO_RUNNING] = isRunning(*to) ? 1 : 0;
    m_stepping = isStepping(*to);
}

}  // namespace korvo::engine
