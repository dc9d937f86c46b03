/*
 * Moves the focus on Tab and Shift+Tab in place of Qt's own tab handling. A key press is traced
 * from the watched widget to its form, and NextFocusStop chooses the control that takes the focus.
 */
#include "platform/qt/focus_stops.h"

#include <QKeyEvent>
#include <QWidget>

#include "platform/qt/backend.h"

namespace pellarn {
namespace {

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
        // Combinations with Ctrl or Alt keep their own meaning.
        if ((key.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0)
            return false;
        // Qt usually reports Shift+Tab as Key_Backtab, but Key_Tab with Shift is taken too.
        const bool backward = key.key() == Qt::Key_Backtab ||
                              (key.key() == Qt::Key_Tab && (key.modifiers() & Qt::ShiftModifier));
        if (key.key() != Qt::Key_Tab && !backward)
            return false;
        auto* window = dynamic_cast<FormWidget*>(static_cast<QWidget*>(watched)->window());
        if (window == nullptr)
            return false;
        const TForm& form = window->Form();
        if (TControl* next = NextFocusStop(form, ControlOf(form, window->focusWidget()), !backward))
            FormsBackend::Control(*next).Widget->setFocus(backward ? Qt::BacktabFocusReason
                                                                   : Qt::TabFocusReason);
        // The key is consumed even when no stop was found, or Qt would move the focus by its own
        // order.
        return true;
    }
};

} // namespace

QObject* MakeFocusStopFilter(QObject* parent)
{
    return new FocusStopFilter(parent);
}

} // namespace pellarn
