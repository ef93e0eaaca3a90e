// The analysis windows' widget tests: the program's fixture with the demo's sources on the
// search path, and a look-up of the open window of a class.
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
#include "guifixture.h"
#include "shell/gui/guiapp.h"
#include "shell/gui/mainframe.h"
#include "windows/model/coveragewindows.h"

namespace korvo::test {

class AnalysisWindowsTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        if (HasFatalFailure()) return;
        // The demo's sources are found through the search path, as a user sets it.
        ASSERT_EQ(LOAD_SetSearchPath(KORVO_EXAMPLES_DIR), 1);
    }
    void TearDown() override {
        GuiTest::TearDown();
        korvo::windows::coverageAreas().clear();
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
};

}  // namespace korvo::test
