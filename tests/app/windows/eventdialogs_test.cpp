// The event dialogs' models: the combination choice and the stored address forms on their
// own, and against q90ice what Set writes (read back from the engine and from the same
// session's `hb`, `rp` and `mp` listings), the input checks that write nothing, and a
// sequence with a pass count that breaks at the cycle the program makes certain.
#include <gtest/gtest.h>
#include <korvoeng/korvoeng.h>

#include <string>

#include "dialogs/model/eventdialogs.h"
#include "programfixture.h"

namespace korvo::test {
namespace {

using dialogs::AddressEvent;
using dialogs::AddressKind;
using dialogs::Combination;
using dialogs::CombinationType;
using dialogs::ConditionDialogModel;
using dialogs::EventSetKind;
using dialogs::Field;

// Each value from 0 through IN_COMBINATION_LAST must come back unchanged after
// combinationFromValue and then combinationValue, so no two values decode to the same choice.
TEST(CombinationChoiceTest, EveryValueReadsBackToItselfAndChoicesMapAsDocumented) {
    for (int32_t value = 0; value <= IN_COMBINATION_LAST; ++value)
        EXPECT_EQ(dialogs::combinationValue(dialogs::combinationFromValue(value)), value) << value;
    // Value 16 decodes as Sequential with T first, A2 second and no third slot.
    EXPECT_EQ(dialogs::combinationFromValue(16),
              (Combination{CombinationType::Sequential, dialogs::kSlotT, dialogs::kSlotA2,
                           dialogs::kSlotNone}));
    struct Case {
        Combination choice;
        int32_t value;
    };
    using enum CombinationType;
    // An Or naming a single slot gives 1, and an And lists its slots as a set, so T, A2, A1 gives
    // 10 in any order. Every choice that names one slot twice is expected to give -1, whether the
    // repeat is in the second slot or the third.
    const Case cases[] = {
        {{Or, dialogs::kSlotA2, dialogs::kSlotNone, dialogs::kSlotNone}, 1},       // single event
        {{Sequential, dialogs::kSlotT, dialogs::kSlotNone, dialogs::kSlotA1}, 2},  // 3rd ignored
        {{And, dialogs::kSlotT, dialogs::kSlotA2, dialogs::kSlotA1}, 10},  // a set: any order
        {{Or, dialogs::kSlotT, dialogs::kSlotA1, dialogs::kSlotNone}, 4},
        {{Sequential, dialogs::kSlotA2, dialogs::kSlotT, dialogs::kSlotA1}, 20},
        {{Sequential, dialogs::kSlotA1, dialogs::kSlotA1, dialogs::kSlotNone}, -1},
        {{And, dialogs::kSlotA1, dialogs::kSlotA2, dialogs::kSlotA2}, -1},
        {{Or, dialogs::kSlotA1, dialogs::kSlotT, dialogs::kSlotA1}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(dialogs::combinationValue(c.choice), c.value);
}

TEST(AddressEventFormTest, RangeOutIsStoredReversedAndReadBackAsRangeOut) {
    // A Range Out from 0x100 to 0x200 is stored in the engine's range form with its ends swapped,
    // first 0x200 above last 0x100. Reading back tells it from Range In by that order alone:
    // 0x10..0x1F, with first below last, comes back as RangeIn.
    const AddressEvent out{AddressKind::RangeOut, 0x100, 0x200, 3};
    const dialogs::EngineAddress stored = dialogs::addressEventToEngine(out);
    EXPECT_EQ(stored.form, IN_FORM_RANGE);
    EXPECT_EQ(stored.first, 0x200);
    EXPECT_EQ(stored.last, 0x100);
    EXPECT_EQ(dialogs::addressEventFromEngine(stored.form, stored.first, stored.last, 3), out);
    EXPECT_EQ(dialogs::addressEventText(out), " Addr <= 0100  or  0200 <= Addr");
    const AddressEvent in = dialogs::addressEventFromEngine(IN_FORM_RANGE, 0x10, 0x1F, 1);
    EXPECT_EQ(in.kind, AddressKind::RangeIn);
    EXPECT_EQ(dialogs::addressEventText(in), " 0010 <= Addr <= 001F");
    // A single-form address reads back as a Point, and writing a Point to the engine puts its
    // address in the stored last field as well.
    const AddressEvent point = dialogs::addressEventFromEngine(IN_FORM_SINGLE, 0x1F0, 0x1F0, 2);
    EXPECT_EQ(point.kind, AddressKind::Point);
    EXPECT_EQ(dialogs::addressEventText(point), " 01F0");
    EXPECT_EQ(dialogs::addressEventToEngine(point).last, 0x1F0);
}

class EventDialogTest : public ProgramTest {};

TEST_F(EventDialogTest, AddressSubDialogChecksEveryFieldBeforeItGivesAnEvent) {
    struct Case {
        AddressKind kind;
        const char* first;
        const char* second;
        const char* pass;
        Field field;
    };
    // Each refused input names the field the dialog should return to. A Range In whose second
    // address is below the first is refused at Second, and so is a Range Out whose second address
    // is beyond the ROM. Pass counts 0 and 65536 are both refused at Pass.
    const Case cases[] = {
        {AddressKind::Point, "800", "", "1", Field::First},  // beyond the ROM
        {AddressKind::Point, "(", "", "1", Field::First},    // does not evaluate
        {AddressKind::RangeIn, "200", "100", "1", Field::Second},
        {AddressKind::RangeOut, "100", "800", "1", Field::Second},
        {AddressKind::RangeIn, "100", "200", "0", Field::Pass},
        {AddressKind::Point, "1F0", "", "65536", Field::Pass},
    };
    for (const Case& c : cases) {
        // The output event is filled with sevens, so the check after the call proves that a
        // refused input leaves it untouched; xdb_err is cleared so any error the check sets would
        // show.
        AddressEvent event{AddressKind::Point, 7, 7, 7};
        xdb_err = 0;
        EXPECT_EQ(dialogs::checkAddressEvent(document, {c.kind, c.first, c.second, c.pass}, event),
                  c.field)
            << c.first << " " << c.second << " " << c.pass;
        EXPECT_EQ(event, (AddressEvent{AddressKind::Point, 7, 7, 7}));
        EXPECT_EQ(xdb_err, 0);  // an input error only beeps
    }
    AddressEvent event;
    EXPECT_EQ(dialogs::checkAddressEvent(document, {AddressKind::Point, "1F0", "", "3"}, event),
              Field::None);
    // On an accepted Point the second address comes back as 0xFFFF rather than a copy of the
    // first, and the pass is taken from the text "3".
    EXPECT_EQ(event, (AddressEvent{AddressKind::Point, 0x1F0, 0xFFFF, 3}));
}

TEST_F(EventDialogTest, HardBreakSetWritesWhatTheListingShows) {
    ConditionDialogModel model(document, EventSetKind::HardBreak);
    ASSERT_TRUE(model.read()) << xdb_err;
    dialogs::ConditionEntry& e = model.entry();
    e.a1 = {AddressKind::Point, 0x100, 0xFFFF, 1};
    // In the listing below, this Range Out appears as START 0200 and END 0100, the swapped stored
    // form.
    e.a2 = {AddressKind::RangeOut, 0x100, 0x200, 3};
    // Trigger level 1 is listed as STATUS LOW, and the trigger pass "3" as PASS 00003 on the T
    // line.
    e.triggerLevel = 1;
    e.triggerPass = "3";
    e.combination = {CombinationType::Sequential, dialogs::kSlotT, dialogs::kSlotA1,
                     dialogs::kSlotNone};
    e.breakPoint = true;
    e.traceEvent = true;
    // Together with the break and trace flags, timer entry 1, count source 1 and count "100" make
    // up the MODE line BP|TE,TO,CYCLE,00100.
    e.timerEntry = 1;  // TimeOut
    e.countSource = 1;
    e.count = "100";
    ASSERT_EQ(model.set(), Field::None) << xdb_err;
    EXPECT_EQ(run("hb"),
              "A1\tADDRESS = 0100\tPASS = 00001\n"
              "A2\tSTART = 0200\tEND = 0100\tPASS = 00003\n"
              "T\tSTATUS  = LOW\tPASS = 00003\n"
              "CONDITION = SEQ T A1\n"
              "MODE\tBP|TE,TO,CYCLE,00100\n");

    // A dialog opened now shows the same settings, Range Out included.
    ConditionDialogModel again(document, EventSetKind::HardBreak);
    ASSERT_TRUE(again.read());
    EXPECT_EQ(again.entry().a2, e.a2);
    EXPECT_EQ(again.entry().combination, e.combination);
    // Passes and counts read back as five-digit zero-padded text, "00003" and "00100", not as they
    // were typed.
    EXPECT_EQ(again.entry().triggerPass, "00003");
    EXPECT_EQ(again.entry().count, "00100");
    EXPECT_EQ(again.entry().timerEntry, 1);
    EXPECT_TRUE(again.entry().breakPoint && again.entry().traceEvent);
    EXPECT_FALSE(again.entry().stackOverflow || again.entry().traceFull);
    const auto rows = again.statusRows();
    const char* label = LOAD_AddrToLab(0x100);  // symbols another test loaded may stay
    // A status row joins the slot, the address text, the label and the pass with tabs; when there
    // is no label, its field is left empty between the tabs.
    EXPECT_EQ(rows[2], std::string("A1\t 0100\t") + (label ? label : "") + "\t00001");
    EXPECT_EQ(rows[3], "A2\t Addr <= 0100  or  0200 <= Addr\t00003");
    EXPECT_EQ(again.subDialogTitle(dialogs::kSlotA2), "Break Point A2");
}

TEST_F(EventDialogTest, RefusedSetWritesNothingAndNamesTheField) {
    // A fresh session's hard-break defaults: the listing every refused case must leave unchanged.
    ASSERT_EQ(run("hb"),
              "A1\tADDRESS = 0000\tPASS = 00001\n"
              "A2\tADDRESS = 0000\tPASS = 00001\n"
              "T\tSTATUS  = HIGH\tPASS = 00001\n"
              "CONDITION = A1\n"
              "MODE\tBP\n");
    const std::string before = run("hb");
    struct Case {
        const char* what;
        void (*change)(dialogs::ConditionEntry&);
        Field field;
    };
    // The count limit is 2, since "1" is refused and "2" is accepted below. Timer entries 1
    // (TimeOut) and 3 (DelayCount) require Break Point, while entry 2 (TimeCount) does not.
    const Case cases[] = {
        {"trigger pass 0", [](auto& e) { e.triggerPass = "0"; }, Field::TriggerPass},
        {"count 1", [](auto& e) { e.count = "1"; }, Field::Count},
        {"TimeOut without Break Point",
         [](auto& e) {
             e.breakPoint = false;
             e.timerEntry = 1;
         },
         Field::BreakPoint},
        {"DelayCount without Break Point",
         [](auto& e) {
             e.breakPoint = false;
             e.timerEntry = 3;
         },
         Field::BreakPoint},
        {"Sequential A1, A1",
         [](auto& e) {
             e.combination = {CombinationType::Sequential, dialogs::kSlotA1, dialogs::kSlotA1,
                              dialogs::kSlotNone};
         },
         Field::FirstSlot},
    };
    for (const Case& c : cases) {
        ConditionDialogModel model(document, EventSetKind::HardBreak);
        ASSERT_TRUE(model.read());
        // A1 is given a valid new value before the refused field is set. The unchanged listing
        // then shows that every field is checked before anything is written.
        model.entry().a1 = {AddressKind::Point, 0x123, 0xFFFF, 5};  // edited, never written
        c.change(model.entry());
        EXPECT_EQ(model.set(), c.field) << c.what;
        EXPECT_EQ(run("hb"), before) << c.what;
    }
    // The limits themselves are accepted: count 2, TimeCount without a break.
    ConditionDialogModel model(document, EventSetKind::HardBreak);
    ASSERT_TRUE(model.read());
    model.entry().count = "2";
    model.entry().breakPoint = false;
    model.entry().stackOverflow = true;
    model.entry().timerEntry = 2;
    ASSERT_EQ(model.set(), Field::None) << xdb_err;
    // Stack overflow is listed as SO and timer entry 2 as TC. The default count source is listed
    // as TIME with count 00002.
    EXPECT_NE(run("hb").find("MODE\tSO,TC,TIME,00002\n"), std::string::npos);
}

TEST_F(EventDialogTest, TracePointSetsRangeAndTimerAndEngineFailuresStopTheWrites) {
    ConditionDialogModel model(document, EventSetKind::TracePoint);
    ASSERT_TRUE(model.read());
    model.entry().a1 = {AddressKind::RangeIn, 0x10, 0x1F, 2};
    // The third slot, T, is not used by an Or. After set, the entry itself holds kSlotNone there,
    // and the listed condition is just A2.
    model.entry().combination = {CombinationType::Or, dialogs::kSlotA2, dialogs::kSlotNone,
                                 dialogs::kSlotT};
    // Range 2 and timer 0 are listed as ABOUT,NO on the MODE line.
    model.entry().range = 2;       // About Trace
    model.entry().timerEntry = 0;  // NotUse
    ASSERT_EQ(model.set(), Field::None) << xdb_err;
    EXPECT_EQ(model.entry().combination.third, dialogs::kSlotNone);
    EXPECT_EQ(run("rp"),
              "A1\tSTART = 0010\tEND = 001F\tPASS = 00002\n"
              "A2\tADDRESS = 0000\tPASS = 00001\n"
              "T\tSTATUS  = HIGH\tPASS = 00001\n"
              "CONDITION = A2\n"
              "MODE\tABOUT,NO\n");
    EXPECT_EQ(model.subDialogTitle(dialogs::kSlotA1), "Trace Point A1");

    // The engine refuses an address beyond the ROM: the combination before it stays
    // written, the rest does not.
    model.entry().combination = {CombinationType::And, dialogs::kSlotT, dialogs::kSlotNone,
                                 dialogs::kSlotNone};
    // A2 at 0x7FFF is refused only by the engine, not by the dialog's own checks. The listing
    // afterwards shows CONDITION = T written, while A2 and the new range are not. So the writes
    // run in order, with the combination ahead of A2 and the mode after it, and they stop at the
    // first failure.
    model.entry().a2 = {AddressKind::Point, 0x7FFF, 0xFFFF, 1};
    model.entry().range = 3;
    EXPECT_EQ(model.set(), Field::Engine);
    // The engine's error code stays in xdb_err for the caller to report.
    EXPECT_EQ(xdb_err, 1450);
    EXPECT_EQ(run("rp"),
              "A1\tSTART = 0010\tEND = 001F\tPASS = 00002\n"
              "A2\tADDRESS = 0000\tPASS = 00001\n"
              "T\tSTATUS  = HIGH\tPASS = 00001\n"
              "CONDITION = T\n"
              "MODE\tABOUT,NO\n");
}

TEST_F(EventDialogTest, MeasurementPointSetWritesPointsModeAndSource) {
    dialogs::MeasureDialogModel model(document);
    ASSERT_TRUE(model.read());
    // The start point reads back as four hex digits.
    EXPECT_EQ(model.entry().start, "0000");
    model.entry().start = "10";
    model.entry().end = "800";  // beyond the ROM: nothing is written
    model.entry().mode = 5;
    // End "800" is refused, and the start "10" edited alongside it is not written either.
    EXPECT_EQ(model.set(), Field::End);
    const std::string untouched = run("mp");
    EXPECT_NE(untouched.find(" MP START   = 0000\n"), std::string::npos) << untouched;
    model.entry().end = "1F";
    ASSERT_EQ(model.set(), Field::None) << xdb_err;
    // Mode index 5 is listed as item 6, and the default source is listed as TIME.
    EXPECT_EQ(run("mp"),
              " MP START   = 0010\n MP END     = 001F\n"
              " MP MODE    =  6.From MPointStart To MPointEnd\n"
              " MP SOURCE = TIME\n");
    model.entry().source = 1;
    ASSERT_EQ(model.set(), Field::None);
    dialogs::MeasureDialogModel again(document);
    ASSERT_TRUE(again.read());
    EXPECT_EQ(again.entry().source, 1);
    // A new model reads back the stored source and mode, and the end as padded text "001F".
    EXPECT_EQ(again.entry().mode, 5);
    EXPECT_EQ(again.entry().end, "001F");
}

// A1 at `mark`, A2 at `loop`: only the sequence A1 then A2 counts A2's passes after the first
// mark, so with pass count 2 the break comes before the third `loop`, after exactly 7
// one-cycle instructions (without the sequence it would be the second `loop`).
TEST_F(EventDialogTest, SequenceWithPassCountBreaksAtTheKnownCycle) {
    loadProgram("seq.asm",
                "        .ORG 0\n"
                "start:  NOP\n"
                "loop:   NOP\n"
                "mark:   NOP\n"
                "        B loop\n");
    ASSERT_EQ(document.SetBreakMode(IN_BREAK_HARD), 1);
    ConditionDialogModel model(document, EventSetKind::HardBreak);
    ASSERT_TRUE(model.read());
    dialogs::AddressEvent a1;
    dialogs::AddressEvent a2;
    // The addresses are given as the names `mark` and `loop`, which resolve through the symbols
    // loadProgram loaded.
    ASSERT_EQ(dialogs::checkAddressEvent(document, {AddressKind::Point, "mark", "", "1"}, a1),
              Field::None);
    ASSERT_EQ(dialogs::checkAddressEvent(document, {AddressKind::Point, "loop", "", "2"}, a2),
              Field::None);
    model.entry().a1 = a1;
    model.entry().a2 = a2;
    model.entry().combination = {CombinationType::Sequential, dialogs::kSlotA1, dialogs::kSlotA2,
                                 dialogs::kSlotNone};
    model.entry().breakPoint = true;
    model.entry().timerEntry = 0;
    ASSERT_EQ(model.set(), Field::None) << xdb_err;
    ASSERT_EQ(IN1_Set_HardBP(), 1) << xdb_err;

    dialogs::MeasureDialogModel measure(document);
    ASSERT_TRUE(measure.read());
    // Measuring from Go to Break in cycles makes cycles[1] the count of the seven one-cycle
    // instructions run before the break.
    measure.entry().mode = 0;    // from Go to Break
    measure.entry().source = 1;  // cycles
    ASSERT_EQ(measure.set(), Field::None) << xdb_err;

    ASSERT_EQ(document.GoBreak(0), 1) << xdb_err;
    waitStopped();
    int32_t pc = -1;
    ASSERT_EQ(document.GetPC(&pc), 1);
    // The PC is `loop`, whose third arrival has not yet executed.
    EXPECT_EQ(pc, 1);
    uint32_t cycles[2] = {};
    ASSERT_EQ(IN2_Measure_cycle(cycles), 1) << xdb_err;
    EXPECT_EQ(cycles[0], 0u);
    EXPECT_EQ(cycles[1], 7u);
}

}  // namespace
}  // namespace korvo::test
