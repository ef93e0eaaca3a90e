// The Memory, Dump, Register and Watch windows driven offscreen against a private q90ice:
// an edit in one window reaches the others and the command language, a register change is
// highlighted after a step, and the watch points survive a restart through the settings.
#include <gtest/gtest.h>
#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "command/outputsink.h"
#include "command/session.h"
#include "dialogs/fielddialog.h"
#include "dialogs/watchdialogs.h"
#include "guidriver.h"
#include "guifixture.h"
#include "iceserverthread.h"
#include "shell/gui/guiapp.h"
#include "shell/gui/mainframe.h"
#include "windows/memorywindow.h"
#include "windows/registerwindow.h"
#include "windows/watchwindow.h"

namespace {

namespace fs = std::filesystem;
using korvo::gui::GuiApp;
using korvo::gui::GuiOptions;
using korvo::gui::MainFrame;
using korvo::test::iniPath;
using korvo::test::ModalAnswers;
using korvo::test::waitFor;

// Fills the open field dialog's fields and presses OK.
ModalAnswers::Answer fill(std::vector<QString> texts) {
    return [texts](QWidget* dialog) {
        auto* fields = qobject_cast<korvo::dialogs::FieldDialog*>(dialog);
        ASSERT_NE(fields, nullptr);
        for (std::size_t i = 0; i < texts.size(); ++i) fields->field(i)->setText(texts[i]);
        fields->accept();
    };
}

// The windows come back after a restart.
class DataWindowGuiTest : public korvo::test::GuiTest {
protected:
    DataWindowGuiTest() : GuiTest("[OTHER]\nHIDE=1\nResume=1\n") {}
    template <class Window>
    Window* open(int32_t kind) {
        auto* window = qobject_cast<Window*>(m_frame->openWindow(kind));
        EXPECT_NE(window, nullptr) << kind;
        return window;
    }
};

TEST_F(DataWindowGuiTest, ANibbleEditedInTheMemoryWindowShowsInTheDumpWindowAndDumpnibble) {
    using korvo::windows::MemoryWindow;
    auto* memory = open<MemoryWindow>(korvo::windows::kMemoryWindow);
    auto* dump = open<MemoryWindow>(korvo::windows::kDumpWindow);
    ASSERT_TRUE(memory && dump);

    ModalAnswers answers;
    // A value too large for a nibble keeps the dialog open with its error; 9 is written.
    answers.add([](QWidget* dialog) {
        auto* fields = qobject_cast<korvo::dialogs::FieldDialog*>(dialog);
        ASSERT_NE(fields, nullptr);
        EXPECT_EQ(fields->field(0)->text(), QStringLiteral("012"));
        fields->field(1)->setText(QStringLiteral("10"));
        fields->accept();
        EXPECT_TRUE(fields->isVisible());
        fields->field(1)->setText(QStringLiteral("9"));
        fields->accept();
    });
    answers.add(ModalAnswers::ok);  // the error message box, answered first
    memory->editUnit(0x012);
    ASSERT_TRUE(answers.allAnswered());

    EXPECT_EQ(dump->view().unit(0x012), 9u);
    EXPECT_EQ(dump->view().rows()[1].cells[2], "  9");
    EXPECT_EQ(memory->view().unit(0x012), 9u);

    const std::string nibbles = listing("dumpnibble 10,1f");
    EXPECT_NE(nibbles.find("010:   0   0   9"), std::string::npos) << nibbles;
}

TEST_F(DataWindowGuiTest, AChangedAccumulatorIsHighlightedAfterAStep) {
    using korvo::windows::RegisterView;
    auto* reg = open<korvo::windows::RegisterWindow>(korvo::windows::kRegisterWindow);
    ASSERT_NE(reg, nullptr);
    const QColor normal = reg->field(RegisterView::kA)->palette().color(QPalette::Text);

    ModalAnswers answers;
    answers.add(fill({QStringLiteral("7")}));
    reg->button(RegisterView::kRegA)->click();
    ASSERT_TRUE(answers.allAnswered());
    EXPECT_EQ(reg->field(RegisterView::kA)->text(), QStringLiteral("7"));
    // The MCU's TM has a button and a two-digit field; the read-only TC only a label.
    ASSERT_NE(reg->button(16), nullptr);
    EXPECT_EQ(reg->button(17), nullptr);
    answers.add(fill({QStringLiteral("42")}));
    reg->button(16)->click();
    ASSERT_TRUE(answers.allAnswered());
    ASSERT_NE(reg->mcuField(0), nullptr);
    EXPECT_EQ(reg->mcuField(0)->text(), QStringLiteral("42"));

    m_frame->runCommand(korvo::gui::kCmdStep);
    EXPECT_TRUE(waitFor([&] { return m_app->document().runState() != KORVO_RUNNING; }));
    const QColor shown = reg->field(RegisterView::kA)->palette().color(QPalette::Text);
    EXPECT_NE(shown, normal);
    EXPECT_EQ(shown, QColor(Qt::red));
    EXPECT_EQ(reg->field(RegisterView::kPC)->palette().color(QPalette::Text), QColor(Qt::red));
}

TEST_F(DataWindowGuiTest, WatchSamplingFollowsTheRunningDemoOnlyWhenSwitchedOn) {
    using korvo::windows::WatchList;
    using korvo::windows::WatchWindow;
    auto* watch = open<WatchWindow>(korvo::windows::kWatchWindow);
    ASSERT_NE(watch, nullptr);
    ASSERT_TRUE(watch->list().addMemory("TICKS", korvo::windows::kSize8Bit, 0));
    watch->list().readRows(0, watch->list().rowCount());
    const std::string atStop = watch->list().cellText(0, WatchList::kDataColumn);
    ASSERT_NE(atStop, korvo::windows::kNotActive);

    // Off: nothing samples the run.
    m_frame->runCommand(korvo::gui::kCmdGo);
    ASSERT_EQ(m_app->document().runState(), KORVO_RUNNING);
    EXPECT_FALSE(watch->sampling());
    // On while running: the interrupt's tick count moves in the window.
    watch->runCommand(WatchWindow::kSampling);
    EXPECT_TRUE(watch->sampling());
    EXPECT_TRUE(waitFor(
        [&] { return watch->list().cellText(0, WatchList::kDataColumn) != atStop; }));
    EXPECT_EQ(m_app->document().runState(), KORVO_RUNNING);

    m_frame->runCommand(korvo::gui::kCmdStop);
    EXPECT_TRUE(waitFor([&] { return !watch->sampling(); }));
}

TEST_F(DataWindowGuiTest, AWatchPointOfASymbolSurvivesARestart) {
    auto* watch = open<korvo::windows::WatchWindow>(korvo::windows::kWatchWindow);
    ASSERT_NE(watch, nullptr);
    ModalAnswers answers;
    answers.add([](QWidget* dialog) {
        auto* add = qobject_cast<korvo::dialogs::WatchAddDialog*>(dialog);
        ASSERT_NE(add, nullptr);
        add->addressField()->setText(QStringLiteral("TICKS"));
        add->sizeField()->setCurrentIndex(1);  // 8Bit
        add->accept();
    });
    watch->runCommand(korvo::windows::WatchWindow::kAdd);
    ASSERT_TRUE(answers.allAnswered());
    ASSERT_EQ(watch->list().size(), 1u);
    EXPECT_TRUE(watch->list().point(0)->valid);

    closeApp();
    EXPECT_EQ(korvo::platform::settings().getString("WatchWindow", "wp000", ""),
              "MEM WORD_ HEX TICKS");
    startApp();
    korvo::windows::WatchWindow* again = nullptr;
    for (QMdiSubWindow* w : m_frame->mdiArea()->subWindowList())
        if (auto* found = qobject_cast<korvo::windows::WatchWindow*>(w)) again = found;
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->list().size(), 1u);
    const korvo::windows::WatchPoint* p = again->list().point(0);
    EXPECT_EQ(p->expression, "TICKS");
    EXPECT_EQ(p->size, korvo::windows::kSize8Bit);
    EXPECT_TRUE(p->valid);
    EXPECT_EQ(p->address, 0x010u);
}

}  // namespace

