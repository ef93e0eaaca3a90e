#include "target/targetstate.h"

#include <algorithm>

#include <korvoeng/mcuinfo.h>

#include "core/engine.h"
#include "protocol/execcmds.h"
#include "protocol/memorycmds.h"
#include "symbols/mcurecord.h"
#include "core/errorcell.h"
#include "target/target.h"
#include "target/userquestions.h"

namespace korvo::engine {

// ---- Breakpoint table --------------------------------------------------------

std::optional<std::size_t> BreakpointTable::find(uint32_t address) const {
    for (std::size_t i = 0; i < m_count; ++i) {
        if (m_slots[i].address == address) return i;
    }
    return std::nullopt;
}

bool BreakpointTable::set(uint32_t address) {
    if (const auto i = find(address)) {
        m_slots[*i].state = IN_BP_ENABLED;
        return true;
    }
    if (m_count == kSlots) return false;
    m_slots[m_count++] = {address, IN_BP_ENABLED};
    sort();
    return true;
}

void BreakpointTable::remove(uint32_t address) {
    if (const auto i = find(address)) {
        // Move the freed slot behind the used ones, keeping their order.
        std::rotate(m_slots.begin() + static_cast<std::ptrdiff_t>(*i),
                    m_slots.begin() + static_cast<std::ptrdiff_t>(*i) + 1, m_slots.end());
        m_slots.back() = Slot{};
        --m_count;
    }
    sort();
}

void BreakpointTable::clear() {
    m_slots.fill(Slot{});
    m_count = 0;
}

bool BreakpointTable::setState(uint32_t address, int32_t state) {
    const auto i = find(address);
    if (!i) return false;
    m_slots[*i].state = state;
    return true;
}

void BreakpointTable::setAllStates(int32_t state) {
    for (std::size_t i = 0; i < m_count; ++i) m_slots[i].state = state;
}

std::size_t BreakpointTable::enabled(std::array<uint32_t, kSlots>& out) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < m_count; ++i) {
        if (m_slots[i].state == IN_BP_ENABLED) out[n++] = m_slots[i].address;
    }
    return n;
}

void BreakpointTable::sort() {
    std::stable_sort(m_slots.begin(), m_slots.begin() + static_cast<std::ptrdiff_t>(m_count),
                     [](const Slot& a, const Slot& b) { return a.address < b.address; });
}

// ---- Target state ------------------------------------------------------------

TargetState::TargetState(protocol::FrameCodec& codec) : m_codec(codec) {
    // An abort whose answer says the target must be reset resets it; a reset
    // that itself ends that way does not start another one.
    m_codec.setResetHook([this] {
        if (resetting) return;
        guarded([] { return resetTarget(); });
    });
    m_codec.setAskUser(askUser);
    // A stop the codec completes itself, or a lost link: the target no longer runs.
    m_codec.setStoppedHook([this] { run.apply(RunEvent::Stopped); });
}

std::string_view TargetState::suffix(int32_t kind) const {
    if (kind < IN_SUFFIX_HEX || kind > IN_SUFFIX_SYM) return "*";
    return m_suffixes[static_cast<std::size_t>(kind - IN_SUFFIX_HEX)];
}

void TargetState::setSuffix(int32_t kind, std::string_view text) {
    if (kind < IN_SUFFIX_HEX || kind > IN_SUFFIX_SYM) return;
    m_suffixes[static_cast<std::size_t>(kind - IN_SUFFIX_HEX)] =
        std::string(text.substr(0, IN_SUFFIX_SIZE - 1));
}

TargetState& targetState() {
    return currentEngine().target();
}

std::optional<int32_t> runState() {
    TargetState& t = targetState();
    auto info = infoBlock();
    // A reply is awaited (a timer message dispatched inside a modal question):
    // answer from memory rather than start a second exchange.
    if (info[KORVO_INFO_BUSY] != 0)
        return t.run.running() ? KORVO_RUNNING : KORVO_STOPPED;
    if (!t.run.running()) return KORVO_STOPPED;
    const int32_t state = protocol::pollExecutionStatus(t.codec(), t.stopPending);
    if (state == 0) return std::nullopt;
    if (state == KORVO_RUNNING) {
        t.run.apply(RunEvent::FoundRunning);
        return KORVO_RUNNING;
    }
    t.run.apply(RunEvent::Stopped);
    return KORVO_STOPPED;
}

bool ramMapped(uint32_t address) {
    return isRamAddress(address);
}

bool readPc() {
    uint32_t pc = 0;
    if (!protocol::readRegister(targetState().codec(), 0, Register[0].digits, pc)) return false;
    Register[0].value = static_cast<int32_t>(pc);
    return true;
}

}  // namespace korvo::engine
