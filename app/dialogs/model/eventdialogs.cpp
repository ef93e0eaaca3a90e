/*
 * Converts between the engine's event settings and the text entries of the break-point and
 * trace-point condition dialogs and of the measurement dialog. Combinations are rows of
 * kCombinations indexed by engine value, and address events are normalised into Point, RangeIn and
 * RangeOut with first ≤ second for ranges. ConditionDialogModel::read fills m_entry through the
 * hard-break or trace-point function table, the dialog edits m_entry, and set checks its fields
 * before the first engine call, returning the first Field refused or Engine for a refused call.
 * MeasureDialogModel follows the same read, edit and set order for its points, mode and clock
 * source.
 */
#include "dialogs/model/eventdialogs.h"

#include <korvoeng/korvoeng.h>

#include <cstdio>
#include <string>

#include "command/document.h"
#include "command/eventsets.h"

namespace korvo::dialogs {

namespace {

// A2 is taken as the engine event code right after A1.
constexpr int32_t kEventA1 = IN_EVENT_A1;
constexpr int32_t kEventA2 = IN_EVENT_A1 + 1;

// The engine's combination values as choices; the row index is the value.
constexpr std::array<Combination, IN_COMBINATION_LAST + 1> kCombinations = {{
    {CombinationType::And, kSlotA1, kSlotNone, kSlotNone},
    {CombinationType::And, kSlotA2, kSlotNone, kSlotNone},
    {CombinationType::And, kSlotT, kSlotNone, kSlotNone},
    {CombinationType::Or, kSlotA1, kSlotA2, kSlotNone},
    {CombinationType::Or, kSlotA1, kSlotT, kSlotNone},
    {CombinationType::Or, kSlotA2, kSlotT, kSlotNone},
    {CombinationType::Or, kSlotA1, kSlotA2, kSlotT},
    {CombinationType::And, kSlotA1, kSlotA2, kSlotNone},
    {CombinationType::And, kSlotA1, kSlotT, kSlotNone},
    {CombinationType::And, kSlotA2, kSlotT, kSlotNone},
    {CombinationType::And, kSlotA1, kSlotA2, kSlotT},
    {CombinationType::Sequential, kSlotA1, kSlotA2, kSlotNone},
    {CombinationType::Sequential, kSlotA1, kSlotT, kSlotNone},
    {CombinationType::Sequential, kSlotA2, kSlotA1, kSlotNone},
    {CombinationType::Sequential, kSlotA2, kSlotT, kSlotNone},
    {CombinationType::Sequential, kSlotT, kSlotA1, kSlotNone},
    {CombinationType::Sequential, kSlotT, kSlotA2, kSlotNone},
    {CombinationType::Sequential, kSlotA1, kSlotA2, kSlotT},
    {CombinationType::Sequential, kSlotA1, kSlotT, kSlotA2},
    {CombinationType::Sequential, kSlotA2, kSlotA1, kSlotT},
    {CombinationType::Sequential, kSlotA2, kSlotT, kSlotA1},
    {CombinationType::Sequential, kSlotT, kSlotA1, kSlotA2},
    {CombinationType::Sequential, kSlotT, kSlotA2, kSlotA1},
}};

// Accepts any slot from kSlotA1 through kSlotNone, the empty slot included.
bool validSlot(int32_t slot) {
    return slot >= kSlotA1 && slot <= kSlotNone;
}

// The events of a choice as a bit set (A1 1, A2 2, T 4).
int32_t eventSet(const Combination& c) {
    // Order does not count here, so {A2, A1} gives the same set as {A1, A2}, which is how Or and
    // And choices match their rows.
    int32_t set = 0;
    for (int32_t slot : {c.first, c.second, c.third})
        if (slot != kSlotNone) set |= 1 << slot;
    return set;
}

std::string hex4(int32_t value) {
    char text[16];
    // Masks to 16 bits, so -1 prints as FFFF and 0x12345 as 2345.
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value) & 0xFFFFu);
    return text;
}

std::string decimal5(int32_t value) {
    char text[16];
    // Zero-pads to five digits; e.g. 42 prints as 00042.
    std::snprintf(text, sizeof text, "%05d", static_cast<int>(value));
    return text;
}

bool evaluate(command::Document& document, const std::string& text, uint32_t radix, int32_t context,
              uint32_t& out) {
    const int32_t saved = xdb_err;
    // Only a return of 1 counts as success.
    const bool ok = document.EvalExpression(text.c_str(), radix, context, &out) == 1;
    // An input error only beeps; it leaves the error cell as it was.
    if (!ok) xdb_err = saved;
    return ok;
}

