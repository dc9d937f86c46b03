/*
 * Checks which drive is chosen after the list of drives is made anew. DrivesOf turns a short
 * string into a list, and the table pairs such a list with the earlier choice and its origin for
 * FollowChoice. The second test gives PreselectedIndex lists alone, to pin the rule that decides
 * when no earlier choice is kept. Results are indexes into the new list, counted from 0, with -1
 * for an empty one.
 */
#include "drives/drive_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellarn {
namespace {

// A list as the dialog makes it: the letters in order, those in capitals holding an installation
// ("cDe": C: and E: without, D: with one).
std::vector<ListedDrive> DrivesOf(const std::string& letters)
{
    std::vector<ListedDrive> drives;
    for (char letter : letters) {
        const bool holds = letter >= 'A' && letter <= 'Z';
        // Small letters are listed in capitals too: 'c' - 'a' + 'A' gives 'C'. The sum is an int,
        // hence the cast.
        const char upper = holds ? letter : static_cast<char>(letter - 'a' + 'A');
        // The braces build each string from its characters, "C:" and "C:\" for 'C'; parentheses
        // would pick the constructor that takes a count and a character.
        drives.push_back({std::string{upper, ':'}, std::string{upper, ':', '\\'}, holds});
    }
    return drives;
}

struct FollowCase
{
    const char* Drives;
    const char* Chosen; // the choice before the list was made anew
    ChoiceOrigin Origin;
    int Expected;
    const char* What;
};

const FollowCase followCases[] = {
    {"cd", "D:", ChoiceOrigin::Preselected, 1, "nothing changed: the last drive"},
    {"cde", "D:", ChoiceOrigin::Preselected, 2, "a card that comes is preselected over a fixed disk"},
    {"cDe", "D:", ChoiceOrigin::Preselected, 1, "an installation still wins over a card that comes"},
    {"cDE", "D:", ChoiceOrigin::Preselected, 2, "a card that comes with an installation is the later one"},
    {"cd", "E:", ChoiceOrigin::Preselected, 1, "the preselected card went: the rule over what is left"},
    {"cde", "D:", ChoiceOrigin::User, 1, "the user's choice stays when a card comes"},
    {"cde", "C:", ChoiceOrigin::User, 0, "the user's C: stays too"},
    {"cdf", "E:", ChoiceOrigin::User, 2, "the user's choice went: the rule"},
    {"cDf", "E:", ChoiceOrigin::User, 1, "the user's choice went: the rule finds the installation"},
    {"", "E:", ChoiceOrigin::User, -1, "every drive went"},
    {"", "", ChoiceOrigin::Preselected, -1, "no drive yet"},
    {"e", "", ChoiceOrigin::Preselected, 0, "the first drive that comes, nothing chosen before"},
};

TEST(DriveListTest, TheChoiceFollowsTheRuleUntilTheUserChangesItAndWhileItsDriveIsListed)
{
    for (const FollowCase& c : followCases)
        EXPECT_EQ(FollowChoice(DrivesOf(c.Drives), c.Chosen, c.Origin), c.Expected) << c.What;
}

TEST(DriveListTest, ThePreselectionIsTheLastDriveWithAnInstallationElseTheLast)
{
    EXPECT_EQ(PreselectedIndex(DrivesOf("CdE")), 2);
    EXPECT_EQ(PreselectedIndex(DrivesOf("CdeF")), 3);
    EXPECT_EQ(PreselectedIndex(DrivesOf("cDef")), 1);
    EXPECT_EQ(PreselectedIndex(DrivesOf("cdef")), 3);
    EXPECT_EQ(PreselectedIndex(DrivesOf("")), -1);
}

} // namespace
} // namespace pellarn
