// The start-up dialogs as widgets: the Init dialog's tab check and what OK writes, the MCU
// selection's 156 and its clock list.
#include <gtest/gtest.h>
#include <korvo/platform/settings.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/initdialog.h"
#include "dialogs/mcudialog.h"

namespace {

namespace fs = std::filesystem;
using korvo::platform::ProfileFile;

// The settings file the Init dialog writes on OK. Its path comes from the environment, so the test
// and the dialog agree on one file.
std::string iniPath() { return std::getenv("KORVO_INI"); }

TEST(InitDialogTest, TabWidthIsCheckedBeforeAnythingIsWritten) {
    // Removed first so that the later exists check proves no rejected OK wrote anything.
    fs::remove(iniPath());
    std::vector<int32_t> errors;
    int written = 0;
    // The callbacks record each error code the dialog reports and count each time it writes the
    // settings.
    korvo::dialogs::InitDialog dialog(
        nullptr, [&](int32_t code) { errors.push_back(code); }, [&] { ++written; });
    EXPECT_EQ(dialog.tabField()->text().toStdString(), "8");
    EXPECT_EQ(dialog.serialList()->count(), 0);  // no emulator present
    // Each of these is refused. 0 and 33 lie just outside what is taken (32 is accepted below),
    // and x is not a number. The dialog stays unaccepted each time.
    for (const char* bad : {"0", "33", "x"}) {
        dialog.tabField()->setText(bad);
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted) << bad;
    }
    // One report per refused OK, all with the same code, in order.
    EXPECT_EQ(errors, (std::vector<int32_t>{153, 153, 153}));
    EXPECT_FALSE(fs::exists(iniPath()));
    EXPECT_EQ(written, 0);

    dialog.tabField()->setText("32");
    dialog.scriptField()->setText("start.scr");
    dialog.hideBox()->setChecked(true);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(written, 1);
    // Reads back what the accepted dialog wrote. The "none" fallback would appear if SERIALNO were
    // missing, so the empty string shows the key is written empty with no serial listed. The font
    // is a default written alongside the edited keys.
    const ProfileFile ini(iniPath());
    EXPECT_EQ(ini.getInt("INIT", "TAB", 0), 32);
    EXPECT_EQ(ini.getString("INIT", "ScriptFile", ""), "start.scr");
    EXPECT_EQ(ini.getInt("OTHER", "HIDE", 0), 1);
    EXPECT_EQ(ini.getString("WIRELET", "SERIALNO", "none"), "");
    EXPECT_EQ(ini.getString("Resume", "Font", ""), "FixedSys,-14,400,0,11");
    fs::remove(iniPath());
}

TEST(McuDialogTest, NoSelectionIs156AndTheClockListFollowsTheMcu) {
    std::vector<int32_t> errors;
    // Only Q90A20 has clock choices. Any other MCU yields nullopt, which the dialog shows as an
    // empty, disabled list.
    const auto clocksOf = [](const std::string& mcu) -> std::optional<std::vector<std::string>> {
        if (mcu == "Q90A20") return std::vector<std::string>{"1/1", "1/2", "1/4"};
        return std::nullopt;
    };
    // With the preselection at -1 no MCU is chosen, so an immediate OK reports 156 and is refused.
    korvo::dialogs::McuDialog dialog(nullptr, {"Q90A20", "Q90B10"}, -1, clocksOf, 2,
                                     [&](int32_t code) { errors.push_back(code); });
    dialog.accept();
    EXPECT_EQ(errors, (std::vector<int32_t>{156}));
    EXPECT_NE(dialog.result(), QDialog::Accepted);

    // Changing the row rebuilds the clock list from clocksOf: three enabled entries for Q90A20,
    // then none and disabled for Q90B10.
    dialog.mcuList()->setCurrentRow(0);
    EXPECT_EQ(dialog.clockList()->count(), 3);
    EXPECT_TRUE(dialog.clockList()->isEnabled());
    dialog.mcuList()->setCurrentRow(1);
    EXPECT_EQ(dialog.clockList()->count(), 0);
    EXPECT_FALSE(dialog.clockList()->isEnabled());
    // An MCU without clocks can still be accepted, and its row is returned as mcuIndex.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.mcuIndex(), 1);

    // A preselected MCU with a clock position from the settings.
    korvo::dialogs::McuDialog again(nullptr, {"Q90A20"}, 0, clocksOf, 2, nullptr);
    // With MCU 0 preselected, the clock position 2 passed in is kept: the third of Q90A20's three
    // clocks. No error callback is given because none is expected.
    EXPECT_EQ(again.clockIndex(), 2);
}

}  // namespace
