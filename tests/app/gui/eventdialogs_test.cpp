// The event dialogs driven offscreen from the main frame against a private q90ice: what
// H/W Break, Trace Point and Measurement Point set is what the same session's `hb`, `rp`
// and `mp` list afterwards; Cancel changes nothing, also after a sub-dialog's OK.
#include <gtest/gtest.h>
#include <korvoeng/korvoeng.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <memory>
#include <string>

#include "dialogs/eventdialogs.h"
#include "guidriver.h"
#include "guifixture.h"
#include "shell/gui/guiapp.h"
#include "shell/gui/mainframe.h"

namespace {

using korvo::dialogs::AddressEventDialog;
using korvo::dialogs::AddressKind;
using korvo::dialogs::ConditionDialog;
using korvo::dialogs::MeasurePointDialog;
using korvo::test::ModalAnswers;

using EventDialogsTest = korvo::test::GuiTest;

TEST_F(EventDialogsTest, HardBreakSetsASequenceAndCancelChangesNothing) {
    ASSERT_TRUE(m_frame->action(korvo::gui::kCmdHardBreak)->isEnabled());
    const std::string before = listing("hb");

    // Cancel after a sub-dialog's OK and other edits: nothing is written.
    {
        ModalAnswers answers;
        answers.add([](QWidget* dialog) {
            auto* d = qobject_cast<ConditionDialog*>(dialog);
            ASSERT_NE(d, nullptr);
            d->typeButton(korvo::dialogs::CombinationType::Or)->click();
            d->countField()->setText("300");
            d->addressButton(korvo::dialogs::kSlotA1)->click();  // answered below
            EXPECT_NE(d->statusList()->item(2)->text().toStdString().find("0123"),
                      std::string::npos);
            ModalAnswers::cancel(d);
        });
        answers.add([](QWidget* dialog) {
            auto* sub = qobject_cast<AddressEventDialog*>(dialog);
            ASSERT_NE(sub, nullptr);
            EXPECT_EQ(sub->windowTitle().toStdString(), "Break Point A1");
            sub->firstField()->setText("123");
            sub->accept();
        });
        answers.add([](QWidget*) {});  // the H/W Break dialog active again, if seen
        m_frame->runCommand(korvo::gui::kCmdHardBreak);
        // The H/W Break dialog may be seen once more when it is active again after the
        // sub-dialog (a busy machine): only the first two count.
        ASSERT_GE(answers.seen().size(), 2u);
        EXPECT_EQ(answers.seen()[0], "H/W Break");
        EXPECT_EQ(answers.seen()[1], "Break Point A1");
    }
    EXPECT_EQ(listing("hb"), before);

    // A sequence A2 then T then A1 with a Range Out A2, the trigger low and a timer.
    ModalAnswers set;
    set.add([](QWidget* dialog) {
        auto* d = qobject_cast<ConditionDialog*>(dialog);
        ASSERT_NE(d, nullptr);
        using korvo::dialogs::kSlotA1;
        using korvo::dialogs::kSlotA2;
        using korvo::dialogs::kSlotNone;
        using korvo::dialogs::kSlotT;
        d->typeButton(korvo::dialogs::CombinationType::Sequential)->click();
        d->slotButton(0, kSlotA2)->click();
        d->slotButton(1, kSlotNone)->click();
        EXPECT_FALSE(d->slotButton(2, kSlotA1)->isEnabled());
        d->slotButton(1, kSlotT)->click();
        EXPECT_TRUE(d->slotButton(2, kSlotA1)->isEnabled());
        d->slotButton(2, kSlotA1)->click();
        d->addressButton(kSlotA2)->click();  // answered below
        d->levelButton(1)->click();
        d->triggerPassField()->setText("4");
        d->modeBox(IN_HB_MODE_BP)->setChecked(false);
        d->modeBox(IN_HB_MODE_TF)->setChecked(true);
        d->timerList()->setCurrentIndex(1);  // TimeOut needs Break Point
        d->sourceList()->setCurrentIndex(1);
        d->countField()->setText("1000");
        d->accept();
        EXPECT_TRUE(d->isVisible());
        d->modeBox(IN_HB_MODE_BP)->setChecked(true);
        d->accept();
    });
    set.add([](QWidget* dialog) {
        auto* sub = qobject_cast<AddressEventDialog*>(dialog);
        ASSERT_NE(sub, nullptr);
        sub->kindButton(AddressKind::RangeOut)->click();
        EXPECT_TRUE(sub->secondField()->isVisible());
        sub->firstField()->setText("100");
        sub->secondField()->setText("200");
        sub->passField()->setText("2");
        sub->accept();
    });
    set.add([](QWidget*) {});
    m_frame->runCommand(korvo::gui::kCmdHardBreak);
    ASSERT_GE(set.seen().size(), 2u);
    EXPECT_EQ(set.seen()[0], "H/W Break");
    EXPECT_EQ(set.seen()[1], "Break Point A2");
    EXPECT_EQ(listing("hb"),
              "A1\tADDRESS = 0000\tPASS = 00001\n"
              "A2\tSTART = 0200\tEND = 0100\tPASS = 00002\n"
              "T\tSTATUS  = LOW\tPASS = 00004\n"
              "CONDITION = SEQ A2 T A1\n"
              "MODE\tBP|TF,TO,CYCLE,01000\n");
    int32_t combination = 0;
    ASSERT_EQ(IN1_Get_hb_Combination(&combination), 1);
    EXPECT_EQ(combination, 20);
}

TEST_F(EventDialogsTest, TracePointAndMeasurementPointSetWhatTheListingsShow) {
    ASSERT_TRUE(m_frame->action(korvo::gui::kCmdTracePoint)->isEnabled());
    ASSERT_TRUE(m_frame->action(korvo::gui::kCmdMeasurePoint)->isEnabled());
    {
        ModalAnswers answers;
        answers.add([](QWidget* dialog) {
            auto* d = qobject_cast<ConditionDialog*>(dialog);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->modeBox(IN_HB_MODE_BP), nullptr);  // Trace Range in its place
            d->rangeButton(3)->click();
            d->timerList()->setCurrentIndex(3);  // DelayCount: no Break Point needed here
            d->accept();
        });
        m_frame->runCommand(korvo::gui::kCmdTracePoint);
        EXPECT_EQ(answers.seen(), (std::vector<std::string>{"Trace Point"}));
    }
    EXPECT_NE(listing("rp").find("MODE\tAFTER,DC,TIME,00002\n"), std::string::npos);

