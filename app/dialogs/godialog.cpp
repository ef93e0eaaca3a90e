/*
 * Lets the user give a start address either as an expression or as a source file and line, and on
 * OK turns the choice into m_address for the caller to read through address(). The Refer button
 * fills the file field from an open-file dialog and switches to the line choice. A refused entry
 * sets the engine's error cell when the input is syntactically unusable, shows the document's
 * error and keeps the dialog open.
 */
#include "dialogs/godialog.h"

#include <korvoeng/korvoeng.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace korvo::dialogs {

namespace {
constexpr int32_t kExpressionContext = 0;
}  // namespace

GoDialog::GoDialog(QWidget* parent, command::Document& document)
    : QDialog(parent), m_document(document) {
    setWindowTitle(QStringLiteral("Go"));
    auto* grid = new QGridLayout(this);
    m_byAddress = new QRadioButton(QStringLiteral("Address:"));
    m_byLine = new QRadioButton(QStringLiteral("Filename:"));
    m_byAddress->setChecked(true);
    m_addressField = new QLineEdit;
    m_fileField = new QLineEdit;
    m_lineField = new QLineEdit;
    auto* refer = new QPushButton(QStringLiteral("Refer..."));
    grid->addWidget(m_byAddress, 0, 0);
    grid->addWidget(m_addressField, 0, 1, 1, 2);
    grid->addWidget(m_byLine, 1, 0);
    grid->addWidget(m_fileField, 1, 1);
    grid->addWidget(refer, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Line:")), 2, 0);
    grid->addWidget(m_lineField, 2, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    grid->addWidget(buttons, 3, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &GoDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &GoDialog::reject);
    connect(refer, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Source File"));
        if (!path.isEmpty()) {
            m_fileField->setText(path);
            m_byLine->setChecked(true);
        }
    });
}

void GoDialog::accept() {
    if (m_byAddress->isChecked()) {
        const std::string text = m_addressField->text().trimmed().toStdString();
        uint32_t value = 0;
        // An empty field is refused before it reaches the evaluator, and only a return of 1 counts
        // as success.
        if (text.empty() || m_document.EvalExpression(text.c_str(), 16, kExpressionContext,
                                                      &value) != 1) {
            // An empty field never reached the evaluator, so the syntax error is set here for
            // ShowError; after a failed evaluation xdb_err is left as the evaluator set it.
            if (text.empty()) xdb_err = CMD_ERR_SYNTAX;
            m_document.ShowError();
            return;
        }
        m_address = value;
    } else {
        const std::string file = m_fileField->text().trimmed().toStdString();
        bool number = false;
        // toInt reports through number whether the whole text was an integer, so an empty field or
        // "12a" counts as a syntax error.
        const int line = m_lineField->text().trimmed().toInt(&number);
        int32_t address = 0;
        if (file.empty() || !number || LOAD_LineToAddr(file.c_str(), line, &address) != 1) {
            if (file.empty() || !number) xdb_err = CMD_ERR_SYNTAX;
            m_document.ShowError();
            return;
        }
        // The engine hands the line's address back signed; it is kept unsigned like the expression
        // result.
        m_address = static_cast<uint32_t>(address);
    }
    QDialog::accept();
}

}  // namespace korvo::dialogs
