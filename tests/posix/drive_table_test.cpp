/*
 * Tests the drive table from its text to the drives in use: parsing, reading from a file, choosing
 * the current table and following the volumes behind its folders. Parsing and loading hand back a
 * result that holds either a table or an error text, while CurrentDrives raises that error
 * instead. The current table is state shared by the whole process, so a test that changes the
 * environment variable itself has to call ResetCurrentDrives before it asks again. The last tests
 * need no mounts, as they pass in what each folder is supposed to show.
 */
#include "platform/posix/drive_table.h"
#include "platform/posix/drive_table_testing.h"

#include "platform/errors.h"
#include "support/test_drives.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace pellarn {
namespace {

// A fixture that cannot be opened gives an empty text and no error here; the caller's checks on
// the entries have to catch it.
std::string ReadFixture(const std::string& name)
{
    std::ifstream file(std::string(PELLARN_FIXTURES) + "/platform/" + name);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(DriveTableParse, ReadsEveryKeyOfTheFixture)
{
    DriveTableResult result = ParseDriveTable(ReadFixture("drives.ini"), "drives.ini");
    // Table has to be tested before it is used; when it is missing, Error says why, and the
    // assertion prints it.
    ASSERT_TRUE(result.Table) << result.Error;
    const DriveTable& table = *result.Table;
    ASSERT_EQ(table.Entries().size(), 2u);

    // Asked for in lower case on purpose: Find takes either case, and the entry holds the capital
    // letter.
    const DriveEntry* e = table.Find('e');
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Letter, 'E');
    EXPECT_EQ(e->HostRoot, "/media/me/CARD");
    EXPECT_EQ(e->Type, DriveRemovable);
    EXPECT_EQ(e->Label, "CARD");
    EXPECT_EQ(e->Serial, 0x1234ABCDu);
    EXPECT_TRUE(e->HasMedium);
    EXPECT_EQ(e->MaxComponentLength, 255u);

    const DriveEntry* f = table.Find('F');
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->HostRoot, "/media/reader");
    EXPECT_EQ(f->Type, 7u);
    EXPECT_EQ(f->Label, "");
    EXPECT_EQ(f->Serial, 0u);
    EXPECT_FALSE(f->HasMedium);
    EXPECT_EQ(f->MaxComponentLength, 12u);
    EXPECT_EQ(f->FileSystemFlags, 0x80003u);

    EXPECT_EQ(table.Find('C'), nullptr) << "a table lists every drive there is";
}

TEST(DriveTableParse, EntriesComeInLetterOrderAndAnEmptyTableHasNoDrives)
{
    // The sections are out of order on purpose; the entries come back sorted by letter, not as
    // written.
    DriveTableResult result = ParseDriveTable("[Z]\npath=/z\n[D]\npath=/d\n[M]\npath=/\n", "t");
    ASSERT_TRUE(result.Table) << result.Error;
    std::string letters;
    for (const DriveEntry& entry : result.Table->Entries())
        letters += entry.Letter;
    EXPECT_EQ(letters, "DMZ");

    // A text with nothing but a comment is a valid table without drives, not an error.
    DriveTableResult empty = ParseDriveTable("; nothing\n", "t");
    ASSERT_TRUE(empty.Table);
    EXPECT_TRUE(empty.Table->Entries().empty());
}

struct ParseErrorCase
{
    const char* Text;
    const char* Error;
};

TEST(DriveTableParse, EachMalformedTableGetsOneErrorNamingTheFileAndTheLine)
{
    const ParseErrorCase cases[] = {
        {"[E]\npath=/x\ntype=flopy\n", "drives.ini:3: unknown drive type \"flopy\""},
        {"[E]\npath=/x\ncolour=red\n", "drives.ini:3: unknown key \"colour\""},
        {"[EE]\npath=/x\n", "drives.ini:1: bad section name \"EE\", expected a drive letter"},
        {"[1]\npath=/x\n", "drives.ini:1: bad section name \"1\", expected a drive letter"},
        {"[E]\npath=/x\nserial=12G4\n", "drives.ini:3: bad serial number \"12G4\", expected hex digits"},
        {"[E]\npath=/x\nserial=123456789\n",
         "drives.ini:3: bad serial number \"123456789\", expected hex digits"},
        {"[E]\nlabel=CARD\n[F]\npath=/f\n", "drives.ini:1: drive E has no path"},
        {"[E]\npath=/x\n\n[E]\npath=/y\n", "drives.ini:4: drive E is listed twice"},
        {"[E]\npath=/x\n[e]\npath=/y\n", "drives.ini:3: drive E is listed twice"},
        {"[E]\npath=/x\njust words\n", "drives.ini:3: malformed line"},
        {"[E\npath=/x\n", "drives.ini:1: malformed line"},
        {"path=/x\n", "drives.ini:1: key \"path\" outside a drive section"},
        {"[E]\npath=media/card\n", "drives.ini:2: drive path \"media/card\" is not absolute"},
        {"[E]\npath=/x\npath=/y\n", "drives.ini:3: key \"path\" given twice"},
        {"[E]\npath=/x\nmedium=maybe\n", "drives.ini:3: bad medium value \"maybe\", expected yes or no"},
        {"[E]\npath=/x\nmaxlen=-1\n", "drives.ini:3: bad maxlen \"-1\", expected a number"}};
    for (const ParseErrorCase& c : cases) {
        SCOPED_TRACE(c.Text);
        DriveTableResult result = ParseDriveTable(c.Text, "drives.ini");
        // One bad line refuses the whole table; the drives read before it are not handed out.
        EXPECT_FALSE(result.Table);
        EXPECT_EQ(result.Error, c.Error);
    }
}

