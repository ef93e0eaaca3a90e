#pragma once
// The "Init" dialog: the emulator to use, the start-up script, the tab width, the default
// font of the debug windows and the start-up switches. OK checks the tab width (153) and
// writes the settings; Cancel writes nothing.

#include <QDialog>

#include <functional>

#include "dialogs/model/initsettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace korvo::dialogs {

class InitDialog : public QDialog {
    Q_OBJECT
public:
    // showError shows an error number through the error display; written is called after
    // the settings were written (the document then broadcasts 1201 and 1200).
    InitDialog(QWidget* parent, std::function<void(int32_t)> showError,
               std::function<void()> written);

    // Controls, for tests.
    QComboBox* serialList() const { return m_serial; }
    QLineEdit* scriptField() const { return m_script; }
    QLineEdit* tabField() const { return m_tab; }
    QCheckBox* hideBox() const { return m_hide; }

    void accept() override;

private:
    void fillSerialList();
    void chooseScript();
    void chooseFont();
    void showFont();

    std::function<void(int32_t)> m_showError;
    std::function<void()> m_written;
    InitSettings m_values;
    FontSetting m_font;
    QComboBox* m_serial;
    QLabel* m_serialLabel;
    QLineEdit* m_script;
    QComboBox* m_port;
    QComboBox* m_baud;
    QLabel* m_portLabel;
    QLabel* m_baudLabel;
    QLineEdit* m_tab;
    QLabel* m_fontFace;
    QLabel* m_fontSize;
    QCheckBox* m_resume;
    QCheckBox* m_autoLoad;
    QCheckBox* m_hide;
};

}  // namespace korvo::dialogs
