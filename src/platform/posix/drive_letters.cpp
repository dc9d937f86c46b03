/*
 * Gives detected volumes their drive letters by looking each one up in the list of letters already
 * given, which only grows, and builds in the same pass a table of just the volumes detected now.
 */
#include "platform/posix/drive_letters.h"

#include <algorithm>

namespace pellarn {

DriveLettering AssignDriveLetters(const LetterAssignments& previous,
                                  const std::vector<IdentifiedVolume>& detected)
{
    DriveLettering result{previous, {}};
    std::vector<std::pair<VolumeIdentity, char>>& given = result.Assignments.Given;
    auto isGiven = [&](char letter) {
        return std::any_of(given.begin(), given.end(),
                           [&](const auto& pair) { return pair.second == letter; });
    };
    for (const IdentifiedVolume& volume : detected) {
        auto known = std::find_if(given.begin(), given.end(),
                                  [&](const auto& pair) { return pair.first == volume.Identity; });
        char letter = 0;
        if (known != given.end()) {
            letter = known->second;
        } else {
            // The first letter not yet given: with C and D given, E is taken, even when D's volume
            // has gone.
            for (char candidate = 'C'; candidate <= 'Z' && letter == 0; ++candidate)
                if (!isGiven(candidate))
                    letter = candidate;
            // All 24 letters are given. The loop goes on, since later volumes that are already
            // known still get theirs.
            if (letter == 0)
                continue;
            given.emplace_back(volume.Identity, letter);
        }
        // A volume that the detection names twice is one drive.
        if (result.Table.Find(letter) != nullptr)
            continue;
        DriveEntry entry = volume.Entry;
        entry.Letter = letter;
        result.Table.Set(std::move(entry));
    }
    return result;
}

} // namespace pellarn
