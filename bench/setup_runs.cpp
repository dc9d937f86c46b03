#include "bench.h"

#include "app/main_window.h"
#include "app/startup.h"
#include "drives/drive_dialog.h"
#include "fileops/file_operations.h"
#include "install/verify_copy.h"
#include "payload/payload_scan.h"
#include "platform/forms.h"
#include "platform/forms_testing.h"
#include "platform/posix/paths.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace pellarn::bench {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The processor time of the whole process, all threads, in user and kernel mode.
double ProcessorSeconds()
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

const std::string completion = "The installation was completed.";

// When the run's caption first names each of its steps: the folders, then the copy pass.
class StepClock : public QObject
{
  public:
    StepClock() { qApp->installEventFilter(this); }
    ~StepClock() override { qApp->removeEventFilter(this); }
    Clock::time_point Folders, Copies;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::WindowTitleChange || !watched->isWidgetType())
            return false;
        const QString caption = static_cast<QWidget*>(watched)->windowTitle();
        if (Folders == Clock::time_point() && caption.startsWith("Make folders"))
            Folders = Clock::now();
        if (Copies == Clock::time_point() && caption.startsWith("Copy..."))
            Copies = Clock::now();
        return false;
    }
};

double SecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Where PELLARN_BENCH_CARD names the card's host folder, the drive dialog is made to show the drive
// that covers it, as a user would choose it; false when the list has no such drive, so that nothing is
// ever installed onto another drive of the machine. Otherwise the dialog's own choice stands.
bool ChooseCard(TDrvSel& dialog)
{
    const char* card = std::getenv("PELLARN_BENCH_CARD");
    if (card == nullptr)
        return true;
    const std::optional<std::string> path = WindowsPathOf(card);
    if (!path)
        return false;
    const std::string root = path->substr(0, 2) + "\\";
    for (int i = 0; i < dialog.DriveLst.ItemCount(); ++i)
        if (dialog.DriveLst.Item(i).rfind(root, 0) == 0)
            UserSelect(dialog.DriveLst, i);
    return dialog.DriveLst.Text().rfind(root, 0) == 0;
}

// The program's file named as the program sees it: a host path ("/...") by the drive that covers it.
std::string ProgramNamed(const std::string& exeName)
{
    if (exeName.empty() || exeName[0] != '/')
        return exeName;
    const std::optional<std::string> path = WindowsPathOf(exeName);
    if (!path)
        throw std::runtime_error("no drive covers " + exeName);
    return *path;
}

// The program in-process on the real widgets, as the user runs it: the language comes from the INI
// beside the program, the drive dialog is answered with OK, and whenReady acts on the ready window.
// Every message is answered with OK and the question with Yes; the texts are kept.
std::vector<std::string> RunProgram(const std::string& exeName, const std::function<void(TMain&)>& whenReady,
                                    const std::function<void(const std::string&)>& atMessage)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TApplication app;
    SetExeName(ProgramNamed(exeName));
    std::vector<std::string> messages;
    SetDialogHook([&](const ShownDialog& shown) {
        if (auto* drives = dynamic_cast<TDrvSel*>(shown.Form)) {
            shown.Press(ChooseCard(*drives) ? TModalResult::OK : TModalResult::Cancel);
            return;
        }
        if (shown.Kind != DialogKind::Form) {
            messages.push_back(shown.Text);
            if (atMessage)
                atMessage(shown.Text);
        }
        // The one question of the run asks whether to go on onto a drive that is not removable.
        shown.Press(shown.Kind == DialogKind::Question ? TModalResult::Yes : TModalResult::OK);
    });
    TMain& main = CreateSetupWindows(app);
    main.StartupTimer.OnTimer = [&](TObject* sender) {
        main.StartupTimerTimer(sender);
        if (!app.Terminated())
            whenReady(main);
        if (!app.Terminated())
            main.Close();
    };
    app.Run();
    return messages;
}

// The install run from the click on the install button to the completion message, when the card
// holds the data: the whole, then its three parts (the scan and the removal or backup, the folders
// pass, the copy pass with the flush). listFile, when given, receives the install list.
int Install(const std::string& exeName, const char* listFile)
{
    Clock::time_point start, folders, copies, end;
    double processorStart = 0, processorEnd = 0;
    std::vector<std::string> list;
    const std::vector<std::string> messages = RunProgram(
        exeName,
        [&](TMain& main) {
            StepClock steps;
            processorStart = ProcessorSeconds();
            start = Clock::now();
            UserClick(main.OKBtn);
            folders = steps.Folders;
            copies = steps.Copies;
            list = main.InstallList;
        },
        [&](const std::string& text) {
            if (text.rfind(completion, 0) == 0) {
                end = Clock::now();
                processorEnd = ProcessorSeconds();
            }
        });
    if (end == Clock::time_point() || copies == Clock::time_point()) {
        for (const std::string& text : messages)
            std::fprintf(stderr, "message: %s\n", text.c_str());
        return 1;
    }
    if (listFile != nullptr) {
        std::ofstream out(listFile);
        for (const std::string& entry : list)
            out << entry << '\n';
    }
    std::printf("%.9f %.9f %.9f %.9f %.9f\n", SecondsBetween(start, end), processorEnd - processorStart,
                SecondsBetween(start, folders), SecondsBetween(folders, copies), SecondsBetween(copies, end));
    return 0;
}

// The program up to its ready window, and closed there.
int Idle(const std::string& exeName)
{
    RunProgram(
        exeName, [](TMain&) {}, nullptr);
    return 0;
}