TEST(DriveTableParse, InlineCommentsEndAValueOnlyAfterABlank)
{
    // The first semicolon follows a letter and so belongs to the path; the second follows a blank
    // and starts a comment. For the label nothing is left before the comment, which gives an empty
    // value, not an error.
    DriveTableResult result = ParseDriveTable("[E]\npath=/a;b ; the root\nlabel=  ; none\n", "t");
    ASSERT_TRUE(result.Table) << result.Error;
    EXPECT_EQ(result.Table->Find('E')->HostRoot, "/a;b");
    EXPECT_EQ(result.Table->Find('E')->Label, "");
}

TEST(DriveTableLoad, AFileThatCannotBeReadIsAnError)
{
    testing::TempFolder folder;
    DriveTableResult missing = LoadDriveTableFile(folder / "none.ini");
    EXPECT_FALSE(missing.Table);
    EXPECT_EQ(missing.Error,
              folder / "none.ini" + ": cannot read the drive table: No such file or directory");

    // A directory exists but is no table. Only the beginning of the message is checked, so the
    // reason after it may change freely.
    DriveTableResult directory = LoadDriveTableFile(folder.Path());
    EXPECT_FALSE(directory.Table);
    EXPECT_NE(directory.Error.find(folder.Path() + ": cannot read the drive table"), std::string::npos);
}

// A named pipe and an endless device are refused before they are opened; the real program's start
// with them is tested in the command line's tests, with a time limit.
TEST(DriveTableLoad, OnlyARegularFileOfAtMostTheLimitIsRead)
{
    testing::TempFolder folder;
    const std::string table = "[C]\npath=/\n";
    const std::string atLimit = folder / "at-limit.ini";
    // Blank lines fill the file up to exactly the limit: the table itself takes 11 bytes, and
    // newlines make up the rest. The table stands at the end, so it is found only if the file is
    // read to its last byte.
    testing::WriteHostFile(atLimit, std::string(MaxDriveTableBytes - table.size(), '\n') + table);
    DriveTableResult read = LoadDriveTableFile(atLimit);
    ASSERT_TRUE(read.Table) << read.Error;
    EXPECT_EQ(read.Table->Find('C')->HostRoot, "/");

    const std::string overLimit = folder / "over-limit.ini";
    // One newline more than above, so the file is a single byte over the limit.
    testing::WriteHostFile(overLimit, std::string(MaxDriveTableBytes + 1 - table.size(), '\n') + table);
    EXPECT_EQ(LoadDriveTableFile(overLimit).Error,
              overLimit +
                  ": cannot read the drive table: it is larger than 1 MiB, too large for a drive table");
    // The device could be opened and would read as empty, which is a valid table, so only the
    // check of the file's kind can refuse it.
    EXPECT_EQ(LoadDriveTableFile("/dev/null").Error,
              "/dev/null: cannot read the drive table: it is not a regular file");
}

TEST(CurrentDrivesTest, WithoutTheVariableTheDetectedVolumesServe)
{
    unsetenv("PELLARN_DRIVES");
    // Without this, a table that an earlier test left in use could still answer.
    ResetCurrentDrives();
    const DriveEntry* c = CurrentDrives().Find('C');
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->HostRoot, "/");
}

TEST(CurrentDrivesTest, TheNamedTableIsTheWholeTable)
{
    testing::TempFolder card;
    testing::TestDrives drives('E', card.Path());
    EXPECT_EQ(CurrentDrives().Find('C'), nullptr);
    ASSERT_NE(CurrentDrives().Find('E'), nullptr);
    EXPECT_EQ(CurrentDrives().Find('E')->HostRoot, card.Path());
}

