// A command-language session against q90ice's server on a thread of the test process:
// the engine is connected, Q90A20's MCU data and debug data are loaded, and a document
// with a session prints into a string. Header-only, shared by the command tests and (with a
// program of their own, programfixture.h) the window and dialog model tests.
#pragma once

#include <gtest/gtest.h>
#include <korvo/platform/host.h>
#include <korvo/platform/scriptedhost.h>
#include <korvo/platform/system.h>
#include <korvoeng/korvoeng.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "command/document.h"
#include "core/engine.h"
#include "command/outputsink.h"
#include "command/session.h"
#include "iceserverthread.h"
#include "sandbox.h"
#include "textsink.h"

namespace korvo::test {

class IceSessionTest : public testing::Test {
protected:
    // serial: the emulator's serial number, one per test program.
    explicit IceSessionTest(const char* serialNumber)
        : ice(serialNumber), serial(serialNumber), scopedHost(host) {}

    void SetUp() override {
        // Each test starts from the engine a process starts with (radix, symbols, records),
        // so the tests also pass when they run in one process.
        engine::freshEngineForTests();
        setenv("KORVO_DATA_DIR", KORVO_DATA_DIR, 1);
        setenv("Q90DAT", KORVO_DATA_DIR, 1);
        ASSERT_TRUE(ice.start(datFile()));
        ASSERT_EQ(IN1_Init(298, serial, 1), 1) << xdb_err << " " << xdb_err_info[0].text;
        char name[80] = "Q90A20";
        char info[80] = "";
        ASSERT_EQ(LOAD_Dat(name, info), 1) << xdb_err;
        IN2_SetDbgFileName((std::string(KORVO_DATA_DIR) + "/q90.dbg").c_str(), "Q90A20");
        ASSERT_EQ(IN2_SetMcuDbgDat(), 1) << xdb_err;
        LOAD_Init();
        EXP_Init();
        document.EnableBroadcast();
    }
    void TearDown() override { IN1_Dis_Connect(); }

    static std::string datFile() { return std::string(KORVO_DATA_DIR) + "/Q90A20.DAT"; }

    // Runs one line as the command entry does and returns what it printed (the
    // error line included when it failed).
    std::string run(std::string_view line) {
        output.take();
        lastResult = session.runInteractiveLine(line);
        return output.take();
    }

    IceServerThread ice;
    const char* serial;
    platform::ScriptedHost host;
    platform::ScopedHost scopedHost;
    TextSink output;
    korvo::command::Document document;
    korvo::command::CommandSession session{document, &output};
    int32_t lastResult = 0;
};

class CommandTest : public IceSessionTest {
protected:
    static constexpr const char* kSerial = "CMDICE01";
    CommandTest() : IceSessionTest(kSerial) {}
};

}  // namespace korvo::test
