/*
 * Exercises the drive selection dialog, from scanning drive letters to the result of its modal
 * loop. A shared fixture turns short drive descriptions into real folders plus a drive table, and
 * ScanDrives fills the list, preselects a drive and words the OK button. Modal tests queue their
 * steps first, because ShowModal returns after the queued steps have dealt with the dialog and the
 * message boxes opened from it. Language and the current drive table are process-wide state, so
 * tests reset them around their use. A final group runs as root against real mounts instead of a
 * described table.
 */
#include "drives/drive_dialog.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/forms_testing.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/drive_table_testing.h"
#include "text/split_ml.h"
#include "text/split_ml_testing.h"

#include "support/dialog_script.h"
#include "support/private_mounts.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>

#include <thread>

#include <atomic>

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QProgressBar>
#include <QWidget>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

namespace pellarn {
namespace {

// The repaint test finds the main window's widget by this title, so no other top-level window may
// carry it.
const std::string MainCaption = "Pellarn Ver2.06 stable setup";

// Supplies what ScanDrives takes from its caller: a progress bar to advance and a form to repaint.
class FakeMain : public TForm
{
  public:
    FakeMain()
    {
        SetCaption(MainCaption);
        SetClientWidth(321);
        SetClientHeight(81);
    }
    TProgressBar PrgBar{*this, {8, 32, 305, 17, 5}};
};

// One drive of the table, with the folder behind it.
struct Card
{
    // Tests fill this aggregate by position, so {'E'} means a removable drive labelled CARD with a
    // medium, a folder and no installation. A new field belongs at the end, otherwise the existing
    // initialisers shift.
    char Letter;
    std::string Type = "removable";
    std::string Label = "CARD";
    bool Medium = true;
    std::optional<std::string> Version = std::nullopt; // the bytes of pellarn2\version.dat
    // Makes version.dat a directory. Leave Version unset with it, since both would claim the same
    // path.
    bool VersionIsFolder = false;
    // Has an effect only without Version and VersionIsFolder, as creating pellarn2 for those
    // creates the drive's folder too.
    bool FolderExists = true;
};

// Takes the length from the list, so zero bytes survive; a plain string literal would end at the
// first zero, which here is often the second byte.
std::string Bytes(std::initializer_list<unsigned char> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

class DriveDialogTest : public ::testing::Test
{
  protected:
    // The body runs after the members below are constructed, so the fixture's dialog already
    // exists when the language is set here.
    DriveDialogTest() { SetLanguage(0); }
    ~DriveDialogTest() override { ResetMLStateForTests(); }

    void SetLanguage(int32_t mode)
    {
        // The mode is set on freshly reset language state, which lets one test switch from 0
        // (English) to 1 (Japanese) halfway through.
        ResetMLStateForTests();
        SetMLType(mode);
    }

    std::string FolderOf(char letter) const { return base_ / std::string(1, letter); }

    // Builds the folders before the table that points at them. Sections are keyed by letter, so a
    // repeated letter keeps its last card, and a second call replaces the earlier table.
    void UseDrives(const std::vector<Card>& cards)
    {
        std::map<char, std::string> sections;
        for (const Card& card : cards) {
            const std::filesystem::path folder = FolderOf(card.Letter);
            if (card.FolderExists)
                std::filesystem::create_directories(folder);
            if (card.Version) {
                std::filesystem::create_directories(folder / "pellarn2");
                // The temporary stream is closed at the end of this statement, so the bytes are in
                // the file before a scan reads it. An empty string still creates the file, which
                // differs from having no version.
                std::ofstream(folder / "pellarn2" / "version.dat", std::ios::binary) << *card.Version;
            }
            if (card.VersionIsFolder)
                std::filesystem::create_directories(folder / "pellarn2" / "version.dat");
            sections[card.Letter] = "path=" + folder.string() + "\ntype=" + card.Type +
                                    "\nlabel=" + card.Label + "\nmedium=" + (card.Medium ? "yes" : "no") +
                                    "\n";
        }
        drives_.emplace(sections);
    }

    static std::vector<std::string> Items(const TDrvSel& dialog)
    {
        std::vector<std::string> items;
        for (int i = 0; i < dialog.DriveLst.ItemCount(); ++i)
            items.push_back(dialog.DriveLst.Item(i));
        return items;
    }

    bool Scan() { return dialog.ScanDrives(main.PrgBar, main); }

    // Declaration order matters: the folder outlives the table that refers to it, and the
    // application comes before the two forms it creates. Destruction runs the other way round.
    testing::TempFolder base_;
    std::optional<testing::TestDrives> drives_;
    TApplication app;
    DialogScript script;
    FakeMain& main = app.CreateForm<FakeMain>();
    TDrvSel& dialog = app.CreateForm<TDrvSel>();
};

TEST_F(DriveDialogTest, ListsInstallableDrivesWithMediumAndFolder)
{
    // A and B are complete removable drives and still must not appear, because the scan starts at
    // C. D, F, K, L and M are left out for their type, E for its missing medium and G for its
    // missing folder. That leaves C, H, I, J and Z, so the last index is 4.
    UseDrives({{'A'},
               {'B'},
               {'C', "fixed", "SYSTEM"},
               {'D', "cdrom", "DVD"},
               {'E', "removable", "", false}, // a reader without a card
               {'F', "network", "SHARE"},
               {'G', "removable", "GONE", true, std::nullopt, false, false}, // no folder behind it
               {'H', "fixed", "DATA"},
               {'I', "removable", ""},
               {'J', "ramdisk", "RAM"},
               {'K', "7", "ODD"},
               {'L', "unknown", "WHAT"},
               {'M', "noroot", "NONE"},
               {'Z', "removable", "写真 CARD"}});
    EXPECT_EQ(dialog.SelDrive(), "");
    ASSERT_TRUE(Scan());
    EXPECT_EQ(Items(dialog), (std::vector<std::string>{"C:\\ Fixed-HDD [SYSTEM]", "H:\\ Fixed-HDD [DATA]",
                                                       "I:\\ Removable []", "J:\\ RAM-Disk  [RAM]",
                                                       "Z:\\ Removable [写真 CARD]"}));
    EXPECT_EQ(dialog.DriveLst.ItemIndex(), 4); // no installation anywhere: the last drive
    EXPECT_EQ(dialog.SelDrive(), "Z:");
    EXPECT_EQ(dialog.BitBtn1.Caption(), "Newly installed to Z:.");
}

TEST_F(DriveDialogTest, PreselectsTheLastDriveHoldingAnInstallation)
{
    // Version codes are stored low byte first: 08 00 00 02 reads as 0x02000008, which is Ver2.06,
    // the version that is installed rather than updated. F's 07 gives 0x02000007, Ver2.05.
    const std::string current = Bytes({0x08, 0x00, 0x00, 0x02});
    UseDrives({{'E', "removable", "ONE", true, current},
               {'F', "removable", "TWO", true, Bytes({0x07, 0x00, 0x00, 0x02})},
               {'G', "removable", "THREE", true, std::nullopt, true}, // version.dat is a folder
               {'H', "removable", "FOUR"}});
    ASSERT_TRUE(Scan());
    // F wins over E because it comes later, and over G and H because they hold no installation: a
    // folder named version.dat does not count as one.
    EXPECT_EQ(dialog.DriveLst.ItemIndex(), 1);
    EXPECT_EQ(dialog.DriveLst.Text(), "F:\\ Removable [TWO]");
    EXPECT_EQ(dialog.SelDrive(), "F:");
    EXPECT_EQ(dialog.BitBtn1.Caption(), "Ver2.05 of F: is updated.");

    // The user's choice runs the change handler.
    const std::pair<int, const char*> choices[] = {
        {0, "Installed to E:."}, {2, "Newly installed to G:."}, {3, "Newly installed to H:."}};
    for (const auto& [index, caption] : choices) {
        dialog.Show();
        UserSelect(dialog.DriveLst, index);
        // Works because the listed letters are consecutive from E, so index 2 gives 'E' + 2 = 'G'.
        EXPECT_EQ(dialog.SelDrive(), std::string(1, static_cast<char>('E' + index)) + ":");
        EXPECT_EQ(dialog.BitBtn1.Caption(), caption);
    }
}

TEST_F(DriveDialogTest, FindsNoDriveAndLeavesEverythingAsItWas)
{
    // Each drive fails for a different reason: a type that is not offered, a missing medium, a
    // network type.
    UseDrives({{'D', "cdrom"}, {'E', "removable", "CARD", false}, {'F', "network"}});
    EXPECT_FALSE(Scan());
    EXPECT_EQ(dialog.DriveLst.ItemCount(), 0);
    EXPECT_EQ(dialog.DriveLst.ItemIndex(), -1);
    EXPECT_EQ(dialog.SelDrive(), "");
    EXPECT_EQ(dialog.BitBtn1.Caption(), "");
}

TEST_F(DriveDialogTest, SetsTheBarsRangeBeforeTheFirstLetterIsProbed)
{
    // A malformed drive table makes the first drive query raise: the bar shows where the scan was.
    const std::string table = base_ / "broken.ini";
    std::ofstream(table) << "not a drive table\n";
    setenv("PELLARN_DRIVES", table.c_str(), 1);
    // Drops the drives already loaded, so that the next query reads the table the variable now
    // names.
    ResetCurrentDrives();
    // A starting value the scan cannot produce, so the 2 expected below must have been set by the
    // scan itself.
    main.PrgBar.SetPosition(60);
    EXPECT_THROW(Scan(), RaisedError);
    // Positions are letter offsets from A: C is 2 and Z is 25, within a range of 26.
    EXPECT_EQ(main.PrgBar.Max(), 26);
    EXPECT_EQ(main.PrgBar.Position(), 2);
    // The checks above are EXPECT and not ASSERT so that a failure still reaches this cleanup;
    // otherwise later tests would load the malformed table.
    unsetenv("PELLARN_DRIVES");
    ResetCurrentDrives();
}

TEST_F(DriveDialogTest, MovesTheProgressBarAndRepaintsTheMainWindowAtEachLetter)
{
    UseDrives({{'E'}});
    main.Show();
    QWidget* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowTitle() == QString::fromStdString(MainCaption))
            window = widget;
    ASSERT_NE(window, nullptr);
    QProgressBar* bar = window->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);

