/*
 * Builds a dialog with one spin box for a repeat count, preset to 1, under the given title.
 * count() reads the box once exec has returned.
 */
#include "dialogs/countdialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>

namespace korvo::dialogs {

CountDialog::CountDialog(QWidget* parent, const QString& title) : QDialog(parent) {
    setWindowTitle(title);
    auto* form = new QFormLayout(this);
    m_count = new QSpinBox;
    // Because the lower bound is 1, count() never returns zero.
    m_count->setRange(1, 65535);
    m_count->setValue(1);
    form->addRow(QStringLiteral("Number of times:"), m_count);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

int CountDialog::count() const { return m_count->value(); }

}  // namespace korvo::dialogs