TEST(CurrentDrivesTest, AMalformedOrMissingTableRaisesItsError)
{
    testing::TestDrives drives({{'E', "path=/x\ntype=flopy\n"}});
    try {
        CurrentDrives();
        FAIL() << "no error raised";
    } catch (const RaisedError& error) {
        EXPECT_EQ(std::string(error.what()), drives.TablePath() + ":3: unknown drive type \"flopy\"");
    }

    testing::TempFolder folder;
    // Replaces the malformed table from above with a file that does not exist; the reset makes the
    // next request look at the variable again.
    setenv("PELLARN_DRIVES", (folder / "absent.ini").c_str(), 1);
    ResetCurrentDrives();
    EXPECT_THROW(CurrentDrives(), RaisedError);
}

// Each case: the volume recorded for drive E (none: never asked, or a drive that is not asked), what its
// folder shows now, and whether E stands for a drive after the reading, with the volume then recorded.
struct FollowCase
{
    // Used as the test's name, so letters, digits and underscores only.
    const char* Name;
    std::optional<MountStamp> Recorded;
    std::optional<MountStamp> Now;
    bool Present;
    std::optional<MountStamp> RecordedAfter;
};

class FollowTableVolumesTest : public ::testing::TestWithParam<FollowCase>
{
};

TEST_P(FollowTableVolumesTest, ADriveStandsForTheVolumeItsFolderFirstShowed)
{
    const FollowCase& c = GetParam();
    // Serves as input and output: FollowTableVolumes returns the drives present now and also
    // updates the stamps in this table, which is checked at the end.
    DriveTable recorded;
    DriveEntry card;
    card.Letter = 'E';
    card.HostRoot = "/media/u/CARD";
    card.Label = "CARD";
    card.Mount = c.Recorded;
    recorded.Set(card);
    // A second drive whose stamp stays the same, to show that a change of E's volume leaves the
    // other drives alone.
    DriveEntry system;
    system.Letter = 'C';
    system.HostRoot = "/";
    system.Mount = MountStamp{1, 0x801};
    recorded.Set(system);

    // Stands in for looking at the real folders, so every change of a volume can be played without
    // root.
    const DriveTable present = FollowTableVolumes(recorded, [&](const DriveEntry& entry) {
        return entry.Letter == 'E' ? c.Now : std::optional<MountStamp>(MountStamp{1, 0x801});
    });

    ASSERT_NE(present.Find('C'), nullptr) << "the system disk did not change";
    const DriveEntry* shown = present.Find('E');
    ASSERT_EQ(shown != nullptr, c.Present);
    if (shown != nullptr) {
        // The returned entry carries the new stamp even when the recorded one was older, as after
        // mounting the card again.
        EXPECT_EQ(shown->Mount, c.Now) << "checked against what the folder shows now";
        EXPECT_EQ(shown->Label, "CARD");
    }
    ASSERT_NE(recorded.Find('E'), nullptr) << "a drive that has gone is kept for its volume's return";
    EXPECT_EQ(recorded.Find('E')->Mount, c.RecordedAfter);
}

// The second number of a stamp goes with the volume, the first with one mounting of it: the same
// card mounted again changes from 40 to 57 and keeps 0x700. The bare folder shows the same stamp
// as drive C, because with the card gone it is just a folder on the system disk.
const MountStamp cardMount{40, 0x700};
const MountStamp cardMountedAgain{57, 0x700};
const MountStamp bareFolder{1, 0x801};
const MountStamp otherCard{58, 0x701};

// Only the second number decides whether it is the same volume. Mounted again, 0x700 matches, so E
// is present and its record moves on to 57. The bare folder shows 0x801 and the other card 0x701,
// so E is absent, and the record stays at the card's first stamp to recognise it later. With
// nothing recorded, E is present either way: a first stamp is taken over, and no stamp leaves the
// record empty. Once a stamp is recorded, a folder that shows none means that the drive has gone.
INSTANTIATE_TEST_SUITE_P(
    Volumes, FollowTableVolumesTest,
    ::testing::Values(
        FollowCase{"first_reading", std::nullopt, cardMount, true, cardMount},
        FollowCase{"not_asked", std::nullopt, std::nullopt, true, std::nullopt},
        FollowCase{"unchanged", cardMount, cardMount, true, cardMount},
        FollowCase{"mounted_again_where_it_was", cardMount, cardMountedAgain, true, cardMountedAgain},
        FollowCase{"unmounted_leaving_the_bare_folder", cardMount, bareFolder, false, cardMount},
        FollowCase{"another_card_in_its_place", cardMount, otherCard, false, cardMount},
        FollowCase{"folder_gone", cardMount, std::nullopt, false, cardMount}),
    [](const ::testing::TestParamInfo<FollowCase>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace pellarn
