/*
 * Shows the stored start-up settings for editing and writes them back on OK. The constructor reads
 * the settings once into m_values and m_font. The Refer and Font buttons change only the script
 * field and m_font. accept copies the controls into a copy of m_values, checks it, writes it
 * through writeInitSettings and then calls written. The stored interface kind decides whether the
 * serial-number row or the port and baud rows are shown, and the serial list holds the devices
 * enumerated when the dialog opens.
 */
#include "dialogs/initdialog.h"

#include <korvo/platform/settings.h>
#include <korvo/platform/vusb.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace korvo::dialogs {

InitDialog::InitDialog(QWidget* parent, std::function<void(int32_t)> showError,
                       std::function<void()> written)
    : QDialog(parent), m_showError(std::move(showError)), m_written(std::move(written)) {
    setWindowTitle(QStringLiteral("Init"));
    // accept starts from m_values, so every setting these controls don't edit, such as the
    // interface kind, is written back as read here.
    m_values = readInitSettings(platform::settings());
    m_font = parseFontSetting(m_values.font);

    auto* grid = new QGridLayout(this);
    int row = 0;
    m_serialLabel = new QLabel(QStringLiteral("Serial No:"));
    m_serial = new QComboBox;
    grid->addWidget(m_serialLabel, row, 0);
    grid->addWidget(m_serial, row++, 1, 1, 2);

    m_portLabel = new QLabel(QStringLiteral("Port"));
    m_port = new QComboBox;
    m_port->addItems({"COM1", "COM2", "COM3", "COM4"});
    grid->addWidget(m_portLabel, row, 0);
    grid->addWidget(m_port, row++, 1, 1, 2);
    m_baudLabel = new QLabel(QStringLiteral("Baud Rate:"));
    m_baud = new QComboBox;
    m_baud->addItems({"9600", "19200", ""});
    grid->addWidget(m_baudLabel, row, 0);
    grid->addWidget(m_baud, row++, 1, 1, 2);

    grid->addWidget(new QLabel(QStringLiteral("Init File:")), row, 0);
    m_script = new QLineEdit(QString::fromStdString(m_values.scriptFile));
    auto* refer = new QPushButton(QStringLiteral("Refer..."));
    grid->addWidget(m_script, row, 1);
    grid->addWidget(refer, row++, 2);

    grid->addWidget(new QLabel(QStringLiteral("TAB(1-32):")), row, 0);
    m_tab = new QLineEdit(QString::number(m_values.tab));
    grid->addWidget(m_tab, row++, 1);

    grid->addWidget(new QLabel(QStringLiteral("Font:")), row, 0);
    m_fontFace = new QLabel;
    auto* fontButton = new QPushButton(QStringLiteral("Font..."));
    grid->addWidget(m_fontFace, row, 1);
    grid->addWidget(fontButton, row++, 2);
    grid->addWidget(new QLabel(QStringLiteral("Size:")), row, 0);
    m_fontSize = new QLabel;
    grid->addWidget(m_fontSize, row++, 1);

    m_resume = new QCheckBox(QStringLiteral("Resume"));
    m_autoLoad = new QCheckBox(QStringLiteral("AutoDownLoad"));
    m_hide = new QCheckBox(QStringLiteral("Next Hide"));
    m_resume->setChecked(m_values.resume);
    m_autoLoad->setChecked(m_values.autoLoad);
    m_hide->setChecked(m_values.hide);
    auto* checks = new QHBoxLayout;
    checks->addWidget(m_resume);
    checks->addWidget(m_autoLoad);
    checks->addWidget(m_hide);
    grid->addLayout(checks, row++, 0, 1, 3);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    grid->addWidget(buttons, row++, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, &InitDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &InitDialog::reject);
    connect(refer, &QPushButton::clicked, this, &InitDialog::chooseScript);
    connect(fontButton, &QPushButton::clicked, this, &InitDialog::chooseFont);

    // The interface buttons stay hidden: only the settings file can choose serial.
    const bool usb = m_values.interfaceKind == 0;
    m_serialLabel->setVisible(usb);
    m_serial->setVisible(usb);
    m_portLabel->setVisible(!usb);
    m_port->setVisible(!usb);
    m_baudLabel->setVisible(!usb);
    m_baud->setVisible(!usb);
    // Stored port and baud indexes outside the lists (0–3 and 0–2) fall back to the first entry;
    // e.g. a stored port 7 shows COM1.
    m_port->setCurrentIndex(m_values.port >= 0 && m_values.port < 4 ? m_values.port : 0);
    m_baud->setCurrentIndex(m_values.baudRate >= 0 && m_values.baudRate < 3 ? m_values.baudRate
                                                                             : 0);
    showFont();
    fillSerialList();
}

