// Entry point of every test program: a private sandbox, then GoogleTest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sandbox.h"

int main(int argc, char** argv) {
    korvo::test::enterSandbox();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