// A decimal value (value context) within [low, high].
bool evalRange(command::Document& document, const std::string& text, uint32_t low, uint32_t high,
               int32_t& out) {
    uint32_t value = 0;
    if (!evaluate(document, text, 10, EXP_CONTEXT_SYMBOL, value)) return false;
    // The bounds are inclusive; e.g. with 1 and 65535, 1 and 65535 pass and 0 fails.
    if (value < low || value > high) return false;
    out = static_cast<int32_t>(value);
    return true;
}

// A program address (radix 16) not beyond the ROM's last address.
bool evalProgramAddress(command::Document& document, const std::string& text, int32_t& out) {
    uint32_t value = 0;
    if (!evaluate(document, text, 16, EXP_CONTEXT_LABEL, value)) return false;
    // A negative ROM end refuses every address.
    const int32_t last = LOAD_Get_McuInfo(MCU_INFO_ROM_LAST);
    if (last < 0 || value > static_cast<uint32_t>(last)) return false;
    out = static_cast<int32_t>(value);
    return true;
}

const command::EventFunctions& functionsOf(EventSetKind kind) {
    // Every kind other than HardBreak uses the trace-point functions.
    return kind == EventSetKind::HardBreak ? command::kHardBreakFunctions
                                           : command::kTracePointFunctions;
}

}  // namespace

Combination combinationFromValue(int32_t value) {
    // A value outside the table falls back to row 0, the single A1 choice.
    if (value < 0 || value > IN_COMBINATION_LAST) return kCombinations[0];
    return kCombinations[static_cast<std::size_t>(value)];
}

int32_t combinationValue(const Combination& choice) {
    Combination c = choice;
    if (!validSlot(c.first) || !validSlot(c.second) || !validSlot(c.third)) return -1;
    if (c.first == kSlotNone) return -1;
    // Without a second slot any third is dropped, so {A1, None, T} counts as A1 alone.
    if (c.second == kSlotNone) c.third = kSlotNone;
    // A repeated event is refused; two empty slots are allowed.
    if (c.first == c.second || c.first == c.third) return -1;
    if (c.second == c.third && c.second != kSlotNone) return -1;
    // One event is its own value whatever the type.
    if (c.second == kSlotNone) return c.first;
    // The slot numbers 0–2 are already rows 0–2, so the search starts at 3; e.g. Sequential {T,
    // A1} matches row 15 by exact order, while Or {A2, A1} matches row 3 by event set.
    for (std::size_t value = 3; value < kCombinations.size(); ++value) {
        const Combination& row = kCombinations[value];
        if (row.type != c.type) continue;
        if (c.type == CombinationType::Sequential) {
            if (row.first == c.first && row.second == c.second && row.third == c.third)
                return static_cast<int32_t>(value);
        } else if (eventSet(row) == eventSet(c)) {
            return static_cast<int32_t>(value);
        }
    }
    return -1;
}

AddressEvent addressEventFromEngine(int32_t form, int32_t first, int32_t last, int32_t pass) {
    AddressEvent event;
    event.pass = pass;
    // Any form other than a range is a single address, with second mirroring first.
    if (form != IN_FORM_RANGE) {
        event.kind = AddressKind::Point;
        event.first = first;
        event.second = first;
    } else if (last < first) {
        // Stored with first = Y and last = X.
        event.kind = AddressKind::RangeOut;
        // Swapped so the event's first is the lower address; e.g. engine first 8000 and last 1000
        // become RangeOut with first 1000 and second 8000.
        event.first = last;
        event.second = first;
    } else {
        event.kind = AddressKind::RangeIn;
        event.first = first;
        event.second = last;
    }
    return event;
}

EngineAddress addressEventToEngine(const AddressEvent& event) {
    switch (event.kind) {
        case AddressKind::RangeIn:
            return {IN_FORM_RANGE, event.first, event.second};
        case AddressKind::RangeOut:
            // RangeOut goes back swapped, with the larger address as the engine's first; this is
            // how addressEventFromEngine tells it from RangeIn.
            return {IN_FORM_RANGE, event.second, event.first};
        case AddressKind::Point:
            break;
    }
    // A point writes the same address as both bounds.
    return {IN_FORM_SINGLE, event.first, event.first};
}

std::string addressEventText(const AddressEvent& event) {
    switch (event.kind) {
        case AddressKind::RangeIn:
            return " " + hex4(event.first) + " <= Addr <= " + hex4(event.second);
        case AddressKind::RangeOut:
            // e.g. RangeOut 1000/8000 reads " Addr <= 1000  or  8000 <= Addr".
            return " Addr <= " + hex4(event.first) + "  or  " + hex4(event.second) + " <= Addr";
        case AddressKind::Point:
            break;
    }
    return " " + hex4(event.first);
}

