#include "payload/payload_scan.h"

#include "fileops/file_operations.h"
#include "platform/file_system.h"
#include "platform/folder_search.h"

#include <algorithm>
#include <utility>

namespace pellarn::payload {
namespace {

// One walk of the payload. It keeps the folders on the way down to the current one, so that a link to
// one of them is not entered and the walk cannot go round for ever; any other link to a folder is walked
// like the folder itself, so that no real folder is left out for a link met before it.
class InstallListWalk
{
  public:
    InstallListWalk(const std::string& sourceDir, const ComponentOptions& options,
                    std::vector<std::string>& installList)
        : sourceDir_(sourceDir), options_(options), installList_(installList)
    {
    }

    void Walk(const std::string& relative)
    {
        const std::string folder = sourceDir_ + relative;
        // A folder whose identity cannot be read cannot be searched either.
        const IdentityResult identity = ReadFileIdentity(folder);
        if (identity.Error != ErrorSuccess || IsOnTheWayDown(identity.Identity))
            return;
        ancestors_.push_back(identity.Identity);
        WalkEntries(relative, folder);
        ancestors_.pop_back();
    }

  private:
    void WalkEntries(const std::string& relative, const std::string& folder)
    {
        FolderSearch search;
        SearchEntry entry;
        for (uint32_t result = search.FindFirst(folder + "*.*", SearchEverything, entry);
             result == ErrorSuccess; result = search.FindNext(entry)) {
            if ((entry.Attributes & FileAttributeFolder) != 0) {
                if (entry.Name != "." && entry.Name != ".." && !IsExcludedFolder(entry.Name, options_))
                    Walk(relative + entry.Name + "\\");
            } else if ((entry.Attributes & FileAttributeDevice) != 0) {
                // A FIFO or a device is no file to install, and opening one for its size could block.
                continue;
            } else if (!IsExcludedFile(entry.Name, options_)) {
                installList_.push_back(relative + entry.Name);
            }
        }
    }

    bool IsOnTheWayDown(const FileIdentity& folder) const
    {
        return std::find(ancestors_.begin(), ancestors_.end(), folder) != ancestors_.end();
    }

    const std::string& sourceDir_;
    const ComponentOptions& options_;
    std::vector<std::string>& installList_;
    std::vector<FileIdentity> ancestors_; // the folder being searched last
};

} // namespace

void BuildInstallList(const std::string& sourceDir, const std::string& relative,
                      const ComponentOptions& options, std::vector<std::string>& installList)
{
    if (relative.empty())
        installList.clear();
    InstallListWalk(sourceDir, options, installList).Walk(relative);
}

int64_t TotalSize(const std::string& sourceDir, const std::vector<std::string>& installList)
{
    int64_t total = 0;
    for (const std::string& entry : installList)
        total += FileSizeOf(sourceDir + entry);
    return total;
}

} // namespace pellarn::payload
