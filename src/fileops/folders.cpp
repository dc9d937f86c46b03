#include "fileops/file_operations.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/open_folder.h"

#include <vector>

namespace pellarn {
namespace {

// At every level the files first, then the sub-folders depth first, then (by the caller) the folder
// itself; all of it relative to the open folder, so that no link is followed and no path resolved
// twice. A link, to a folder or dangling, is removed as a file: it never leads out of the tree.
void RemoveContents(const OpenFolder& folder)
{
    std::vector<FolderEntry> entries;
    static_cast<void>(folder.ReadEntries(entries)); // an unreadable folder fails at its own removal
    for (const FolderEntry& entry : entries)
        if (!entry.IsFolder)
            static_cast<void>(folder.RemoveFileEntry(entry.Name)); // a file that stays is no error here
    for (const FolderEntry& entry : entries) {
        if (!entry.IsFolder)
            continue;
        OpenFolder sub;
        if (folder.OpenSubFolder(entry.Name, sub) == ErrorSuccess)
            RemoveContents(sub);
        if (uint32_t error = folder.RemoveFolderEntry(entry.Name))
            throw InOutError(error);
    }
}

} // namespace

void DeleteFolderTree(const std::string& folder)
{
    if (!FolderExists(folder))
        return;
    // A link to a folder goes itself; what it points to is not part of this tree.
    if ((ReadPathAttributes(folder).Attributes & FileAttributeReparsePoint) == 0) {
        OpenFolder top;
        if (top.Open(folder) == ErrorSuccess)
            RemoveContents(top);
    }
    if (uint32_t error = RemoveEmptyFolder(folder))
        throw InOutError(error);
}

bool FolderExists(const std::string& path)
{
    AttributesResult result = ReadPathAttributes(path);
    return result.Error == ErrorSuccess && (result.Attributes & FileAttributeFolder) != 0;
}

void EnsureFolder(const std::string& folder)
{
    if (folder.empty())
        throw RaisedError("ディレクトリを作成できません");
    std::string path = folder;
    if (path.back() == '\\')
        path.pop_back();
    // A drive's root ("E:") always exists.
    if (path.size() < 3 || FolderExists(path))
        return;
    // A folder that cannot be made fails the first write into it, with that write's own error.
    static_cast<void>(MakeFolderPath(path));
}

} // namespace pellarn