// The debugger against q90ice's server in this process, so that the frames it sends can be
// counted.
class DataWindowFramesTest : public ::testing::Test {
protected:
    static constexpr const char* kSerial = "GUIICE22";
    DataWindowFramesTest() : m_ice(kSerial) {}
    void SetUp() override {
        ASSERT_TRUE(m_ice.start(std::string(KORVO_DATA_DIR) + "/Q90A20.DAT"));
        fs::remove(iniPath());
        fs::create_directories(fs::path(iniPath()).parent_path());
        std::ofstream(iniPath()) << "[OTHER]\nHIDE=1\nResume=0\n[INIT]\nMCU=Q90A20\nGROUP=Q90A20\n"
                                 << "DBG=" << KORVO_DATA_DIR << "/q90.dbg\n[WIRELET]\nIF=0\n"
                                 << "SERIALNO=" << kSerial << "\n";
        m_app = std::make_unique<GuiApp>(GuiOptions{});
        ASSERT_TRUE(m_app->start());
        m_frame = m_app->frame();
        const std::string demo = std::string(KORVO_DEMO_DIR) + "/demo.hex";
        int32_t warning = 0;
        ASSERT_EQ(m_app->document().LoadFile(demo.c_str(), 4, &warning), 1);
    }
    void TearDown() override {
        if (m_frame) {
            m_frame->setExitWithoutAsking();
            m_frame->close();
        }
        m_app.reset();
        fs::remove(iniPath());
    }
    // Requests of code ("*": all) since the last reset.
    uint64_t frames(const char* code) { return m_ice.faults().requests(code); }
    void step() {
        m_ice.faults().resetTally();
        m_frame->runCommand(korvo::gui::kCmdStep);
        QApplication::processEvents();
    }

