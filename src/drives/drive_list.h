#pragma once
// The drives that can take the installation as the target drive dialog lists them, and the version of
// the installation that a drive holds. The dialog and the command line share them.

#include <optional>
#include <string>
#include <vector>

namespace pellarn {

struct ListedDrive
{
    std::string Drive;      // "E:"
    std::string ItemText;   // "E:\ Removable [CARD]": root, type name and volume label
    bool HoldsInstallation; // "pellarn2\version.dat" is a file on it
};

// The drive of root ("E:\") as the dialog lists it; nothing when it cannot take the installation: its
// type is not removable, fixed or RAM-disk, its volume cannot be queried (a reader without a card) or
// its root is no folder.
[[nodiscard]] std::optional<ListedDrive> ListDrive(const std::string& root);

// Pure: the item that the dialog preselects: the last drive, in letter order, that holds an
// installation, else the last drive; -1 for an empty list.
int PreselectedIndex(const std::vector<ListedDrive>& drives);

// Whose the dialog's choice is: the preselection's, or the user's, who changed it.
enum class ChoiceOrigin
{
    Preselected,
    User,
};

// Pure: the item to select when the list is made anew while the dialog is open. The user's choice
// ("E:") stays while its drive is listed; otherwise, and while the user has not changed the choice, the
// preselection of the new list.
int FollowChoice(const std::vector<ListedDrive>& drives, const std::string& chosen, ChoiceOrigin origin);

// The version text of the installation on drive ("E:") by its "pellarn2\version.dat"; nothing when
// that file does not exist. A version file that cannot be read names an unknown version.
[[nodiscard]] std::optional<std::string> InstalledVersion(const std::string& drive);

} // namespace pellarn
