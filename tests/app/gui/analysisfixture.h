// The analysis windows' widget tests: the main frame offscreen against a private q90ice with
// the demo loaded and its sources on the search path, a run of the demo to a known place,
// and a look-up of the open window of a class.
#pragma once

#include <gtest/gtest.h>
#include <korvoeng/korvoeng.h>

#include <QMdiArea>
#include <QMdiSubWindow>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "guidriver.h"
#include "shell/gui/guiapp.h"
#include "shell/gui/mainframe.h"
#include "windows/model/coveragewindows.h"

namespace korvo::test {

class AnalysisWindowsTest : public ::testing::Test {
protected:
    static std::string iniPath() { return std::getenv("KORVO_INI"); }

    void SetUp() override {
        namespace fs = std::filesystem;
        fs::remove(iniPath());
        fs::create_directories(fs::path(iniPath()).parent_path());
        std::ofstream(iniPath()) << "[OTHER]\nHIDE=1\nResume=0\n";
        korvo::gui::GuiOptions options;
        options.sim = true;
        m_app = std::make_unique<korvo::gui::GuiApp>(options);
        ASSERT_TRUE(m_app->start());
        m_frame = m_app->frame();
        const std::string demo = std::string(KORVO_DEMO_DIR) + "/demo.hex";
        int32_t warning = 0;
        ASSERT_EQ(m_app->document().LoadFile(demo.c_str(), 4, &warning), 1);
        // The demo's sources are found through the search path, as a user sets it.
        ASSERT_EQ(LOAD_SetSearchPath(KORVO_EXAMPLES_DIR), 1);
    }
    void TearDown() override {
        if (m_frame) {
            m_frame->setExitWithoutAsking();
            m_frame->close();
        }
        m_app.reset();
        korvo::windows::coverageAreas().clear();
        std::filesystem::remove(iniPath());
    }
    // Runs the demo from reset to the given arrival at main_loop (the third by default; each
    // round of the loop takes more than ten cycles).
    void runToMainLoop(int32_t arrival = 3) {
        korvo::command::Document& doc = m_app->document();
        uint32_t loop = 0;
        ASSERT_EQ(doc.EvalExpression("main_loop", 16, EXP_CONTEXT_LABEL, &loop), 1);
        ASSERT_EQ(doc.Reset(), 1);
        ASSERT_EQ(doc.Go(0, static_cast<int32_t>(loop), arrival), 1) << xdb_err;
        waitStopped();
    }
    void waitStopped() {
        ASSERT_TRUE(waitFor([&] {
            m_frame->statusTick();
            return m_app->document().runState() == KORVO_STOPPED;
        }));
    }
    template <class Window>
    Window* find() {
        for (QMdiSubWindow* sub : m_frame->mdiArea()->subWindowList())
            if (auto* window = qobject_cast<Window*>(sub)) return window;
        return nullptr;
    }

    std::unique_ptr<korvo::gui::GuiApp> m_app;
    korvo::gui::MainFrame* m_frame = nullptr;
};

}  // namespace korvo::test