    // The bar's value at each repaint of the whole main window; the bar's own repaints paint only its
    // place in the window.
    struct Recorder : QObject
    {
        QWidget* Window;
        QProgressBar* Bar;
        std::vector<int> Positions;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // A paint event covering the full window rectangle marks a repaint of the form.
            // Smaller rectangles come from the bar updating itself and would add extra entries.
            if (watched == Window && event->type() == QEvent::Paint &&
                static_cast<QPaintEvent*>(event)->rect() == Window->rect())
                Positions.push_back(Bar->value());
            // Returning false passes the event on, so the window still paints normally.
            return false;
        }
    } recorder;
    recorder.Window = window;
    recorder.Bar = bar;
    // Handles the paints left over from showing the window before the filter is installed,
    // otherwise they would be recorded as steps of the scan.
    QApplication::processEvents();
    window->installEventFilter(&recorder);
    ASSERT_TRUE(Scan());
    window->removeEventFilter(&recorder);

    // One repaint for each letter from C (2) to Z (25), 24 in all, even though E is the only drive
    // in the table.
    std::vector<int> expected;
    for (int i = 2; i <= 25; ++i)
        expected.push_back(i);
    EXPECT_EQ(recorder.Positions, expected);
    EXPECT_EQ(main.PrgBar.Max(), 26);
    EXPECT_EQ(main.PrgBar.Position(), 25);
}

