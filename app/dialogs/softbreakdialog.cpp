/*
 * Shows the software breakpoints as a list and edits them. refresh rebuilds the list and the
 * parallel m_addresses from the engine. The single-row buttons act on the selected row's address
 * through run, the All buttons act on every breakpoint, and add sets one from an address
 * expression or from a file and line. Each of these ends with refresh, so the list follows the
 * engine after every button.
 */
#include "dialogs/softbreakdialog.h"

#include <korvoeng/korvoeng.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace korvo::dialogs {

std::string breakpointLine(int32_t address, bool enabled, int digits, int32_t line,
                           const char* file) {
    char text[1200];
    const char state = enabled ? ' ' : '*';
    if (file != nullptr) {
        std::snprintf(text, sizeof text, "%c %0*X   [%5d]  %s", state, digits,
                      static_cast<unsigned>(address), static_cast<int>(line), file);
    } else {
        std::snprintf(text, sizeof text, "%c %0*X", state, digits, static_cast<unsigned>(address));
    }
    return text;
}

SoftBreakDialog::SoftBreakDialog(QWidget* parent, command::Document& document)
    : QDialog(parent), m_document(document) {
    setWindowTitle(QStringLiteral("S/W Break Point"));
    auto* grid = new QGridLayout(this);
    m_address = new QLineEdit;
    m_file = new QLineEdit;
    m_line = new QLineEdit;
    auto* addButton = new QPushButton(QStringLiteral("Add"));
    auto* refer = new QPushButton(QStringLiteral("Refer..."));
    grid->addWidget(new QLabel(QStringLiteral("Address:")), 0, 0);
    grid->addWidget(m_address, 0, 1);
    grid->addWidget(addButton, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Filename:")), 1, 0);
    grid->addWidget(m_file, 1, 1);
    grid->addWidget(refer, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Line:")), 2, 0);
    grid->addWidget(m_line, 2, 1);
    m_list = new QListWidget;
    m_list->setFont(QFont(QStringLiteral("Monospace")));
    grid->addWidget(m_list, 3, 0, 7, 2);
    // Each row holds either an operation on one address or one on all breakpoints, and the unused
    // one is nullptr.
    const struct {
        const char* text;
        int32_t (command::Document::*single)(int32_t);
        int32_t (command::Document::*all)();
    } buttons[] = {
        {"Del", &command::Document::ResetBP, nullptr},
        {"Del All", nullptr, &command::Document::AllResetBP},
        {"Enable", &command::Document::SetBP, nullptr},
        {"All Enable", nullptr, &command::Document::AllEnableBP},
        {"Disable", &command::Document::DisableBP, nullptr},
        {"All Disable", nullptr, &command::Document::AllDisableBP},
    };
    // The buttons start beside the list's first grid row, one row each, with Close below the last
    // one.
    int row = 3;
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.text));
        grid->addWidget(button, row++, 2);
        // Only Del All asks for confirmation, and it is recognised by its member pointer.
        const bool delAll = b.all == &command::Document::AllResetBP;
        connect(button, &QPushButton::clicked, this, [this, b, delAll] {
            if (b.single) {
                run(b.single);
                return;
            }
            if (delAll && QMessageBox::question(this, QStringLiteral("Del All"),
                                                QStringLiteral("Do you really delete all?"),
                                                QMessageBox::Ok | QMessageBox::Cancel) !=
                              QMessageBox::Ok)
                return;
            // A failed call is shown, and the list is refreshed either way.
            if ((m_document.*b.all)() != 1) m_document.ShowError();
            refresh();
        });
    }
    auto* close = new QPushButton(QStringLiteral("Close"));
    grid->addWidget(close, row++, 2);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(addButton, &QPushButton::clicked, this, &SoftBreakDialog::add);
    connect(refer, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Source File"));
        if (!path.isEmpty()) m_file->setText(path);
    });
    refresh();
}

void SoftBreakDialog::refresh() {
    // The selected row number is restored after the rebuild if the list still has that many rows.
    const int keep = m_list->currentRow();
    m_list->clear();
    m_addresses.clear();
    // xdb_err is saved and restored, so the listing's reads, including the GetBP call that ends
    // the loop, leave the error code as it was before.
    const int32_t saved = xdb_err;
    int digits = LOAD_Get_McuInfo(MCU_INFO_ROM_DIGITS);
    // A digit count outside 1 to 8 falls back to 4.
    if (digits <= 0 || digits > 8) digits = 4;
    int32_t address = 0;
    int32_t state = 0;
    // IN_BP_FIRST starts the walk, and mode 0 then asks for each next breakpoint until GetBP no
    // longer returns 1.
    for (int32_t mode = IN_BP_FIRST; m_document.GetBP(&address, &state, mode) == 1; mode = 0) {
        int32_t line = 0;
        const char* file = nullptr;
        // A breakpoint with no source line is listed by its address alone.
        if (LOAD_AddrToLine(address, &line, &file) != 1) file = nullptr;
        m_list->addItem(QString::fromStdString(
            breakpointLine(address, state == IN_BP_FOUND, digits, line, file)));
        m_addresses.push_back(address);
    }
    xdb_err = saved;
    if (keep >= 0 && keep < m_list->count()) m_list->setCurrentRow(keep);
}

int32_t SoftBreakDialog::selectedAddress() const {
    const int row = m_list->currentRow();
    // Gives -1 when no row is selected, and run then does nothing.
    return row >= 0 && static_cast<std::size_t>(row) < m_addresses.size()
               ? m_addresses[static_cast<std::size_t>(row)]
               : -1;
}

void SoftBreakDialog::run(int32_t (command::Document::*operation)(int32_t)) {
    const int32_t address = selectedAddress();
    if (address < 0) return;
    if ((m_document.*operation)(address) != 1) m_document.ShowError();
    refresh();
}

void SoftBreakDialog::add() {
    int32_t address = 0;
    const std::string file = m_file->text().trimmed().toStdString();
    const std::string text = m_address->text().trimmed().toStdString();
    // The address field takes precedence over file and line; with both empty, Add does nothing.
    if (!text.empty()) {
        uint32_t value = 0;
        if (m_document.EvalExpression(text.c_str(), 16, EXP_CONTEXT_LABEL, &value) != 1) {
            m_document.ShowError();
            return;
        }
        address = static_cast<int32_t>(value);
    } else if (!file.empty()) {
        bool number = false;
        const int line = m_line->text().trimmed().toInt(&number);
        if (!number || LOAD_LineToAddr(file.c_str(), line, &address) != 1) {
            // A line that is not a number sets the syntax error before it is shown.
            if (!number) xdb_err = CMD_ERR_SYNTAX;
            m_document.ShowError();
            return;
        }
    } else {
        return;
    }
    if (m_document.SetBP(address) != 1) m_document.ShowError();
    refresh();
}

}  // namespace korvo::dialogs
