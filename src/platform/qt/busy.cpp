#include <QApplication>
#include <QCloseEvent>

#include "platform/qt/backend.h"

namespace pellarn {
namespace {

// What the user does to the windows: pointer, keys, shortcuts, touch, pen, gestures, drops and the
// pointer crossing windows. Qt's own ExcludeUserInputEvents would only hold these back for later.
bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TabletEnterProximity:
    case QEvent::TabletLeaveProximity:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::GestureOverride:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
        return true;
    default:
        return false;
    }
}

// Installed on the application object, it sees every event before its receiver does, whether the
// window system delivered it or the program sent or posted it.
class BusyInputFilter : public QObject
{
  public:
    explicit BusyInputFilter(TApplication::Impl& app) : app_(app) {}

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (!app_.Busy())
            return false;
        const QEvent::Type type = event->type();
        if (type == QEvent::Close) {
            // The close box and Alt+F4 come as close events, and so does the program's own close.
            if (app_.ProgramCloses > 0)
                return false;
            event->ignore();
            return true;
        }
        // A session's end asks the application to quit: Qt would close every window (which the close
        // filter refuses) and leave the event loops.
        if (type == QEvent::Quit)
            return true;
        return IsUserInput(type);
    }

  private:
    TApplication::Impl& app_;
};

} // namespace

std::unique_ptr<QObject> MakeBusyInputFilter(TApplication::Impl& app)
{
    return std::make_unique<BusyInputFilter>(app);
}

void TApplication::Impl::PumpWindows()
{
    // Timers stay out: the program's own timers must not tick inside a handler. Posted events are
    // sent, but the application's deferred calls wait for the end of the busy mode (RunDeferred), and
    // the filter eats the input among them.
    QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers,
                                    static_cast<int>(BusyPumpInterval.count() / 3));
}

} // namespace pellarn
