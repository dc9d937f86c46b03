#pragma once
// Whether the payload fits on the card before the run touches it: what the run will write, each file
// rounded up to the card's block size, against what the card offers.

#include "payload/payload_scan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellarn {

struct SpaceFigures
{
    uint64_t Free = 0;   // what the card offers, with what the run frees before it writes
    uint64_t Needed = 0; // what the run writes
    bool Fits() const { return Needed <= Free; }
};

// The figures for installing installList from sourceDir and the two images from programFolder onto
// the drive of driveRoot. The earlier installation (targetDir and the root images that the new ones
// replace) counts as freed only when it is removed, not backed up. None when the card's space cannot
// be read: then nothing is asked and the copy tells.
std::optional<SpaceFigures> MeasureSpace(const std::string& sourceDir,
                                         const std::vector<std::string>& installList,
                                         const std::string& programFolder, const std::string& driveRoot,
                                         const std::string& targetDir, bool backup);

// What the files below a folder take on a drive of that block size, sub-folders included. A symbolic
// link is counted as nothing and not followed: removing it frees none of what it leads to.
uint64_t MeasureTreeSpace(const std::string& folder, uint64_t blockSize);

enum class Rounding
{
    Down,
    Up,
};

// bytes in units of 1,048,576 with one digit after the separator, rounded as asked: a card's free
// space is never shown larger than it is, nor a need smaller.
std::string FormatMegabytesRounded(uint64_t bytes, Rounding rounding, const std::string& decimalSeparator);

// "The card has X MB free, the installation needs Y MB. Install anyway?" in the current language; the
// Japanese text breaks its lines at its phrases, since a message box would break it inside a word.
std::string FreeSpaceQuestion(const SpaceFigures& figures);

} // namespace pellarn
