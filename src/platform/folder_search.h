#pragma once
// Find-first / find-next over a Windows-style pattern ("E:\pellarn2\*.*") with an attribute set.

#include "platform/file_system.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pellarn {

// The attribute sets that the searches use.
enum SearchAttributeSet : uint32_t
{
    SearchFiles = 39,           // read-only, hidden, system, archive: every entry that is not a folder
    SearchFilesAndFolders = 55, // and folders, "." and ".." included
    SearchEverything = 63,      // all six
};

struct SearchEntry
{
    std::string Name; // without the path
    uint32_t Attributes = 0;
    int64_t Size = 0;
};

// Pure: whether a search with the attribute set returns an entry of these attributes: it must hold each
// of hidden, system, volume and folder that the entry carries.
constexpr bool SearchAdmits(uint32_t attributeSet, uint32_t attributes)
{
    constexpr uint32_t selective =
        FileAttributeHidden | FileAttributeSystem | FileAttributeVolume | FileAttributeFolder;
    return (attributes & selective & ~attributeSet) == 0;
}

// One search. An entry is returned unless it carries hidden, system, volume or folder that the set
// lacks. Entries come in the file system's order; "." and ".." come in every folder but a drive's root.
// A host name that holds a "\" is never returned, since no Windows-style path can name it.
// The pattern's last component may hold "*" and "?"; "*.*" matches every name, also names without a dot.
class FolderSearch
{
  public:
    FolderSearch();
    ~FolderSearch();
    FolderSearch(const FolderSearch&) = delete;
    FolderSearch& operator=(const FolderSearch&) = delete;

    // 0 with the first entry; 2 when nothing matches, 3 when the folder is missing.
    [[nodiscard]] uint32_t FindFirst(std::string_view pattern, uint32_t attributeSet, SearchEntry& entry);
    // 0 with the next entry; 18 after the last.
    [[nodiscard]] uint32_t FindNext(SearchEntry& entry);
    void Close();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace pellarn
