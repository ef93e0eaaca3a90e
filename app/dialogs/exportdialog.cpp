/*
 * Chooses the target file of a coverage or trace export and turns it into a command line through
 * exportCommandLine. A chooser installed with setExportChooserForTests replaces the file dialog
 * completely. Its answer passes through the same check, but a rejected choice beeps and returns
 * nullopt instead of asking again. With the real dialog, a rejected name beeps and the dialog
 * reopens until a name is accepted or the dialog is cancelled.
 */
#include "dialogs/exportdialog.h"

#include <korvo/platform/host.h>

#include <QFileDialog>
#include <QStringList>

namespace korvo::dialogs {

namespace {

// The chooser is a function-local static, so it exists on first use and stays empty until a test
// installs one.
std::function<std::optional<ExportChoice>(ExportKind)>& testChooser() {
    static std::function<std::optional<ExportChoice>(ExportKind)> chooser;
    return chooser;
}

}  // namespace

void setExportChooserForTests(std::function<std::optional<ExportChoice>(ExportKind)> chooser) {
    testChooser() = std::move(chooser);
}

std::optional<std::string> chooseExport(QWidget* parent, ExportKind kind) {
    if (testChooser()) {
        const std::optional<ExportChoice> choice = testChooser()(kind);
        if (!choice) return std::nullopt;
        std::optional<std::string> line = exportCommandLine(kind, choice->path, choice->type);
        if (!line) platform::host().beep();
        return line;
    }
    const bool coverage = kind == ExportKind::Coverage;
    QFileDialog dialog(
        parent, coverage ? QStringLiteral("Export Coverage") : QStringLiteral("Export Trace"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // In the order of exportExtension's types.
    const QStringList types = coverage ? QStringList{QStringLiteral("lcov Tracefiles (*.info)"),
                                                     QStringLiteral("Cobertura XML (*.xml)")}
                                       : QStringList{QStringLiteral("VCD Waveforms (*.vcd)"),
                                                     QStringLiteral("CSV Files (*.csv)")};
    dialog.setNameFilters(types);
    // A name without an extension gets the chosen type's from exportCommandLine.
    while (dialog.exec() == QDialog::Accepted) {
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return std::nullopt;
        // The filter's position in types is the type number passed on. indexOf gives -1 for a
        // filter that is not in the list.
        const int type = static_cast<int>(types.indexOf(dialog.selectedNameFilter()));
        std::optional<std::string> line =
            exportCommandLine(kind, files.front().toStdString(), type);
        if (line) return line;
        platform::host().beep();
    }
    return std::nullopt;
}

}  // namespace korvo::dialogs
