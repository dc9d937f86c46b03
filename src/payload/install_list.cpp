#include "payload/payload_scan.h"

#include "fileops/file_operations.h"
#include "platform/file_system.h"
#include "platform/folder_search.h"

#include <set>
#include <utility>

namespace pellarn::payload {
namespace {

// One walk of the payload. It remembers every folder it has descended into, so that a link to a
// folder above, or a second link to the same folder, cannot make it go round for ever.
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
        if (!FirstDescent(folder))
            return;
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

  private:
    // A folder whose identity cannot be read cannot be searched either.
    bool FirstDescent(const std::string& folder)
    {
        const IdentityResult identity = ReadFileIdentity(folder);
        return identity.Error == ErrorSuccess &&
               descended_.emplace(identity.Identity.Volume, identity.Identity.Index).second;
    }

    const std::string& sourceDir_;
    const ComponentOptions& options_;
    std::vector<std::string>& installList_;
    std::set<std::pair<uint64_t, uint64_t>> descended_;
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
