/*
 * Builds a form with one line edit per label, prefilled from the initial texts where given. OK
 * goes through accept, which hands the trimmed texts to the check and closes only when the check
 * agrees; Cancel closes without asking.
 */
#include "dialogs/fielddialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

namespace korvo::dialogs {

FieldDialog::FieldDialog(QWidget* parent, const QString& title, const std::vector<QString>& labels,
                         const std::vector<QString>& initial, Check check)
    : QDialog(parent), m_check(std::move(check)) {
    setWindowTitle(title);
    auto* form = new QFormLayout(this);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        auto* edit = new QLineEdit;
        // initial may be shorter than labels; fields beyond its end start empty.
        if (i < initial.size()) edit->setText(initial[i]);
        edit->setMinimumWidth(160);
        form->addRow(labels[i], edit);
        m_fields.push_back(edit);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &FieldDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    if (!m_fields.empty()) {
        m_fields.front()->setFocus();
        m_fields.front()->selectAll();
    }
}

std::vector<std::string> FieldDialog::texts() const {
    std::vector<std::string> out;
    for (const QLineEdit* edit : m_fields) out.push_back(edit->text().trimmed().toStdString());
    return out;
}

void FieldDialog::accept() {
    // Without a check every OK closes. The check sees the texts trimmed, exactly as texts()
    // returns them.
    if (m_check && !m_check(texts())) return;
    QDialog::accept();
}

}  // namespace korvo::dialogs
