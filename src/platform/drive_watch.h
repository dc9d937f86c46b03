#pragma once
// The event loop's watch over the system's drives: while one is alive, a volume mounted or unmounted, a
// medium put into a reader or taken out, or a drive letter added or removed wakes it, and it calls back
// on the user-interface thread once the burst of notices that one change brings has settled. It waits
// on the system's own notifications and never polls the drives; a caller looks at them itself.

#include <functional>
#include <memory>

namespace pellarn {

class DriveChangeWatch
{
  public:
    // Calls changed, through the application's event handling, after each change; never from inside
    // the constructor or destructor.
    explicit DriveChangeWatch(std::function<void()> changed);
    ~DriveChangeWatch();
    DriveChangeWatch(const DriveChangeWatch&) = delete;
    DriveChangeWatch& operator=(const DriveChangeWatch&) = delete;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace pellarn
