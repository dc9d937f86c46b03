/*
 * Checks how drive letters are handed out when the volumes are detected again, by running
 * AssignDriveLetters on small made-up volumes. Each case gives the letters handed out so far and
 * the volumes detected now; the test turns both into the real types, makes one call and compares
 * the resulting table and the list of given letters as text. The cases pin down that a volume is
 * known by its device and mount point together, that a given letter is never reused for another
 * volume, and that a new volume takes the first letter never given.
 */
#include "platform/posix/drive_letters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellarn {
namespace {

// A volume as "device mount-point", the device a small number.
struct Volume
{
    // Goes into the identity and also into the entry's serial number, which is how the expected
    // tables show which volume got a letter. It is 0 for a reader slot without a card, which is
    // then told apart by its path.
    uint64_t Device;
    std::string MountPoint;
};

struct LetterCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ from case to case.
    const char* Name;
    std::vector<std::pair<Volume, char>> Previous;
    std::vector<Volume> Detected;
    std::vector<std::string> Table; // "E: 8 /media/card" in letter order
    // Letters from earlier detections come first, including those whose volumes have gone, then
    // the new ones. The order is not alphabetical: "CFDEG" means that C and F were given before,
    // then D, E and G.
    std::string Given;              // every letter given, in the order given
};

VolumeIdentity IdentityOf(const Volume& volume)
{
    return {volume.Device, volume.MountPoint};
}

// All letters C: to Z: given to volumes that have gone.
std::vector<std::pair<Volume, char>> EveryLetterGone()
{
    // The devices run from 167 for C to 190 for Z, so none of them is the volume that the case
    // detects, which is device 1 at "/".
    std::vector<std::pair<Volume, char>> given;
    for (char letter = 'C'; letter <= 'Z'; ++letter)
        given.push_back({{100u + static_cast<uint64_t>(letter), std::string("/gone/") + letter}, letter});
    return given;
}

class AssignDriveLettersTest : public ::testing::TestWithParam<LetterCase>
{
};

TEST_P(AssignDriveLettersTest, KeepsEveryLetterForTheLifeOfTheProcess)
{
    const LetterCase& test = GetParam();
    LetterAssignments previous;
    // Keeps the order in which the case lists the letters, because the comparison of the given
    // letters at the end depends on it.
    for (const auto& [volume, letter] : test.Previous)
        previous.Given.emplace_back(IdentityOf(volume), letter);
    std::vector<IdentifiedVolume> detected;
    for (const Volume& volume : test.Detected) {
        IdentifiedVolume identified;
        identified.Identity = IdentityOf(volume);
        identified.Entry.HostRoot = volume.MountPoint;
        identified.Entry.Letter = 'Q'; // the detection's own letter does not count
        // Narrowed to 32 bits, which the small device numbers of the cases fit.
        identified.Entry.Serial = static_cast<uint32_t>(volume.Device);
        detected.push_back(identified);
    }

    const DriveLettering lettering = AssignDriveLetters(previous, detected);

    std::vector<std::string> table;
    for (const DriveEntry& entry : lettering.Table.Entries())
        table.push_back(std::string(1, entry.Letter) + ": " + std::to_string(entry.Serial) + " " +
                        entry.HostRoot);
    EXPECT_EQ(table, test.Table);
    std::string given;
    // Walks the assignments rather than the table, so letters without a present volume are
    // compared too.
    for (const auto& [identity, letter] : lettering.Assignments.Given)
        given += letter;
    EXPECT_EQ(given, test.Given);
}

