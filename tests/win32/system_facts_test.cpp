/*
 * Compares the program's queries about drives, free space, ejecting, its own path, error texts and
 * user settings with what Windows itself answers on the same machine. Many expected values are
 * therefore fetched at run time and not written down. Two helpers choose the drives: the one that
 * holds the temporary folder, and a letter without a drive, whose checks are left out when no such
 * letter is free.
 */
#include "platform/drive_space.h"
#include "platform/eject.h"
#include "platform/errors.h"
#include "platform/local_time.h"
#include "platform/number_format.h"
#include "platform/program_file.h"
#include "platform/volume_queries.h"
#include "support/windows_files.h"

#include <gtest/gtest.h>

#include <string>

namespace pellarn {
namespace {

// A letter that stands for no drive of this system, or 0 when every one is taken.
char UnusedLetter()
{
    // Bit 0 stands for A, so D is bit 3. The search runs from Z down to D and leaves A to C alone.
    const DWORD drives = ::GetLogicalDrives();
    for (char letter = 'Z'; letter >= 'D'; --letter)
        if ((drives & (1u << (letter - 'A'))) == 0)
            return letter;
    // Zero is false in the callers' if statements, which then pass over their checks.
    return 0;
}

std::string TempDriveRoot()
{
    wchar_t temp[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, temp);
    // The first three characters are the root, such as "C:\" of "C:\Users\...".
    return testing::Utf8(std::wstring(temp, 3));
}

TEST(Win32DriveQueries, EveryLogicalDriveHasARootAndOtherLettersNone)
{
    const DWORD drives = ::GetLogicalDrives();
    ASSERT_NE(drives, 0u);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        SCOPED_TRACE(letter);
        const std::string root{letter, ':', '\\'};
        const uint32_t type = GetDriveTypeA(root.c_str());
        if ((drives & (1u << (letter - 'A'))) != 0) {
            EXPECT_NE(type, DRIVE_NO_ROOT_DIR);
        } else {
            EXPECT_EQ(type, DRIVE_NO_ROOT_DIR);
        }
    }
    const std::string root = TempDriveRoot();
    // Cuts "C:\" down to "C:", which must be taken for the same drive.
    EXPECT_EQ(GetDriveTypeA(root.substr(0, 2).c_str()), GetDriveTypeA(root.c_str())) << "the form \"E:\"";
    // Neither a path to a folder that does not exist nor a first byte that is no letter counts as
    // a root.
    EXPECT_EQ(GetDriveTypeA((root + "no such folder\\").c_str()), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeA("\xff:\\"), DRIVE_NO_ROOT_DIR);
}

TEST(Win32DriveQueries, VolumeInformationFitsTheCallersBuffers)
{
    const std::string root = TempDriveRoot();
    char label[261] = {};
    char fileSystem[261] = {};
    uint32_t serial = 0, length = 0, flags = 0;
    // The call without :: goes to the program's own function, which takes uint32_t outputs; the
    // one with :: below asks the system for the values to compare.
    ASSERT_NE(GetVolumeInformationA(root.c_str(), label, sizeof label, &serial, &length, &flags, fileSystem,
                                    sizeof fileSystem),
              0);
    EXPECT_GT(length, 0u);
    EXPECT_NE(fileSystem[0], '\0');

    wchar_t wideLabel[MAX_PATH + 1] = {};
    DWORD wideSerial = 0;
    ASSERT_TRUE(::GetVolumeInformationW(testing::Wide(root).c_str(), wideLabel, MAX_PATH + 1, &wideSerial,
                                        nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(label, testing::Utf8(wideLabel));
    EXPECT_EQ(serial, wideSerial);
    // Every output may be left out.
    EXPECT_NE(GetVolumeInformationA(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0), 0);
    // A file-system name that does not fit with its ending zero fails the query.
    char tiny[1];
    // The one-byte buffer has room for the ending zero alone, so no file-system name fits. The
    // label's buffer is filled beforehand to show whether it was written before the query failed.
    char untouched[8] = "zzzzzzz";
    EXPECT_EQ(GetVolumeInformationA(root.c_str(), untouched, sizeof untouched, nullptr, nullptr, nullptr,
                                    tiny, sizeof tiny),
              0);
    EXPECT_STREQ(untouched, "zzzzzzz") << "nothing is written unless everything fits";
    if (const char letter = UnusedLetter()) {
        const std::string none{letter, ':', '\\'};
        EXPECT_EQ(
            GetVolumeInformationA(none.c_str(), label, sizeof label, &serial, nullptr, nullptr, nullptr, 0),
            0);
    }
}

TEST(Win32DriveSpace, TellsTheFreeSpaceAndClusterOfADrive)
{
    const std::string root = TempDriveRoot();
    // Folders below the root need not exist; the drive is taken from the start of the path.
    const DriveSpace space = ReadDriveSpace(root + "some folder\\below");
    ASSERT_EQ(space.Error, ErrorSuccess);
    ULARGE_INTEGER available;
    ASSERT_TRUE(::GetDiskFreeSpaceExW(testing::Wide(root).c_str(), &available, nullptr, nullptr));
    // Free space changes while other programs run, so it is only checked to be above zero and not
    // compared with the system's figure.
    EXPECT_GT(space.FreeBytes, 0u);
    EXPECT_GT(space.BlockSize, 0u);
    // Subtracting one and masking clears the lowest set bit: 4096 & 4095 is 0, while 6144 & 6143
    // leaves 4096. Zero would pass as well, hence the check before it.
    EXPECT_EQ(space.BlockSize & (space.BlockSize - 1), 0u) << "a cluster is a power of two";
    wchar_t fileSystem[MAX_PATH + 1] = {};
    ASSERT_TRUE(::GetVolumeInformationW(testing::Wide(root).c_str(), nullptr, 0, nullptr, nullptr, nullptr,
                                        fileSystem, MAX_PATH + 1));
    EXPECT_EQ(space.FileSystem, testing::Utf8(fileSystem));
    EXPECT_FALSE(space.FileSystem.empty());
    if (const char letter = UnusedLetter()) {
        EXPECT_EQ(ReadDriveSpace(std::string{letter, ':', '\\'}).Error, ErrorPathNotFound);
    }
}

TEST(Win32Eject, OnlyARemovableDriveIsEjected)
{
    const std::string root = TempDriveRoot();
    // This has to stop the test before the next call: with the temporary folder on a removable
    // drive, that call would be a request to eject it.
    ASSERT_NE(::GetDriveTypeW(testing::Wide(root).c_str()), static_cast<UINT>(DRIVE_REMOVABLE));
    const EjectResult fixed = EjectDrive(root[0]);
    EXPECT_EQ(fixed.Outcome, EjectOutcome::NotEjectable);
    EXPECT_NE(fixed.Reason, "");
    if (const char letter = UnusedLetter()) {
        EXPECT_EQ(EjectDrive(letter).Outcome, EjectOutcome::NotEjectable);
    }
    EXPECT_EQ(EjectDrive('1').Outcome, EjectOutcome::NotEjectable);
}

TEST(Win32ProgramFile, IsTheModulesOwnPathInUtf8)
{
    wchar_t module[MAX_PATH + 1];
    // The null handle means the running program, and the returned length leaves out the ending
    // zero.
    const DWORD length = ::GetModuleFileNameW(nullptr, module, MAX_PATH + 1);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(ProgramFilePath(), testing::Utf8(std::wstring_view(module, length)));
    EXPECT_EQ(ProgramFilePath().substr(ProgramFilePath().size() - 4), ".exe");
    EXPECT_FALSE(UnnameableProgramFile().has_value());
}

TEST(Win32SystemTexts, ErrorDescriptionsComeFromTheSystem)
{
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores the address of its own buffer here,
    // which explains the cast. The text is copied before LocalFree releases it.
    wchar_t* expected = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, ERROR_ACCESS_DENIED, 0, reinterpret_cast<wchar_t*>(&expected), 0, nullptr);
    ASSERT_NE(expected, nullptr);
    std::string text = testing::Utf8(expected);
    ::LocalFree(expected);
    // System messages end in a line break, which SystemErrorMessage is expected to leave out.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    EXPECT_EQ(SystemErrorMessage(ErrorAccessDenied), text);
    const std::string full = SystemErrorMessage(ErrorDiskFull);
    EXPECT_FALSE(full.empty());
    EXPECT_NE(full.back(), '\n');
    // 0x2FFFFFFF is 805306367; a code without a system text is shown as its decimal number.
    EXPECT_EQ(SystemErrorMessage(0x2FFFFFFF), "Unknown error 805306367.");
}

TEST(Win32SystemTexts, LocalTimeAndDecimalSeparatorAreTheUsers)
{
    // Taken before the call under test, so the year can only be the same or later. The other
    // fields are checked by range alone, since the clock may turn over in between.
    SYSTEMTIME before;
    ::GetLocalTime(&before);
    const LocalTime now = CurrentLocalTime();
    EXPECT_GE(now.Year, before.wYear);
    EXPECT_GE(now.Month, 1);
    EXPECT_LE(now.Month, 12);
    EXPECT_GE(now.Day, 1);
    EXPECT_LE(now.Hour, 23);

    wchar_t separator[8] = {};
    // The returned count includes the ending zero, so more than 1 means at least one character.
    ASSERT_GT(::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8), 1);
    EXPECT_EQ(UserDecimalSeparator(), testing::Utf8(separator));
}

} // namespace
} // namespace pellarn
