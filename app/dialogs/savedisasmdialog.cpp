#include "dialogs/savedisasmdialog.h"

#include <korvo/platform/host.h>
#include <korvoeng/korvoeng.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>

#include "windows/model/disasmlisting.h"

namespace korvo::dialogs {

namespace {

QString hex5(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%05x", static_cast<unsigned>(value));
    return QString::fromLatin1(text);
}

constexpr int32_t kFatal = 2;

}  // namespace

SaveDisasmDialog::SaveDisasmDialog(QWidget* parent, command::Document& document, uint32_t start,
                                   uint32_t end, const std::string& file)
    : QDialog(parent), m_document(document), m_start(start), m_end(end), m_file(file) {
    setWindowTitle(QStringLiteral("Save Disasm"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Memory Save Area:")), 0, 0);
    m_startField = new QLineEdit(hex5(start));
    m_endField = new QLineEdit(hex5(end));
    grid->addWidget(m_startField, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("-")), 0, 2);
    grid->addWidget(m_endField, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Save Filename:")), 1, 0);
    m_fileField = new QLineEdit(QString::fromStdString(file));
    auto* refer = new QPushButton(QStringLiteral("Refer..."));
    grid->addWidget(m_fileField, 1, 1, 1, 3);
    grid->addWidget(refer, 1, 4);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    grid->addWidget(buttons, 2, 0, 1, 5);
    connect(buttons, &QDialogButtonBox::accepted, this, &SaveDisasmDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SaveDisasmDialog::reject);
    connect(refer, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, QStringLiteral("Save Disasm"), m_fileField->text(),
            QStringLiteral("Text Files (*.txt);;Asm Files (*.asm);;All Files (*)"));
        if (!path.isEmpty()) m_fileField->setText(path);
    });
}

void SaveDisasmDialog::accept() {
    uint32_t start = 0;
    uint32_t end = 0;
    const std::string startText = m_startField->text().trimmed().toStdString();
    const std::string endText = m_endField->text().trimmed().toStdString();
    if (m_document.EvalExpression(startText.c_str(), 16, EXP_CONTEXT_LABEL, &start) != 1 ||
        m_document.EvalExpression(endText.c_str(), 16, EXP_CONTEXT_LABEL, &end) != 1) {
        if (m_document.ShowError() == kFatal) reject();
        return;
    }
    const int32_t romLast = LOAD_Get_McuInfo(MCU_INFO_ROM_LAST);
    const std::string file = m_fileField->text().trimmed().toStdString();
    if (romLast < 0 || start > static_cast<uint32_t>(romLast) ||
        end > static_cast<uint32_t>(romLast) || start > end || file.empty()) {
        platform::host().beep();
        return;
    }
    setEnabled(false);
    const windows::ListingResult result = windows::writeDisasmListing(file, start, end);
    setEnabled(true);
    if (result == windows::ListingResult::CannotWrite) {
        platform::host().beep();
        return;
    }
    m_start = start;
    m_end = end;
    m_file = file;
    QDialog::accept();
}

}  // namespace korvo::dialogs