struct VersionCase
{
    // Becomes part of the test's name, so it must be unique in the list and use only letters,
    // digits and underscores.
    const char* Name;
    std::optional<std::string> Version;
    bool IsFolder;
    const char* English;
    const char* Japanese;
};

class VersionCaptionTest : public DriveDialogTest, public ::testing::WithParamInterface<VersionCase>
{
};

TEST_P(VersionCaptionTest, DescribesWhatHappensOnTheDrive)
{
    const VersionCase& version = GetParam();
    UseDrives({{'E', "removable", "CARD", true, version.Version, version.IsFolder}});
    // The language is switched before a new dialog is built, so both its construction and its scan
    // run in that language. The drive's files stay the same for both passes.
    for (const auto& [mode, caption] : {std::pair{0, version.English}, std::pair{1, version.Japanese}}) {
        SetLanguage(mode);
        TDrvSel fresh;
        ASSERT_TRUE(fresh.ScanDrives(main.PrgBar, main));
        EXPECT_EQ(fresh.BitBtn1.Caption(), caption);
    }
}

// Only the first four bytes count, so OlderWithMoreData is Ver2.05 despite the current code after
// it. BigEndianCurrent reads as 0x08000002, which is not a known code, and falls back to beta.9. A
// file shorter than four bytes gets the same fallback, whereas no file at all means a new
// installation.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionCaptionTest,
    ::testing::Values(
        VersionCase{"None", std::nullopt, false, "Newly installed to E:.", "E: に新規インストールする"},
        VersionCase{"Current", Bytes({0x08, 0x00, 0x00, 0x02}), false, "Installed to E:.",
                    "E: にインストールする"},
        VersionCase{"OlderWithMoreData", Bytes({0x07, 0x00, 0x00, 0x02, 0x08, 0x00, 0x00, 0x02}), false,
                    "Ver2.05 of E: is updated.", "E: の Ver2.05 をアップデートする"},
        VersionCase{"Beta10", Bytes({0x01, 0x00, 0x00, 0x02}), false, "Ver2.00 beta.10 of E: is updated.",
                    "E: の Ver2.00 beta.10 をアップデートする"},
        VersionCase{"Beta11", Bytes({0x03, 0x00, 0x00, 0x02}), false, "Ver2.00 beta.11 of E: is updated.",
                    "E: の Ver2.00 beta.11 をアップデートする"},
        VersionCase{"Ver202", Bytes({0x06, 0x00, 0x00, 0x02}), false, "Ver2.02 of E: is updated.",
                    "E: の Ver2.02 をアップデートする"},
        VersionCase{"BigEndianCurrent", Bytes({0x02, 0x00, 0x00, 0x08}), false,
                    "Ver2.00 beta.9 of E: is updated.", "E: の Ver2.00 beta.9 をアップデートする"},
        VersionCase{"ThreeBytes", Bytes({0x08, 0x00, 0x00}), false, "Ver2.00 beta.9 of E: is updated.",
                    "E: の Ver2.00 beta.9 をアップデートする"},
        VersionCase{"Empty", std::string(), false, "Ver2.00 beta.9 of E: is updated.",
                    "E: の Ver2.00 beta.9 をアップデートする"},
        VersionCase{"Folder", std::nullopt, true, "Newly installed to E:.", "E: に新規インストールする"}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.Name); });

