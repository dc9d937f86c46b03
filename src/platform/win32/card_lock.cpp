#include "platform/card_lock.h"

#include "platform/errors.h"
#include "platform/win32/native_paths.h"

#include <cstdio>
#include <string>
#include <windows.h>

namespace pellarn {
namespace {

HANDLE MutexOf(intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// What names the volume whichever letter or folder shows it: its GUID where the system gives one,
// else its serial number with the letter, which tells two cards apart even where the serials are alike.
std::wstring VolumeKey(const std::wstring& root)
{
    wchar_t name[MAX_PATH + 1] = {};
    if (::GetVolumeNameForVolumeMountPointW(root.c_str(), name, MAX_PATH + 1)) {
        std::wstring key = name;
        const size_t open = key.find(L'{');
        const size_t close = key.find(L'}', open);
        if (open != std::wstring::npos && close != std::wstring::npos)
            return key.substr(open, close - open + 1);
    }
    DWORD serial = 0;
    const bool known =
        ::GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0);
    wchar_t text[32];
    std::swprintf(text, 32, L"%c-%08lX", root[0] >= L'a' ? root[0] - L'a' + L'A' : root[0],
                  known ? static_cast<unsigned long>(serial) : 0ul);
    return text;
}

std::wstring MutexName(const wchar_t* space, const std::wstring& key)
{
    return std::wstring(space) + L"\\PellarnSetupCard-" + key;
}

} // namespace

CardLock::~CardLock()
{
    Unlock();
}

uint32_t CardLock::Lock(std::string_view driveRoot)
{
    Unlock();
    std::wstring root;
    if (uint32_t error = win32::NativePathOf(driveRoot, root))
        return error;
    if (root.empty() || root.back() != L'\\')
        root += L'\\';
    // A named mutex: the system abandons it when its holder ends, however it ends, and it leaves the
    // volume itself free to be ejected. Global, so that a setup of another session on the same PC sees it.
    const std::wstring key = VolumeKey(root);
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, MutexName(L"Global", key).c_str());
    if (mutex == nullptr)
        mutex = ::CreateMutexW(nullptr, FALSE, MutexName(L"Local", key).c_str());
    if (mutex == nullptr)
        return win32::LastError();
    // An abandoned mutex is one whose holder died: it is this run's now.
    const DWORD waited = ::WaitForSingleObject(mutex, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        ::CloseHandle(mutex);
        return waited == WAIT_TIMEOUT ? static_cast<uint32_t>(ErrorBusy) : win32::LastError();
    }
    handle_ = reinterpret_cast<intptr_t>(mutex);
    return ErrorSuccess;
}

void CardLock::Unlock()
{
    if (Held()) {
        ::ReleaseMutex(MutexOf(handle_));
        ::CloseHandle(MutexOf(handle_));
    }
    handle_ = NoHandle;
}

bool IsCardLocked(std::string_view driveRoot)
{
    std::wstring root;
    if (win32::NativePathOf(driveRoot, root) != ErrorSuccess || root.empty())
        return false;
    if (root.back() != L'\\')
        root += L'\\';
    // The mutex exists only while a run has it open, and a run opens it only to hold it. Opened, never
    // waited on: a run that starts meanwhile takes it as if nobody had asked.
    const std::wstring key = VolumeKey(root);
    for (const wchar_t* space : {L"Global", L"Local"}) {
        if (HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, MutexName(space, key).c_str())) {
            ::CloseHandle(mutex);
            return true;
        }
    }
    return false;
}

} // namespace pellarn
