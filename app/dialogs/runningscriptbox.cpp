#include "dialogs/runningscriptbox.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvo::dialogs {

RunningScriptBox::RunningScriptBox(QWidget* mainWindow, std::function<void()> onStop)
    : QDialog(mainWindow, Qt::Tool | Qt::WindowStaysOnTopHint), m_mainWindow(mainWindow) {
    setWindowTitle(QStringLiteral("Running script"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Running script"), this));
    m_stop = new QPushButton(QStringLiteral("STOP"), this);
    layout->addWidget(m_stop);
    connect(m_stop, &QPushButton::clicked, this, [onStop = std::move(onStop)] {
        if (onStop) onStop();
    });
    // The box is a child of the main window, so disabling the main window would disable it
    // too: the main window's central part and menus are disabled instead.
    if (m_mainWindow) {
        for (QObject* child : m_mainWindow->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (widget && widget != this && !widget->isWindow()) widget->setEnabled(false);
        }
    }
    show();
}

RunningScriptBox::~RunningScriptBox() {
    if (m_mainWindow) {
        for (QObject* child : m_mainWindow->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (widget && widget != this && !widget->isWindow()) widget->setEnabled(true);
        }
    }
}

}  // namespace korvo::dialogs
