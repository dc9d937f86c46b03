#pragma once
// Owners of the Win32 handles that the backend opens, each closed on destruction.

#include <utility>
#include <windows.h>

namespace pellarn::win32 {

template <BOOL(WINAPI* CloseFunction)(HANDLE)> class OwnedHandle
{
  public:
    explicit OwnedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    // Nobody is left to hear of a failed close; callers who care call Close themselves.
    ~OwnedHandle() { static_cast<void>(Close()); }
    OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept
    {
        if (this != &other) {
            static_cast<void>(Close());
            handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE Get() const { return handle_; }
    bool IsValid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    // The close's own result: false when the system refused it.
    [[nodiscard]] bool Close()
    {
        const bool closed = !IsValid() || CloseFunction(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

  private:
    HANDLE handle_;
};

// A handle from CreateFileW.
using FileHandle = OwnedHandle<::CloseHandle>;
// A search handle from FindFirstFileExW.
using FindHandle = OwnedHandle<::FindClose>;

} // namespace pellarn::win32