// The refresh that a click on an option box makes, count times once the start-up has made its own;
// the medians of its time and of its processor time.
int Refresh(const std::string& exeName, int count)
{
    std::vector<double> times, processorTimes;
    RunProgram(
        exeName,
        [&](TMain& main) {
            for (int i = 0; i < count; ++i) {
                const double processorStart = ProcessorSeconds();
                const Clock::time_point start = Clock::now();
                main.SetChkClick(nullptr);
                times.push_back(SecondsSince(start));
                processorTimes.push_back(ProcessorSeconds() - processorStart);
            }
        },
        nullptr);
    if (times.empty())
        return 1;
    std::printf("%.9f %.9f\n", Median(times), Median(processorTimes));
    return 0;
}

// A folder given as a host path ("/...") is named by the drive that covers it, as the drives stand.
std::string FolderNamed(const std::string& folder)
{
    if (folder.empty() || folder[0] != '/')
        return folder;
    const std::optional<std::string> windows = WindowsPathOf(folder);
    if (!windows)
        throw std::runtime_error("no drive covers " + folder);
    return windows->back() == '\\' ? *windows : *windows + "\\";
}

// What the refresh does below the window, BuildInstallList and TotalSize over the payload folder with
// the options that English mode preselects, count times; the medians of its time and processor time.
int Scan(const std::string& payloadFolder, int count)
{
    const std::string sourceDir = FolderNamed(payloadFolder);
    payload::ComponentOptions options;
    options.Set932JPN = false;
    std::vector<double> times, processorTimes;
    std::vector<std::string> list;
    int64_t total = 0;
    for (int i = 0; i < count; ++i) {
        const double processorStart = ProcessorSeconds();
        const Clock::time_point start = Clock::now();
        payload::BuildInstallList(sourceDir, "", options, list);
        total = payload::TotalSize(sourceDir, list);
        times.push_back(SecondsSince(start));
        processorTimes.push_back(ProcessorSeconds() - processorStart);
    }
    if (list.empty() || total == 0)
        return 1;
    std::printf("%.9f %.9f\n", Median(times), Median(processorTimes));
    return 0;
}

std::vector<std::string> ReadList(const char* listFile)
{
    std::vector<std::string> list;
    std::ifstream in(listFile);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            list.push_back(line);
    return list;
}

// The file work of the install run on the payload, without the windows: the folders pass, then the
// copy pass.
int Copy(const char* listFile, const std::string& sourceFolder, const std::string& targetFolder)
{
    const std::string sourceDir = FolderNamed(sourceFolder);
    const std::string targetDir = FolderNamed(targetFolder);
    const std::vector<std::string> list = ReadList(listFile);
    EnsureFolder(targetDir);
    for (const std::string& entry : list)
        EnsureFolder(targetDir + entry.substr(0, entry.find_last_of('\\') + 1));
    // The stamps are for a read-back, which Verify measures on its own.
    for (const std::string& entry : list)
        static_cast<void>(CopyFileTo(sourceDir, targetDir, entry));
    return 0;
}

// The read-back of the install run over an installed card: every file of the list, then the images.
int Verify(const char* listFile, const std::string& sourceFolder, const std::string& targetFolder)
{
    const std::string sourceDir = FolderNamed(sourceFolder);
    const std::string targetDir = FolderNamed(targetFolder);
    const std::vector<std::string> list = ReadList(listFile);
    const std::string programFolder = sourceDir.substr(0, sourceDir.size() - 9); // less "pellarn2\"
    const std::string driveRoot = targetDir.substr(0, targetDir.size() - 9);
    const double processorStart = ProcessorSeconds();
    const Clock::time_point start = Clock::now();
    for (const std::string& entry : list)
        VerifyCopy(sourceDir, targetDir, entry);
    VerifyCopy(programFolder, driveRoot, "pellarn2.nds");
    VerifyCopy(programFolder, driveRoot, "pellarn2_DirectBoot.nds");
    const double seconds = SecondsSince(start);
    std::printf("%.9f %.9f\n", seconds, ProcessorSeconds() - processorStart);
    return 0;
}

// The removal of an earlier installation, as the install run makes it without a backup.
int Remove(const std::string& folder)
{
    const double processorStart = ProcessorSeconds();
    const Clock::time_point start = Clock::now();
    DeleteFolderTree(folder);
    const double seconds = SecondsSince(start);
    std::printf("%.9f %.9f\n", seconds, ProcessorSeconds() - processorStart);
    return 0;
}

} // namespace

int RunChild(int argc, char** argv)
{
    // A run that waits for an answer nobody gives ends here rather than holding the benchmark.
    ::alarm(600);
    const std::vector<std::string> args(argv + 2, argv + argc);
    try {
        if (args.size() >= 2 && args[0] == "install")
            return Install(args[1], args.size() >= 3 ? args[2].c_str() : nullptr);
        if (args.size() == 2 && args[0] == "idle")
            return Idle(args[1]);
        if (args.size() == 3 && args[0] == "refresh")
            return Refresh(args[1], std::atoi(args[2].c_str()));
        if (args.size() == 4 && args[0] == "copy")
            return Copy(args[1].c_str(), args[2], args[3]);
        if (args.size() == 3 && args[0] == "scan")
            return Scan(args[1], std::atoi(args[2].c_str()));
        if (args.size() == 2 && args[0] == "remove")
            return Remove(args[1]);
        if (args.size() == 4 && args[0] == "verify")
            return Verify(args[1].c_str(), args[2], args[3]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "unknown child mode\n");
    return 2;
}

} // namespace pellarn::bench
