#include "platform/qt/focus_stops.h"

#include <QKeyEvent>
#include <QWidget>

#include "platform/qt/backend.h"

namespace pellarn {
namespace {

// Whether some of the widget shows inside its window, each parent clipping what it holds.
bool ShowsInClientArea(const QWidget& widget)
{
    QRect shown = widget.rect();
    for (const QWidget* inner = &widget; !inner->isWindow(); inner = inner->parentWidget()) {
        shown.translate(inner->pos());
        shown &= inner->parentWidget()->rect();
    }
    return !shown.isEmpty();
}

bool IsShownStop(const QWidget& widget, const QWidget& window)
{
    return widget.window() == &window && !widget.isWindow() && (widget.focusPolicy() & Qt::TabFocus) != 0 &&
           widget.isVisibleTo(&window) && widget.isEnabled() && ShowsInClientArea(widget);
}

// The next control of the tab order after the given one, or before it, that shows; nullptr if none.
QWidget* NextShownStop(QWidget& from, bool forward)
{
    const QWidget& window = *from.window();
    for (QWidget* next = forward ? from.nextInFocusChain() : from.previousInFocusChain();
         next != nullptr && next != &from;
         next = forward ? next->nextInFocusChain() : next->previousInFocusChain())
        if (IsShownStop(*next, window))
            return next;
    return nullptr;
}

class FocusStopFilter : public QObject
{
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if ((key.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0)
            return false;
        const bool backward = key.key() == Qt::Key_Backtab ||
                              (key.key() == Qt::Key_Tab && (key.modifiers() & Qt::ShiftModifier));
        if (key.key() != Qt::Key_Tab && !backward)
            return false;
        QWidget* window = static_cast<QWidget*>(watched)->window();
        if (dynamic_cast<FormWidget*>(window) == nullptr)
            return false;
        // Space or an arrow key would change a control that the user cannot see, so Tab never gives it
        // the focus.
        QWidget* from = window->focusWidget() != nullptr ? window->focusWidget() : window;
        if (QWidget* next = NextShownStop(*from, !backward))
            next->setFocus(backward ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        return true;
    }
};

} // namespace

QObject* MakeFocusStopFilter(QObject* parent)
{
    return new FocusStopFilter(parent);
}

} // namespace pellarn
