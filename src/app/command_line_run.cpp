#include "app/command_line_run.h"

#include "app/command_line.h"
#include "app/setup_title.h"
#include "app/terminal_front_end.h"
#include "drives/drive_list.h"
#include "drives/drive_verdict.h"
#include "install/install_run.h"
#include "install/run_mark.h"
#include "install/run_switches.h"
#include "platform/application_services.h"
#include "platform/card_lock.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/interruption.h"
#include "platform/notes.h"
#include "platform/program_file.h"
#include "text/split_ml.h"

#include <iostream>

namespace pellarn {
namespace {

// The application services without a GUI: a message is a line on standard error.
class ConsoleServices : public ApplicationServices
{
  public:
    void ShowMessage(const std::string& text) override { std::cerr << TerminalText(text) << '\n'; }
    void Terminate() override { terminated_ = true; }
    bool Terminated() const override { return terminated_; }
    std::string ExeName() const override { return ProgramFilePath(); }

  private:
    bool terminated_ = false;
};

// What the listing shows of a drive: the version installed on it, "-" for none, "installing" while a
// run is at work on it, or "interrupted" where a run did not finish: in both the version file may be the
// half-written one's.
std::string DriveState(const std::string& drive)
{
    // A run under way holds the mark too: the lock tells it from one that was cut off.
    if (IsCardLocked(drive + "\\"))
        return "installing";
    if (HoldsRunMark(drive))
        return "interrupted";
    return InstalledVersion(drive).value_or("-");
}

// Each drive that the drive dialog would list, with its state.
int ListDrives()
{
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        const std::optional<ListedDrive> listed = ListDrive({letter, ':', '\\'});
        if (!listed)
            continue;
        const std::string version = DriveState(listed->Drive);
        std::cout << listed->ItemText << "  " << version << '\n';
    }
    std::cout << std::flush;
    return ExitCompleted;
}

// The verdict that the drive dialog gives on a chosen drive, shown on standard error; false once the
// reason has been shown or the question answered No.
bool AcceptDrive(const std::string& drive, TerminalFrontEnd& frontEnd)
{
    const DriveVerdict verdict = JudgeDrive(ObserveDrive(drive));
    switch (verdict.Kind) {
    case DriveVerdictKind::Accepted:
        return true;
    case DriveVerdictKind::Unlisted:
    case DriveVerdictKind::Refused:
        frontEnd.ShowMessage(GetMLStr(verdict.Text));
        return false;
    case DriveVerdictKind::Question:
        return frontEnd.Ask(GetMLStr(verdict.Text), Answer::No) == Answer::Yes;
    }
    return false;
}

// Why a key of the INI file counted as missing: it holds no number, as "0 ; a comment" is none.
std::string NotNumberNote(const std::string& key)
{
    // The path goes between the halves: a host folder's name may hold the separator.
    return GetMLStr("The value of " + key + " in |") + IniFileName() +
           GetMLStr(" is not a number, so " + key +
                    " is on, as when it is missing; a comment goes on a line " + "of its own.| の " + key +
                    " の値は数値ではないため、" + key +
                    " は指定がないときと同じくオンです。コメントは別の行に書きます。");
}

// The request for the drive, changed by the command line's flags.
InstallRequest MakeRequest(const CommandLine& command, const std::string& drive, const RunSwitches& switches)
{
    InstallRequest request = DefaultInstallRequest(drive, ProgramFilePath(), GetMLType(), switches);
    // The parser took only the names of components.
    for (const std::string& name : command.Without)
        static_cast<void>(LeaveOutComponent(name, request.Options));
    request.Backup = command.Backup && request.Backup;
    request.CreateMemoFolder = command.CreateMemoFolder && request.CreateMemoFolder;
    request.Verify = command.Verify && request.Verify;
    request.Eject = command.Eject && request.Eject;
    return request;
}

int Install(const CommandLine& command)
{
    const std::string drive{command.Drive, ':'};
    TerminalFrontEnd frontEnd(
        std::cerr, IsTerminal(StandardStream::Error) ? ProgressLines::Rewritten : ProgressLines::OnePerStep,
        command.Yes ? Answers::Yes : Answers::ByDefault);
    if (!AcceptDrive(drive, frontEnd))
        return ExitRefused;
    const RunSwitches switches = ReadRunSwitches();
    for (const std::string& key : switches.NotNumbers) {
        // An option that turns the addition off leaves the key unread.
        if ((key == "verify" && command.Verify) || (key == "eject" && command.Eject))
            frontEnd.ShowNote(NotNumberNote(key));
    }
    const InstallRequest request = MakeRequest(command, drive, switches);
    std::vector<std::string> installList;
    try {
        switch (RunInstall(request, installList, frontEnd)) {
        case InstallOutcome::Completed:
            return ExitCompleted;
        case InstallOutcome::StartedFromCard:
        case InstallOutcome::CardInUse:
        case InstallOutcome::BackupFailed:
        case InstallOutcome::NotEnoughSpace:
        case InstallOutcome::FileTooLarge:
            return ExitRefused;
        case InstallOutcome::Stopped:
            return ExitError;
        }
        return ExitError;
    } catch (const RaisedError& error) {
        // Its lines as every message's: a text of two lines joins them with CRLF.
        frontEnd.ShowError(error.what());
        return ExitError;
    }
}

} // namespace

int RunCommandLine(const std::vector<std::string>& arguments)
{
    AttachParentConsole();
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (!parsed.Command) {
        std::cerr << "pellarn-setup: " << parsed.Error << "\n\n" << UsageText() << std::flush;
        return ExitUsage;
    }
    const CommandLine& command = *parsed.Command;
    if (command.Kind == CommandKind::Help) {
        std::cout << UsageText() << std::flush;
        return ExitCompleted;
    }
    if (command.Kind == CommandKind::Version) {
        std::cout << MainCaption << std::endl;
        return ExitCompleted;
    }

    ConsoleServices services;
    SetServices(&services);
    // The language of the messages: the one asked for is known at once; the INI file, which is only
    // read, is reached through the drives, and what their detection notes waits for it.
    const NotesInRunLanguage notes;
    if (command.Language)
        SetMLType(*command.Language);
    if (std::optional<std::string> program = UnnameableProgramFile()) {
        WriteNote(BilingualText("The setup cannot run from " + *program +
                                    ": a name on its path holds \"\\\", which a Windows path cannot hold.",
                                "このセットアップは " + *program +
                                    " からは実行できません: パスの名前に、Windows のパスに使えない \"\\\" "
                                    "が含まれています。"));
        return ExitError;
    }
    try {
        LoadDrives();
        ProgramFilePath();
        if (!IsMLTypeSet())
            SetMLType(0);
        if (command.Kind == CommandKind::ListDrives)
            return ListDrives();
        // From here a signal stops the run at its next safe point, and the program then ends as the
        // signal would have ended it.
        const StopRequestHandlers stopRequests;
        const int code = Install(command);
        if (const int signal = RequestedStopSignal())
            return StopExitCode(signal);
        return services.Terminated() && code == ExitCompleted ? ExitError : code;
    } catch (const RaisedError& error) {
        std::cerr << error.what() << std::endl;
        return ExitError;
    }
}

} // namespace pellarn
