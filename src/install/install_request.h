#pragma once
// What an install is asked to do: the request that the run takes, and the request for a drive with the
// defaults that both front-ends start from, which the main window then changes from its check boxes
// and the command line from its flags. Also the names of the two console images that a run puts at the
// card's root.

#include "install/run_switches.h"
#include "payload/payload_scan.h"

#include <array>
#include <cstdint>
#include <string>

namespace pellarn {

// The two console images, beside the program and at the card's root.
inline constexpr std::array<const char*, 2> ImageNames{"pellarn2.nds", "pellarn2_DirectBoot.nds"};
// The folder of the payload beside the program and of the installation on the card.
inline constexpr const char* InstallFolderName = "pellarn2\\";
// The memo folder at the card's root, which the run makes sure of.
inline constexpr const char* MemoFolderName = "pellmemo\\";

// Everything the run needs to know, as the window's options or the command line stand at its start.
struct InstallRequest
{
    std::string SelDrive;      // "E:"
    std::string SourceDir;     // the payload folder, with its trailing "\"
    std::string TargetDir;     // SelDrive + "\pellarn2\"
    std::string ProgramFolder; // the folder of the program file, source of the two images
    payload::ComponentOptions Options;
    bool Backup = false;          // move the earlier installation aside rather than delete it
    bool CreateMemoFolder = true; // make sure the memo folder exists
    bool Verify = true;           // read back what was written
    bool Eject = true;            // make the card safe to pull out once done
};

// The request for the drive ("E:"): the payload folder "pellarn2\" beside programFile (a Windows-style
// path), the installation folder "pellarn2\" on the drive, the components of the language (0 English,
// 1 Japanese), the memo folder, the read-back and the eject as the switches say, and a backup when the
// drive holds an installation: not a half-written one, which the run's recovery removes first.
InstallRequest DefaultInstallRequest(const std::string& drive, const std::string& programFile,
                                     int32_t language, const RunSwitches& switches);

// The read-back and the eject as the INI switches say; the window applies them again at the press of
// Install, so that an INI edited while the window is open counts.
void ApplyRunSwitches(InstallRequest& request, const RunSwitches& switches);

// The folder of a Windows-style path, with its trailing "\": everything up to the last "\" or ":".
std::string ExtractFilePath(const std::string& path);

} // namespace pellarn
