// The Trace window's own widget behaviour offscreen against the demo: the modeless Address
// Search and the "Address search" box whose STOP ends Come and Address Search without a
// change, the Label edge dragged in the bus header, the View Source dialog, and the fonts
// of the analysis windows next to the code windows'.
#include <gtest/gtest.h>
#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

#include "analysisfixture.h"
#include "windows/analysiswindows.h"
#include "windows/codewindow.h"

namespace {

using korvo::test::AnalysisWindowsTest;
using korvo::test::ModalAnswers;
namespace w = korvo::windows;

class TraceWindowTest : public AnalysisWindowsTest {
protected:
    w::TraceWindow* openTrace() {
        return qobject_cast<w::TraceWindow*>(m_frame->openWindow(w::kTraceWindow));
    }
    // Runs action while a timer presses STOP as soon as the search box shows; true when the
    // box was seen with its title.
    static bool stopDuring(w::TraceWindow* trace, const std::function<void()>& action) {
        bool seen = false;
        QTimer presser;
        presser.setInterval(0);
        QObject::connect(&presser, &QTimer::timeout, [&] {
            if (!trace->searching() || !trace->stopBox()->isVisible()) return;
            seen = trace->stopBox()->windowTitle() == QStringLiteral("Address search");
            for (QPushButton* b : trace->stopBox()->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("STOP")) b->click();
        });
        presser.start();
        action();
        presser.stop();
        return seen;
    }
    std::string setting(const std::string& key) {
        return korvo::platform::settings().getString("Resume", key, "");
    }
};

TEST_F(TraceWindowTest, AddressSearchIsModelessAndStopEndsLongSearchesUnchanged) {
    ModalAnswers answers;  // error boxes are answered here
    w::TraceWindow* trace = openTrace();
    ASSERT_NE(trace, nullptr);
    runToMainLoop(200);
    ASSERT_GT(trace->model().lastCycle() - trace->model().firstCycle(), 2000);
    trace->runCommand(w::kCmdModeDisasm);
    const int32_t end = trace->model().currentCycle();

    trace->runCommand(w::kCmdViewAddressSearch);
    w::AddressSearchDialog* dialog = trace->addressSearchDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->backward()->isChecked());
    trace->runCommand(w::kCmdViewAddressSearch);
    EXPECT_EQ(trace->addressSearchDialog(), dialog);  // a second request activates it

    // 07FF never runs: STOP ends the search through the whole area with nothing changed.
    dialog->field()->setText("7FF");
    EXPECT_TRUE(stopDuring(trace, [&] { dialog->findNextButton()->click(); }));
    EXPECT_FALSE(trace->searching());
    EXPECT_FALSE(trace->stopBox()->isVisible());
    EXPECT_TRUE(trace->model().stopped());
    EXPECT_EQ(trace->model().currentCycle(), end);
    EXPECT_TRUE(answers.seen().empty());
    EXPECT_TRUE(trace->view()->isEnabled());

    // Without STOP the search ends at the area's start with 10026, still unchanged.
    dialog->findNextButton()->click();
    EXPECT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(trace->model().currentCycle(), end);

    // The start-up code ran once, at the beginning of the area.
    uint32_t start = 0;
    ASSERT_EQ(m_app->document().EvalExpression("start", 16, EXP_CONTEXT_LABEL, &start), 1);
    dialog->field()->setText(QString::number(start, 16));
    dialog->findNextButton()->click();
    EXPECT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(trace->model().currentAddress(), static_cast<int32_t>(start));
    const int32_t startCycle = trace->model().currentCycle();
    EXPECT_LT(startCycle, end - 1000);

    // Come back there from the end in the source presentation: STOP, then to the end.
    trace->runCommand(w::kCmdModeSource);
    ASSERT_EQ(trace->model().presentation(), w::kTraceSource);
    int32_t line = 0;
    const char* name = nullptr;
    ASSERT_EQ(LOAD_AddrToLine(static_cast<int32_t>(start), &line, &name), 1);
    const std::string file = name;
    ASSERT_TRUE(trace->model().gotoCycle(std::to_string(trace->model().lastCycle())));
    ASSERT_EQ(trace->model().sourceFile(), file);
    const int32_t last = trace->model().currentCycle();
    trace->model().setCursorLine(line);
    EXPECT_TRUE(stopDuring(trace, [&] { trace->runCommand(w::kCmdTraceCome); }));
    EXPECT_TRUE(trace->model().stopped());
    EXPECT_EQ(trace->model().currentCycle(), last);
    trace->runCommand(w::kCmdTraceCome);
    EXPECT_EQ(trace->model().currentCycle(), startCycle);
    EXPECT_EQ(answers.seen().size(), 1u);
}