    korvo::test::IceServerThread m_ice;
    std::unique_ptr<GuiApp> m_app;
    MainFrame* m_frame = nullptr;
};

TEST_F(DataWindowFramesTest, AStepReadsEachVisibleRangeOnce) {
    step();
    // The status timer's polls ("22") may fall into either measurement.
    const uint64_t alone = frames("*") - frames("22");
    const uint64_t aloneRam = frames("40");
    const uint64_t aloneRegisters = frames("26");

    using korvo::windows::MemoryWindow;
    auto* memory = qobject_cast<MemoryWindow*>(m_frame->openWindow(korvo::windows::kMemoryWindow));
    auto* dump = qobject_cast<MemoryWindow*>(m_frame->openWindow(korvo::windows::kDumpWindow));
    auto* reg = m_frame->openWindow(korvo::windows::kRegisterWindow);
    auto* watch = qobject_cast<korvo::windows::WatchWindow*>(
        m_frame->openWindow(korvo::windows::kWatchWindow));
    ASSERT_TRUE(memory && dump && reg && watch);
    for (int i = 19; i >= 0; --i)
        ASSERT_TRUE(watch->list().addMemory(std::to_string(i), korvo::windows::kSize4Bit, 0));
    // Sizes that keep each view's visible RAM inside one mapped run (000-03F).
    dump->resize(560, 160);
    memory->resize(300, 420);
    watch->resize(400, 420);
    QApplication::processEvents();
    ASSERT_LE(dump->view().visibleRows(), 4);
    ASSERT_GE(memory->view().visibleRows(), 8);
    ASSERT_LE(memory->view().visibleRows(), 64);
    ASSERT_GE(watch->pane()->visibleRows(), 8);

    step();
    // One RAM read each for the Memory, Dump and Watch windows and the Register window's
    // Data nibble; one register read for all of the Register window's main registers and
    // one for each of the MCU's listed registers TM, TC and IC (read one at a time).
    EXPECT_EQ(frames("40") - aloneRam, 4u);
    EXPECT_EQ(frames("26") - aloneRegisters, 4u);
    EXPECT_EQ(frames("*") - frames("22") - alone, 8u);
}
