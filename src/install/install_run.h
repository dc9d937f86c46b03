#pragma once
// The install run: the earlier installation moved aside or removed, the folders made, the payload and
// the two console images copied, the card flushed. It reports its steps to a front-end (the main
// window, or the terminal), which also answers its questions. The parts worth seeing on their own: the
// backup folder's name, the captions of the passes, and the test that the payload does not lie in the
// installation folder.

#include "install/install_front_end.h"
#include "install/install_request.h"
#include "platform/local_time.h"

#include <cstddef>
#include <string>
#include <vector>

namespace pellarn {

enum class InstallOutcome
{
    Completed,       // the completion message has been shown
    StartedFromCard, // refused before anything on the card was touched: the payload lies in TargetDir
    CardInUse,       // refused before anything on the card was touched: another run holds the card
    BackupFailed,    // the earlier installation could not be moved aside; the card is as it was
    NotEnoughSpace,  // the user declined to install onto a card too small; nothing was touched
    FileTooLarge,    // refused before anything on the card was touched: a file its file system cannot hold
    Stopped,         // an error after the backup, shown, and the restore question answered; or a stop
                     // request (platform/interruption.h), shown, the earlier installation put back unasked
};

// Runs the install for the request; installList is rebuilt at its start and holds the files copied.
// A raised error (a file that cannot be copied, a folder that cannot be removed, a copy that the card
// does not read back as written) leaves the run at the step where it happened, with nothing done so
// far undone; once the backup was made, the run shows the error itself, asks whether to put the
// earlier installation back and ends as Stopped. A stop request ends the run at its next safe point as
// an error does; the earlier installation is then put back without asking. From before it touches the
// card to its end (the eject aside) the run holds the card's lock; a card that another run holds is
// refused (CardInUse).
[[nodiscard]] InstallOutcome RunInstall(const InstallRequest& request, std::vector<std::string>& installList,
                                        InstallFrontEnd& frontEnd);

// "pellarn2_Backup" followed by the time as yyyymmdd-hhnnss.
std::string BackupFolderName(const LocalTime& time);

// The resolved label, then " ", the number of the entry counted from 1, " / " and the count.
std::string PassCaption(const std::string& label, size_t index, size_t count);

// Whether the payload folder is the installation folder or lies inside it, whatever path leads to
// either: the run takes the installation folder away before it copies.
bool PayloadLiesInTarget(const std::string& sourceDir, const std::string& targetDir);

// That another run holds the drive ("E:"): why the run refused it.
std::string CardInUseMessage(const std::string& drive);

// That a stop request by the signal ended the run.
std::string StoppedRunText(int signal);

// The completion message, with the line that the card can be taken out when it was ejected.
std::string CompletionMessage(bool ejected);

} // namespace pellarn