TEST_F(DriveDialogTest, VersionFileHeldByAnotherProgramCountsAsAnUnknownVersion)
{
    // F has no installation and comes last, so it would be preselected if the unreadable file on E
    // were taken for a missing one.
    UseDrives({{'E', "removable", "CARD", true, Bytes({0x08, 0x00, 0x00, 0x02})}, {'F'}});
    FileStream holder;
    ASSERT_EQ(holder.Open("E:\\pellarn2\\version.dat", FileOpenMode::Read, FileShare::Exclusive),
              ErrorSuccess);
    ASSERT_TRUE(Scan());
    EXPECT_EQ(dialog.SelDrive(), "E:"); // still the drive with an installation
    EXPECT_EQ(dialog.BitBtn1.Caption(), "Ver2.00 beta.9 of E: is updated.");
    EXPECT_TRUE(ShownDialogs().empty());
}

TEST_F(DriveDialogTest, VersionFileThatIsAFifoCountsAsAnUnknownVersionAndNeverBlocks)
{
    // The empty version file is there to get the pellarn2 folder created; the FIFO then takes the
    // file's place.
    UseDrives({{'E', "removable", "CARD", true, std::string()}});
    const std::string fifo = FolderOf('E') + "/pellarn2/version.dat";
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    // Should the scan block on the FIFO, a writer comes after a while, so that the test fails instead of
    // hanging.
    std::atomic<bool> scanned = false;
    // Opening a FIFO for reading normally waits for a writer. The loop polls for up to 200 x 100
    // ms = 20 s, and ends within about 100 ms once the scan is done.
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !scanned; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Opening for both reading and writing without blocking succeeds on Linux even with no
        // reader. It releases a waiting open, and the close then gives the reader end of file.
        if (!scanned)
            close(open(fifo.c_str(), O_RDWR | O_NONBLOCK));
    });
    const auto start = std::chrono::steady_clock::now();
    const bool found = Scan();
    scanned = true;
    // Must come before the ASSERT below, which returns on failure: destroying a thread that is
    // still joinable terminates the process.
    watchdog.join();
    ASSERT_TRUE(found);
    // The limit lies below the watchdog's 20 s, so a scan that had to be released by it fails
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << "the scan blocked";
    EXPECT_EQ(dialog.BitBtn1.Caption(), "Ver2.00 beta.9 of E: is updated.");
}