TEST_F(TraceWindowTest, LabelEdgeIsDraggedInTheBusHeaderAndKeptInTheViewKey) {
    w::TraceWindow* trace = openTrace();
    ASSERT_NE(trace, nullptr);
    runToMainLoop();
    trace->runCommand(w::kCmdModeBus);
    w::RowView* view = trace->view();
    QWidget* port = view->viewport();
    const int cw = view->charWidth();
    const int y = view->fontMetrics().lineSpacing() / 2;
    const auto drag = [&](int from, int to) {
        QTest::mousePress(port, Qt::LeftButton, {}, QPoint(from, y));
        QTest::mouseMove(port, QPoint(to, y));
        QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(to, y));
    };
    drag((8 + 12) * cw, (8 + 20) * cw + 1);
    EXPECT_EQ(trace->model().labelWidth, 20);
    drag((8 + 5) * cw, (8 + 40) * cw);  // not on the edge: nothing moves
    EXPECT_EQ(trace->model().labelWidth, 20);
    drag((8 + 20) * cw, 0);  // the narrowest is one character
    EXPECT_EQ(trace->model().labelWidth, 1);
    drag((8 + 1) * cw, (8 + 16) * cw);
    EXPECT_EQ(trace->model().labelWidth, 16);

    // The horizontal scroll bar shifts the last column over 256 characters.
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 256);
    view->horizontalScrollBar()->setValue(3);
    EXPECT_EQ(trace->model().offsets[0], 3);

    trace->close();  // the view key is written on every close
    EXPECT_EQ(setting("Trace Window1View"), "1,3,0,0,1,16");
}

TEST_F(TraceWindowTest, ViewSourceOffersFilesAndFunctions) {
    w::TraceWindow* trace = openTrace();
    ASSERT_NE(trace, nullptr);
    runToMainLoop();
    trace->runCommand(w::kCmdModeSource);
    ASSERT_EQ(trace->model().presentation(), w::kTraceSource);
    std::string chosen;
    ModalAnswers answers;
    answers.add([&](QWidget* dialog) {
        QStringList labels;
        for (QLabel* label : dialog->findChildren<QLabel*>()) labels << label->text();
        EXPECT_TRUE(labels.contains(QStringLiteral("Object/Source:")));
        EXPECT_TRUE(labels.contains(QStringLiteral("Func:")));
        const QList<QListWidget*> lists = dialog->findChildren<QListWidget*>();
        ASSERT_EQ(lists.size(), 2);
        const QList<QListWidgetItem*> subs =
            lists[0]->findItems(QStringLiteral("subs"), Qt::MatchContains);
        ASSERT_EQ(subs.size(), 1);
        lists[0]->setCurrentItem(subs[0]);
        chosen = subs[0]->text().toStdString();
        ModalAnswers::ok(dialog);
    });
    trace->runCommand(w::kCmdViewSource);
    EXPECT_EQ(answers.seen(), (std::vector<std::string>{"Source"}));
    EXPECT_EQ(trace->model().sourceFile(), chosen);
    EXPECT_EQ(trace->model().topLine(), 1);
    EXPECT_EQ(trace->statusPane(7)->text().toStdString(), "subs.asm");
}

TEST_F(TraceWindowTest, AnalysisWindowsTakeTheCodeWindowsFontAndSaveTheirOwn) {
    runToMainLoop();
    w::TraceWindow* trace = openTrace();
    auto* coverage = qobject_cast<w::CoverageWindow*>(m_frame->openWindow(w::kCoverageWindow));
    ASSERT_NE(trace, nullptr);
    ASSERT_NE(coverage, nullptr);
    w::coverageAreas().push_back(w::CoverageArea{0, 0x7FF, "", 0.0});
    coverage->openSource(0);
    auto* source = find<w::CoverageSourceWindow>();
    ASSERT_NE(source, nullptr);
    auto* code = find<w::CodeWindow>();
    if (code == nullptr)
        code = qobject_cast<w::CodeWindow*>(m_frame->openWindow(w::kProgramWindow));
    ASSERT_NE(code, nullptr);

    const auto sameFont = [&](int points) {
        const QFont expected = code->pane()->font();
        if (points > 0) {
            EXPECT_EQ(expected.pointSize(), points);
        }
        for (const QFont& font :
             {trace->viewFont(), trace->view()->font(), coverage->viewFont(),
              coverage->view()->font(), source->viewFont(), source->view()->font()}) {
            EXPECT_EQ(font.family(), expected.family());
            EXPECT_EQ(font.pointSize(), expected.pointSize());
        }
    };
    sameFont(0);
    // Another default font: every window takes it (update 1200).
    korvo::platform::settings().writeString("Resume", "Font", "Monospace,-20,400,0,15");
    m_app->document().Broadcast(korvo::command::kUpdateFont);
    sameFont(15);

    // Each window keeps its font under its own key.
    trace->close();
    coverage->close();
    const std::string traceFont = setting("Trace Window1Font");
    const std::string coverageFont = setting("CoverageWindow1Font");
    EXPECT_EQ(traceFont.substr(traceFont.rfind(',')), ",15");
    EXPECT_EQ(coverageFont.substr(coverageFont.rfind(',')), ",15");
}

}  // namespace
