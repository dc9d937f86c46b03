#include "payload/payload_scan.h"

#include <array>

namespace pellarn::payload {
namespace {

// The names by which each optional component is recognised at any depth of the payload. An empty
// name stands for none.
struct ComponentNames
{
    bool ComponentOptions::*Checked;
    std::string_view Folder;
    std::array<std::string_view, 6> Files;
};

constexpr std::array<ComponentNames, 10> Components{{
    {&ComponentOptions::SetInstallExtLink, "extlink", {}},
    {&ComponentOptions::SetInstallTextEditor, "TextEdit", {"_te.TextEdit.nds"}},
    {&ComponentOptions::SetInstallSoftMIDI, "", {"sc88proe.bin"}},
    {&ComponentOptions::SetInstallLaunchApp, "launch", {}},
    {&ComponentOptions::Set101FRA, "tfontfra", {"chrglyph.101", "messages.101", "def_101.skn"}},
    {&ComponentOptions::Set866RUS, "tfontrus", {"chrglyph.866", "messages.866", "def_866.skn"}},
    {&ComponentOptions::Set932JPN,
     "tfontjpn",
     {"chrglyph.932", "chrglyph.933", "messages.932", "messages.933", "def_932.skn", "def_933.skn"}},
    {&ComponentOptions::Set936CHS, "tfontchs", {"chrglyph.936", "messages.936", "def_936.skn"}},
    {&ComponentOptions::Set949KOR, "tfontkor", {"chrglyph.949", "messages.949", "def_949.skn"}},
    {&ComponentOptions::Set950CHT, "tfontcht", {"chrglyph.950", "messages.950", "def_950.skn"}},
}};

// Only "A" to "Z" fold: the bytes of multi-byte characters must never change, whatever the locale.
char FoldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view name, std::string_view componentName)
{
    if (componentName.empty() || name.size() != componentName.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (FoldAscii(name[i]) != FoldAscii(componentName[i]))
            return false;
    return true;
}

} // namespace

bool IsExcludedFolder(std::string_view name, const ComponentOptions& options)
{
    for (const ComponentNames& component : Components)
        if (!(options.*component.Checked) && SameName(name, component.Folder))
            return true;
    return false;
}

bool IsExcludedFile(std::string_view name, const ComponentOptions& options)
{
    for (const ComponentNames& component : Components) {
        if (options.*component.Checked)
            continue;
        for (std::string_view file : component.Files)
            if (SameName(name, file))
                return true;
    }
    return false;
}

} // namespace pellarn::payload
