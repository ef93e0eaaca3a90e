// The data windows' models (Memory and Dump views, Register view, Watch list) against q90ice's
// server in-process: the texts they show, the frames a refresh sends (one read per visible
// range), the dialogs' checks and errors, and the settings they keep.
#include <gtest/gtest.h>
#include <korvo/platform/settings.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commandfixture.h"
#include "windows/model/memoryview.h"
#include "windows/model/registerview.h"
#include "windows/model/watchlist.h"

namespace {

namespace fs = std::filesystem;
using korvo::windows::MemoryView;
using korvo::windows::RegisterView;
using korvo::windows::WatchList;
using korvo::windows::WatchPoint;

class DataWindowsTest : public korvo::test::CommandTest {
protected:
    // Requests q90ice served since the last call.
    uint64_t frames() {
        const uint64_t n = ice.faults().requests("*");
        ice.faults().resetTally();
        return n;
    }
    // The messages shown through the error display since the last call.
    std::vector<std::string> errors() {
        std::vector<std::string> texts;
        for (const auto& call : host.calls())
            if (call.kind == korvo::platform::HostCall::Kind::MessageBox)
                texts.push_back(call.text);
        host.clearCalls();
        return texts;
    }
    std::vector<uint8_t> ram(int32_t address, int32_t count) {
        std::vector<uint8_t> out(static_cast<std::size_t>(count));
        EXPECT_EQ(IN1_Get_Ram(address, count, out.data()), 1);
        return out;
    }
    void loadDemo() {
        int32_t warning = 0;
        const std::string demo = std::string(KORVO_DEMO_DIR) + "/demo.hex";
        ASSERT_EQ(document.LoadFile(demo.c_str(), 4, &warning), 1) << xdb_err;
    }
};

// Keeps a view's copy current as a window does on the document's broadcasts.
struct Refresher : korvo::command::UpdateListener {
    explicit Refresher(MemoryView& v) : view(v) {}
    void onUpdate(int32_t code) override {
        if (MemoryView::refreshOn(code)) view.refresh();
    }
    MemoryView& view;
};

TEST_F(DataWindowsTest, DumpRowsShowSixteenUnitsAndOneReadPerVisibleRange) {
    ASSERT_EQ(IN1_Fill_Ram(0x000, 0x03F, 0x7), 1);
    const uint8_t five = 5;
    ASSERT_EQ(IN1_Put_Ram(0x011, 1, &five), 1);
    MemoryView dump(document, MemoryView::Kind::Dump);
    dump.setVisibleRows(20);
    frames();
    ASSERT_TRUE(dump.refresh());
    // RAM 000-13F visible: two mapped runs (000-03F, 100-13F), one read each.
    EXPECT_EQ(frames(), 2u);
    const std::vector<MemoryView::Row> rows = dump.rows();
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[0].addressText, "000");
    EXPECT_EQ(rows[1].addressText, "010");
    ASSERT_EQ(rows[1].cells.size(), 16u);
    EXPECT_EQ(rows[1].cells[0], "  7");
    EXPECT_EQ(rows[1].cells[1], "  5");
    EXPECT_EQ(dump.header().substr(0, 6), "  0  1");

    // ROM: 20 rows of 16 words are one read; switching back keeps the RAM top.
    dump.setTopRow(3);
    dump.setArea(korvo::windows::kAreaRom);
    dump.setTopRow(0);
    ASSERT_TRUE(dump.refresh());
    EXPECT_EQ(frames(), 1u);
    EXPECT_EQ(dump.rows()[1].addressText, "0010");
    EXPECT_EQ(dump.rows()[0].cells[0].size(), 4u);  // " %03X"
    dump.setArea(korvo::windows::kAreaRam);
    EXPECT_EQ(dump.topRow(), 3);

    // The Memory window: 24 rows of one unit, one read.
    MemoryView memory(document, MemoryView::Kind::Memory);
    memory.setVisibleRows(24);
    frames();
    ASSERT_TRUE(memory.refresh());
    EXPECT_EQ(frames(), 1u);
    EXPECT_EQ(memory.rows()[0x11].value, "5");
    memory.setRadix(korvo::windows::kRadixBin);
    EXPECT_EQ(memory.rows()[0x11].value, "0101");
    memory.setRadix(korvo::windows::kRadixDec);
    EXPECT_EQ(memory.rows()[0x11].value, "05");
}

