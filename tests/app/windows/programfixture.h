// The window and dialog models against q90ice's server on a thread of the test process, with a
// program the test writes in assembly: q90asm's library assembles it into the sandbox (image
// and symbol file with its line tables), the document loads both, and a session of the
// command language runs beside the models so that its listings can be compared with them.
// Header-only, shared by the model tests.
#pragma once

#include <gtest/gtest.h>
#include <korvo/isa/mcudata.h>
#include <korvo/platform/host.h>
#include <korvo/platform/scriptedhost.h>
#include <korvoeng/korvoeng.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "assembler.h"
#include "command/document.h"
#include "command/outputsink.h"
#include "command/session.h"
#include "iceserverthread.h"
#include "output.h"
#include "sandbox.h"

namespace korvo::test {

class TextSink : public korvo::command::OutputSink {
public:
    void write(std::string_view text) override { m_text.append(text); }
    std::string take() { return std::exchange(m_text, {}); }

private:
    std::string m_text;
};

class ProgramTest : public testing::Test {
protected:
    static constexpr const char* kSerial = "WINICE01";

    ProgramTest() : ice(kSerial), scopedHost(host) {}

    void SetUp() override {
        setenv("KORVO_DATA_DIR", KORVO_DATA_DIR, 1);
        setenv("Q90DAT", KORVO_DATA_DIR, 1);
        ASSERT_TRUE(ice.start(datFile()));
        ASSERT_EQ(IN1_Init(298, kSerial, 1), 1) << xdb_err << " " << xdb_err_info[0].text;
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

    // Assembles source as the file `name` in the sandbox and loads image and symbols.
    void loadProgram(const std::string& name, const std::string& source) {
        const std::string dir = sandboxDirectory() + "/";
        std::ofstream(dir + name) << source;
        mcudata::McuData mcu;
        ASSERT_TRUE(mcudata::readMcuDataFile(datFile(), mcu).ok());
        q90asm::Assembler assembler(mcu);
        ASSERT_TRUE(assembler.addFile(dir + name));
        ASSERT_TRUE(assembler.assemble()) << assembler.diagnostics().front().text();
        const std::string stem = dir + name.substr(0, name.rfind('.'));
        std::string error;
        ASSERT_TRUE(q90asm::writeFile(
            stem + ".hex", q90asm::hexText(assembler.program(), q90asm::Layout::Byte), error))
            << error;
        ASSERT_TRUE(q90asm::writeFile(stem + ".sym", q90asm::symbolText(assembler, "prog"), error))
            << error;
        int32_t warning = 0;
        ASSERT_EQ(document.LoadFile((stem + ".hex").c_str(), 4, &warning), 1) << xdb_err;
    }

    // Waits for the run started before to stop (the program must reach a break).
    void waitStopped() {
        int32_t state = KORVO_RUNNING;
        for (int i = 0; i < 2000 && state != KORVO_STOPPED; ++i) document.CheckRun(&state, 1);
        ASSERT_EQ(state, KORVO_STOPPED);
    }

    // Runs one command line and returns what it printed.
    std::string run(std::string_view line) {
        output.take();
        lastResult = session.runInteractiveLine(line);
        return output.take();
    }

    IceServerThread ice;
    platform::ScriptedHost host;
    platform::ScopedHost scopedHost;
    TextSink output;
    korvo::command::Document document;
    korvo::command::CommandSession session{document, &output};
    int32_t lastResult = 0;
};

}  // namespace korvo::test
