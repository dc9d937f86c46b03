#pragma once
// A folder held open, whose entries are read and removed relative to it: a tree is then taken apart
// without resolving any path twice and without following a link anywhere below the drive's root.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pellarn {

struct FolderEntry
{
    std::string Name;      // the host's name, also one that no Windows-style path can hold
    bool IsFolder = false; // a real folder; a link, even one to a folder, is not
};

class OpenFolder
{
  public:
    OpenFolder();
    ~OpenFolder();
    OpenFolder(OpenFolder&&) noexcept;
    OpenFolder& operator=(OpenFolder&&) noexcept;

    // Opens the folder at a Windows-style path; a link there or on the way below the root: 3.
    [[nodiscard]] uint32_t Open(std::string_view path);
    // Opens the sub-folder name of this folder; a link or a file of that name: 3.
    [[nodiscard]] uint32_t OpenSubFolder(const std::string& name, OpenFolder& sub) const;

    // Every entry but "." and "..", in the file system's order.
    [[nodiscard]] uint32_t ReadEntries(std::vector<FolderEntry>& entries) const;

    // Deletes the entry name that is not a folder; a link goes itself. A read-only file: 5.
    [[nodiscard]] uint32_t RemoveFileEntry(const std::string& name) const;
    // Removes the empty sub-folder name. Not empty: 145; read-only: 5.
    [[nodiscard]] uint32_t RemoveFolderEntry(const std::string& name) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace pellarn