AddressEventEntry addressEventEntry(const AddressEvent& event) {
    AddressEventEntry entry;
    entry.kind = event.kind;
    entry.first = hex4(event.first);
    // A point's second field repeats its own address.
    entry.second = hex4(event.kind == AddressKind::Point ? event.first : event.second);
    entry.pass = decimal5(event.pass);
    return entry;
}

Field checkAddressEvent(command::Document& document, const AddressEventEntry& entry,
                        AddressEvent& event) {
    AddressEvent result;
    result.kind = entry.kind;
    if (!evalProgramAddress(document, entry.first, result.first)) return Field::First;
    if (entry.kind == AddressKind::Point) {
        // A point keeps 0xFFFF as second; addressEventToEngine uses only first for points.
        result.second = 0xFFFF;
    } else {
        if (!evalProgramAddress(document, entry.second, result.second)) return Field::Second;
        // A range may not run backwards in the entry; RangeOut gets the same check because its
        // first is the lower address.
        if (result.second < result.first) return Field::Second;
    }
    if (!evalRange(document, entry.pass, 1, 65535, result.pass)) return Field::Pass;
    // event changes only when every field passed, so a refused entry leaves the caller's event as
    // it was.
    event = result;
    return Field::None;
}

// Gives the index of timerValue in kTimerValues, or 0 for a value not in the table.
int32_t timerEntryOf(int32_t timerValue) {
    for (std::size_t i = 0; i < kTimerValues.size(); ++i)
        if (kTimerValues[i] == timerValue) return static_cast<int32_t>(i);
    return 0;
}

ConditionDialogModel::ConditionDialogModel(command::Document& document, EventSetKind kind)
    : m_document(document), m_kind(kind) {}

bool ConditionDialogModel::read() {
    const command::EventFunctions& f = functionsOf(m_kind);
    ConditionEntry e;
    int32_t value = 0;
    // Any engine read that does not return 1 ends read with false, leaving m_entry unchanged
    // because it is assigned only at the end.
    if (f.getCombination(&value) != 1) return false;
    e.combination = combinationFromValue(value);
    for (const int32_t event : {kEventA1, kEventA2}) {
        int32_t form = 0;
        int32_t first = 0;
        int32_t last = 0;
        int32_t pass = 0;
        if (f.getAddr(event, &form, &first, &last, &pass) != 1) return false;
        (event == kEventA1 ? e.a1 : e.a2) = addressEventFromEngine(form, first, last, pass);
    }
    int32_t level = 0;
    int32_t pass = 0;
    if (f.getTrg(&level, &pass) != 1) return false;
    // Any nonzero level becomes 1.
    e.triggerLevel = level == 0 ? 0 : 1;
    e.triggerPass = decimal5(pass);
    if (m_kind == EventSetKind::HardBreak) {
        int32_t mode = 0;
        if (IN1_Get_hb_Mode(&mode) != 1) return false;
        e.breakPoint = (mode & IN_HB_MODE_BP) != 0;
        e.stackOverflow = (mode & IN_HB_MODE_SO) != 0;
        e.traceEvent = (mode & IN_HB_MODE_TE) != 0;
        e.traceFull = (mode & IN_HB_MODE_TF) != 0;
        // The low two bits of the hard-break mode hold the timer setting, looked up in
        // kTimerValues; the flags are tested separately above them.
        e.timerEntry = timerEntryOf(mode & 3);
    } else {
        int32_t timer = 0;
        int32_t range = 0;
        if (IN2_Get_tp_Mode(&timer, &range) != 1) return false;
        e.timerEntry = timerEntryOf(timer);
        // A range outside 0–3 shows as 0.
        e.range = range >= 0 && range < 4 ? range : 0;
    }
    int32_t source = 0;
    int32_t count = 0;
    if (f.getCountSource(&source, &count) != 1) return false;
    // Any source other than 1 reads as 0.
    e.countSource = source == 1 ? 1 : 0;
    e.count = decimal5(count);
    m_entry = std::move(e);
    return true;
}

std::string ConditionDialogModel::subDialogTitle(int32_t slot) const {
    std::string title = m_kind == EventSetKind::HardBreak ? "Break Point " : "Trace Point ";
    // Any slot other than A2, T included, is titled A1.
    return title + (slot == kSlotA2 ? "A2" : "A1");
}

std::array<std::string, 4> ConditionDialogModel::statusRows() const {
    std::array<std::string, 4> rows;
    rows[0] = "  \tAddress\tLabel\tPass";
    rows[1] = "  \tRange\tPass";
    for (std::size_t i = 0; i < 2; ++i) {
        const AddressEvent& event = i == 0 ? m_entry.a1 : m_entry.a2;
        std::string row = "A" + std::to_string(i + 1) + "\t" + addressEventText(event) + "\t";
        // Only points get a label column, matching the header in row 0; ranges follow row 1's
        // layout.
        if (event.kind == AddressKind::Point) {
            // A null label leaves the column empty but keeps its tab.
            const char* label = LOAD_AddrToLab(event.first);
            if (label != nullptr) row += label;
            row += "\t";
        }
        row += decimal5(event.pass);
        rows[2 + i] = std::move(row);
    }
    return rows;
}