TEST_F(DriveDialogTest, CaptionsInBothLanguages)
{
    UseDrives({{'E'}});
    ASSERT_TRUE(Scan());
    EXPECT_EQ(dialog.Label1.Caption(), "Please select the disk for the Pellarn2 installation or update.");
    EXPECT_EQ(dialog.CancelBtn.Caption(), "Cancel");

    SetLanguage(1);
    TDrvSel japanese;
    ASSERT_TRUE(japanese.ScanDrives(main.PrgBar, main));
    EXPECT_EQ(japanese.Label1.Caption(), "インストールまたはアップデートするディスクを選択してください。");
    EXPECT_EQ(japanese.CancelBtn.Caption(), "キャンセル");
    EXPECT_EQ(japanese.BitBtn1.Caption(), "E: に新規インストールする");
}

TEST_F(DriveDialogTest, OnlyTheSystemDriveCanNeverBeChosen)
{
    UseDrives({{'C', "fixed", "SYSTEM"}});
    ASSERT_TRUE(Scan());
    EXPECT_EQ(dialog.SelDrive(), "C:");
    // Steps are used up in the order dialogs appear. This one serves the drive dialog, and the two
    // OK presses below answer the messages opened from inside it, by the click and by Enter. Each
    // returns to this step with the drive dialog still open.
    script.Then([&](const ShownDialog& shown) {
        UserClick(dialog.BitBtn1);
        EXPECT_TRUE(dialog.Visible());
        shown.Type(Key::Enter); // the default button again
        EXPECT_TRUE(dialog.Visible());
        UserClick(dialog.CancelBtn);
    });
    script.ThenPress(TModalResult::OK);
    script.ThenPress(TModalResult::OK);
    EXPECT_EQ(dialog.ShowModal(), TModalResult::Cancel);
    const std::vector<ShownDialog>& shown = ShownDialogs();
    // Entry 0 is the drive dialog itself, entries 1 and 2 are the refusals.
    ASSERT_EQ(shown.size(), 3u);
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(shown[i].Kind, DialogKind::Message);
        EXPECT_EQ(shown[i].Text, "Can not installed to C: drive.");
    }
    EXPECT_EQ(script.Left(), 0u);
}

TEST_F(DriveDialogTest, SystemDriveRefusalInJapanese)
{
    SetLanguage(1);
    UseDrives({{'C', "fixed", "SYSTEM"}});
    ASSERT_TRUE(Scan());
    script.Then([&](const ShownDialog&) {
        UserClick(dialog.BitBtn1);
        // Closing the window counts as Cancel, as the result below shows.
        UserClose(dialog);
    });
    script.ThenPress(TModalResult::OK);
    EXPECT_EQ(dialog.ShowModal(), TModalResult::Cancel);
    EXPECT_EQ(ShownTexts()[1], "C: ドライブにはインストールできません。");
}

