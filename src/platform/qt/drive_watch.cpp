/*
 * Gathers bursts of drive notices into single calls of one callback. Each event source has a
 * socket notifier on its descriptor; when that fires, the source's notices are taken, and a change
 * starts a single-shot timer whose timeout hands the callback to the application. The handlers
 * share the heap-held Impl by reference, so their connections last no longer than its timer and
 * notifiers.
 */
#include "platform/drive_watch.h"

#include <QSocketNotifier>
#include <QTimer>

#include <vector>

#include "platform/posix/drive_events.h"
#include "platform/qt/backend.h"

namespace pellarn {
namespace {

// One change brings several notices (the mount, udev's probe, UDisks2's signals): they are taken as
// one once this long has passed since the first.
constexpr int SettleMs = 250;

} // namespace

struct DriveChangeWatch::Impl
{
    std::function<void()> Changed;
    std::vector<std::unique_ptr<DriveEventSource>> Sources;
    std::vector<std::unique_ptr<QSocketNotifier>> Notifiers; // go before the descriptors they watch
    QTimer Settle;
};

DriveChangeWatch::DriveChangeWatch(std::function<void()> changed) : impl_(std::make_unique<Impl>())
{
    Impl& impl = *impl_;
    impl.Changed = std::move(changed);
    impl.Settle.setSingleShot(true);
    impl.Settle.setInterval(SettleMs);
    QObject::connect(&impl.Settle, &QTimer::timeout, [&impl] { Application().HandleEvent(impl.Changed); });
    impl.Sources = OpenDriveEventSources();
    for (const std::unique_ptr<DriveEventSource>& source : impl.Sources) {
        const QSocketNotifier::Type type =
            source->Wait() == DriveEventWait::Priority ? QSocketNotifier::Exception : QSocketNotifier::Read;
        auto notifier = std::make_unique<QSocketNotifier>(source->Descriptor(), type);
        QSocketNotifier* raw = notifier.get();
        DriveEventSource* from = source.get();
        QObject::connect(raw, &QSocketNotifier::activated, [&impl, raw, from] {
            switch (from->TakeNotices()) {
            case DriveNotice::None:
                break;
            case DriveNotice::Changed:
                // A running timer is not restarted, so a steady stream of notices cannot put the
                // call off: notices at 0, 100 and 200 ms give one call at about 250 ms.
                if (!impl.Settle.isActive())
                    impl.Settle.start();
                break;
            case DriveNotice::Ended:
                // A descriptor at its end can stay ready, which would fire the notifier again and
                // again.
                raw->setEnabled(false);
                break;
            }
        });
        impl.Notifiers.push_back(std::move(notifier));
    }
}

DriveChangeWatch::~DriveChangeWatch() = default;

} // namespace pellarn
