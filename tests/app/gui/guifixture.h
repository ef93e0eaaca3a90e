// The fixture of the widget tests that drive the whole program: korvo started offscreen
// against a private q90ice (--sim) from a settings file the test writes, with the demo
// program loaded; closed again without the exit question. Header-only.
#pragma once

#include <gtest/gtest.h>
#include <korvoeng/korvoeng.h>

#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "command/outputsink.h"
#include "command/session.h"
#include "shell/gui/guiapp.h"
#include "shell/gui/mainframe.h"

namespace korvo::test {

inline std::string iniPath() {
    return std::getenv("KORVO_INI");
}

// Collects what the commands print.
class Capture : public command::OutputSink {
public:
    void write(std::string_view text) override { m_text.append(text); }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

class GuiTest : public ::testing::Test {
protected:
    // settings: the settings file's text at the start.
    explicit GuiTest(std::string settings = "[OTHER]\nHIDE=1\nResume=0\n")
        : m_settings(std::move(settings)) {}

    void SetUp() override {
        std::filesystem::remove(iniPath());
        std::filesystem::create_directories(std::filesystem::path(iniPath()).parent_path());
        std::ofstream(iniPath()) << m_settings;
        startApp();
    }
    void TearDown() override {
        closeApp();
        std::filesystem::remove(iniPath());
    }

    // Starts korvo and loads the demo program.
    void startApp() {
        gui::GuiOptions options;
        options.sim = true;
        m_app = std::make_unique<gui::GuiApp>(options);
        ASSERT_TRUE(m_app->start());
        m_frame = m_app->frame();
        const std::string demo = std::string(KORVO_DEMO_DIR) + "/demo.hex";
        int32_t warning = 0;
        ASSERT_EQ(m_app->document().LoadFile(demo.c_str(), 4, &warning), 1);
    }
    // Ends korvo as its close request does (the layout and settings are written).
    void closeApp() {
        if (m_frame) {
            if (m_app->document().runState() == KORVO_RUNNING) m_frame->runCommand(gui::kCmdStop);
            m_frame->setExitWithoutAsking();
            m_frame->close();
        }
        if (m_app) m_app->finish();
        m_app.reset();
        m_frame = nullptr;
    }

    // Runs the demo from reset to the given arrival at main_loop (the third by default; each
    // round of the loop takes more than ten cycles); the trace and the coverage then hold
    // that run.
    void runToMainLoop(int32_t arrival = 3) {
        command::Document& doc = m_app->document();
        uint32_t loop = 0;
        ASSERT_EQ(doc.EvalExpression("main_loop", 16, EXP_CONTEXT_LABEL, &loop), 1);
        ASSERT_EQ(doc.Reset(), 1);
        ASSERT_EQ(doc.Go(0, static_cast<int32_t>(loop), arrival), 1) << xdb_err;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                m_frame->statusTick();
                return doc.runState() == KORVO_STOPPED;
            },
            20000));
    }

    // A command line of the program's session, with what it printed.
    std::string listing(std::string_view line) {
        Capture capture;
        command::CommandSession& session = m_app->session();
        command::OutputSink* previous = session.output();
        session.setOutput(&capture);
        session.runInteractiveLine(line);
        session.setOutput(previous);
        return capture.text();
    }

    std::unique_ptr<gui::GuiApp> m_app;
    gui::MainFrame* m_frame = nullptr;

private:
    std::string m_settings;
};

}  // namespace korvo::test
