// The analysis windows driven offscreen from the main frame against a private q90ice with the
// demo: the Trace window follows a run and walks its source, the Coverage window adds an area
// and its double click shows the area's source coloured by what ran.
#include <gtest/gtest.h>
#include <korvoeng/korvoeng.h>

#include <QLabel>
#include <QLineEdit>

#include <string>

#include "analysisfixture.h"
#include "windows/analysiswindows.h"

namespace {

using korvo::test::ModalAnswers;
using korvo::test::waitFor;
namespace w = korvo::windows;

using korvo::test::AnalysisWindowsTest;

TEST_F(AnalysisWindowsTest, TraceWindowFollowsTheRunAndWalksTheSource) {
    ModalAnswers unexpected;  // an error box would be answered here and fail the test
    auto* trace = qobject_cast<w::TraceWindow*>(m_frame->openWindow(w::kTraceWindow));
    ASSERT_NE(trace, nullptr);
    EXPECT_FALSE(trace->model().present());
    EXPECT_EQ(trace->statusPane(9)->text().toStdString(), "");

    runToMainLoop();
    ASSERT_TRUE(trace->model().present());
    EXPECT_EQ(trace->model().lastCycle(), 0);
    EXPECT_EQ(trace->statusPane(3)->text().toStdString(), " 0000");
    EXPECT_EQ(trace->statusPane(5)->text().toStdString(), "Break");
    EXPECT_FALSE(trace->model().rows().empty());

    trace->runCommand(w::kCmdModeSource);
    ASSERT_EQ(trace->model().presentation(), w::kTraceSource);
    EXPECT_EQ(trace->statusPane(7)->text().toStdString().substr(0, 4), "demo");
    const int32_t before = trace->model().currentCycle();
    trace->runCommand(w::kCmdTraceForward);
    trace->runCommand(w::kCmdTraceStep);
    EXPECT_GT(trace->model().currentCycle(), before);
    trace->runCommand(w::kCmdTraceBackward);
    trace->runCommand(w::kCmdTraceStep);
    EXPECT_EQ(trace->model().currentCycle(), before);

    // A new run empties the window until it stops again.
    ASSERT_EQ(m_app->document().Go(0, IN_NO_BREAK_ADDRESS, IN_NO_BREAK_ADDRESS), 1);
    EXPECT_FALSE(trace->model().present());
    EXPECT_EQ(trace->statusPane(9)->text().toStdString(), "");
    m_frame->runCommand(korvo::gui::kCmdStop);
    EXPECT_TRUE(waitFor([&] { return trace->model().present(); }));
    EXPECT_TRUE(unexpected.seen().empty());
}

TEST_F(AnalysisWindowsTest, CoverageAreaDoubleClickShowsItsSourceColoured) {
    runToMainLoop();
    auto* coverage = qobject_cast<w::CoverageWindow*>(m_frame->openWindow(w::kCoverageWindow));
    ASSERT_NE(coverage, nullptr);
    {
        ModalAnswers answers;
        answers.add([](QWidget* dialog) {
            const QList<QLineEdit*> fields = dialog->findChildren<QLineEdit*>();
            ASSERT_EQ(fields.size(), 2);
            EXPECT_EQ(fields[1]->text().toStdString(), "07FF");
            fields[0]->setText("start");
            fields[1]->setText("main_loop");
            ModalAnswers::ok(dialog);
        });
        coverage->runCommand(w::kCmdCoverageAdd);
        EXPECT_EQ(answers.seen(), (std::vector<std::string>{"ADD"}));
    }
    ASSERT_EQ(w::coverageAreas().size(), 1u);
    EXPECT_NE(coverage->model().areaLine(0).find("100.00 %"), std::string::npos)
        << coverage->model().areaLine(0);

    coverage->openSource(0);
    auto* source = find<w::CoverageSourceWindow>();
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->model().hasFile());
    int executed = 0;
    for (const w::CoverageSourceRow& row : source->model().rows(1, source->model().lineCount()))
        executed += row.colour == w::CoverageColour::Executed ? 1 : 0;
    EXPECT_GT(executed, 5);

    // A load closes the Coverage Source window.
    const std::string demo = std::string(KORVO_DEMO_DIR) + "/demo.hex";
    int32_t warning = 0;
    ASSERT_EQ(m_app->document().LoadFile(demo.c_str(), 4, &warning), 1);
    EXPECT_TRUE(waitFor([&] { return find<w::CoverageSourceWindow>() == nullptr; }));
}

}  // namespace
