#pragma once
// What the event dialogs read, check and write, without any window toolkit: the H/W Break
// and Trace Point condition dialogs (address events A1 and A2, the trigger T, their
// combination, the break mode or trace range, the timer and its count source), the
// address event sub-dialog and the Measurement Point dialog. All engine calls are the
// same exports the `hardwarebreak`, `tracepoint` and `measurementpoint` commands use, so
// a dialog and a command line of one session always agree.
//
// Threading: the user-interface thread only.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvo::command {
class Document;
}

namespace korvo::dialogs {

// Event slots of a combination (the event codes of the dialogs).
enum EventSlot : int32_t { kSlotA1 = 0, kSlotA2 = 1, kSlotT = 2, kSlotNone = 3 };

enum class CombinationType : int32_t { And = 0, Or = 1, Sequential = 2 };

struct Combination {
    CombinationType type = CombinationType::And;
    int32_t first = kSlotA1;
    int32_t second = kSlotNone;
    int32_t third = kSlotNone;
    bool operator==(const Combination&) const = default;
};

// The engine's combination value (0 to 22) as a choice; values outside give A1 alone.
Combination combinationFromValue(int32_t value);
// The value of a choice (the 3rd slot counts only while the 2nd is not None); -1 when the
// choice names an event twice.
int32_t combinationValue(const Combination& choice);

// One address event as the sub-dialog edits it.
enum class AddressKind : int32_t { Point = 0, RangeIn = 1, RangeOut = 2 };

struct AddressEvent {
    AddressKind kind = AddressKind::Point;
    // Point: the address. Range In: first <= address <= second. Range Out: address <= first
    // or second <= address (first is X, second is Y; X <= Y).
    int32_t first = 0;
    int32_t second = 0;
    int32_t pass = 1;
    bool operator==(const AddressEvent&) const = default;
};

// The engine's stored form (293 point, 294 range) and addresses as an event: a range
// whose last address lies below its first is Range Out.
AddressEvent addressEventFromEngine(int32_t form, int32_t first, int32_t last, int32_t pass);
// The form and addresses the engine stores for an event.
struct EngineAddress {
    int32_t form;
    int32_t first;
    int32_t last;
};
EngineAddress addressEventToEngine(const AddressEvent& event);

// The status list's address text: " %04lX" for a point, " %04lX <= Addr <= %04lX" for
// Range In, " Addr <= %04lX  or  %04lX <= Addr" for Range Out.
std::string addressEventText(const AddressEvent& event);

// Which field of a dialog an input error puts the focus on.
enum class Field : int32_t {
    None = 0,     // all checks passed (and, for Set, everything was written)
    Engine,       // an engine call failed; its code is in xdb_err
    TriggerPass,  // the trigger's "Pass:"
    Count,        // "Count(2-65535):"
    BreakPoint,   // the "Break Point" check box
    FirstSlot,    // the "1st:" buttons
    TimerList,    // the timer or source list
    First,        // sub-dialog: the first address (Point: the address)
    Second,       // sub-dialog: the second address
    Pass,         // sub-dialog: "Pass:"
    Start,        // Measurement Point: "MP Start:"
    End,          // Measurement Point: "MP End:"
};

// The texts of the address event sub-dialog.
struct AddressEventEntry {
    AddressKind kind = AddressKind::Point;
    std::string first;   // "%04lX"
    std::string second;  // "%04lX"
    std::string pass;    // "%05ld"
};

AddressEventEntry addressEventEntry(const AddressEvent& event);
// OK of the sub-dialog: addresses in radix 16 (program addresses, at most the ROM's last
// address, the second at least the first for the ranges), the pass count in radix 10 (1 to
// 65535). On success event holds the result.
Field checkAddressEvent(command::Document& document, const AddressEventEntry& entry,
                        AddressEvent& event);

// Timer list of the condition dialogs, in list order, and the engine's timer values.
inline constexpr std::array<const char*, 4> kTimerEntries = {"NotUse", "TimeOut", "TimeCount",
                                                             "DelayCount"};
inline constexpr std::array<int32_t, 4> kTimerValues = {3, 1, 2, 0};
inline constexpr std::array<const char*, 2> kCountSources = {"TIME(10us)", "CYCLE"};
inline constexpr std::array<const char*, 4> kTraceRanges = {"Before Break", "Before Trace",
                                                            "About Trace", "After Trace"};
// The list index of an engine timer value (0 for a value outside 0 to 3).
int32_t timerEntryOf(int32_t timerValue);

enum class EventSetKind { HardBreak, TracePoint };

// Everything a condition dialog shows.
struct ConditionEntry {
    Combination combination;
    AddressEvent a1;
    AddressEvent a2;
    int32_t triggerLevel = 0;  // 0 high, 1 low
    std::string triggerPass;   // "%05ld"
    // H/W Break: the break mode's check boxes.
    bool breakPoint = false;
    bool stackOverflow = false;
    bool traceEvent = false;
    bool traceFull = false;
    // Trace Point: the trace range (0 Before Break .. 3 After Trace).
    int32_t range = 0;
    int32_t timerEntry = 0;   // index into kTimerEntries
    int32_t countSource = 0;  // index into kCountSources
    std::string count;        // "%05ld"
};

// The H/W Break or Trace Point dialog's model.
class ConditionDialogModel {
public:
    ConditionDialogModel(command::Document& document, EventSetKind kind);

    EventSetKind kind() const { return m_kind; }
    // The engine's current settings into the entry; false (xdb_err set) when a read fails.
    bool read();
    ConditionEntry& entry() { return m_entry; }
    const ConditionEntry& entry() const { return m_entry; }

    // The "3rd:" buttons are enabled only while "2nd:" is not None.
    bool thirdEnabled() const { return m_entry.combination.second != kSlotNone; }
    // The sub-dialog titles: "Break Point A1" ... "Trace Point A2".
    std::string subDialogTitle(int32_t slot) const;
    // The status list: two title rows, then one row per address event, tab-separated.
    std::array<std::string, 4> statusRows() const;

    // Set: checks in the documented order (nothing is written before they all pass), then
    // writes combination, A1, A2, trigger, mode and count source, stopping at the first
    // failing call (Field::Engine; the settings written before it stay written).
    Field set();

private:
    command::Document& m_document;
    EventSetKind m_kind;
    ConditionEntry m_entry;
};

// The Measurement Point dialog's mode texts, in list order (the engine's mode value is
// the index).
inline constexpr std::array<const char*, 8> kMeasureModes = {"1. From Go to Break",
                                                             "2. From Go to MP End",
                                                             "3. From Go to Trace Event",
                                                             "4. From Trace Event to MP End",
                                                             "5. From Trace Event to Break",
                                                             "6. From MP Start to MP End",
                                                             "7. From MP Start to Trace Event",
                                                             "8. From MP Start to Break"};
inline constexpr std::array<const char*, 2> kMeasureSources = {"TIME", "CYCLE"};

struct MeasureEntry {
    int32_t mode = 0;
    int32_t source = 0;
    std::string start;  // "%04lX"
    std::string end;    // "%04lX"
};

class MeasureDialogModel {
public:
    explicit MeasureDialogModel(command::Document& document) : m_document(document) {}
    bool read();
    MeasureEntry& entry() { return m_entry; }
    // Checks both points, then writes start, end, mode and source.
    Field set();

private:
    command::Document& m_document;
    MeasureEntry m_entry;
};

}  // namespace korvo::dialogs
