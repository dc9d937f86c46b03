#include "fileops/file_operations.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/folder_search.h"

#include <algorithm>
#include <new>
#include <vector>

namespace pellarn {
namespace {

// Files of this size and more are copied in pieces, so that memory stays bounded.
constexpr int64_t pieceThreshold = int64_t{1} << 31;
constexpr size_t pieceSize = size_t{64} << 20;

// Whether a search for the exact path finds an entry that is not a folder.
bool NamesExistingFile(const std::string& path)
{
    FolderSearch search;
    SearchEntry entry;
    return search.FindFirst(path, SearchEverything, entry) == ErrorSuccess &&
           (entry.Attributes & FileAttributeFolder) == 0;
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

void ReadExactly(FileStream& source, char* buffer, size_t count)
{
    size_t transferred = 0;
    if (source.Read(buffer, count, transferred) != ErrorSuccess || transferred != count)
        RaiseReadError();
}

void WriteExactly(FileStream& target, const char* buffer, size_t count)
{
    size_t transferred = 0;
    if (target.Write(buffer, count, transferred) != ErrorSuccess || transferred != count)
        RaiseWriteError();
}

std::vector<char> ReserveBuffer(size_t size)
{
    try {
        return std::vector<char>(size);
    } catch (const std::bad_alloc&) {
        RaiseSystemError(ErrorNotEnoughMemory);
    }
}

void TakeLength(FileStream& target, int64_t length)
{
    if (uint32_t error = target.SetLength(length))
        RaiseSystemError(error);
    if (uint32_t error = target.Seek(0))
        RaiseSystemError(error);
}

} // namespace

int64_t FileSizeOf(const std::string& path)
{
    if (!NamesExistingFile(path))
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
    // After a failed copy the source stays, so that the file is never lost.
    if (CopyWholeFile(source, targetFolder + name) == ErrorSuccess)
        RemoveFile(source);
}

void CopyFileTo(const std::string& sourceFolder, const std::string& targetFolder,
                const std::string& relativeName)
{
    const std::string sourcePath = sourceFolder + relativeName;
    const std::string targetPath = targetFolder + relativeName;
    if (!NamesExistingFile(sourcePath))
        return;
    EnsureFolder(FolderPartOf(targetPath));

    FileStream source;
    if (uint32_t error = source.Open(sourcePath, FileOpenMode::Read, FileShare::Exclusive))
        throw RaisedError("ファイル \"" + sourcePath + "\". " + SystemErrorMessage(error) + " は開けません");
    FileStream target;
    if (uint32_t error = target.Open(targetPath, FileOpenMode::CreateReadWrite, FileShare::Exclusive))
        throw RaisedError("ファイル \"" + targetPath + "\". " + SystemErrorMessage(error) +
                          " を作成できません");
    int64_t size = 0;
    if (source.Size(size) != ErrorSuccess)
        RaiseReadError();

    if (size < pieceThreshold) {
        // The whole file in one read and one write; the space is taken before the write.
        std::vector<char> buffer = ReserveBuffer(static_cast<size_t>(size));
        ReadExactly(source, buffer.data(), buffer.size());
        TakeLength(target, size);
        WriteExactly(target, buffer.data(), buffer.size());
    } else {
        TakeLength(target, size);
        std::vector<char> buffer = ReserveBuffer(pieceSize);
        for (int64_t left = size; left > 0;) {
            const size_t piece =
                static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(pieceSize)));
            ReadExactly(source, buffer.data(), piece);
            WriteExactly(target, buffer.data(), piece);
            left -= static_cast<int64_t>(piece);
        }
    }
    source.Close();
    target.Close();
}

} // namespace pellarn
