// The engine's knowledge of the target between calls: break mode, go mode,
// the stepping flag, the stop-pending flag, the software breakpoint table and
// the file-pattern slots. One instance, reached through targetState(); the
// exported IN1_/IN2_ functions of memory, registers, execution and
// breakpoints forward to it. Everything here runs on the thread that drives
// the engine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <korvoeng/breakpoints.h>
#include <korvoeng/execution.h>
#include <korvoeng/memory.h>

#include "core/guarded.h"
#include "protocol/framecodec.h"
#include "symbols/mcurecord.h"
#include "core/errorcell.h"
#include "target/runstate.h"

namespace korvo::engine {

// The software breakpoint table: kSlots slots sorted by ascending address,
// used slots first, free slots (address 0xFFFF) behind them.
class KORVO_ENGINE_INTERNAL BreakpointTable {
public:
    static constexpr std::size_t kSlots = IN_MAX_BREAKPOINTS;
    static constexpr uint32_t kFreeAddress = 0xFFFF;

    struct Slot {
        uint32_t address = kFreeAddress;
        int32_t state = IN_BP_FREE;
    };

    BreakpointTable() = default;

    std::size_t count() const { return m_count; }
    const Slot& slot(std::size_t index) const { return m_slots[index]; }
    // Index of the used slot at address, or nullopt.
    std::optional<std::size_t> find(uint32_t address) const;
    // Adds an enabled breakpoint (false when the table is full) or enables
    // the one there.
    bool set(uint32_t address);
    // Frees the slot at address (nothing when there is none).
    void remove(uint32_t address);
    void clear();
    // State of the breakpoint at address; false when there is none.
    bool setState(uint32_t address, int32_t state);
    void setAllStates(int32_t state);
    // The enabled addresses in slot order.
    std::size_t enabled(std::array<uint32_t, kSlots>& out) const;

    // Iteration cursor of IN1_Get_BP.
    std::size_t& cursor() { return m_cursor; }

private:
    void sort();

    std::array<Slot, kSlots> m_slots{};
    std::size_t m_count = 0;
    std::size_t m_cursor = 0;
};

class KORVO_ENGINE_INTERNAL TargetState {
public:
    // Installs the codec's reset hook (an abort answered "F" resets the target).
    explicit TargetState(protocol::FrameCodec& codec);
    TargetState(const TargetState&) = delete;
    TargetState& operator=(const TargetState&) = delete;

    protocol::FrameCodec& codec() { return m_codec; }

    int32_t breakMode = IN_BREAK_SOFT;
    int32_t goMode = 0;
    // Whether the target runs and whether a multi-step function is between
    // two steps (IN1_Check_run then answers "running" without an exchange).
    RunState run;
    // Set by every go command, cleared by the stop command: a poll that finds
    // the target stopped completes the stop first.
    bool stopPending = false;
    // Guards the codec's reset hook against resetting from inside a reset.
    bool resetting = false;
    BreakpointTable breakpoints;

    // File-pattern slots of the kinds IN_SUFFIX_HEX.., IN_SUFFIX_SIZE bytes
    // with the terminator.
    std::string_view suffix(int32_t kind) const;
    void setSuffix(int32_t kind, std::string_view text);

private:
    protocol::FrameCodec& m_codec;
    std::array<std::string, 3> m_suffixes{"*.hex", "*.hex", "*.sym"};
};

// The current engine's target state.
KORVO_ENGINE_INTERNAL TargetState& targetState();

// The run-state query of the engine: 260 running or 261 stopped, or nullopt
// when the poll failed (its code is in xdb_err). Answers from the Info block
// without an exchange while a reply is awaited (busy) and when the engine
// believes the target stopped (Info word 4 = 0).
KORVO_ENGINE_INTERNAL std::optional<int32_t> runState();

// Announces that target memory may have changed: every memory-derived cache
// of the engine is cleared (the rows of the table in caches.cpp).
KORVO_ENGINE_INTERNAL void clearTargetCaches();

// ROM and RAM limits of the chosen MCU: romLast() and ramLast() of symbols/mcurecord.h.
// True when the nibble address lies in a mapped RAM row.
KORVO_ENGINE_INTERNAL bool ramMapped(uint32_t address);

// Reads the PC from the emulator into Register[0]; false on failure.
KORVO_ENGINE_INTERNAL bool readPc();

}  // namespace korvo::engine