TEST_F(DataWindowsTest, BadDialogInputShowsItsErrorAndChangesNothing) {
    MemoryView view(document, MemoryView::Kind::Memory);
    const std::vector<uint8_t> before = ram(0, 0x40);
    struct Case {
        int32_t area;
        const char* address;
        const char* data;
        const char* message;
    };
    const Case cases[] = {
        {korvo::windows::kAreaRam, "0", "10", "ERROR 2401: Data value is out of range.\n"},
        {korvo::windows::kAreaRom, "0", "400", "ERROR 2401: Data value is out of range.\n"},
        {korvo::windows::kAreaRam, "340", "1", "ERROR 2400: Address value is out of range.\n"},
        {korvo::windows::kAreaRom, "800", "1", "ERROR 2400: Address value is out of range.\n"},
        {korvo::windows::kAreaRam, "zz", "1", ""},  // the evaluator's message
        {korvo::windows::kAreaRam, "0", "1+", ""},
    };
    errors();
    for (const Case& c : cases) {
        view.setArea(c.area);
        frames();
        EXPECT_FALSE(view.set(c.address, c.data)) << c.address << " " << c.data;
        EXPECT_EQ(frames(), 0u) << c.address << " " << c.data;
        const std::vector<std::string> shown = errors();
        ASSERT_EQ(shown.size(), 1u) << c.address << " " << c.data;
        if (*c.message) {
            EXPECT_EQ(shown[0], c.message);
        }
    }
    view.setArea(korvo::windows::kAreaRam);
    EXPECT_FALSE(view.fill("0", "3F", "G0"));
    EXPECT_FALSE(view.move("0", "3F", "340"));
    EXPECT_EQ(errors().size(), 2u);
    EXPECT_EQ(ram(0, 0x40), before);

    // Scroll area and address: 2402 for the start, 2400 for the end, 400 outside the area.
    EXPECT_FALSE(view.setScrollArea("340", "341"));
    EXPECT_FALSE(view.setScrollArea("0", "340"));
    ASSERT_TRUE(view.setScrollArea("10", "3F"));
    EXPECT_FALSE(view.showAddress("40"));
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "ERROR 2402: Start Address value is out of range.\n",
                            "ERROR 2400: Address value is out of range.\n",
                            "ERROR 400: Addres value is out range for scroll area.\n"}));
    EXPECT_EQ(view.current().start, 0x10u);
    EXPECT_EQ(view.current().end, 0x3Fu);
    // A RAM address that the MCU lacks cannot be edited in place.
    EXPECT_FALSE(view.readUnit(0x40).has_value());
    EXPECT_EQ(errors(),
              (std::vector<std::string>{
                  "ERROR 1406: Can't read/write, because there are no memory at that area.\n"}));
}

TEST_F(DataWindowsTest, SetFillAndMoveReachEveryViewThroughTheBroadcast) {
    MemoryView dump(document, MemoryView::Kind::Dump);
    MemoryView memory(document, MemoryView::Kind::Memory);
    dump.setVisibleRows(4);
    memory.setVisibleRows(16);
    Refresher a(dump), b(memory);
    document.addView(&a);
    document.addView(&b);
    ASSERT_TRUE(memory.fill("0", "3F", "A"));
    EXPECT_EQ(dump.rows()[0].cells[15], "  A");
    EXPECT_EQ(memory.rows()[3].value, "A");
    ASSERT_TRUE(dump.set("3", "4"));
    EXPECT_EQ(memory.rows()[3].value, "4");
    ASSERT_TRUE(memory.move("0", "3", "20"));
    EXPECT_EQ(dump.rows()[2].cells[3], "  4");
    document.removeView(&a);
    document.removeView(&b);

    // ROM: a word is written and read back.
    memory.setArea(korvo::windows::kAreaRom);
    ASSERT_TRUE(memory.set("10", "1A5"));
    EXPECT_EQ(memory.readUnit(0x10), 0x1A5u);
}

