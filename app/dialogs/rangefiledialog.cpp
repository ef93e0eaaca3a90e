/*
 * Carries out the shared OK of the ROM range dialogs. accept evaluates and checks the range, then
 * calls the subclass's write(). start(), end() and fileName() change only when write() returns a
 * file name, so after Cancel or a failed OK they keep the constructor's values or the last
 * accepted ones.
 */
#include "dialogs/rangefiledialog.h"

#include <korvo/platform/host.h>
#include <korvoeng/korvoeng.h>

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

// The ShowError result for an error that closes the dialog instead of keeping it open.
constexpr int32_t kFatal = 2;

QString hex5(uint32_t value) {
    char text[16];
    // At least five digits, in lower case: 0x1F00 shows as "01f00", and a value above 0xFFFFF
    // prints more digits.
    std::snprintf(text, sizeof text, "%05lx", static_cast<unsigned long>(value));
    return QString::fromLatin1(text);
}

}  // namespace

RangeFileDialog::RangeFileDialog(QWidget* parent, command::Document& document, const QString& title,
                                 const QString& filter, uint32_t start, uint32_t end,
                                 const std::string& file)
    : QDialog(parent), m_document(document), m_start(start), m_end(end), m_file(file) {
    setWindowTitle(title);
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
    connect(buttons, &QDialogButtonBox::accepted, this, &RangeFileDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &RangeFileDialog::reject);
    connect(refer, &QPushButton::clicked, this, [this, title, filter] {
        const QString path = QFileDialog::getSaveFileName(this, title, m_fileField->text(), filter);
        if (!path.isEmpty()) m_fileField->setText(path);
    });
}

void RangeFileDialog::accept() {
    uint32_t start = 0;
    uint32_t end = 0;
    const std::string startText = m_startField->text().trimmed().toStdString();
    const std::string endText = m_endField->text().trimmed().toStdString();
    // Both fields are radix-16 expressions that may use labels; when the start fails, the end is
    // not evaluated.
    if (m_document.EvalExpression(startText.c_str(), 16, EXP_CONTEXT_LABEL, &start) != 1 ||
        m_document.EvalExpression(endText.c_str(), 16, EXP_CONTEXT_LABEL, &end) != 1) {
        if (m_document.ShowError() == kFatal) reject();
        return;
    }
    // A negative result means the ROM's last address could not be read, and that beeps like a bad
    // range. Example: with ROM last 7fff, start 100 and end 80 beep because the end comes before
    // the start.
    const int32_t romLast = LOAD_Get_McuInfo(MCU_INFO_ROM_LAST);
    if (romLast < 0 || !romRangeValid(start, end, static_cast<uint32_t>(romLast))) {
        platform::host().beep();
        return;
    }
    const std::optional<std::string> file = write(start, end, m_fileField->text());
    if (!file) {
        platform::host().beep();
        return;
    }
    // The range and name are kept only here, after write() has succeeded.
    m_start = start;
    m_end = end;
    m_file = *file;
    QDialog::accept();
}

}  // namespace korvo::dialogs
