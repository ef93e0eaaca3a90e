// Helpers of the widget tests: answering the modal dialogs that the program opens (each
// answered by the next step of a list, from a timer while the dialog's own loop runs) and
// waiting for conditions without fixed sleeps.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace korvo::test {

class ModalAnswers {
public:
    // An answer gets the modal dialog that appeared.
    using Answer = std::function<void(QWidget* dialog)>;

    ModalAnswers() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    void add(Answer answer) { m_answers.push_back(std::move(answer)); }
    // The window titles of the dialogs answered, in order.
    const std::vector<std::string>& seen() const { return m_seen; }
    bool allAnswered() const { return m_answers.empty(); }

    // Common answers.
    static void ok(QWidget* dialog) { press(dialog, QDialogButtonBox::Ok, QMessageBox::Ok); }
    static void cancel(QWidget* dialog) {
        press(dialog, QDialogButtonBox::Cancel, QMessageBox::Cancel);
    }

private:
    static void press(QWidget* dialog, QDialogButtonBox::StandardButton box,
                      QMessageBox::StandardButton message) {
        if (auto* m = qobject_cast<QMessageBox*>(dialog)) {
            if (QAbstractButton* b = m->button(message)) {
                b->click();
                return;
            }
        }
        if (auto* buttons = dialog->findChild<QDialogButtonBox*>()) {
            if (QPushButton* b = buttons->button(box)) {
                b->click();
                return;
            }
        }
        if (auto* d = qobject_cast<QDialog*>(dialog)) {
            if (box == QDialogButtonBox::Ok) d->accept(); else d->reject();
        }
    }
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last || !modal->isVisible()) return;
        // Progress boxes are the program's own business (tests press their Cancel).
        if (qobject_cast<QProgressDialog*>(modal)) return;
        m_last = modal;
        m_seen.push_back(modal->windowTitle().toStdString());
        if (m_answers.empty()) {
            cancel(modal);  // an unexpected dialog must not hang the test
            return;
        }
        Answer answer = std::move(m_answers.front());
        m_answers.pop_front();
        // Answered from the dialog's own event loop, after this timer event.
        QTimer::singleShot(0, modal, [answer, modal] { answer(modal); });
    }
    QTimer m_timer;
    std::deque<Answer> m_answers;
    std::vector<std::string> m_seen;
    QPointer<QWidget> m_last;
};

// Waits (processing events) until condition holds; generous for a loaded machine.
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

}  // namespace korvo::test
