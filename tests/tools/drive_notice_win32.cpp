// A Windows tool for the Wine tests: tells every top-level window that a drive letter came or went, as
// a program that maps a drive does, with WM_DEVICECHANGE and a volume's arrival or removal.
//
//     drive_notice.exe arrival|removal LETTER
#include <windows.h>

#include <dbt.h>

#include <cwchar>
#include <cwctype>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3 || !std::iswalpha(argv[2][0]))
        return 2;
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = 1u << (std::towupper(argv[2][0]) - L'A');
    const WPARAM event = std::wcscmp(argv[1], L"arrival") == 0 ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    // Wine passes a broadcast by SendMessage on to other programs' windows, but not one by
    // BroadcastSystemMessage.
    DWORD_PTR answer = 0;
    return ::SendMessageTimeoutW(HWND_BROADCAST, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&volume),
                                 SMTO_ABORTIFHUNG, 5000, &answer) != 0
               ? 0
               : 1;
}
