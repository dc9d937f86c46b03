/*
 * Decides which payload entries an install keeps from one table, whose rows tie an option flag to
 * the names it governs. The folder and file tests look only at rows whose flag is off and stop at
 * the first match, so a name found in no row is kept. The lookup by name and the starting options
 * read the same table, so a new row reaches them all.
 */
#include "payload/payload_scan.h"

namespace pellarn::payload {

// File slots that a row leaves unfilled become empty views, which SameName never matches. The midi
// row, with its empty folder name, therefore leaves out one file and no folder.
const std::array<Component, ComponentCount> Components{{
    {&ComponentOptions::SetInstallExtLink, "extlink", "extlink", {}, SelectedAtFirst::Always},
    {&ComponentOptions::SetInstallTextEditor,
     "textedit",
     "TextEdit",
     {"_te.TextEdit.nds"},
     SelectedAtFirst::Always},
    {&ComponentOptions::SetInstallSoftMIDI, "midi", "", {"sc88proe.bin"}, SelectedAtFirst::Always},
    {&ComponentOptions::SetInstallLaunchApp, "launch", "launch", {}, SelectedAtFirst::Always},
    {&ComponentOptions::Set101FRA,
     "101",
     "tfontfra",
     {"chrglyph.101", "messages.101", "def_101.skn"},
     SelectedAtFirst::InEnglish},
    {&ComponentOptions::Set866RUS,
     "866",
     "tfontrus",
     {"chrglyph.866", "messages.866", "def_866.skn"},
     SelectedAtFirst::InEnglish},
    {&ComponentOptions::Set932JPN,
     "932",
     "tfontjpn",
     {"chrglyph.932", "chrglyph.933", "messages.932", "messages.933", "def_932.skn", "def_933.skn"},
     SelectedAtFirst::InJapanese},
    {&ComponentOptions::Set936CHS,
     "936",
     "tfontchs",
     {"chrglyph.936", "messages.936", "def_936.skn"},
     SelectedAtFirst::InEnglish},
    {&ComponentOptions::Set949KOR,
     "949",
     "tfontkor",
     {"chrglyph.949", "messages.949", "def_949.skn"},
     SelectedAtFirst::InEnglish},
    {&ComponentOptions::Set950CHT,
     "950",
     "tfontcht",
     {"chrglyph.950", "messages.950", "def_950.skn"},
     SelectedAtFirst::InEnglish},
}};

namespace {

// Only "A" to "Z" fold: the bytes of multi-byte characters must never change, whatever the locale.
char FoldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view name, std::string_view componentName)
{
    // Names match only as a whole: "TFONTJPN" equals "tfontjpn", while "tfontjpn2" already fails
    // on its length.
    if (componentName.empty() || name.size() != componentName.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (FoldAscii(name[i]) != FoldAscii(componentName[i]))
            return false;
    return true;
}

} // namespace

const Component* FindComponent(std::string_view name)
{
    for (const Component& component : Components)
        if (SameName(name, component.Name))
            return &component;
    return nullptr;
}

ComponentOptions DefaultComponentOptions(int32_t language)
{
    // Any language other than 1 gets the packs marked InEnglish; with 1, only the 932 pack starts
    // checked.
    const SelectedAtFirst packs = language == 1 ? SelectedAtFirst::InJapanese : SelectedAtFirst::InEnglish;
    ComponentOptions options;
    // The rows cover every flag, so none keeps the default of true from ComponentOptions
    // unexamined.
    for (const Component& component : Components)
        options.*component.Checked =
            component.Selected == SelectedAtFirst::Always || component.Selected == packs;
    return options;
}

bool IsExcludedFolder(std::string_view name, const ComponentOptions& options)
{
    for (const Component& component : Components)
        if (!(options.*component.Checked) && SameName(name, component.Folder))
            return true;
    return false;
}

bool IsExcludedFile(std::string_view name, const ComponentOptions& options)
{
    for (const Component& component : Components) {
        if (options.*component.Checked)
            continue;
        for (std::string_view file : component.Files)
            if (SameName(name, file))
                return true;
    }
    return false;
}

} // namespace pellarn::payload
