// The verdict on a chosen drive that the drive dialog and the command line both give, from the facts
// of the drive: a table of the drives that are refused, asked about and taken.

#include "drives/drive_verdict.h"

#include "platform/drives.h"

#include <gtest/gtest.h>

#include <string>

namespace pellarn {
namespace {

// One drive and the verdict expected for it. In the table the last value of Facts is false exactly
// in the rows that expect Unlisted, whatever the letter.
struct VerdictCase
{
    DriveFacts Facts;
    DriveVerdictKind Kind;
    std::string Text;
    const char* What;
};

// The English and the Japanese text stand in one string with "|" between them, and \r\n breaks
// lines within each. This constant has to stay above the table: both are initialized at run time
// in the order they are written, and the rows copy it.
const std::string HddQuestion = "The drive such as HDD was selected.\r\nIs the installation continued?|"
                                "リムーバブルディスク（SDカード等）以外のドライブが選択されました。\r\n"
                                "インストールを続行しますか？";

// The rows also fix the order of the checks. C: with DriveNoRootDir is reported as missing, not as
// C:, and a fixed C: is refused without the question. Among the unlisted drives the type picks the
// text: no drive for DriveNoRootDir, no medium for removable and fixed ones, and a general refusal
// for CD-ROM, network and unknown.
const VerdictCase verdictCases[] = {
    {{"E:", DriveRemovable, true}, DriveVerdictKind::Accepted, "", "a card"},
    {{"D:", DriveFixed, true}, DriveVerdictKind::Question, HddQuestion, "a fixed disk is a question"},
    {{"R:", DriveRamDisk, true}, DriveVerdictKind::Question, HddQuestion, "so is a RAM disk"},
    {{"C:", DriveFixed, true},
     DriveVerdictKind::Refused,
     "Can not installed to C: drive.|C: ドライブにはインストールできません。",
     "C: is refused before the question"},
    {{"C:", DriveRemovable, true},
     DriveVerdictKind::Refused,
     "Can not installed to C: drive.|C: ドライブにはインストールできません。",
     "C: is refused whatever its type"},
    {{"F:", DriveNoRootDir, false},
     DriveVerdictKind::Unlisted,
     "There is no drive F:.|ドライブ F: はありません。",
     "no drive"},
    {{"C:", DriveNoRootDir, false},
     DriveVerdictKind::Unlisted,
     "There is no drive C:.|ドライブ C: はありません。",
     "what is missing comes before C:"},
    {{"G:", DriveCdRom, false},
     DriveVerdictKind::Unlisted,
     "The drive G: cannot take the installation.|ドライブ G: にはインストールできません。",
     "a CD-ROM drive"},
    {{"N:", DriveRemote, false},
     DriveVerdictKind::Unlisted,
     "The drive N: cannot take the installation.|ドライブ N: にはインストールできません。",
     "a network drive"},
    {{"H:", DriveUnknown, false},
     DriveVerdictKind::Unlisted,
     "The drive H: cannot take the installation.|ドライブ H: にはインストールできません。",
     "a drive of unknown type"},
    {{"E:", DriveRemovable, false},
     DriveVerdictKind::Unlisted,
     "The drive E: holds no medium.|ドライブ E: にメディアがありません。",
     "a reader without a card"},
    {{"D:", DriveFixed, false},
     DriveVerdictKind::Unlisted,
     "The drive D: holds no medium.|ドライブ D: にメディアがありません。",
     "a fixed drive that cannot be queried"},
};

TEST(DriveVerdictTest, RefusesAsksOrTakesTheDriveByItsFacts)
{
    for (const VerdictCase& c : verdictCases) {
        const DriveVerdict verdict = JudgeDrive(c.Facts);
        // EXPECT lets the loop go on after a mismatch, so one run reports each failing row by its
        // What.
        EXPECT_EQ(verdict.Kind, c.Kind) << c.What;
        EXPECT_EQ(verdict.Text, c.Text) << c.What;
    }
}

} // namespace
} // namespace pellarn
