/*
 * Asks the start-up questions through modal dialogs. confirmConnection runs the Init dialog.
 * chooseMcu runs the MCU dialog, which fills its clock list for each MCU from the debugger
 * information file, and keeps the chosen clock in m_clock. chooseClock only returns that stored
 * clock, so chooseMcu must run first for the dialog's clock to count. selectMcu reuses chooseMcu
 * for the Environ menu's Init command and writes the result into the "INIT" settings section. The
 * splash box stays hidden while a dialog asks.
 */
#include "shell/gui/guiquestions.h"

#include <korvo/platform/settings.h>
#include <korvo/platform/system.h>
#include <korvoeng/korvoeng.h>

#include <QApplication>
#include <QWidget>

#include <algorithm>

#include "dialogs/initdialog.h"
#include "dialogs/mcudialog.h"

namespace korvo::gui {

// The retry flag is ignored, so every attempt shows the same dialog. The splash returns only on
// OK, and processEvents paints it at once instead of when the caller next yields.
bool GuiQuestions::confirmConnection(bool /*retry*/) {
    if (m_splash) m_splash->hide();
    command::Document& doc = m_document;
    dialogs::InitDialog dialog(
        m_parent, [&doc](int32_t code) { doc.ShowErrorCode(code); },
        [&doc] {
            doc.Broadcast(command::kUpdateTabWidth);
            doc.Broadcast(command::kUpdateFont);
        });
    const bool ok = dialog.exec() == QDialog::Accepted;
    if (ok && m_splash) {
        m_splash->show();
        QApplication::processEvents();
    }
    return ok;
}

std::optional<std::size_t> GuiQuestions::chooseMcu(std::span<const std::string> mcus,
                                                   std::size_t preselected) {
    if (m_splash) m_splash->hide();
    const platform::ProfileFile settings = platform::settings();
    const shell::DebuggerInfo file =
        shell::findDebuggerInfo(platform::dataDirectories(), Conf[KORVO_CONF_HARDWARE]);
    const int32_t count = settings.getInt("INIT", "CCK_CNT", 0);
    const int32_t position = settings.getInt("INIT", "CCK_POS", -1);
    // A saved position counts only when a count was saved and the position lies below it. For
    // example, count 0 gives 0, count 3 with position 1 gives 1, count 3 with position 5 gives 0,
    // and count 4 with position -1 passes -1 through.
    const int clock = count != 0 && position < count ? position : 0;
    command::Document& doc = m_document;
    dialogs::McuDialog dialog(
        m_parent, std::vector<std::string>(mcus.begin(), mcus.end()),
        static_cast<int>(preselected),
        [path = file.path](const std::string& mcu) {
            // The path is captured by value, so the dialog can ask for the clock list of whichever
            // MCU is highlighted at the time.
            return shell::clockList(path, shell::mcuGroup(mcu));
        },
        clock, [&doc](int32_t code) { doc.ShowErrorCode(code); });
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // Cleared first so that a clock from an earlier call never outlives this one. A negative
    // clockIndex leaves it empty, and chooseClock then falls back to its preselected argument.
    m_clock.reset();
    if (dialog.clockIndex() >= 0) m_clock = static_cast<std::size_t>(dialog.clockIndex());
    return static_cast<std::size_t>(dialog.mcuIndex());
}

std::optional<std::size_t> GuiQuestions::chooseClock(std::span<const std::string> /*clocks*/,
                                                     std::size_t preselected) {
    // Chosen in the MCU selection dialog already.
    return m_clock ? *m_clock : preselected;
}

bool GuiQuestions::selectMcu(std::string& mcu) {
    platform::ProfileFile settings = platform::settings();
    const shell::DebuggerInfo file =
        shell::findDebuggerInfo(platform::dataDirectories(), Conf[KORVO_CONF_HARDWARE]);
    if (file.error != 0) {
        m_document.ShowErrorCode(file.error);
        return false;
    }
    const std::string configured = settings.getString("INIT", "MCU", "");
    const auto it = std::find(file.mcus.begin(), file.mcus.end(), configured);
    // An empty or unknown "MCU" setting preselects the first entry.
    const std::size_t preselected =
        it == file.mcus.end() ? 0 : static_cast<std::size_t>(it - file.mcus.begin());
    const std::optional<std::size_t> chosen = chooseMcu(file.mcus, preselected);
    // An index past the list is handled like Cancel.
    if (!chosen || *chosen >= file.mcus.size()) return false;
    mcu = file.mcus[*chosen];
    const std::string group = shell::mcuGroup(mcu);
    const auto clocks = shell::clockList(file.path, group);
    IN2_SetDbgFileName(file.path.c_str(), group.c_str());
    settings.writeString("INIT", "MCU", mcu);
    settings.writeString("INIT", "GROUP", group);
    settings.writeString("INIT", "DBG", file.path);
    settings.writeInt("INIT", "CCK_CNT", clocks ? static_cast<int32_t>(clocks->size()) : 0);
    // These are the values that chooseMcu reads back next time. With a clock list, the stored
    // clock is kept when it lies inside the list, else 0 is written (3 clocks and m_clock 5 give
    // 0). Without a list, -1 is written.
    settings.writeInt("INIT", "CCK_POS",
                      clocks ? static_cast<int32_t>(m_clock && *m_clock < clocks->size() ? *m_clock : 0)
                             : -1);
    return true;
}

}  // namespace korvo::gui