TEST_F(DataWindowsTest, ViewSettingsComeBackAndFollowTheMcu) {
    MemoryView dump(document, MemoryView::Kind::Dump);
    dump.setVisibleRows(4);
    ASSERT_TRUE(dump.showAddress("120"));
    dump.setArea(korvo::windows::kAreaRom);
    ASSERT_TRUE(dump.showAddress("200"));
    const std::string saved = dump.viewSetting();
    EXPECT_EQ(saved, "120,200,0,0,33f,7ff,0,2300,32832,90,1,3");
    MemoryView again(document, MemoryView::Kind::Dump);
    ASSERT_TRUE(again.applyViewSetting(saved));
    EXPECT_EQ(again.area(), korvo::windows::kAreaRom);
    EXPECT_EQ(again.state(korvo::windows::kAreaRam).top, 0x120u);
    EXPECT_EQ(again.state(korvo::windows::kAreaRom).top, 0x200u);
    // Saved for a larger ROM: the end is this MCU's and the ROM top goes to 0.
    ASSERT_TRUE(again.applyViewSetting("120,200,0,0,33f,fff,0,2300,32832,90,1,3"));
    EXPECT_EQ(again.state(korvo::windows::kAreaRom).end, 0x7FFu);
    EXPECT_EQ(again.state(korvo::windows::kAreaRom).top, 0u);
    EXPECT_EQ(again.state(korvo::windows::kAreaRam).top, 0x120u);
    EXPECT_FALSE(again.applyViewSetting("120,200,0"));

    MemoryView memory(document, MemoryView::Kind::Memory);
    memory.setRadix(korvo::windows::kRadixBin);
    MemoryView back(document, MemoryView::Kind::Memory);
    ASSERT_TRUE(back.applyViewSetting(memory.viewSetting()));
    EXPECT_EQ(back.radix(), korvo::windows::kRadixBin);
    EXPECT_EQ(back.state(korvo::windows::kAreaRom).radix, korvo::windows::kRadixHex);
}

TEST_F(DataWindowsTest, DataPointerShowsTheNibbleOfZxy) {
    ASSERT_EQ(IN1_Put_reg(4, 1, 1), 1);
    ASSERT_EQ(IN1_Put_reg(5, 2, 1), 1);
    ASSERT_EQ(IN1_Put_reg(6, 3, 1), 1);
    MemoryView memory(document, MemoryView::Kind::Memory);
    memory.setVisibleRows(8);
    memory.setArea(korvo::windows::kAreaRom);
    ASSERT_TRUE(memory.showDataPointer());
    EXPECT_EQ(memory.area(), korvo::windows::kAreaRam);
    EXPECT_EQ(memory.current().top, 0x123u);
}

