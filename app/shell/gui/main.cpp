// korvo: the windowed debugger.
//
//   korvo [--ini FILE] [--sim | --setup] [SCRIPT]
//
// SCRIPT names the start-up script (written to "INIT"/"ScriptFile"). --ini names the
// settings file (else $KORVO_INI, else the default place). --sim starts a private q90ice
// for the chosen MCU and connects to it. --setup shows the Init dialog and the MCU
// selection again, as holding Ctrl while the program starts does.
#include <QApplication>

#include "shell/gui/guiapp.h"

int main(int argc, char** argv) {
    int status = korvo::gui::kExitOk;
    const std::optional<korvo::gui::GuiOptions> options =
        korvo::gui::parseGuiArguments(argc, argv, status);
    if (!options) return status;

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvo"));
    // The main frame's close request ends the program, not the last window closing
    // (a help viewer may stay open until then).
    QApplication::setQuitOnLastWindowClosed(false);
    korvo::gui::GuiApp gui(*options);
    if (gui.start()) QApplication::exec();
    return gui.finish();
}
