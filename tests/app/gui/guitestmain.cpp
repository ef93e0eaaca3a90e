// Entry point of the widget tests: a private sandbox, the Qt application (offscreen unless
// told otherwise), then GoogleTest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "sandbox.h"

int main(int argc, char** argv) {
    korvo::test::enterSandbox();
    // No display is needed: the widgets draw into memory.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
