#include "fileops/file_operations.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/folder_search.h"
#include "platform/interruption.h"

namespace pellarn {
namespace {

// Whether a search for the exact path finds an entry that is not a folder.
bool NamesExistingFile(const std::string& path)
{
    FolderSearch search;
    SearchEntry entry;
    return search.FindFirst(path, SearchEverything, entry) == ErrorSuccess &&
           (entry.Attributes & FileAttributeFolder) == 0;
}

// A name with wildcards is looked up as the search matches it, which opening the path does not do.
bool HasWildcard(const std::string& path)
{
    return path.find_first_of("*?") != std::string::npos;
}

// The path up to and including its last "\".
std::string FolderPartOf(const std::string& path)
{
    const size_t cut = path.find_last_of('\\');
    if (cut == std::string::npos)
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
    return path.substr(0, cut + 1);
}

[[noreturn]] void RaiseSystemError(uint32_t code)
{
    throw RaisedError("システムエラー。コード：" + std::to_string(code) + ".\r\n" + SystemErrorMessage(code));
}

[[noreturn]] void RaiseReadError()
{
    throw RaisedError("ストリームからの読み込みエラー");
}
[[noreturn]] void RaiseWriteError()
{
    throw RaisedError("ストリームへの書き込みエラー");
}

// The length is set on a stream just opened, whose position stays at 0 for the copy.
void TakeLength(FileStream& target, int64_t length)
{
    if (uint32_t error = target.SetLength(length))
        RaiseSystemError(error);
}

// A stop between the pieces of a copy leaves no partial file behind: the target, which this copy
// created, goes.
[[noreturn]] void StopWithoutPartialFile(FileStream& target, const std::string& targetPath)
{
    target.Close();
    static_cast<void>(RemoveFile(targetPath));
    throw StopRequestedError(RequestedStopSignal());
}

} // namespace

int64_t FileSizeOf(const std::string& path)
{
    // Opening tells a file from a folder, a FIFO or nothing at all, each of which counts 0.
    if (HasWildcard(path) && !NamesExistingFile(path))
        return 0;
    FileStream file;
    int64_t size = 0;
    if (file.Open(path, FileOpenMode::Read, FileShare::DenyNone) != ErrorSuccess ||
        file.Size(size) != ErrorSuccess)
        return 0;
    return size;
}

void MoveFileTo(const std::string& sourceFolder, const std::string& targetFolder, const std::string& name)
{
    const std::string source = sourceFolder + name;
    if (!NamesExistingFile(source))
        return;
    EnsureFolder(targetFolder);
    // After a failed copy the source stays, so that the file is never lost; a source that cannot be
    // removed stays too, beside its copy.
    if (CopyWholeFile(source, targetFolder + name) == ErrorSuccess)
        static_cast<void>(RemoveFile(source));
}

SourceChangedError::SourceChangedError(const std::string& sourcePath)
    : RaisedError("ファイル \"" + sourcePath + "\" はコピー中に変更されました"), sourcePath_(sourcePath)
{
}

std::optional<FileStamp> CopyFileTo(const std::string& sourceFolder, const std::string& targetFolder,
                                    const std::string& relativeName)
{
    const std::string sourcePath = sourceFolder + relativeName;
    const std::string targetPath = targetFolder + relativeName;
    // The source is opened first and looked up only when that fails, which is rare: a missing source
    // does nothing, and any other source makes the target's folders before its error is raised.
    const bool plainName = !HasWildcard(sourcePath);
    if (!plainName && !NamesExistingFile(sourcePath))
        return std::nullopt;
    FileStream source;
    if (uint32_t error = source.Open(sourcePath, FileOpenMode::Read, FileShare::DenyWrite)) {
        if (plainName && !NamesExistingFile(sourcePath))
            return std::nullopt;
        EnsureFolder(FolderPartOf(targetPath));
        throw RaisedError("ファイル \"" + sourcePath + "\". " + SystemErrorMessage(error) + " は開けません");
    }
    // Taken as soon as the source is open, and the copy takes its length: whatever happens to the source
    // from here on shows in its stamp rather than in a copy of another length.
    FileStamp copiedAs;
    if (source.ReadStamp(copiedAs) != ErrorSuccess)
        RaiseReadError();
    const int64_t size = copiedAs.Size;
    auto changedSince = [&] {
        FileStamp now;
        return source.ReadStamp(now) == ErrorSuccess && now != copiedAs;
    };
    // The folders are made where the target's folder is missing, the only case that keeps it from
    // being created.
    FileStream target;
    uint32_t created = target.Open(targetPath, FileOpenMode::CreateReadWrite, FileShare::Exclusive);
    if (created == ErrorPathNotFound) {
        EnsureFolder(FolderPartOf(targetPath));
        created = target.Open(targetPath, FileOpenMode::CreateReadWrite, FileShare::Exclusive);
    }
    if (created != ErrorSuccess)
        throw RaisedError("ファイル \"" + targetPath + "\". " + SystemErrorMessage(created) +
                          " を作成できません");

    // The space is taken before the first byte is written, so that a full card is reported with
    // nothing written; the copy then goes in bounded pieces, whatever the file's size.
    TakeLength(target, size);
    const CopyResult copied = target.CopyFrom(source, size);
    if (copied.Error != ErrorSuccess && RequestedStopSignal() != 0)
        StopWithoutPartialFile(target, targetPath);
    if (copied.FailedSide == CopySide::Source) {
        // What a failed read leaves is an empty target, never one of the right length holding zeros.
        static_cast<void>(target.SetLength(0));
        if (changedSince())
            throw SourceChangedError(sourcePath);
        if (copied.Error == ErrorNotEnoughMemory)
            RaiseSystemError(copied.Error);
        RaiseReadError();
    }
    if (copied.FailedSide == CopySide::Target)
        RaiseWriteError();
    if (changedSince()) {
        static_cast<void>(target.SetLength(0));
        throw SourceChangedError(sourcePath);
    }
    source.Close();
    target.Close();
    return copiedAs;
}

} // namespace pellarn