TEST_F(DataWindowsTest, RegisterViewReadsOnceHighlightsChangesAndChecksInput) {
    ASSERT_EQ(IN1_Put_PC(0x10), 1);
    ASSERT_EQ(IN1_Put_reg(2, 3, 1), 1);
    RegisterView view(document);
    frames();
    ASSERT_TRUE(view.refresh(true));
    // All main registers in one exchange, the Data nibble in one more, and one each for the
    // MCU's listed registers TM, TC and IC (the emulator reads those one at a time).
    EXPECT_EQ(frames(), 5u);
    EXPECT_EQ(view.text(RegisterView::kPC), "0010");
    EXPECT_EQ(view.text(RegisterView::kA), "3");
    EXPECT_TRUE(view.hasZ());
    for (int f = 0; f < RegisterView::kFieldCount; ++f)
        EXPECT_FALSE(view.changed(static_cast<RegisterView::Field>(f)));

    // A is refused at 10 (hexadecimal: 16 > 15) and on bad text, accepted at F.
    errors();
    const std::optional<RegisterView::Edit> edit = view.beginEdit(RegisterView::kRegA);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->initial, "3");
    EXPECT_FALSE(view.check(*edit, "10"));
    EXPECT_FALSE(view.check(*edit, "q+"));
    const std::vector<std::string> shown = errors();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "ERROR 5500: Value is out of range\n");
    const std::optional<uint32_t> value = view.check(*edit, "F");
    ASSERT_TRUE(value);
    ASSERT_TRUE(view.apply(*edit, *value));
    ASSERT_TRUE(view.refresh(false));  // 1007
    EXPECT_EQ(view.text(RegisterView::kA), "F");
    EXPECT_TRUE(view.changed(RegisterView::kA));

    // After a step the change since the stop before is still marked, with the PC's.
    int32_t pc = 0;
    ASSERT_EQ(document.Step(&pc, 1), 1);
    ASSERT_TRUE(view.refresh(true));
    EXPECT_TRUE(view.changed(RegisterView::kPC));
    EXPECT_NE(view.text(RegisterView::kPC), "0010");
    // A second step compares with the first one's stop.
    const std::string a = view.text(RegisterView::kA);
    ASSERT_EQ(document.Step(&pc, 1), 1);
    ASSERT_TRUE(view.refresh(true));
    EXPECT_EQ(view.changed(RegisterView::kA), view.text(RegisterView::kA) != a);

    // CY twice is where it was.
    const std::string cy = view.text(RegisterView::kCY);
    ASSERT_TRUE(view.toggleCarry());
    ASSERT_TRUE(view.refresh(false));
    EXPECT_NE(view.text(RegisterView::kCY), cy);
    ASSERT_TRUE(view.toggleCarry());
    ASSERT_TRUE(view.refresh(false));
    EXPECT_EQ(view.text(RegisterView::kCY), cy);

    // The Data field follows Z:X:Y.
    ASSERT_EQ(IN1_Put_reg(4, 1, 1), 1);
    ASSERT_EQ(IN1_Put_reg(5, 0, 1), 1);
    ASSERT_EQ(IN1_Put_reg(6, 2, 1), 1);
    const uint8_t nine = 9;
    ASSERT_EQ(IN1_Put_Ram(0x102, 1, &nine), 1);
    ASSERT_TRUE(view.refresh(false));
    EXPECT_EQ(view.text(RegisterView::kData), "9");
}

TEST_F(DataWindowsTest, RegisterViewShowsAndEditsTheMcusListedRegisters) {
    ASSERT_EQ(IN1_Put_reg(16, 0x5A, 2), 1);  // TM
    ASSERT_EQ(IN1_Put_reg(18, 0x3, 2), 1);   // IC
    RegisterView view(document);
    ASSERT_TRUE(view.refresh(true));
    // Q90A20 lists E and D (main registers the window leaves out), TM, TC (read-only) and
    // IC; PS is neither listed nor readable.
    struct Shown {
        const char* name;
        int32_t number;
        int digits;
        bool writable;
    };
    const Shown expected[] = {{"TM", 16, 2, true}, {"TC", 17, 2, false}, {"IC", 18, 1, true}};
    const auto& shown = view.mcuRegisters();
    ASSERT_EQ(shown.size(), std::size(expected));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].name, expected[i].name);
        EXPECT_EQ(shown[i].number, expected[i].number);
        EXPECT_EQ(shown[i].digits, expected[i].digits);
        EXPECT_EQ(shown[i].writable, expected[i].writable);
        EXPECT_EQ(shown[i].text.size(), static_cast<std::size_t>(expected[i].digits));
    }
    EXPECT_EQ(shown[0].text, "5A");
    EXPECT_EQ(shown[2].text, "3");

    // TM takes up to its maximum FF; a wider value is 5500 and the dialog stays open.
    errors();
    std::optional<RegisterView::Edit> edit = view.beginEdit(16);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->initial, "5A");
    EXPECT_FALSE(view.check(*edit, "100"));
    EXPECT_EQ(errors(), (std::vector<std::string>{"ERROR 5500: Value is out of range\n"}));
    std::optional<uint32_t> value = view.check(*edit, "C3");
    ASSERT_TRUE(value);
    ASSERT_TRUE(view.apply(*edit, *value));
    int32_t tm = 0;
    ASSERT_EQ(IN1_Get_reg(16, nullptr, &tm, nullptr), 1);
    EXPECT_EQ(tm, 0xC3);
    ASSERT_TRUE(view.refresh(false));
    EXPECT_EQ(view.mcuRegisters()[0].text, "C3");
    EXPECT_TRUE(view.mcuRegisters()[0].changed);
    EXPECT_FALSE(view.mcuRegisters()[2].changed);
    // IC goes up to F only.
    edit = view.beginEdit(18);
    ASSERT_TRUE(edit);
    EXPECT_FALSE(view.check(*edit, "10"));
    EXPECT_TRUE(view.check(*edit, "F"));

    // TC is read-only: no dialog, error 1428; registers the window does not show, nothing.
    errors();
    EXPECT_FALSE(view.beginEdit(17));
    const std::vector<std::string> refused = errors();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].rfind("ERROR 1428:", 0), 0u) << refused[0];
    EXPECT_FALSE(view.beginEdit(19));  // PS
    EXPECT_FALSE(view.beginEdit(7));   // E
    EXPECT_TRUE(errors().empty());
}

