#pragma once
// The payload scan: which files below the payload folder are installed, given the component options,
// how many bytes they take, and the text that tells the user so.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pellarn::payload {

// The states of the option check boxes that select components, named after their boxes; true is
// checked. An unchecked option leaves out its component's folders and files.
struct ComponentOptions
{
    bool SetInstallExtLink = true;
    bool SetInstallTextEditor = true;
    bool SetInstallSoftMIDI = true;
    bool SetInstallLaunchApp = true;
    bool Set101FRA = true;
    bool Set866RUS = true;
    bool Set932JPN = true;
    bool Set936CHS = true;
    bool Set949KOR = true;
    bool Set950CHT = true;
};

// Which installs select a component at first: a language pack only those in its language.
enum class SelectedAtFirst
{
    Always,
    InEnglish,
    InJapanese,
};

// An optional component: its option, the name that the command line's --without takes, and the names
// by which its folders and files are recognised at any depth of the payload. An empty name stands for
// none.
struct Component
{
    bool ComponentOptions::*Checked;
    std::string_view Name;
    std::string_view Folder;
    std::array<std::string_view, 6> Files;
    SelectedAtFirst Selected;
};

inline constexpr size_t ComponentCount = 10;

// Every optional component, in the order of the option panel's boxes from the top.
extern const std::array<Component, ComponentCount> Components;

// The component that --without names so, its ASCII letters in either case; nullptr for none.
const Component* FindComponent(std::string_view name);

// The options as an install starts with them in the language (0 English, 1 Japanese): every component,
// the language packs only in their language.
ComponentOptions DefaultComponentOptions(int32_t language);

// Whether a folder of this name (without path) is left out, with everything below it: it equals the
// folder name of an unchecked component as a whole, ASCII letters compared without regard to case and
// every other byte exactly.
bool IsExcludedFolder(std::string_view name, const ComponentOptions& options);

// The same for a file name and the file names of the unchecked components.
bool IsExcludedFile(std::string_view name, const ComponentOptions& options);

// Appends the files below sourceDir + relative that the options keep, each as its path relative to
// sourceDir, depth first in the order of the folder search; an empty relative folder empties the list
// first. relative is "" or ends with "\". Hidden and system entries are listed; "." and "..", excluded
// folders and entries that are neither file nor folder (FIFOs, devices, which are never opened) are
// not. A link to a folder is listed as the folder itself under the link's name, unless it leads to
// the folder being searched or one above it on the way down, which would go round for ever. A folder
// that is missing or cannot be searched contributes nothing.
void BuildInstallList(const std::string& sourceDir, const std::string& relative,
                      const ComponentOptions& options, std::vector<std::string>& installList);

// The sum of FileSizeOf(sourceDir + entry) over the list; a file that cannot be opened counts 0.
int64_t TotalSize(const std::string& sourceDir, const std::vector<std::string>& installList);

// bytes in units of 1,048,576 with one digit after the separator, a half rounded away from zero
// (262,144 gives "0.3"), with no digit grouping.
std::string FormatMegabytes(int64_t bytes, std::string_view decimalSeparator);

// The required-space line for the current language, the number with the user's decimal separator:
// "Capacity of disk necessary: 0.3MByte.".
std::string RequiredSpaceText(int64_t totalSize);

} // namespace pellarn::payload
