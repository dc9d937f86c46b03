/*
 * Builds an install request in which later fields derive from earlier ones: the payload folder
 * from the program's folder, the backup choice from the target folder. The switches go in last,
 * through the same function that can refresh an existing request without disturbing its other
 * fields.
 */
#include "install/install_request.h"

#include "fileops/file_operations.h"
#include "install/run_mark.h"

namespace pellarn {

InstallRequest DefaultInstallRequest(const std::string& drive, const std::string& programFile,
                                     int32_t language, const RunSwitches& switches)
{
    InstallRequest request;
    request.SelDrive = drive;
    request.ProgramFolder = ExtractFilePath(programFile);
    // "D:\setup\run.exe" gives "D:\setup\" and then "D:\setup\pellarn2\".
    request.SourceDir = request.ProgramFolder + InstallFolderName;
    request.TargetDir = drive + "\\" + InstallFolderName;
    request.Options = payload::DefaultComponentOptions(language);
    request.Backup = FolderExists(request.TargetDir) && !RecoveryRemovesInstallation(drive);
    request.CreateMemoFolder = true;
    ApplyRunSwitches(request, switches);
    return request;
}

void ApplyRunSwitches(InstallRequest& request, const RunSwitches& switches)
{
    request.Verify = switches.Verify;
    request.Eject = switches.Eject;
}

std::string ExtractFilePath(const std::string& path)
{
    const size_t last = path.find_last_of("\\:");
    // The separator is kept, so "E:run.exe" gives "E:"; a bare file name gives an empty folder.
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

} // namespace pellarn
