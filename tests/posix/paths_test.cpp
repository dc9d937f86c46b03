/*
 * Checks the translation between Windows-style paths and host paths, in both directions. The
 * table-driven tests pass an explicit sample drive table, so they do not depend on the process's
 * own drives. The last two tests use the overloads without a table argument, which read
 * process-wide state, so that state has to be set up before the calls.
 */
#include "platform/posix/paths.h"
#include "platform/program_file.h"

#include "platform/posix/drive_table_testing.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pellarn {
namespace {

DriveTable SampleDrives()
{
    DriveTable drives;
    // The roots overlap on purpose: /media/card/inner/y lies below the roots of C, E and G, so a
    // lookup that took the first match would give the wrong drive. The first element spells out
    // std::pair because the braced ones after it take their type from it.
    for (auto [letter, root] : {std::pair{'C', "/"},
                                {'E', "/media/card"},
                                {'F', "/media/c"},
                                {'G', "/media/card/inner"},
                                {'H', "/mnt/odd\\root"}}) {
        DriveEntry entry;
        entry.Letter = letter;
        entry.HostRoot = root;
        drives.Set(entry);
    }
    return drives;
}

struct HostCase
{
    const char* Windows;
    // Empty when the path names no drive of the table or does not start with a drive letter.
    std::optional<std::string> Host;
};

TEST(HostPathOfTest, MapsThroughTheDriveTable)
{
    // A ".." stops at the drive's root: in E:\a\..\..\b the first one cancels a, the second has
    // nothing left to remove, and the result is /media/card/b.
    const HostCase cases[] = {
        {"E:\\pellarn2\\x.dat", "/media/card/pellarn2/x.dat"},
        {"e:/pellarn2/x.dat", "/media/card/pellarn2/x.dat"},
        {"E:\\pellarn2\\", "/media/card/pellarn2"},
        {"E:\\", "/media/card"},
        {"E:", "/media/card"},
        {"E:\\a\\.\\b\\\\c", "/media/card/a/b/c"},
        {"E:\\a\\..\\b", "/media/card/b"},
        {"E:\\..\\..\\etc\\passwd", "/media/card/etc/passwd"},
        {"E:\\a\\..\\..\\b", "/media/card/b"},
        {"C:\\opt\\pellarn\\setup", "/opt/pellarn/setup"},
        {"C:\\", "/"},
        {"C:\\..", "/"},
        {"Q:\\x", std::nullopt},
        {"\\pellarn2\\x.dat", std::nullopt},
        {"pellarn2", std::nullopt},
        {"", std::nullopt},
        {"\\\\server\\share\\x", std::nullopt},
    };
    const DriveTable drives = SampleDrives();
    for (const HostCase& c : cases) {
        // Names the input in a failure message, as the loop goes on after a failed expectation.
        SCOPED_TRACE(c.Windows);
        EXPECT_EQ(HostPathOf(drives, c.Windows), c.Host);
    }
}

struct WindowsCase
{
    const char* Host;
    std::optional<std::string> Windows;
};

TEST(WindowsPathOfTest, TakesTheDriveWithTheLongestRoot)
{
    // Roots match by whole names, so /media/cards/x falls to C although its text begins with
    // /media/card. Dots are resolved before the drive is chosen: /media/card/./inner/../z belongs
    // to E, not G.
    const WindowsCase cases[] = {
        {"/media/card/pellarn2/x.dat", "E:\\pellarn2\\x.dat"},
        {"/media/card", "E:\\"},
        {"/media/card/", "E:\\"},
        {"/media/cards/x", "C:\\media\\cards\\x"},
        {"/media/c/x", "F:\\x"},
        {"/media/card/inner/y", "G:\\y"},
        {"/media/card/./inner/../z", "E:\\z"},
        {"/usr/bin/setup", "C:\\usr\\bin\\setup"},
        {"/", "C:\\"},
        {"relative/x", std::nullopt},
        // A name holding a "\" would come back as two names: "C:\a\b" names /a/b, not "/a\b".
        {"/a\\b", std::nullopt},
        {"/media/card/pellarn2\\x.dat", std::nullopt},
        {"/media/card/a\\b/setup.ini", std::nullopt},
        {"/media/card/..\\..\\etc", std::nullopt},
        // A drive's root may hold one: the Windows-style path does not hold the root's names.
        {"/mnt/odd\\root/x", "H:\\x"},
    };
    const DriveTable drives = SampleDrives();
    for (const WindowsCase& c : cases) {
        SCOPED_TRACE(c.Host);
        EXPECT_EQ(WindowsPathOf(drives, c.Host), c.Windows);
    }

    // Without a drive rooted at "/", a host path outside the card has no Windows form.
    DriveTable cardOnly;
    DriveEntry card;
    card.Letter = 'E';
    card.HostRoot = "/media/card";
    cardOnly.Set(card);
    EXPECT_EQ(WindowsPathOf(cardOnly, "/usr/bin"), std::nullopt);
}

TEST(CanWindowsPathHoldTest, RefusesEveryNameWithABackslash)
{
    EXPECT_TRUE(CanWindowsPathHold("/opt/pellarn/setup"));
    // Characters that Windows itself forbids in names are accepted; only the separator makes a
    // path ambiguous.
    EXPECT_TRUE(CanWindowsPathHold("/opt/pel:larn/set up?"));
    EXPECT_FALSE(CanWindowsPathHold("/opt/a\\b/setup"));
    EXPECT_FALSE(CanWindowsPathHold("/opt/pellarn/set\\up"));
}

TEST(PathsOverCurrentDrives, UseTheProcessTable)
{
    testing::TempFolder card;
    testing::TestDrives drives('E', card.Path());
    EXPECT_EQ(HostPathOf("E:\\pellarn2\\x.dat"), card / "pellarn2/x.dat");
    // The table in force has only E, so even C has no host path.
    EXPECT_EQ(HostPathOf("C:\\"), std::nullopt);
    EXPECT_EQ(WindowsPathOf(card / "a/b"), "E:\\a\\b");
}

TEST(ProgramFilePathTest, IsTheRunningProgramAsAWindowsPath)
{
    unsetenv("PELLARN_DRIVES");
    // The table is kept once loaded, so changing the variable takes effect only after this reset.
    ResetCurrentDrives();
    const std::string program = ProgramFilePath();
    ASSERT_EQ(program.substr(0, 3), "C:\\");
    EXPECT_EQ(HostPathOf(program), std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(UnnameableProgramFile(), std::nullopt);
}

} // namespace
} // namespace pellarn
