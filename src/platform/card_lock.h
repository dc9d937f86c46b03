#pragma once
// One run per card: a lock that a run holds on the card's volume from before it touches anything
// until its end, so that a second setup (started twice, the window and the command line, or from
// another folder) cannot work on the same card at once. Every path to the volume leads to the same
// lock. Nothing is written onto the card for it, and the system lets it go when the process ends,
// however it ends.

#include <cstdint>
#include <string_view>

namespace pellarn {

class CardLock
{
  public:
    CardLock() = default;
    ~CardLock();
    CardLock(const CardLock&) = delete;
    CardLock& operator=(const CardLock&) = delete;

    // Takes the lock of the volume whose root is driveRoot ("E:\"), without waiting: 0 once it is held;
    // 170 (ErrorBusy) while another run holds it; another code where the volume cannot be locked at all.
    [[nodiscard]] uint32_t Lock(std::string_view driveRoot);
    // Lets the lock go; on Linux it holds the volume's root open, which keeps the volume from being
    // ejected.
    void Unlock();
    bool Held() const { return handle_ != NoHandle; }

  private:
    static constexpr intptr_t NoHandle = -1;
    intptr_t handle_ = NoHandle; // a descriptor or a mutex HANDLE, whichever the backend holds
};

// Whether a run holds the lock of the volume whose root is driveRoot ("E:\") at this moment. Asked
// without taking the lock, so that a run that starts meanwhile is never refused because of the question;
// false where it cannot be told.
bool IsCardLocked(std::string_view driveRoot);

} // namespace pellarn
