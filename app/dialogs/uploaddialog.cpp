#include "dialogs/uploaddialog.h"

#include <korvoeng/korvoeng.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>

#include "dialogs/model/transfer.h"

namespace korvo::dialogs {

namespace {

QString hex5(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%05lx", static_cast<unsigned long>(value));
    return QString::fromLatin1(text);
}

}  // namespace

UploadDialog::UploadDialog(QWidget* parent, command::Document& document, uint32_t start,
                           uint32_t end, const std::string& file)
    : QDialog(parent), m_document(document), m_start(start), m_end(end), m_file(file) {
    setWindowTitle(QStringLiteral("Upload"));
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
    connect(buttons, &QDialogButtonBox::accepted, this, &UploadDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &UploadDialog::reject);
    connect(refer, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Upload"), QString(),
                                                          QStringLiteral("Hex Files (*.hex)"));
        if (!path.isEmpty()) m_fileField->setText(path);
    });
}

void UploadDialog::accept() {
    uint32_t start = 0;
    uint32_t end = 0;
    const std::string startText = m_startField->text().trimmed().toStdString();
    const std::string endText = m_endField->text().trimmed().toStdString();
    if (m_document.EvalExpression(startText.c_str(), 16, EXP_CONTEXT_LABEL, &start) != 1 ||
        m_document.EvalExpression(endText.c_str(), 16, EXP_CONTEXT_LABEL, &end) != 1) {
        m_document.ShowError();
        return;
    }
    const int32_t romLast = LOAD_Get_McuInfo(MCU_INFO_ROM_LAST);
    if (romLast < 0 || !uploadRangeValid(start, end, static_cast<uint32_t>(romLast))) {
        QApplication::beep();
        return;
    }
    const std::optional<std::string> name = uploadFileName(m_fileField->text().toStdString());
    if (!name) {
        QApplication::beep();
        return;
    }
    // The file must be creatable (an existing one is overwritten by the upload).
    std::FILE* probe = std::fopen(name->c_str(), "a");
    if (!probe) {
        QApplication::beep();
        return;
    }
    std::fclose(probe);
    m_start = start;
    m_end = end;
    m_file = *name;
    QDialog::accept();
}

}  // namespace korvo::dialogs
