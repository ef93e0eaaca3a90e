/*
 * Implements the platform host with Qt: message boxes, text input, one progress dialog at a time,
 * event pumping, beeps and the active window. Each dialog's parent comes from owner, which prefers
 * an open modal widget, then m_parent, then the active window. progressOpen closes any earlier
 * dialog first, and progressText switches a busy indicator to a percentage bar once a text such as
 * 42 % arrives.
 */
#include "shell/gui/guihost.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <cctype>

namespace korvo::gui {

namespace {

// A caller loops while dispatchOne answers true; a stream of events that never ends
// (repaints of an animation, a busy timer) must not keep it there.
constexpr int kMaxDispatchInRow = 64;

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Accepts optional spaces, one to four digits, optional spaces and a final percent sign, nothing
// more. So " 42 %" gives 42 and "250%" gives 100, while "12345%" gives -1 because the fifth digit
// sits before the sign, and "42% done" gives -1 too.
int progressPercent(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t digits = i;
    int value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - digits < 4)
        value = value * 10 + (text[i++] - '0');
    if (i == digits) return -1;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i + 1 != text.size() || text[i] != '%') return -1;
    return value > 100 ? 100 : value;
}

QWidget* GuiHost::owner() const {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (m_parent) return m_parent;
    return QApplication::activeWindow();
}

platform::Answer GuiHost::messageBox(std::string_view caption, std::string_view text,
                                     platform::Buttons buttons, platform::Icon icon) {
    QMessageBox box(owner());
    box.setWindowTitle(qs(caption));
    box.setText(qs(text));
    switch (icon) {
        case platform::Icon::None: box.setIcon(QMessageBox::NoIcon); break;
        case platform::Icon::Information: box.setIcon(QMessageBox::Information); break;
        case platform::Icon::Warning: box.setIcon(QMessageBox::Warning); break;
        case platform::Icon::Error: box.setIcon(QMessageBox::Critical); break;
        case platform::Icon::Question: box.setIcon(QMessageBox::Question); break;
    }
    QMessageBox::StandardButtons set;
    switch (buttons) {
        case platform::Buttons::Ok: set = QMessageBox::Ok; break;
        case platform::Buttons::OkCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
        case platform::Buttons::YesNo: set = QMessageBox::Yes | QMessageBox::No; break;
        case platform::Buttons::YesNoCancel:
            set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
    }
    box.setStandardButtons(set);
    // Escape maps to Ok for Ok, No for YesNo, and Cancel wherever a Cancel button exists.
    box.setEscapeButton(buttons == platform::Buttons::Ok      ? QMessageBox::Ok
                        : buttons == platform::Buttons::YesNo ? QMessageBox::No
                                                              : QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Ok: return platform::Answer::Ok;
        case QMessageBox::Yes: return platform::Answer::Yes;
        case QMessageBox::No: return platform::Answer::No;
        case QMessageBox::Cancel: return platform::Answer::Cancel;
        // Any other result falls back to defaultAnswer for these buttons.
        default: return platform::defaultAnswer(buttons);
    }
}

std::optional<std::string> GuiHost::inputBox(std::string_view title, std::string_view prompt,
                                             std::size_t maxLength) {
    QInputDialog dialog(owner());
    dialog.setWindowTitle(qs(title));
    dialog.setLabelText(qs(prompt));
    dialog.setInputMode(QInputDialog::TextInput);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // Cancelling returns nullopt; accepted text is converted to UTF-8 and cut to maxLength.
    return platform::detail::cutUtf8(dialog.textValue().toStdString(), maxLength);
}

void GuiHost::progressOpen(std::string_view title, std::string_view text,
                           std::function<void()> onCancel) {
    progressClose();
    auto* dialog = new QProgressDialog(owner());
    // close deletes the dialog, so m_progress is a non-owning pointer that progressClose clears
    // before closing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(qs(title));
    dialog->setLabelText(qs(text));
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setWindowModality(Qt::WindowModal);
    m_onCancel = std::move(onCancel);
    if (m_onCancel) {
        // m_onCancel is checked at call time, so after progressClose clears it a late cancel does
        // nothing.
        QObject::connect(dialog, &QProgressDialog::canceled, dialog, [this] {
            if (m_onCancel) m_onCancel();
        });
    } else {
        dialog->setCancelButton(nullptr);
    }
    const int percent = progressPercent(text);
    // A range of 0 to 0 shows Qt's busy indicator.
    dialog->setRange(0, percent < 0 ? 0 : 100);  // no percentage: a busy indicator
    if (percent >= 0) dialog->setValue(percent);
    dialog->show();
    m_progress = dialog;
}

void GuiHost::progressText(std::string_view text) {
    if (!m_progress) return;
    const int percent = progressPercent(text);
    if (percent >= 0) {
        if (m_progress->maximum() != 100) m_progress->setRange(0, 100);
        m_progress->setValue(percent);
    }
    m_progress->setLabelText(qs(text));
}

void GuiHost::progressClose() {
    m_onCancel = nullptr;
    if (m_progress) {
        QProgressDialog* dialog = m_progress;
        m_progress = nullptr;
        // Disconnected before close, so a canceled signal sent while closing reaches no handler.
        dialog->disconnect();
        dialog->close();
    }
}

bool GuiHost::dispatchOne() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) return false;
    // After 64 true answers in a row, one false is forced and the count restarts, so the caller's
    // loop ends.
    if (m_dispatchedInRow >= kMaxDispatchInRow) {
        m_dispatchedInRow = 0;
        return false;
    }
    ++m_pumping;
    QCoreApplication::sendPostedEvents();
    // Posted events are delivered first; processEvents then reports whether it handled any.
    const bool any = dispatcher->processEvents(QEventLoop::AllEvents);
    --m_pumping;
    m_dispatchedInRow = any ? m_dispatchedInRow + 1 : 0;
    return any;
}

void GuiHost::beep() { QApplication::beep(); }

platform::WindowId GuiHost::activeWindow() {
    // The widget pointer itself serves as the id, and it is null when no window of this
    // application is active.
    return reinterpret_cast<platform::WindowId>(QApplication::activeWindow());
}

}  // namespace korvo::gui
