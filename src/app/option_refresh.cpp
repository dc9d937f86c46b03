#include "app/main_window.h"

namespace pellarn {

// The payload scan fills InstallList and TotalSize and writes RequestFreeSpaceLbl; it comes with the
// payload module. Until then the list stays empty.
void TMain::RefreshInstallList()
{
    InstallList.clear();
    TotalSize = 0;
}

} // namespace pellarn
