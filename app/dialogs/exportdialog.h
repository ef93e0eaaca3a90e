#pragma once
// The save dialogs of the File menu's exports, "Export Coverage" (lcov tracefile or Cobertura
// XML) and "Export Trace" (VCD or CSV): the chosen file as the command line that writes it
// (dialogs/model/transfer.h). A name the command line cannot carry beeps and brings the
// dialog back.

#include <functional>
#include <optional>
#include <string>

#include "dialogs/model/transfer.h"

class QWidget;

namespace korvo::dialogs {

// nullopt when the dialog was cancelled.
std::optional<std::string> chooseExport(QWidget* parent, ExportKind kind);

// What the save dialog answers: the file and the index of its file type.
struct ExportChoice {
    std::string path;
    int type = 0;
};
// Tests answer in the dialog's place (nullopt: Cancel); an empty function brings the dialog
// back.
void setExportChooserForTests(std::function<std::optional<ExportChoice>(ExportKind)> chooser);

}  // namespace korvo::dialogs
