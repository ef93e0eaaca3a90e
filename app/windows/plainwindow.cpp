/*
 * Gives a kind without its own view a debug window frame whose content is an empty widget filled
 * with the base colour.
 */
#include "windows/plainwindow.h"

#include <QWidget>

namespace korvo::windows {

PlainWindow::PlainWindow(Workbench& bench, const WindowKindRow& row, QWidget* parent)
    : DebugWindow(bench, row, parent) {
    auto* view = new QWidget;
    view->setAutoFillBackground(true);
    view->setBackgroundRole(QPalette::Base);
    setContent(view);
}

}  // namespace korvo::windows