void InitDialog::fillSerialList() {
    m_serial->clear();
    const std::vector<std::string> serials = serialNumbers(platform::vusb::enumerateDevices());
    for (const std::string& s : serials) m_serial->addItem(QString::fromStdString(s));
    // The stored serial number chooses, through preselectedSerial, which enumerated device starts
    // selected.
    m_serial->setCurrentIndex(preselectedSerial(serials, m_values.serialNo));
}

void InitDialog::chooseScript() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Select Script File"), QString(),
                                     QStringLiteral("Script Files (*.scr)"));
    if (!path.isEmpty()) m_script->setText(path);
}

void InitDialog::showFont() {
    m_fontFace->setText(QString::fromStdString(m_font.face));
    m_fontSize->setText(QString::number(m_font.size));
}

void InitDialog::chooseFont() {
    // A stored size of zero or less opens the font dialog at 11 points.
    QFont start(QString::fromStdString(m_font.face), m_font.size > 0 ? m_font.size : 11);
    start.setStyleHint(QFont::TypeWriter);
    bool ok = false;
    const QFont font =
        QFontDialog::getFont(&ok, start, this, QString(), QFontDialog::MonospacedFonts);
    if (!ok) return;
    m_font.face = font.family().toStdString();
    // Qt gives pointSize -1 for a font sized in pixels; the previous size is kept then.
    m_font.size = font.pointSize() > 0 ? font.pointSize() : m_font.size;
    // Converts points to a pixel height at 96 per inch, rounded to nearest by adding half of 72
    // before dividing, then negated; e.g. 11 pt gives (1056 + 36) / 72 = 15, stored as -15.
    m_font.height = -(m_font.size * 96 + 36) / 72;
    // Bold maps to weight 700, anything else to 400.
    m_font.weight = font.bold() ? 700 : 400;
    m_font.italic = font.italic() ? 1 : 0;
    showFont();
}

void InitDialog::accept() {
    InitSettings v = m_values;
    bool number = false;
    // A tab text that is not an integer is handed to the check as 0 rather than skipped.
    v.tab = m_tab->text().trimmed().toInt(&number);
    if (!number) v.tab = 0;
    // The check sees the new tab with every other value as stored; a nonzero error is shown,
    // nothing is written and the dialog stays open.
    if (const int32_t error = checkInitSettings(v); error != 0) {
        if (m_showError) m_showError(error);
        return;
    }
    v.scriptFile = m_script->text().toStdString();
    // An empty serial list leaves currentIndex at -1, which is stored as an empty serial number.
    v.serialNo = m_serial->currentIndex() >= 0 ? m_serial->currentText().toStdString() : "";
    v.port = m_port->currentIndex();
    v.baudRate = m_baud->currentIndex();
    v.hide = m_hide->isChecked();
    v.resume = m_resume->isChecked();
    v.autoLoad = m_autoLoad->isChecked();
    v.font = formatFontSetting(m_font);
    platform::ProfileFile settings = platform::settings();
    writeInitSettings(settings, v);
    // written runs only after writeInitSettings, so whatever it triggers sees the new values.
    if (m_written) m_written();
    QDialog::accept();
}

}  // namespace korvo::dialogs