    {
        ModalAnswers measure;
        measure.add([](QWidget* dialog) {
            auto* d = qobject_cast<MeasurePointDialog*>(dialog);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->modeList()->itemText(7).toStdString(), "8. From MP Start to Break");
            d->modeList()->setCurrentIndex(7);
            d->sourceList()->setCurrentIndex(1);
            d->startField()->setText("7FFF");  // beyond the ROM: stays open
            d->accept();
            EXPECT_TRUE(d->isVisible());
            d->startField()->setText("20");
            d->endField()->setText("30");
            d->accept();
        });
        m_frame->runCommand(korvo::gui::kCmdMeasurePoint);
    }
    EXPECT_EQ(listing("mp"),
              " MP START   = 0020\n MP END     = 0030\n"
              " MP MODE    =  8.From MPointStart To Break\n"
              " MP SOURCE = CYCLE\n");
    // Cancel writes nothing.
    ModalAnswers cancel;
    cancel.add([](QWidget* dialog) {
        auto* d = qobject_cast<MeasurePointDialog*>(dialog);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->startField()->text().toStdString(), "0020");
        d->startField()->setText("40");
        ModalAnswers::cancel(d);
    });
    m_frame->runCommand(korvo::gui::kCmdMeasurePoint);
    EXPECT_NE(listing("mp").find(" MP START   = 0020\n"), std::string::npos);
}

}  // namespace
