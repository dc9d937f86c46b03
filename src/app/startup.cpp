#include "app/startup.h"

#include "drives/drive_dialog.h"
#include "platform/drive_table.h"
#include "platform/errors.h"
#include "text/select_language_dialog.h"

namespace pellarn {

TMain& CreateSetupWindows(TApplication& app)
{
    TMain& main = app.CreateForm<TMain>();
    TDrvSel& drvSel = app.CreateForm<TDrvSel>();
    TSelML& selML = app.CreateForm<TSelML>();
    main.UseDialogs(drvSel, selML);
    return main;
}

int RunSetup(TApplication& app)
{
    // Every path of the run goes through the drive table; a malformed one would fail in every handler.
    // It is checked before the windows exist, so that no start-up timer runs under the message.
    try {
        CurrentDrives();
        app.ExeName();
    } catch (const RaisedError& error) {
        app.SetTitle(MainCaption);
        app.ShowException(error);
        return 1;
    }
    CreateSetupWindows(app);
    app.Run();
    return 0;
}

} // namespace pellarn
