// korvo-cli with the settings of the parallel interface card ("WIRELET"/"IF" 2) and the
// simulated card chosen in the environment: it connects to q90ice through the card, loads
// the demo and steps it as over USB.
#include <gtest/gtest.h>
#include <korvo/platform/settings.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "clirun.h"
#include "iceserverthread.h"

namespace {

using namespace korvo::test::cli;

TEST(CliParallelCard, ConnectsThroughTheSimulatedCardLoadsAndSteps) {
    korvo::test::IceServerThread ice{"CARDICE1"};
    ASSERT_TRUE(ice.start(std::string(KORVO_DATA_DIR) + "/Q90A20.DAT"));
    setenv("KORVO_DATA_DIR", KORVO_DATA_DIR, 1);
    setenv("KORVO_PARALLEL", "sim:CARDICE1", 1);

    const fs::path work = prepareWorkDirectory();
    {
        korvo::platform::ProfileFile ini(std::getenv("KORVO_INI"));
        ini.writeString("WIRELET", "IF", "2");
        ini.writeString("INIT", "MCU", "Q90A20");
        ini.writeString("INIT", "GROUP", "Q90A20");
        ini.writeString("INIT", "DBG", std::string(KORVO_DATA_DIR) + "/q90.dbg");
    }
    std::ofstream(work / "s.script") << "load demo\nsb on_tick\ngb\nwait\nstatus\nstep\n"
                                        "stepinstruction\nreset\nstatus\n";
    const RunResult run = runCli({"--batch", "s.script"}, work);
    unsetenv("KORVO_PARALLEL");

    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> out = lines(run.out);
    const std::vector<std::string> expected = {
        "load demo",        "\"demo.hex\"  Load OK!",        ">sb on_tick", ">gb", ">wait",
        ">status",          "STATUS:  Stop CPU!!",           ">step",
        "PC: 0016 ( [54] demo.asm )", ">stepinstruction", "PC: 0017", ">reset", "Reset OK!",
        ">status",          "STATUS:  Stop CPU!!",           ">"};
    EXPECT_EQ(out, expected) << "stdout:\n" << run.out << "\nstderr:\n" << run.err;
}

}  // namespace
