#include "windows/sourcedialog.h"

#include <korvoeng/korvoeng.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>

#include "command/document.h"

namespace korvo::windows {

std::optional<SourceChoice> chooseSource(QWidget* parent, command::Document& document) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Source"));
    auto* grid = new QGridLayout(&dialog);
    grid->addWidget(new QLabel(QStringLiteral("Object/Source:")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Func:")), 0, 1);
    auto* files = new QListWidget;
    auto* functions = new QListWidget;
    // Each list is filled by a FIRST call followed by NEXT calls until the loader answers null, so
    // an empty program leaves the list empty.
    for (const char* name = LOAD_GetSRCname(LOAD_SRC_FIRST); name != nullptr;
         name = LOAD_GetSRCname(LOAD_SRC_NEXT))
        files->addItem(QString::fromUtf8(name));
    for (const char* name = LOAD_GetFUNCname(LOAD_SRC_FIRST); name != nullptr;
         name = LOAD_GetFUNCname(LOAD_SRC_NEXT))
        functions->addItem(QString::fromUtf8(name));
    // Preselecting the first file lets OK without a click return that file.
    if (files->count() > 0) files->setCurrentRow(0);
    // One choice at a time: a file or a function.
    QObject::connect(files, &QListWidget::itemPressed, functions,
                     [functions] { functions->clearSelection(); });
    QObject::connect(functions, &QListWidget::itemPressed, files,
                     [files] { files->clearSelection(); });
    grid->addWidget(files, 1, 0);
    grid->addWidget(functions, 1, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    grid->addWidget(buttons, 2, 0, 1, 2);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(files, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    QObject::connect(functions, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;

    QListWidgetItem* function = functions->currentItem();
    // The function list's current item can survive a press in the file list with its selection
    // cleared, so isSelected, not currentItem alone, decides whether a function was chosen.
    if (function != nullptr && function->isSelected()) {
        const std::string name = function->text().toStdString();
        uint32_t address = 0;
        // The name is evaluated as a label in radix 16, and any result other than 1 counts as
        // failure.
        if (document.EvalExpression(name.c_str(), 16, EXP_CONTEXT_LABEL, &address) != 1) {
            document.ShowError();
            return std::nullopt;
        }
        int32_t line = 0;
        const char* file = nullptr;
        if (LOAD_AddrToLine(static_cast<int32_t>(address), &line, &file) != 1 || file == nullptr) {
            document.ShowError();
            return std::nullopt;
        }
        return SourceChoice{file, line, static_cast<int32_t>(address)};
    }
    // Reached when no function is selected; an empty file list gives nullopt.
    if (files->currentItem() == nullptr) return std::nullopt;
    return SourceChoice{files->currentItem()->text().toStdString(), 1, -1};
}

}  // namespace korvo::windows