TEST_F(DataWindowsTest, WatchPointsShowTheirNibblesInTheirRadix) {
    const uint8_t nibbles[2] = {3, 5};
    ASSERT_EQ(IN1_Put_Ram(0x020, 2, nibbles), 1);
    WatchList list(document);
    ASSERT_TRUE(list.addMemory("20", korvo::windows::kSize8Bit, korvo::windows::kWatchBin));
    ASSERT_TRUE(list.addMemory("20", korvo::windows::kSize8Bit, korvo::windows::kWatchHex));
    ASSERT_TRUE(list.addMemory("20", korvo::windows::kSize4Bit, korvo::windows::kWatchDec));
    list.select(3);
    ASSERT_TRUE(list.addBitAddress("20", "1"));
    list.select(4);
    ASSERT_TRUE(list.addBitAddress("20", "4"));  // no such bit
    list.select(5);
    ASSERT_TRUE(list.addMemory("340", korvo::windows::kSize4Bit, korvo::windows::kWatchHex));
    frames();
    list.readRows(0, list.rowCount());
    EXPECT_EQ(frames(), 1u);  // every nibble they need is one run
    using C = WatchList::Column;
    const std::vector<std::string> data = {
        "3", "53", "0101:0011", "1", "--<not active>--", "--<not active>--"};
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(list.cellText(row, C::kDataColumn), data[row]) << row;
    EXPECT_EQ(list.cellText(0, C::kAddressColumn), " 020");
    EXPECT_EQ(list.cellText(3, C::kAddressColumn), " 020:1");
    EXPECT_EQ(list.cellText(1, C::kSizeColumn), "8");
    EXPECT_EQ(list.cellText(3, C::kRadixColumn), "Bit");
    EXPECT_EQ(list.columnTitle(C::kAddressColumn), "Addr:Bit");

    // Set: 256 is refused on two nibbles, 255 writes F to both; a bit writes its bit only.
    errors();
    EXPECT_FALSE(list.setValue(1, "100"));
    EXPECT_EQ(errors(), (std::vector<std::string>{"ERROR 602: Data value is out of range.\n"}));
    ASSERT_TRUE(list.setValue(1, "FF"));
    EXPECT_EQ(ram(0x20, 2), (std::vector<uint8_t>{0xF, 0xF}));
    ASSERT_TRUE(list.setValue(3, "0"));
    EXPECT_EQ(ram(0x20, 1), (std::vector<uint8_t>{0xD}));
    EXPECT_FALSE(list.setValue(3, "2"));
    // The Dec point reads its entry in radix 10.
    EXPECT_EQ(list.setRadixOf(0), 10u);
    ASSERT_TRUE(list.setValue(0, "12"));
    EXPECT_EQ(ram(0x20, 1), (std::vector<uint8_t>{12}));

    // Written points are read again, then nothing until an update code says so.
    list.readRows(0, list.rowCount());
    frames();
    list.readRows(0, list.rowCount());
    EXPECT_EQ(frames(), 0u);
    EXPECT_TRUE(list.onUpdate(korvo::command::kUpdateMemory));
    EXPECT_FALSE(list.onUpdate(korvo::command::kUpdateRunStarted));
    list.readRows(0, list.rowCount());
    EXPECT_EQ(list.cellText(0, C::kDataColumn), "12");
}

