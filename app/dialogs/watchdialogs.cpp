/*
 * Builds the Watch window's two add dialogs as form layouts with OK and Cancel. Each accept
 * override gathers the trimmed entries and closes the dialog only when the caller's add function
 * returns true.
 */
#include "dialogs/watchdialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>

namespace korvo::dialogs {

namespace {

// Item data of the Size box, passed unchanged to the add function as its size argument.
constexpr int32_t kSize4Bit = 262;
constexpr int32_t kSize8Bit = 267;

QDialogButtonBox* okCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// Surrounding white space is dropped, so "  1F " reaches the add function as "1F".
std::string text(const QLineEdit* edit) {
    return edit->text().trimmed().toStdString();
}

}  // namespace

WatchAddDialog::WatchAddDialog(QWidget* parent, bool eightBit, Add add)
    : QDialog(parent), m_add(std::move(add)) {
    setWindowTitle(QStringLiteral("Add "));
    auto* form = new QFormLayout(this);
    m_address = new QLineEdit;
    m_address->setMinimumWidth(180);
    form->addRow(QStringLiteral("Address:"), m_address);
    m_size = new QComboBox;
    m_size->addItem(QStringLiteral("4Bit"), kSize4Bit);
    // Without eightBit the box holds only 4Bit, so the size passed is always kSize4Bit.
    if (eightBit) m_size->addItem(QStringLiteral("8Bit"), kSize8Bit);
    form->addRow(QStringLiteral("Size:"), m_size);
    auto* radixRow = new QHBoxLayout;
    const char* names[] = {"Hex", "Dec", "Bin"};
    for (int i = 0; i < 3; ++i) {
        m_radix[i] = new QRadioButton(QString::fromUtf8(names[i]));
        radixRow->addWidget(m_radix[i]);
    }
    // Hex starts checked, and the buttons are auto-exclusive among siblings, so exactly one stays
    // checked.
    m_radix[0]->setChecked(true);
    form->addRow(QStringLiteral("Radix:"), radixRow);
    form->addRow(okCancel(this));
}

void WatchAddDialog::accept() {
    // The index of the checked button is the radix: Dec checked gives 1, and the loop falls back
    // to 0 (Hex).
    int32_t radix = 0;
    for (int i = 0; i < 3; ++i)
        if (m_radix[i]->isChecked()) radix = i;
    // A false return leaves the dialog open with the entries as typed, so the user can correct
    // them.
    if (!m_add(text(m_address), m_size->currentData().toInt(), radix)) return;
    QDialog::accept();
}

WatchBitAddDialog::WatchBitAddDialog(QWidget* parent, Add add)
    : QDialog(parent), m_add(std::move(add)) {
    setWindowTitle(QStringLiteral("BitAdd"));
    auto* form = new QFormLayout(this);
    m_symbol = new QLineEdit;
    m_symbol->setMinimumWidth(180);
    m_address = new QLineEdit;
    m_bit = new QLineEdit;
    form->addRow(QStringLiteral("BitSymbol:"), m_symbol);
    form->addRow(QStringLiteral("Address:"), m_address);
    form->addRow(QStringLiteral("Bit:"), m_bit);
    form->addRow(okCancel(this));
}

void WatchBitAddDialog::accept() {
    if (!m_add(text(m_symbol), text(m_address), text(m_bit))) return;
    QDialog::accept();
}

}  // namespace korvo::dialogs
