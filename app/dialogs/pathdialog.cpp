/*
 * Edits the source search path as a list of directories. splitSearchPath and joinSearchPath
 * convert between the ";"-separated text and the list. The constructor fills the list from the
 * current path, and accept writes the joined list to the settings file and then to the engine
 * before closing.
 */
#include "dialogs/pathdialog.h"

#include <korvo/platform/settings.h>
#include <korvoeng/korvoeng.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace korvo::dialogs {

std::vector<std::string> splitSearchPath(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Empty pieces are dropped, so "a;;b;" gives {"a","b"} and "" gives an empty list; the loop
    // ends after the piece that has no ";" after it.
    while (start <= path.size()) {
        const std::size_t semi = path.find(';', start);
        const std::string piece =
            path.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
        if (!piece.empty()) out.push_back(piece);
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    return out;
}

std::string joinSearchPath(const std::vector<std::string>& directories) {
    std::string path;
    for (const std::string& d : directories) {
        // The separator goes only between entries: {"a","b"} gives "a;b", and an empty list gives
        // "".
        if (!path.empty()) path += ';';
        path += d;
    }
    return path;
}

PathDialog::PathDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Path"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Path:")), 0, 0);
    m_list = new QListWidget;
    grid->addWidget(m_list, 1, 0, 4, 1);
    auto* add = new QPushButton(QStringLiteral("Add..."));
    auto* remove = new QPushButton(QStringLiteral("Delete"));
    auto* removeAll = new QPushButton(QStringLiteral("Delete All"));
    grid->addWidget(add, 1, 1);
    grid->addWidget(remove, 2, 1);
    grid->addWidget(removeAll, 3, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    grid->addWidget(buttons, 5, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &PathDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PathDialog::reject);
    connect(add, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("Select PATH"));
        if (!dir.isEmpty()) m_list->addItem(dir);
    });
    // Deleting the item removes it from the list widget; with no selection currentItem is null and
    // the delete does nothing.
    connect(remove, &QPushButton::clicked, this, [this] { delete m_list->currentItem(); });
    connect(removeAll, &QPushButton::clicked, m_list, &QListWidget::clear);
    const char* path = nullptr;
    std::string current;
    // The engine's path comes first; "INIT"/"PATH" from the settings file is read only when the
    // engine call fails or gives an empty path.
    if (LOAD_GetSearchPath(&path) == 1 && path) current = path;
    if (current.empty()) current = platform::settings().getString("INIT", "PATH", "");
    for (const std::string& d : splitSearchPath(current))
        m_list->addItem(QString::fromStdString(d));
}

void PathDialog::accept() {
    std::vector<std::string> dirs;
    // The joined path keeps the rows in list order.
    for (int i = 0; i < m_list->count(); ++i) dirs.push_back(m_list->item(i)->text().toStdString());
    const std::string path = joinSearchPath(dirs);
    // The settings file is written before the engine gets the path, and neither result stops the
    // dialog from closing.
    platform::settings().writeString("INIT", "PATH", path);
    LOAD_SetSearchPath(path.c_str());
    QDialog::accept();
}

}  // namespace korvo::dialogs
