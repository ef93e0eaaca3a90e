/*
 * Asks for a file to download, choosing the title and name filter by kind, and returns the path
 * together with the mode that downloadMode derives from the kind and the path.
 */
#include "dialogs/downloaddialog.h"

#include <QFileDialog>

namespace korvo::dialogs {

std::optional<DownloadChoice> chooseDownload(QWidget* parent, DownloadKind kind) {
    QString title;
    QString filter;
    switch (kind) {
        case DownloadKind::LoadModule:
            title = QStringLiteral("Download");
            filter = QStringLiteral("Hex Files (*.hex *.HEX)");
            break;
        case DownloadKind::MemoryImage:
            title = QStringLiteral("Download (Memory Image)");
            filter = QStringLiteral(
                "All Hex Files (*.hex *.hel *.heu);;Hex Files (*.hex);;Hel Files (*.hel);;"
                "Heu Files (*.heu)");
            break;
        case DownloadKind::Symbol:
            title = QStringLiteral("Download (Symbol)");
            filter = QStringLiteral("Symbol Files (*.sym)");
            break;
    }
    // An empty path, as from Cancel, ends with nullopt. A file that downloadMode rejects just
    // reopens the dialog, with no message.
    for (;;) {
        const QString path = QFileDialog::getOpenFileName(parent, title, QString(), filter);
        if (path.isEmpty()) return std::nullopt;
        if (const std::optional<int32_t> mode = downloadMode(kind, path.toStdString()))
            return DownloadChoice{path.toStdString(), *mode};
    }
}

}  // namespace korvo::dialogs
