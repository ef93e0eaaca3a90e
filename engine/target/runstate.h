// The target's run state as the engine knows it: whether the target runs (the Info block's
// word 4, which programs read) and whether a multi-step function is between two steps. Every
// change goes through apply(), which checks it against the table of allowed transitions; an
// event the table does not allow in the current phase is a fault of the engine, thrown as
// RunStateError and reported by the export's wrapper as the internal error (1429).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "protocol/linkport.h"  // KORVO_ENGINE_INTERNAL

namespace korvo::engine {

enum class RunPhase : uint8_t {
    Stopped,
    Running,
    Stepping,         // a multi-step function is between two steps
    SteppingRunning,  // a go made while a step sequence waits (from its message pump)
};

enum class RunEvent : uint8_t {
    Go,            // a go command started the target
    FoundRunning,  // a poll found the target running
    Stopped,       // a stop, a poll that found the target stopped, a failed poll, a lost link
    StepBegin,     // a step function is about to step
    StepEnd,       // the step function ended its sequence
};

KORVO_ENGINE_INTERNAL std::string_view phaseName(RunPhase phase);
KORVO_ENGINE_INTERNAL std::string_view eventName(RunEvent event);

class KORVO_ENGINE_INTERNAL RunStateError : public std::logic_error {
public:
    RunStateError(RunPhase phase, RunEvent event);
};

class KORVO_ENGINE_INTERNAL RunState {
public:
    // The phase event leads to from phase, or nullopt when the table does not allow it.
    static std::optional<RunPhase> next(RunPhase phase, RunEvent event);

    RunPhase phase() const;
    bool running() const;
    bool stepping() const { return m_stepping; }

    // Moves to the phase the table gives. When it gives none, nothing changes: xdb_err becomes
    // the internal error and RunStateError is thrown (the export's wrapper answers 0).
    void apply(RunEvent event);

private:
    bool m_stepping = false;
};

}  // namespace korvo::engine
