// The window and dialog models against q90ice's server on a thread of the test process, with a
// program the test writes in assembly: q90asm's library assembles it into the sandbox (image
// and symbol file with its line tables), the document loads both, and a session of the
// command language runs beside the models so that its listings can be compared with them.
// Header-only, shared by the model tests.
#pragma once

#include <gtest/gtest.h>
#include <korvo/isa/mcudata.h>
#include <korvoeng/korvoeng.h>

#include <fstream>
#include <string>

#include "assembler.h"
#include "commandfixture.h"
#include "output.h"
#include "sandbox.h"

namespace korvo::test {

class ProgramTest : public IceSessionTest {
protected:
    static constexpr const char* kSerial = "WINICE01";

    ProgramTest() : IceSessionTest(kSerial) {}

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
};

}  // namespace korvo::test