TEST_F(DriveDialogTest, AChosenDriveGoneWhileTheDialogIsOpenIsLeftOutAtOk)
{
    UseDrives({{'E', "removable", "ONE"}, {'F', "removable", "TWO"}});
    ASSERT_TRUE(Scan());
    ASSERT_EQ(dialog.SelDrive(), "F:");
    script.Then([&](const ShownDialog&) {
        std::filesystem::remove_all(FolderOf('F'));
        // OK checks the drive again. With F's folder gone, this click refreshes the list and
        // selection and keeps the dialog open; the second click accepts E.
        UserClick(dialog.BitBtn1);
        EXPECT_TRUE(dialog.Visible());
        EXPECT_EQ(Items(dialog), std::vector<std::string>{"E:\\ Removable [ONE]"});
        EXPECT_EQ(dialog.SelDrive(), "E:");
        EXPECT_EQ(dialog.BitBtn1.Caption(), "Newly installed to E:.");
        UserClick(dialog.BitBtn1);
    });
    EXPECT_EQ(dialog.ShowModal(), TModalResult::OK);
    EXPECT_EQ(dialog.SelDrive(), "E:");
    EXPECT_EQ(ShownDialogs().size(), 1u) << "left out without a message";
}

struct ConfirmCase
{
    // Serves both as the type in the drive table and as the test's name.
    const char* Type;
    bool Asks;
};

class ConfirmChoiceTest : public DriveDialogTest, public ::testing::WithParamInterface<ConfirmCase>
{
};

TEST_P(ConfirmChoiceTest, AsksBeforeADriveThatIsNotRemovable)
{
    // E is the last drive and nothing is installed, so it is preselected and the refusal for C
    // does not come into play.
    UseDrives({{'C', "fixed", "SYSTEM"}, {'E', GetParam().Type, "DATA"}});
    ASSERT_TRUE(Scan());
    ASSERT_EQ(dialog.SelDrive(), "E:");
    // No returns to the open dialog and Yes closes it with OK, so two questions plus the dialog
    // make three shown entries. A removable drive goes straight through with one.
    if (GetParam().Asks) {
        script.Then([&](const ShownDialog&) {
            UserClick(dialog.BitBtn1); // answered No
            EXPECT_TRUE(dialog.Visible());
            UserClick(dialog.BitBtn1); // answered Yes
        });
        script.ThenPress(TModalResult::No);
        script.ThenPress(TModalResult::Yes);
    } else {
        script.Then([&](const ShownDialog&) { UserClick(dialog.BitBtn1); });
    }
    EXPECT_EQ(dialog.ShowModal(), TModalResult::OK);
    EXPECT_EQ(dialog.SelDrive(), "E:");
    const std::vector<ShownDialog>& shown = ShownDialogs();
    ASSERT_EQ(shown.size(), GetParam().Asks ? 3u : 1u);
    for (size_t i = 1; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].Kind, DialogKind::Question);
        EXPECT_EQ(shown[i].Title, "情報"); // an information message, not a confirmation
        EXPECT_EQ(shown[i].Text, "The drive such as HDD was selected.\r\nIs the installation continued?");
    }
}

INSTANTIATE_TEST_SUITE_P(Types, ConfirmChoiceTest,
                         ::testing::Values(ConfirmCase{"fixed", true}, ConfirmCase{"ramdisk", true},
                                           ConfirmCase{"removable", false}),
                         [](const ::testing::TestParamInfo<ConfirmCase>& info) {
                             return std::string(info.param.Type);
                         });

TEST_F(DriveDialogTest, ConfirmationInJapaneseAndEscapeKeepsTheDialogOpen)
{
    SetLanguage(1);
    UseDrives({{'D', "fixed", "DATA"}});
    ASSERT_TRUE(Scan());
    script.Then([&](const ShownDialog& shown) {
        UserClick(dialog.BitBtn1);
        EXPECT_TRUE(dialog.Visible());
        shown.Type(Key::Escape);
    });
    // Escape on the question acts as a refusal, and the step above then continues with its own
    // Escape, which cancels the drive dialog.
    script.Then([](const ShownDialog& question) { question.Type(Key::Escape); });
    EXPECT_EQ(dialog.ShowModal(), TModalResult::Cancel);
    EXPECT_EQ(ShownTexts()[1], "リムーバブルディスク（SDカード等）以外のドライブが選択されました。\r\n"
                               "インストールを続行しますか？");
}