Field ConditionDialogModel::set() {
    ConditionEntry& e = m_entry;
    int32_t triggerPass = 0;
    // The text checks come before any engine call, so a refused field writes nothing; the trigger
    // pass takes 1–65535 and the count 2–65535.
    if (!evalRange(m_document, e.triggerPass, 1, 65535, triggerPass)) return Field::TriggerPass;
    int32_t count = 0;
    if (!evalRange(m_document, e.count, 2, 65535, count)) return Field::Count;
    const bool timerValid = e.timerEntry >= 0 && e.timerEntry <= 3;
    // An entry outside 0–3 gives timer 0 here and is refused below as TimerList, after the break
    // and combination checks.
    const int32_t timer = timerValid ? kTimerValues[static_cast<std::size_t>(e.timerEntry)] : 0;
    // Without a break only the count mode of the timer (or none) makes sense.
    if (m_kind == EventSetKind::HardBreak && timerValid && !e.breakPoint &&
        timer != IN_HB_TIMER_NONE && timer != IN_HB_TIMER_TC)
        return Field::BreakPoint;
    // Applies combinationValue's rule to the entry itself, so the dropped third slot stays
    // dropped.
    if (e.combination.second == kSlotNone) e.combination.third = kSlotNone;
    const int32_t combination = combinationValue(e.combination);
    if (combination < 0) return Field::FirstSlot;
    if (!timerValid || e.countSource < 0 || e.countSource > 1) return Field::TimerList;

    const command::EventFunctions& f = functionsOf(m_kind);
    // From here on a refused call returns Engine, with the calls before it already applied.
    if (f.setCombination(combination) != 1) return Field::Engine;
    for (const int32_t event : {kEventA1, kEventA2}) {
        const AddressEvent& a = event == kEventA1 ? e.a1 : e.a2;
        const EngineAddress stored = addressEventToEngine(a);
        if (f.setAddr(event, stored.form, stored.first, stored.last, a.pass) != 1)
            return Field::Engine;
    }
    if (f.setTrg(e.triggerLevel, triggerPass) != 1) return Field::Engine;
    if (m_kind == EventSetKind::HardBreak) {
        // The timer value fills the low bits and the flags are or-ed above it, the reverse of
        // read.
        int32_t mode = timer;
        if (e.breakPoint) mode |= IN_HB_MODE_BP;
        if (e.stackOverflow) mode |= IN_HB_MODE_SO;
        if (e.traceEvent) mode |= IN_HB_MODE_TE;
        if (e.traceFull) mode |= IN_HB_MODE_TF;
        if (IN1_Set_hb_Mode(mode) != 1) return Field::Engine;
    } else {
        if (IN2_Set_tp_Mode(timer, e.range) != 1) return Field::Engine;
    }
    if (f.setCountSource(e.countSource, count) != 1) return Field::Engine;
    return Field::None;
}

bool MeasureDialogModel::read() {
    MeasureEntry e;
    int32_t mode = 0;
    int32_t source = 0;
    int32_t start = 0;
    int32_t end = 0;
    if (IN2_Get_MeasureMode(&mode) != 1 || IN2_Get_clock(&source) != 1 ||
        IN2_Get_MeasurePoint(0, &start) != 1 || IN2_Get_MeasurePoint(1, &end) != 1)
        return false;
    // A mode outside 0–7 reads as 0, and any source other than 1 as 0.
    e.mode = mode >= 0 && mode < 8 ? mode : 0;
    e.source = source == 1 ? 1 : 0;
    e.start = hex4(start);
    e.end = hex4(end);
    m_entry = std::move(e);
    return true;
}

Field MeasureDialogModel::set() {
    int32_t start = 0;
    int32_t end = 0;
    // Both points are checked before any engine call; a refused start is reported before the end
    // is looked at.
    if (!evalProgramAddress(m_document, m_entry.start, start)) return Field::Start;
    if (!evalProgramAddress(m_document, m_entry.end, end)) return Field::End;
    // The points are written before the mode and clock; the || chain stops at the first refusal.
    if (IN2_Set_MeasurePoint(0, start) != 1 || IN2_Set_MeasurePoint(1, end) != 1 ||
        IN2_Set_MeasureMode(m_entry.mode) != 1 || IN2_Put_clock(m_entry.source) != 1)
        return Field::Engine;
    return Field::None;
}

}  // namespace korvo::dialogs