// In the case with gaps, C and F are taken, though F's volume has gone: device 20 gets D, 21 gets
// E, and 22 skips F and gets G. Another card at /media/card has device 11 instead of 8, so it gets
// E while D stays used up. A volume listed twice finds the letter it got a moment before, and
// /home still follows as E. With all 24 letters given, the volume at "/" is left out of the table
// and the list of letters does not grow.
INSTANTIATE_TEST_SUITE_P(
    Detections, AssignDriveLettersTest,
    ::testing::Values(LetterCase{"FirstDetectionGivesLettersInItsOrder",
                                 {},
                                 {{1, "/"}, {8, "/media/card"}, {9, "/home"}},
                                 {"C: 1 /", "D: 8 /media/card", "E: 9 /home"},
                                 "CDE"},
                      LetterCase{"VolumesSeenBeforeKeepTheirLettersInAnyOrder",
                                 {{{1, "/"}, 'C'}, {{8, "/media/card"}, 'D'}, {{9, "/home"}, 'E'}},
                                 {{9, "/home"}, {1, "/"}, {8, "/media/card"}},
                                 {"C: 1 /", "D: 8 /media/card", "E: 9 /home"},
                                 "CDE"},
                      LetterCase{"ALetterWhoseVolumeHasGoneIsNoDriveAndNotGivenAgain",
                                 {{{1, "/"}, 'C'}, {{8, "/media/card"}, 'D'}, {{9, "/home"}, 'E'}},
                                 {{1, "/"}, {9, "/home"}, {10, "/media/other"}},
                                 {"C: 1 /", "E: 9 /home", "F: 10 /media/other"},
                                 "CDEF"},
                      LetterCase{"AnotherCardAtTheSameMountPointIsANewVolume",
                                 {{{1, "/"}, 'C'}, {{8, "/media/card"}, 'D'}},
                                 {{1, "/"}, {11, "/media/card"}},
                                 {"C: 1 /", "E: 11 /media/card"},
                                 "CDE"},
                      LetterCase{"TheSameCardMountedElsewhereIsANewVolume",
                                 {{{1, "/"}, 'C'}, {{8, "/media/card"}, 'D'}},
                                 {{1, "/"}, {8, "/mnt/card"}},
                                 {"C: 1 /", "E: 8 /mnt/card"},
                                 "CDE"},
                      LetterCase{"TheSameCardMountedAgainWhereItWasKeepsItsLetter",
                                 {{{1, "/"}, 'C'}, {{8, "/media/card"}, 'D'}, {{10, "/media/other"}, 'E'}},
                                 {{1, "/"}, {10, "/media/other"}, {8, "/media/card"}},
                                 {"C: 1 /", "D: 8 /media/card", "E: 10 /media/other"},
                                 "CDE"},
                      LetterCase{"NewVolumesFillTheLettersNeverGiven",
                                 {{{1, "/"}, 'C'}, {{8, "/media/card"}, 'F'}},
                                 {{1, "/"}, {20, "/a"}, {21, "/b"}, {22, "/c"}},
                                 {"C: 1 /", "D: 20 /a", "E: 21 /b", "G: 22 /c"},
                                 "CFDEG"},
                      LetterCase{"AReaderSlotWithoutACardKeepsItsLetter",
                                 {{{1, "/"}, 'C'}, {{0, "/dev/sdb"}, 'D'}},
                                 {{1, "/"}, {0, "/dev/sdb"}},
                                 {"C: 1 /", "D: 0 /dev/sdb"},
                                 "CD"},
                      LetterCase{"AVolumeNamedTwiceIsOneDrive",
                                 {},
                                 {{1, "/"}, {8, "/media/card"}, {8, "/media/card"}, {9, "/home"}},
                                 {"C: 1 /", "D: 8 /media/card", "E: 9 /home"},
                                 "CDE"},
                      LetterCase{"WithEveryLetterGivenANewVolumeGetsNone",
                                 EveryLetterGone(),
                                 {{1, "/"}},
                                 {},
                                 "CDEFGHIJKLMNOPQRSTUVWXYZ"},
                      LetterCase{"NothingDetectedLeavesAnEmptyTable", {{{1, "/"}, 'C'}}, {}, {}, "C"}),
    [](const ::testing::TestParamInfo<LetterCase>& info) { return std::string(info.param.Name); });

} // namespace
} // namespace pellarn
