// q90ice's server driven through the link library with raw frames, the
// server running in-process on its own thread against this process's
// sandboxed device directory.
#include "icefixture.h"

namespace korvo::sim {
namespace {

using namespace korvo::sim::test;

TEST_F(IceServerTest, HandshakeReportsKindAIdentityAndFirmwareAndChangesNothing) {
    const std::string r = ask("(00)");
    ASSERT_EQ(r.size(), 39u) << r;
    EXPECT_EQ(r.substr(0, 2), "(0");
    EXPECT_EQ(r.substr(5, 2), "51");        // model code
    EXPECT_EQ(r.substr(8, 3), "12A");       // group 1: d0, hardware code
    EXPECT_EQ(r[14], '0');                  // group 2 digit
    EXPECT_EQ(r[29], 'A');                  // kind
    EXPECT_EQ(r.substr(30, 6), "010204");   // firmware version
    EXPECT_EQ(r.substr(36, 2), "10");       // present, state
    EXPECT_EQ(r[38], ')');
    EXPECT_EQ(ask("(00)"), r);
    EXPECT_EQ(ask("(00X)"), "(8)");
}

TEST_F(IceServerTest, RomCommandsAndRangeErrors) {
    EXPECT_EQ(ask("(31010000031A5)"), "(0)");
    EXPECT_EQ(ask("(3001000003)"), "(01A51A51A5)");
    EXPECT_EQ(ask("(32010000030200)"), "(0)");
    EXPECT_EQ(ask("(3002000004)"), "(01A51A51A5000)");
    // Q90A20 ends at 0x7FF: the last word is fine, one more is not.
    EXPECT_EQ(ask("(3007FF0001)"), "(0000)");
    const char* const kIllegal[] = {
        "(3007FF0002)",     // runs past the last word
        "(31080000010000)", // starts past it
        "(3100000001200)",  // a word wider than 9 bits
        "(3000000206)",     // more words than the reply room holds
        "(3200000010007F8)",// destination runs past the end
        "(30000G0001)",     // not hex
        "(30000001)",       // short
    };
    for (const char* request : kIllegal) EXPECT_EQ(ask(request), "(8)") << request;
    EXPECT_EQ(ask("(3001000003)"), "(01A51A51A5)");  // nothing changed by the refused ones
}

TEST_F(IceServerTest, RamCommandsRefuseUnmappedRows) {
    EXPECT_EQ(ask("(41010004A)"), "(0)");
    EXPECT_EQ(ask("(40010004)"), "(0AAAA)");
    EXPECT_EQ(ask("(42010004330)"), "(0)");
    EXPECT_EQ(ask("(40330004)"), "(0AAAA)");
    // X runs to 3 and Z to 3: 0x040 and 0x400 are not RAM; a run into 0x040 fails whole.
    EXPECT_EQ(ask("(40040001)"), "(8)");
    EXPECT_EQ(ask("(4003E004)"), "(8)");
    EXPECT_EQ(ask("(41400001F)"), "(8)");
    EXPECT_EQ(ask("(4003F002)"), "(8)");
    EXPECT_EQ(ask("(40000611)"), "(8)");  // more than the reply room
}

TEST_F(IceServerTest, RegistersReadWriteAndLimits) {
    EXPECT_EQ(ask("(26000123)"), "(0)");
    EXPECT_EQ(pc(), 0x123u);
    EXPECT_EQ(ask("(2602A)"), "(0)");
    EXPECT_EQ(ask("(2602)"), "(0A)");
    EXPECT_EQ(ask("(2607C3)"), "(0)");  // E, two digits
    EXPECT_EQ(ask("(2607)"), "(0C3)");
    const std::string all = ask("(26)");
    ASSERT_EQ(all.size(), 14u) << all;
    EXPECT_EQ(all.substr(2, 4), "0123");
    EXPECT_EQ(all[7], 'A');
    EXPECT_EQ(ask("(26010002)"), "(8)");  // wrong width for CY
    EXPECT_EQ(ask("(26012)"), "(8)");     // CY above 1
    EXPECT_EQ(ask("(26000800)"), "(8)");  // PC beyond ROM
    EXPECT_EQ(ask("(26054)"), "(8)");     // X above its maximum 3
    EXPECT_EQ(ask("(2613)"), "(8)");      // PS cannot be read
    EXPECT_EQ(ask("(260A)"), "(8)");      // no register 10
    EXPECT_EQ(ask("(26100F)"), "(0)");    // TM, the caller's digit count
    EXPECT_EQ(ask("(2610)"), "(00F)");
}

TEST_F(IceServerTest, MonitorDownloadUpdatesTheFirmwareVersion) {
    EXPECT_EQ(ask("(04)"), "(0)");
    // A record with a byte that must be escaped, then a bad record: refused whole.
    EXPECT_EQ(ask("(04" + blockRecord(0x1000, {0x01, 0x03, 0x11}) + "001003000100.)"), "(2)");
    EXPECT_EQ(ask("(00)").substr(30, 6), "010204");
    EXPECT_EQ(ask("(04)"), "(0)");
    EXPECT_EQ(ask("(04" + blockRecord(0x1000, {0x01, 0x03, 0x11, 0x21}) +
                  blockRecord(0x1004, {0xFF}) + ".)"),
              "(0)");
    EXPECT_EQ(ask("(00)").substr(30, 6), "010311");
}

TEST_F(IceServerTest, BlockAbortIsAnsweredWithBang) {
    send("(04" + hex(0x1000, 6) + "0004" + "\x01\x02");
    EXPECT_EQ(ask("!"), "!");
    EXPECT_EQ(ask("(00)").size(), 39u);  // the emulator left the block transfer
}

TEST_F(IceServerTest, AbortInsideAFrameGetsAThreeByteFrame) {
    send("(30000");
    EXPECT_EQ(ask("!"), "(0)");
    ASSERT_TRUE(applyFaultCommand(*ice, faults, "target hold", nullptr));
    EXPECT_EQ(ask("!"), "(F)");  // the target must be reset
}

TEST_F(IceServerTest, CodeDownloadWritesLowAndHighBytes) {
    EXPECT_EQ(ask("(0B)"), "(0)");
    EXPECT_EQ(ask("(0B" + blockRecord(0x0100, {0x21, 0x11, 0xFF}) +
                  blockRecord(0x4100, {0x01, 0x00, 0x01}) + ".)"),
              "(0)");
    EXPECT_EQ(ask("(3001000003)"), "(01210111FF)");
    // A bad check is a checksum error of the buffered exchange ("3"); nothing is written.
    std::string bad = blockRecord(0x0200, {0x05});
    bad.back() = bad.back() == '0' ? '1' : '0';
    EXPECT_EQ(ask("(0B" + bad + ".)"), "(3)");
    EXPECT_EQ(ask("(0B" + blockRecord(0x0800, {0x05}) + ".)"), "(8)");  // beyond ROM
    EXPECT_EQ(ask("(3002000001)"), "(0000)");
}

TEST_F(IceServerTest, HexDownloadInBothLayouts) {
    // Chunk layout: lower chunks at A, upper chunks at A + 0x4000.
    EXPECT_EQ(ask(chunkDownload(0x0010, {0x1FF, 0x044, 0x123})), "(0)");
    EXPECT_EQ(ask("(3000100003)"), "(01FF044123)");
    // Byte layout: the same marker " :0AAA" before the lower and the upper chunks;
    // the check here leaves out the final blank, as the byte-layout loader may.
    std::string body = " :0020";
    body += static_cast<char>(0x40 + 0x05);
    body += " :0020";
    body += static_cast<char>(0x80 + 0x0F);
    uint32_t sum = 0;
    for (char c : body) sum += static_cast<uint8_t>(c);
    EXPECT_EQ(ask("(03" + body + " " + hex((0x100 - (sum & 0xFF)) & 0xFF, 2) + ")"), "(0)");
    EXPECT_EQ(ask("(3000200001)"), "(01E5)");
    // A wrong check is status "2" and writes nothing.
    std::string broken = chunkDownload(0x0030, {0x0AA});
    broken[broken.size() - 2] = broken[broken.size() - 2] == '0' ? '1' : '0';
    EXPECT_EQ(ask(broken), "(2)");
    EXPECT_EQ(ask("(3000300001)"), "(0000)");
    EXPECT_EQ(ask("(03 :0900@ 00)"), "(8)");  // beyond ROM
}

TEST_F(IceServerTest, HexReadBackGivesChunkGroupsAndCheck) {
    EXPECT_EQ(ask("(31008000011FF)"), "(0)");
    const std::string r = ask("(020101)");
    ASSERT_EQ(r.size(), 2u + 129 + 129 + 2 + 1) << r.size();
    EXPECT_EQ(static_cast<uint8_t>(r[2]), 0x40 + 0x1F);
    EXPECT_EQ(static_cast<uint8_t>(r[2 + 129]), 0x80 + 0x0F);
    uint32_t sum = 0;
    for (std::size_t i = 2; i < r.size() - 3; ++i) sum += static_cast<uint8_t>(r[i]);
    EXPECT_EQ(parseHex(r.substr(r.size() - 3, 2)), (0x100 - (sum & 0xFF)) & 0xFF);
    EXPECT_EQ(ask("(0201)"), "(2)");  // the buffered form with a short payload: send again
}

TEST_F(IceServerTest, OptionWordsAndLanSettingsAreKept) {
    EXPECT_EQ(ask("(02000001000002000003000004000005003FFF)"), "(0)");
    EXPECT_EQ(ask("(02)"), "(0000001000002000003000004000005003FFF)");
    EXPECT_EQ(ask("(02000001000002000003000004000005004000)"), "(8)");
    EXPECT_EQ(ask("(0D0A0000021234567800FF)"), "(0)");
    EXPECT_EQ(ask("(0D)"), "(00A0000021234567800FF)");
    EXPECT_EQ(ask("(0D0A00)"), "(2)");
}

TEST_F(IceServerTest, GoStatusStopAndSteps) {
    // NOPs everywhere; a temporary break address stops the run.
    EXPECT_EQ(ask("(3100000800000)"), "(0)");
    EXPECT_EQ(ask("(59)"), "(0)");
    EXPECT_EQ(ask("(2010000 00400001)"), "(0)");
    waitStopped();
    EXPECT_EQ(pc(), 0x40u);
    // Go without a break runs until stopped.
    EXPECT_EQ(ask("(2010000 )"), "(0)");
    EXPECT_EQ(status() & 0x08, 0);
    EXPECT_EQ(ask("(3000000001)"), "(0000)");  // memory is served while running
    EXPECT_EQ(ask("(2010000 )"), "(8)");       // already running
    EXPECT_EQ(ask("(23)"), "(0)");
    EXPECT_TRUE(status() & 0x08);
    EXPECT_TRUE(status() & 0x80);  // the run's measurement is complete
    // Steps of the chosen kind.
    EXPECT_EQ(ask("(26000100)"), "(0)");
    EXPECT_EQ(ask("(250)"), "(0)");
    EXPECT_EQ(ask("(24)"), "(0)");
    EXPECT_EQ(pc(), 0x101u);
    EXPECT_EQ(ask("(240100)"), "(0)");
    EXPECT_EQ(pc(), 0x201u);
    EXPECT_EQ(ask("(252)"), "(8)");
}

TEST_F(IceServerTest, GoBreakStopsAtPlantedSoftwareBreakpoints) {
    EXPECT_EQ(ask("(3100000800000)"), "(0)");
    // The engine's planting of two breakpoints: mode 0x23, combination 0, a list on A1.
    EXPECT_EQ(ask("(1223)"), "(0)");
    EXPECT_EQ(ask("(1100)"), "(0)");
    EXPECT_EQ(ask("(10" "0" "0" "0002" "0030" "0010" "0001" ")"), "(0)");
    EXPECT_EQ(ask("(2000000 )"), "(0)");
    waitStopped();
    EXPECT_EQ(pc(), 0x10u);
    EXPECT_EQ(ask("(2000010 )"), "(0)");  // going on from a breakpoint leaves it
    waitStopped();
    EXPECT_EQ(pc(), 0x30u);
    // A plain go ignores the event unit.
    EXPECT_EQ(ask("(2010000 00500001)"), "(0)");
    waitStopped();
    EXPECT_EQ(pc(), 0x50u);
    // Five breakpoints: four on A1, one on A2, combination 3.
    EXPECT_EQ(ask("(1103)"), "(0)");
    EXPECT_EQ(ask("(10" "0" "0" "0004" "0060" "0061" "0062" "0063" "0001" ")"), "(0)");
    EXPECT_EQ(ask("(10" "1" "0" "0001" "002A" "0001" ")"), "(0)");
    EXPECT_EQ(ask("(2000000 )"), "(0)");
    waitStopped();
    EXPECT_EQ(pc(), 0x2Au);
    // The empty list (address FFFF) never breaks; illegal forms are refused.
    EXPECT_EQ(ask("(10" "0" "0" "0001" "FFFF" "0001" ")"), "(0)");
    EXPECT_EQ(ask("(10" "0" "0" "0005" "0001" "0002" "0003" "0004" "0005" "0001" ")"), "(8)");
    EXPECT_EQ(ask("(1117)"), "(8)");
    EXPECT_EQ(ask("(12C3)"), "(8)");
}

// With the CPU core: a program loaded with "03" runs, stops at a planted
// breakpoint, steps, and steps over a call.
TEST_F(IceServerTest, ProgramRunsStopsAtBreakpointStepsAndStepsOverCall) {
    // 000 NOP; 001 BM 0140 (call); 002 NOP; 003 B 0003 (loop); 140 NOP; 141 RT
    EXPECT_EQ(ask(chunkDownload(0x000, {0x000, 0x140, 0x000, 0x183})), "(0)");
    EXPECT_EQ(ask(chunkDownload(0x140, {0x000, 0x044})), "(0)");
    EXPECT_EQ(ask("(3000000004)"), "(0000140000183)");
    auto sp = [&] { return ask("(26)").substr(12, 1); };

    EXPECT_EQ(ask("(1223)"), "(0)");
    EXPECT_EQ(ask("(1100)"), "(0)");
    EXPECT_EQ(ask("(10" "0" "0" "0001" "0141" "0001" ")"), "(0)");
    EXPECT_EQ(ask("(2000000 )"), "(0)");
    waitStopped();
    EXPECT_EQ(pc(), 0x141u);
    EXPECT_EQ(sp(), "1");  // inside the call
    EXPECT_EQ(ask("(250)"), "(0)");
    EXPECT_EQ(ask("(24)"), "(0)");  // RT
    EXPECT_EQ(pc(), 0x002u);
    EXPECT_EQ(sp(), "0");

    EXPECT_EQ(ask("(06)"), "(0)");
    EXPECT_EQ(pc(), 0x000u);
    EXPECT_EQ(ask("(24)"), "(0)");
    EXPECT_EQ(pc(), 0x001u);
    EXPECT_EQ(ask("(251)"), "(0)");
    EXPECT_EQ(ask("(24)"), "(0)");  // over BM: the call runs and returns
    EXPECT_EQ(pc(), 0x002u);
    EXPECT_EQ(sp(), "0");
    EXPECT_EQ(ask("(26000001)"), "(0)");
    EXPECT_EQ(ask("(250)"), "(0)");
    EXPECT_EQ(ask("(24)"), "(0)");  // into BM
    EXPECT_EQ(pc(), 0x140u);

    // A plain go ignores the breakpoint and ends in the loop until stopped.
    EXPECT_EQ(ask("(2010000 )"), "(0)");
    EXPECT_EQ(status() & 0x08, 0);
    waitProgress([](uint32_t at) { return at == 0x003; });
    EXPECT_EQ(ask("(23)"), "(0)");
    EXPECT_EQ(pc(), 0x003u);
}

// The "05" items the debugger sends for Q90A20 from data/q90.dbg, with the
// given [SYSTEM_CLK] line and [SP_SIZE_NO] value; every item is one request.
std::vector<std::string> debugDataRequests(const std::string& clockLine,
                                           const std::string& stackLevels,
                                           std::size_t groups = 16) {
    const std::vector<std::string> values{
        ":1006FF3:1106FF3:1206F3:130632",  // the MCU's register line
        ":00003F:10013F:20023F:30033F", "6", ":03:8B", "33F", "7FF", "1", "1", "010203",
        stackLevels, "0", "F", "000", clockLine, "002", "1"};
    std::vector<std::string> out{"(05 )"};
    for (std::size_t i = 0; i < groups && i < values.size(); ++i) {
        out.push_back("(05" + values[i] + ")");
        out.push_back("(05 )");
    }
    out.push_back("(050)");  // [MODE_ENTRY] 0,00: the mode, then the two reserved digits
    out.push_back("(05 )");
    out.push_back("(0500)");
    out.push_back("(05.)");
    return out;
}

// The clock selection and the stack size of the MCU debug data reach the CPU
// and stay across resets; a malformed set is refused at its end and changes
// nothing.
TEST_F(IceServerTest, McuDebugDataSelectsTheClockAndTheStackSize) {
    auto transfer = [&](const std::string& clock, const std::string& levels,
                        std::size_t groups = 16) {
        std::string last;
        for (const auto& request : debugDataRequests(clock, levels, groups)) {
            last = ask(request);
            if (request != "(05.)") {
                EXPECT_EQ(last, "(0)") << request;
            }
        }
        return last;
    };
    // 000 BM 0101; 101 BM 0102; 102 BM 0103; 103 BM 0104: three nested calls.
    // 200 CCK 1; 201 NOP; 202 B 0202.
    EXPECT_EQ(ask(chunkDownload(0x000, {0x101})), "(0)");
    EXPECT_EQ(ask(chunkDownload(0x101, {0x102, 0x103, 0x104})), "(0)");
    EXPECT_EQ(ask(chunkDownload(0x200, {0x04D, 0x000, 0x182})), "(0)");
    auto threeCalls = [&] {
        EXPECT_EQ(ask("(06)"), "(0)");
        EXPECT_EQ(ask("(250)"), "(0)");
        return ask("(240003)");
    };
    // A run from 200 to a temporary break at 202 gets there only when CCK 1
    // is allowed; otherwise the target stops itself, out of control: the
    // status poll answers "P".
    auto runsCck1 = [&] {
        EXPECT_EQ(ask("(06)"), "(0)");
        EXPECT_EQ(ask("(2010200 02020001)"), "(0)");
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::string r;
        while ((r = ask("(22)")) != "(P)" && std::chrono::steady_clock::now() < giveUp &&
               !(r.size() == 5 && (parseHex(r.substr(2, 2)).value_or(0) & 0x08)))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return r != "(P)" && pc() == 0x202;
    };

    // Before any debug data: the MCU's 8 levels, every CCK accepted.
    EXPECT_EQ(threeCalls(), "(0)");
    EXPECT_TRUE(runsCck1());

    // Two levels and f(XIN)/2 (CCK 0): the third call overflows; CCK 1 puts
    // the target out of control, which stops it after that instruction.
    EXPECT_EQ(transfer("004C", "2"), "(0)");
    EXPECT_EQ(threeCalls(), "(C)");
    EXPECT_FALSE(runsCck1());
    // Out of control until reset: the status, registers and steps answer "P",
    // the reset is carried out.
    EXPECT_EQ(ask("(2600)"), "(P)");
    EXPECT_EQ(ask("(24)"), "(P)");
    EXPECT_EQ(ask("(22)"), "(P)");
    EXPECT_EQ(ask("(06)"), "(0)");  // the selection outlives a reset
    EXPECT_EQ(ask("(26000200)"), "(0)");
    EXPECT_EQ(ask("(240002)"), "(P)");  // the step that runs CCK 1 says so
    EXPECT_EQ(ask("(2600)"), "(P)");
    EXPECT_EQ(ask("(06)"), "(0)");

    // Malformed sets change nothing.
    const std::pair<std::string, std::string> kRefused[] = {
        {"104C", "8"},  // the operand digit and the CCK code disagree
        {"0051", "8"},  // not a CCK code
        {"04C", "8"},   // short line
        {"004C", "0"},  // no stack level
        {"004C", "10"}, // more levels than SP can count
        {"004C", "X"},
    };
    for (const auto& [clock, levels] : kRefused) {
        EXPECT_EQ(transfer(clock, levels), "(8)") << clock << " " << levels;
    }
    EXPECT_EQ(transfer("004C", "2", 15), "(8)");  // a group missing
    EXPECT_EQ(threeCalls(), "(C)");
    EXPECT_FALSE(runsCck1());

    // CCK 1 selected and an empty [SP_SIZE_NO]: the MCU's own stack size again.
    EXPECT_EQ(transfer("104D", ""), "(0)");
    EXPECT_EQ(threeCalls(), "(0)");
    EXPECT_TRUE(runsCck1());
}

// While a loop program runs, polls, aborts and the stop are answered, and
// after the stop's reply the target stands still.
TEST_F(IceServerTest, RunningTargetIsPolledAbortedAndStopped) {
    // 000 LA 1; 001 TBA; 002 TAB; 003 B 0001.
    EXPECT_EQ(ask(chunkDownload(0x000, {0x0A1, 0x008, 0x007, 0x181})), "(0)");
    EXPECT_EQ(ask("(631)"), "(0)");  // measure in cycles
    // No waiting for the run thread here: the go's first batch has run before
    // its reply, so the stop below always finds the program inside its loop.
    EXPECT_EQ(ask("(2010000 )"), "(0)");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(status() & 0x08, 0);
    EXPECT_EQ(ask("(64)"), "(9)");  // no completed run yet
    send("(3000");
    EXPECT_EQ(ask("!"), "(0)");     // an abort while running drops only the command
    EXPECT_EQ(status() & 0x08, 0);  // the target still runs
    EXPECT_EQ(ask("(23)"), "(0)");
    const uint8_t stopped = status();
    EXPECT_TRUE(stopped & 0x08);
    EXPECT_TRUE(stopped & 0x80);
    const std::string registers = ask("(26)");
    const std::string measured = ask("(64)");
    ASSERT_EQ(measured.size(), 14u) << measured;
    EXPECT_NE(measured.substr(3, 10), "0000000000");
    const uint32_t stoppedAt = pc();
    EXPECT_GE(stoppedAt, 1u);
    EXPECT_LE(stoppedAt, 3u);
    // Nothing runs after the stop was answered.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ask("(26)"), registers);
        EXPECT_EQ(ask("(64)"), measured);
    }
    EXPECT_EQ(ask("(23)"), "(0)");  // a stop when stopped is accepted too
}

// Steps over calls that never return end after a bounded amount of work for
// the whole request, however many steps it asks for: the reply comes.
TEST_F(IceServerTest, StepOverACallThatNeverReturnsEnds) {
    // 000 BM 0140; 140 B 0140.
    EXPECT_EQ(ask(chunkDownload(0x000, {0x140})), "(0)");
    EXPECT_EQ(ask(chunkDownload(0x140, {0x1C0})), "(0)");
    EXPECT_EQ(ask("(251)"), "(0)");
    EXPECT_EQ(ask("(24FFFF)"), "(0)");
    EXPECT_EQ(pc(), 0x140u);
    EXPECT_EQ(ask("(26)").substr(12, 1), "1");  // still inside the call
    EXPECT_TRUE(status() & 0x08);
}

TEST_F(IceServerTest, ResetPutsTheResetStateBackAndStops) {
    EXPECT_EQ(ask("(26000123)"), "(0)");
    EXPECT_EQ(ask("(2602A)"), "(0)");
    EXPECT_EQ(ask("(2010000 )"), "(0)");
    EXPECT_EQ(ask("(06)"), "(0)");
    EXPECT_TRUE(status() & 0x08);
    const std::string all = ask("(26)");
    EXPECT_EQ(all.substr(2, 4), "0000");
    EXPECT_EQ(all[7], '0');  // A
}

TEST_F(IceServerTest, StateSurvivesReconnection) {
    EXPECT_EQ(ask("(31012300011AB)"), "(0)");
    COM_Close();
    ASSERT_EQ(COM_Open(WIRELET_DEV_USB, kSerial, 1), 1);
    EXPECT_EQ(ask("(3001230001)"), "(01AB)");
}

TEST_F(IceServerTest, InjectedFaults) {
    ASSERT_TRUE(applyFaultCommand(*ice, faults, "status 30 4 1", nullptr));
    EXPECT_EQ(ask("(3000000001)"), "(4)");
    EXPECT_EQ(ask("(3000000001)"), "(0000)");  // the rule was used up
    // A negative acknowledgement: the debugger answers "!" and sends again.
    ASSERT_TRUE(applyFaultCommand(*ice, faults, "nak 0D 1", nullptr));
    EXPECT_EQ(ask("(0D)"), "!");
    send("!");
    EXPECT_EQ(ask("(0D)").substr(0, 2), "(0");
    // An emulator "!" in the middle of a streamed reply.
    ASSERT_TRUE(applyFaultCommand(*ice, faults, "abort 30 1", nullptr));
    const std::string cut = ask("(3000000004)");
    EXPECT_EQ(cut.back(), '!');
    send("!");
    EXPECT_EQ(ask("(3000000001)"), "(0000)");
    // A dropped reply: the debugger times out and aborts.
    ASSERT_TRUE(applyFaultCommand(*ice, faults, "drop 22 1", nullptr));
    send("(22)");
    EXPECT_EQ(ask("!"), "(0)");
    // Target conditions.
    ASSERT_TRUE(applyFaultCommand(*ice, faults, "target nopower", nullptr));
    EXPECT_TRUE(status() & 0x10);
    EXPECT_EQ(ask("(3000000001)"), "(D)");
    EXPECT_EQ(ask("(02)"), "(O)");
    ASSERT_TRUE(applyFaultCommand(*ice, faults, "target reset", nullptr));
    EXPECT_EQ(ask("(06)"), "(1)");
    ASSERT_TRUE(applyFaultCommand(*ice, faults, "target normal", nullptr));
    ASSERT_TRUE(applyFaultCommand(*ice, faults, "firmware missing", nullptr));
    ASSERT_TRUE(applyFaultCommand(*ice, faults, "firmware 1.00.00", nullptr));
    EXPECT_EQ(ask("(00)").substr(30, 7), "0100000");
    EXPECT_FALSE(applyFaultCommand(*ice, faults, "status 30", nullptr));
    EXPECT_FALSE(applyFaultCommand(*ice, faults, "target sleepy", nullptr));
    // Disconnect in the middle of a reply; the next debugger is served again.
    ASSERT_TRUE(applyFaultCommand(*ice, faults, "disconnect 00 1", nullptr));
    send("(00)");
    uint8_t b = 0;
    int got = 0;
    while (COM_ReceiveBlock(&b, 1) == 1) ++got;
    EXPECT_GT(got, 0);
    EXPECT_LT(got, 39);
    COM_Close();
    ASSERT_EQ(COM_Open(WIRELET_DEV_USB, kSerial, 1), 1);
    EXPECT_EQ(ask("(00)").size(), 39u);
}

TEST_F(IceServerTest, RequestsAreCountedByCodeUntilReset) {
    faults.resetTally();
    ask("(3000000001)");
    ask("(40000001)");
    ask("(40000001)");
    // A request refused by a fault rule is counted as any other.
    ASSERT_TRUE(applyFaultCommand(*ice, faults, "status 40 8 1", nullptr));
    EXPECT_EQ(ask("(40000001)"), "(8)");
    EXPECT_EQ(faults.requests("40"), 3u);
    EXPECT_EQ(faults.requests("30"), 1u);
    EXPECT_EQ(faults.requests("26"), 0u);
    EXPECT_EQ(faults.requests("*"), 4u);
    faults.resetTally();
    EXPECT_EQ(faults.requests("*"), 0u);
    ask("(22)");
    EXPECT_EQ(faults.requests("*"), 1u);
}

TEST_F(IceServerTest, BytesOutsideFramesAndBrokenFramesAreSurvived) {
    send(std::string("\x00\xFFxyz)))", 8));
    EXPECT_EQ(ask("()"), "(8)");
    EXPECT_EQ(ask("(9(00)").size(), 39u);  // half a frame, then a whole one
    EXPECT_EQ(ask("(30000(3000000001)"), "(0000)");  // a lost frame is dropped
    EXPECT_EQ(ask("(ZZ)"), "(8)");
    EXPECT_EQ(ask("(30" + std::string(5000, '0') + ")"), "(8)");
    EXPECT_EQ(ask("(00)").size(), 39u);
}

}  // namespace
}  // namespace korvo::sim
