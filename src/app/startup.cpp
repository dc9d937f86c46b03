#include "app/startup.h"

#include "app/setup_title.h"
#include "drives/drive_dialog.h"
#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/program_file.h"
#include "text/select_language_dialog.h"
#include "text/split_ml.h"

namespace pellarn {
namespace {

// No language is known yet, so the message speaks both.
std::string UnnameableProgramMessage(const std::string& hostPath)
{
    return "This setup cannot run from where it is: a folder on its path, or the program itself, has a name "
           "holding \"\\\", which a Windows path cannot hold.\r\n"
           "Move the setup to a folder whose path holds no \"\\\" and start it again.\r\n\r\n"
           "このセットアップは現在の場所からは実行できません。"
           "プログラムまでのフォルダ名またはプログラム名に、Windows のパスに使えない \"\\\" "
           "が含まれています。\r\n"
           "パスに \"\\\" を含まないフォルダへ移動してから、もう一度起動してください。\r\n\r\n" +
           hostPath;
}

} // namespace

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
    // The first detection of the drives comes before the language is chosen; its notes wait for it.
    const NotesInRunLanguage notes;
    // Before anything else: under such a name the program would read and write the INI file and the
    // payload of another folder.
    if (std::optional<std::string> program = UnnameableProgramFile()) {
        app.SetTitle(MainCaption);
        app.ShowMessage(UnnameableProgramMessage(*program));
        return 1;
    }
    // Every path of the run goes through the drives; drives that cannot be listed would fail every handler.
    // It is checked before the windows exist, so that no start-up timer runs under the message.
    try {
        LoadDrives();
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
