#include "fileops/file_operations.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/folder_search.h"

#include <vector>

namespace pellarn {
namespace {

// Every entry name that a search returns, in its order; nothing is deleted while it runs.
std::vector<std::string> CollectNames(const std::string& pattern, uint32_t attributeSet, bool foldersOnly)
{
    std::vector<std::string> names;
    FolderSearch search;
    SearchEntry entry;
    for (uint32_t result = search.FindFirst(pattern, attributeSet, entry); result == ErrorSuccess;
         result = search.FindNext(entry)) {
        if (!foldersOnly)
            names.push_back(entry.Name);
        else if ((entry.Attributes & FileAttributeFolder) != 0 && entry.Name != "." && entry.Name != "..")
            names.push_back(entry.Name);
    }
    return names;
}

} // namespace

void DeleteFolderTree(const std::string& folder)
{
    if (!FolderExists(folder))
        return;
    // A link to a folder goes itself; what it points to is not part of this tree.
    if ((ReadPathAttributes(folder).Attributes & FileAttributeReparsePoint) != 0) {
        if (uint32_t error = RemoveEmptyFolder(folder))
            throw InOutError(error);
        return;
    }
    for (const std::string& name : CollectNames(folder + "*.*", SearchFiles, false))
        RemoveFile(folder + name);
    for (const std::string& name : CollectNames(folder + "*.*", SearchFilesAndFolders, true))
        DeleteFolderTree(folder + name + "\\");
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
    MakeFolderPath(path);
}

} // namespace pellarn
