#pragma once
// The folder and file operations of the install run and the payload scan, over Windows-style paths.
// A folder path ends with "\"; a folder and a name are joined by plain concatenation. None of them
// reports success: a failure passes unnoticed or raises a RaisedError, as each states.

#include "platform/errors.h"
#include "platform/file_system.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pellarn {

// Removes the folder with everything in it: at every level the files, then the sub-folders (depth
// first), then the folder. A file that cannot be deleted stays; a folder that cannot be removed raises
// InOutError with the removal's code. A missing folder is no error. A symbolic link is removed, never
// followed.
void DeleteFolderTree(const std::string& folder);

// The size of an existing file in bytes; 0 when it is missing, is a folder or cannot be opened.
int64_t FileSizeOf(const std::string& path);

// Moves sourceFolder+name to targetFolder+name with the operating system's copy (replacing a file
// there, keeping attributes and last-write time), then deletes the source if the copy succeeded.
// Nothing is reported.
void MoveFileTo(const std::string& sourceFolder, const std::string& targetFolder, const std::string& name);

// A source that was written to while it was being copied: the copy may hold some of its old bytes and
// some of its new ones, so it was emptied.
class SourceChangedError : public RaisedError
{
  public:
    explicit SourceChangedError(const std::string& sourcePath);
    const std::string& SourcePath() const { return sourcePath_; }

  private:
    std::string sourcePath_;
};

// Copies sourceFolder+relativeName to targetFolder+relativeName, creating the target's folders, and
// gives the source's stamp as it was copied; none when the source is missing, which does nothing. A
// source whose size or last-write time changed during the copy raises SourceChangedError; every other
// failure raises a RaisedError with the platform's text. A stop request (platform/interruption.h) ends
// the copy between two pieces: the target is removed and StopRequestedError raised. The source is read
// under a shared lock: others may read it meanwhile.
[[nodiscard]] std::optional<FileStamp>
CopyFileTo(const std::string& sourceFolder, const std::string& targetFolder, const std::string& relativeName);

// Whether a folder exists at the path; a final "\" is allowed.
bool FolderExists(const std::string& path);

// Creates the folder and every missing folder above it; a final "\" is ignored, a drive's root counts
// as existing, and a folder that cannot be created passes unnoticed. An empty path raises RaisedError.
void EnsureFolder(const std::string& folder);

} // namespace pellarn
