/*
 * Lists the MCU names for choice and fills the clock combo from clocksOf for the current row,
 * refilling it whenever the row changes. After the dialog closes with OK, the caller reads the
 * chosen positions through mcuIndex and clockIndex. accept refuses OK until an MCU row is
 * selected.
 */
#include "dialogs/mcudialog.h"

#include <korvoeng/korvoeng.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace korvo::dialogs {

McuDialog::McuDialog(
    QWidget* parent, const std::vector<std::string>& mcus, int preselected,
    std::function<std::optional<std::vector<std::string>>(const std::string&)> clocksOf,
    int clockPreselected, std::function<void(int32_t)> showError)
    : QDialog(parent), m_clocksOf(std::move(clocksOf)), m_showError(std::move(showError)) {
    setWindowTitle(QStringLiteral("Init"));
    auto* layout = new QVBoxLayout(this);
    m_mcus = new QListWidget;
    for (const std::string& m : mcus) m_mcus->addItem(QString::fromStdString(m));
    layout->addWidget(m_mcus);
    m_clockLabel = new QLabel(QStringLiteral("System Clock:"));
    m_clocks = new QComboBox;
    layout->addWidget(m_clockLabel);
    layout->addWidget(m_clocks);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &McuDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &McuDialog::reject);
    // An out-of-range preselection leaves no row current, so the clock row stays disabled until
    // the user picks an MCU.
    if (preselected >= 0 && preselected < m_mcus->count()) m_mcus->setCurrentRow(preselected);
    fillClocks(clockPreselected);
    // Connected after the first fill so that fill keeps clockPreselected; each later row change
    // starts its clock list at the first entry.
    connect(m_mcus, &QListWidget::currentRowChanged, this, [this] { fillClocks(0); });
}

void McuDialog::fillClocks(int clockSelection) {
    m_clocks->clear();
    const int row = m_mcus->currentRow();
    std::optional<std::vector<std::string>> clocks;
    if (row >= 0 && m_clocksOf) clocks = m_clocksOf(m_mcus->item(row)->text().toStdString());
    if (clocks) {
        for (const std::string& c : *clocks) m_clocks->addItem(QString::fromStdString(c));
        // A clock index outside the list leaves the combo with no selection (-1) rather than on
        // the first clock.
        m_clocks->setCurrentIndex(clockSelection >= 0 && clockSelection < m_clocks->count()
                                      ? clockSelection
                                      : -1);
    }
    // Only nullopt disables the clock row; an empty list still leaves it enabled.
    m_clockLabel->setEnabled(clocks.has_value());
    m_clocks->setEnabled(clocks.has_value());
}

int McuDialog::mcuIndex() const { return m_mcus->currentRow(); }
int McuDialog::clockIndex() const { return m_clocks->currentIndex(); }

void McuDialog::accept() {
    // A row can stay current while its item is deselected, so the selection is checked as well.
    if (m_mcus->currentRow() < 0 || !m_mcus->currentItem() ||
        !m_mcus->currentItem()->isSelected()) {
        if (m_showError) m_showError(CMD_ERR_SELECT_MCU);
        return;
    }
    QDialog::accept();
}

}  // namespace korvo::dialogs
