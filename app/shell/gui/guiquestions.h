#pragma once
// The start-up's questions as the windowed program asks them: the Init dialog before each
// connection attempt (the splash box hides meanwhile) and the MCU selection dialog with
// its clock list.

#include <QPointer>

#include <optional>
#include <string>

#include "command/document.h"
#include "shell/startup.h"

class QWidget;

namespace korvo::gui {

class GuiQuestions : public shell::StartupQuestions {
public:
    GuiQuestions(QWidget* parent, command::Document& document)
        : m_parent(parent), m_document(document) {}

    // The splash box shown while connecting (hidden while a dialog asks).
    void setSplash(QWidget* splash) { m_splash = splash; }

    bool confirmConnection(bool retry) override;
    std::optional<std::size_t> chooseMcu(std::span<const std::string> mcus,
                                         std::size_t preselected) override;
    std::optional<std::size_t> chooseClock(std::span<const std::string> clocks,
                                           std::size_t preselected) override;

    // The MCU selection of the Environ menu's Init command: the dialog, then the settings
    // written as at start-up. false for Cancel (or no debugger information file, shown).
    bool selectMcu(std::string& mcu);

private:
    QWidget* m_parent;
    command::Document& m_document;
    QPointer<QWidget> m_splash;
    std::optional<std::size_t> m_clock;
};

}  // namespace korvo::gui
