/*
 * A widget takes input only while visible, enabled and not shut out by another active modal
 * window.
 */
#include <QApplication>

#include "platform/qt/backend.h"

namespace pellarn {

bool AcceptsInput(QWidget* widget)
{
    if (widget == nullptr || !widget->isVisible() || !widget->isEnabled())
        return false;
    QWidget* modal = QApplication::activeModalWidget();
    return modal == nullptr || widget->window() == modal;
}

} // namespace pellarn