TEST_F(DataWindowsTest, WatchSamplingReadsTheRunningTargetOnlyWhenSwitchedOn) {
    // The demo's timer interrupt counts TICKS (two nibbles at 010) while it runs; 100 is
    // a nibble the demo leaves alone.
    loadDemo();
    const uint8_t untouched = 0xA;
    ASSERT_EQ(IN1_Put_Ram(0x100, 1, &untouched), 1);
    WatchList list(document);
    ASSERT_TRUE(list.addMemory("100", korvo::windows::kSize4Bit, korvo::windows::kWatchHex));
    ASSERT_TRUE(list.addMemory("TICKS", korvo::windows::kSize8Bit, korvo::windows::kWatchHex));
    list.readRows(0, list.rowCount());
    const std::string atStop = list.cellText(0, WatchList::kDataColumn);

    ASSERT_EQ(document.Go(0, IN_NO_BREAK_ADDRESS, IN_NO_BREAK_ADDRESS), 1);
    EXPECT_FALSE(list.onUpdate(korvo::command::kUpdateRunStarted));
    // Off: nothing is read, the values of the stop stay.
    frames();
    EXPECT_FALSE(list.sample(0, list.rowCount()));
    list.readRows(0, list.rowCount());
    EXPECT_EQ(frames(), 0u);
    EXPECT_EQ(list.cellText(0, WatchList::kDataColumn), atStop);

    // On: each sample reads each point's nibbles with one read, and the count moves on.
    list.samplingOn = true;
    std::set<std::string> seen;
    for (int i = 0; i < 200 && seen.size() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the program goes on
        list.sample(0, list.rowCount());
        EXPECT_EQ(frames(), 2u);
        seen.insert(list.cellText(0, WatchList::kDataColumn));
        EXPECT_EQ(list.cellText(1, WatchList::kDataColumn), "A");
    }
    EXPECT_GE(seen.size(), 3u);
    int32_t state = 0;
    ASSERT_EQ(document.CheckRun(&state, 1), 1);
    EXPECT_EQ(state, KORVO_RUNNING);
    ASSERT_EQ(document.Stop(), 1);
}

TEST_F(DataWindowsTest, TheWatchListIsLimitedAndKeptInTheSettings) {
    const std::string ini = std::getenv("KORVO_INI");
    WatchList list(document);
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(list.addMemory("0", korvo::windows::kSize4Bit, 0));
    errors();
    EXPECT_FALSE(list.addMemory("1", korvo::windows::kSize4Bit, 0));
    EXPECT_FALSE(list.addBitSymbol("TICKED"));
    EXPECT_EQ(errors(),
              std::vector<std::string>(2,
                                       "ERROR 600: Can't add new watch point because it exceeds "
                                       "limit of watch point number.\nMax number is "
                                       "(200).\n"));
    list.removeAll();

    list.addMemory("COUNT_LO", korvo::windows::kSize8Bit, korvo::windows::kWatchDec);
    list.select(1);
    list.addBitSymbol("TICKED");
    list.select(2);
    list.addBitAddress("30", "2");
    list.showSize = false;
    list.save();
    auto settings = korvo::platform::settings();
    EXPECT_EQ(settings.getString("WatchWindow", "wp000", ""), "BIT BITADDR 2 ++++ 30");
    EXPECT_EQ(settings.getString("WatchWindow", "wp002", ""), "MEM WORD_ DEC COUNT_LO");
    settings.writeString("WatchWindow", "RramSampling", "5");
    settings.writeString("WatchWindow", "wp003", "MEM BYTE_ HEX ");  // too short: the end

    WatchList back(document);
    back.load();
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back.point(0)->expression, "COUNT_LO");
    EXPECT_EQ(back.point(0)->radix, korvo::windows::kWatchDec);
    EXPECT_EQ(back.point(1)->symbol, "TICKED");
    EXPECT_EQ(back.point(2)->bitText, "2");
    EXPECT_EQ(back.sampling, 100);
    EXPECT_FALSE(back.showSize);
    EXPECT_TRUE(back.showAddress);

    // Symbols resolve once a program with them is loaded (1010), at their addresses.
    EXPECT_FALSE(back.point(0)->valid);
    loadDemo();
    EXPECT_TRUE(back.onUpdate(korvo::command::kUpdateLoadEnded));
    EXPECT_TRUE(back.point(0)->valid);
    EXPECT_EQ(back.point(0)->address, 0x000u);
    EXPECT_TRUE(back.point(1)->valid);
    EXPECT_EQ(back.point(1)->address, 0x030u);
    EXPECT_EQ(back.point(1)->bit, 0);
    fs::remove(ini);
}

}  // namespace