// The machine's own volumes, with a card made of a disk image: mounted where desktops mount cards, its
// disk reporting itself removable, its label in the udev data. Everything happens in a mount namespace
// of the test's own, which vanishes with the test process.
class DriveDialogAsRoot : public DriveDialogTest
{
  protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to mount";
        if (std::system("command -v mkfs.ext4 >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "mkfs.ext4 is not installed";
        // Stops SetUp if the private namespace could not be entered, so that the test body never
        // mounts anything in the system's own namespace.
        ASSERT_NO_FATAL_FAILURE(testing::EnterPrivateMountNamespace());
        // Without the variable and the loaded table, the next scan looks at the machine's real
        // volumes.
        unsetenv("PELLARN_DRIVES");
        ResetCurrentDrives();
    }
    // GoogleTest calls this even when SetUp skipped, in which case the list is empty. It runs
    // before the members are destroyed, so the mounts are gone before the temporary folder is.
    void TearDown() override
    {
        testing::UnmountAll(mounted_);
        ResetCurrentDrives();
    }

    // The device number of what is mounted at the folder, from the mount table.
    static std::string DeviceMountedAt(const std::string& folder)
    {
        std::ifstream table("/proc/self/mountinfo");
        std::string id, parent, device, root, point;
        std::string rest;
        // The first five fields are fixed, the third being major:minor such as 7:0. The rest
        // varies in length and is read away to reach the next line. The kernel writes a space in a
        // mount point as an octal escape, so a folder with spaces would not match. Nothing found
        // gives an empty string.
        while (table >> id >> parent >> device >> root >> point) {
            std::getline(table, rest);
            if (point == folder)
                return device;
        }
        return {};
    }

    // Mount points to undo, added right after each successful mount so that an early return leaves
    // nothing out.
    std::vector<std::string> mounted_;
};

struct DesktopCardCase
{
    const char* Name;
    std::optional<std::string> Version; // the bytes of the card's pellarn2\version.dat
    const char* Caption;                // the OK button's, with "%s" for the card's drive
};

// The card is the drive preselected whether or not it holds an installation, although a fixed disk and
// a RAM disk are mounted at folders that sort after the card's.
class DesktopCardAsRoot : public DriveDialogAsRoot, public ::testing::WithParamInterface<DesktopCardCase>
{
};

TEST_P(DesktopCardAsRoot, CardIsListedAsRemovableAndPreselected)
{
    if (::access("/dev/loop-control", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no loop devices";
    // The card's path starts with media and the others with z, so the card is not last in folder
    // order and cannot be preselected merely for its position.
    const std::string image = base_ / "card.img";
    const std::string card = base_ / "media/anna/CARD";
    const std::string disk = base_ / "zdisk";
    const std::string ram = base_ / "zram";
    for (const std::string& folder : {card, disk, ram})
        std::filesystem::create_directories(folder);
    ASSERT_EQ(std::system(("truncate -s 8M '" + image + "' && mkfs.ext4 -q '" + image + "'").c_str()), 0);
    ASSERT_EQ(std::system(("truncate -s 8M '" + base_.Path() + "/disk.img' && mkfs.ext4 -q -L ZDISK '" +
                           base_.Path() + "/disk.img'")
                              .c_str()),
              0);
    // A failure here means the machine offers no usable loop device, hence a skip. Once this mount
    // has worked, a failure of the next one is a real failure.
    if (std::system(("mount -o loop '" + image + "' '" + card + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no loop device to mount the image on";
    mounted_.push_back(card);
    ASSERT_EQ(std::system(("mount -o loop '" + base_.Path() + "/disk.img' '" + disk + "'").c_str()), 0);
    mounted_.push_back(disk);
    ASSERT_EQ(mount("pellarn-test", ram.c_str(), "tmpfs", 0, "size=1m"), 0);
    mounted_.push_back(ram);
    // Written after mounting, so the file lands on the card's own file system and not in the
    // folder hidden beneath it.
    if (GetParam().Version) {
        std::filesystem::create_directories(card + "/pellarn2");
        std::ofstream(card + "/pellarn2/version.dat", std::ios::binary) << *GetParam().Version;
    }

    const std::string device = DeviceMountedAt(card);
    ASSERT_FALSE(device.empty());
    // The entry under /sys/dev/block is a link named after the device number; resolving it gives
    // the device's own directory, where the removable attribute lives.
    const std::string removable =
        std::filesystem::canonical("/sys/dev/block/" + device).string() + "/removable";
    std::ofstream(base_ / "removable") << "1\n";
    // The attribute cannot be written, so a file containing 1 is bound over it. In the private
    // namespace this changes what the test process sees, not the device.
    ASSERT_EQ(mount((base_ / "removable").c_str(), removable.c_str(), nullptr, MS_BIND, nullptr), 0);
    mounted_.push_back(removable);
    // An empty /run hides the machine's own udev records. Only the card gets a record below, so
    // the label ZDISK has to be found without one.
    ASSERT_EQ(mount("pellarn-test", "/run", "tmpfs", 0, "size=1m"), 0);
    mounted_.push_back("/run");
    std::filesystem::create_directories("/run/udev/data");
    // Udev names a block device's record b plus major:minor, for example b7:0.
    std::ofstream("/run/udev/data/b" + device) << "E:ID_FS_LABEL=CARD\nE:ID_FS_LABEL_ENC=CARD\n"
                                                  "E:ID_FS_UUID=1234-ABCD\nE:ID_FS_TYPE=ext4\n";

    ASSERT_TRUE(Scan());
    const std::vector<std::string> items = Items(dialog);
    // Compares the end of each item, since the letters depend on what else the machine has
    // mounted.
    auto listed = [&](const std::string& text) {
        return std::any_of(items.begin(), items.end(),
                           [&](const std::string& item) { return item.ends_with(text); });
    };
    EXPECT_TRUE(listed(":\\ Fixed-HDD [ZDISK]") && listed(":\\ RAM-Disk  []"))
        << ::testing::PrintToString(items);
    ASSERT_GE(dialog.DriveLst.ItemIndex(), 0);
    const std::string selected = dialog.DriveLst.Text();
    // Skips the letter for the same reason; it is taken from the selection below to check SelDrive
    // and the caption.
    EXPECT_EQ(selected.substr(1), std::string(":\\ Removable [CARD]")) << ::testing::PrintToString(items);
    const std::string letter = selected.substr(0, 2);
    EXPECT_EQ(dialog.SelDrive(), letter);
    std::string caption = GetParam().Caption;
    caption.replace(caption.find("%s"), 2, letter);
    EXPECT_EQ(dialog.BitBtn1.Caption(), caption);
    EXPECT_NE(letter, "C:");
}

INSTANTIATE_TEST_SUITE_P(
    Cards, DesktopCardAsRoot,
    ::testing::Values(DesktopCardCase{"NewInstallation", std::nullopt, "Newly installed to %s."},
                      DesktopCardCase{"Update", Bytes({0x07, 0x00, 0x00, 0x02}),
                                      "Ver2.05 of %s is updated."}),
    [](const ::testing::TestParamInfo<DesktopCardCase>& info) { return std::string(info.param.Name); });

TEST(VersionCodeToTextTest, LooksTheCodeUp)
{
    // Covers the known codes, then the fallback: zero, 0x02000002 lying in a gap between two known
    // codes, and the largest value.
    const std::pair<uint32_t, const char*> cases[] = {
        {0x02000001, "Ver2.00 beta.10"}, {0x02000003, "Ver2.00 beta.11"}, {0x02000006, "Ver2.02"},
        {0x02000007, "Ver2.05"},         {0x02000008, "Ver2.06"},         {0, "Ver2.00 beta.9"},
        {0x02000002, "Ver2.00 beta.9"},  {0xFFFFFFFF, "Ver2.00 beta.9"},
    };
    for (const auto& [code, text] : cases) {
        // Filled beforehand to show that the text is replaced for unknown codes too, and not left
        // as it was.
        std::string found = "previous";
        VersionCodeToText(code, found);
        EXPECT_EQ(found, text) << std::hex << code;
    }
}

} // namespace
} // namespace pellarn
