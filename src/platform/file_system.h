#pragma once
// The file primitives of the platform over Windows-style paths, with Windows semantics: each returns
// a Windows error code (ErrorSuccess on success). The one error they raise is that of a drive table
// that cannot be read (CurrentDrives). Read-only and not-empty rules are enforced here, not left to
// the host's permission checks.
//
// Whatever a primitive creates, replaces, renames or deletes is reached without following a symbolic
// link at any component below the drive's root: a link where a file goes is replaced by the file, a
// link where a folder is needed is a missing path (3), and a link that is removed goes itself. Reads
// may pass through links. Nothing that is neither a file nor a folder (a FIFO, a device) is ever
// opened for its data, so no primitive can block on one.

#include "platform/errors.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellarn {

// Windows file attribute bits.
enum FileAttribute : uint32_t
{
    FileAttributeReadOnly = 0x01,
    FileAttributeHidden = 0x02,
    FileAttributeSystem = 0x04,
    FileAttributeVolume = 0x08,
    FileAttributeFolder = 0x10,
    FileAttributeArchive = 0x20,
    FileAttributeDevice = 0x40,        // neither a file nor a folder: a FIFO, a device node, a socket
    FileAttributeReparsePoint = 0x400, // a symbolic link; with FileAttributeFolder, one to a folder
};

struct AttributesResult
{
    uint32_t Error = ErrorSuccess;
    uint32_t Attributes = 0; // valid when Error is ErrorSuccess
};

// The attributes of a path. A symbolic link gives its target's folder bit and the reparse-point bit.
[[nodiscard]] AttributesResult ReadPathAttributes(std::string_view path);

// Which file or folder a path names, whatever path led there: two paths name the same one exactly
// when their identities are equal. Links are followed.
struct FileIdentity
{
    uint64_t Volume = 0;
    uint64_t Index = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct IdentityResult
{
    uint32_t Error = ErrorSuccess;
    FileIdentity Identity; // valid when Error is ErrorSuccess
};

[[nodiscard]] IdentityResult ReadFileIdentity(std::string_view path);

// Deletes a file (a symbolic link itself, never its target). A read-only file or a folder: 5.
[[nodiscard]] uint32_t RemoveFile(std::string_view path);

// Removes an empty folder, or a symbolic link to a folder (the link itself). Not empty: 145.
[[nodiscard]] uint32_t RemoveEmptyFolder(std::string_view path);

// Creates one folder; its parent must exist. An existing entry of that name: 183.
[[nodiscard]] uint32_t MakeFolder(std::string_view path);

// Creates a folder and every missing folder above it, outermost first; an existing folder is success.
[[nodiscard]] uint32_t MakeFolderPath(std::string_view path);

// Renames a file or folder; an existing target is never replaced (183).
[[nodiscard]] uint32_t RenamePath(std::string_view from, std::string_view to);

// The whole-file copy of the operating system: replaces the target, carries the read-only attribute
// and the last-write time over, nothing else of the source's mode. A read-only target: 5. A source
// that is a link is not followed (3). A failed copy leaves no partial target.
[[nodiscard]] uint32_t CopyWholeFile(std::string_view from, std::string_view to);

// Writes everything that the volume holding the path still keeps in memory to the medium, so that
// the medium may be taken out; a volume that failed to take data reports it here.
[[nodiscard]] uint32_t FlushVolume(std::string_view path);

// Which side of a copy between two streams failed.
enum class CopySide
{
    None,
    Source,
    Target,
};

struct CopyResult
{
    uint32_t Error = ErrorSuccess;
    CopySide FailedSide = CopySide::None;
};

// What tells whether a file was written to: its size and its last-write time (in the host's own units).
struct FileStamp
{
    int64_t Size = 0;
    int64_t WriteTime = 0;
    bool operator==(const FileStamp&) const = default;
};

enum class FileOpenMode
{
    Read,            // an existing file, for reading only
    CreateReadWrite, // a new file of length 0, replacing and emptying one of that name
};

enum class FileShare
{
    Exclusive, // no other opener may use the file while it is open
    DenyWrite, // others may read it meanwhile, but not write it
    DenyNone,  // others may read and write it meanwhile
};

// An open file. Move-only; closes on destruction.
class FileStream
{
  public:
    FileStream() = default;
    ~FileStream();
    FileStream(FileStream&& other) noexcept;
    FileStream& operator=(FileStream&& other) noexcept;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Creating over a read-only file, a folder or anything that is not a file: 5. A missing folder: 3.
    // Opening for reading what is not a file (a folder, a FIFO, a device): 5.
    // An exclusive open of a file that is held open exclusively (by this or a cooperating program): 32;
    // so is an exclusive open of a file held with DenyWrite, and a DenyWrite open of one held exclusively.
    [[nodiscard]] uint32_t Open(std::string_view path, FileOpenMode mode, FileShare share);
    bool IsOpen() const { return handle_ != NoHandle; }
    void Close();

    // Read and Write transfer the whole count unless the end of the file or an error stops them;
    // transferred says how many bytes went.
    [[nodiscard]] uint32_t Read(void* buffer, size_t count, size_t& transferred);
    [[nodiscard]] uint32_t Write(const void* buffer, size_t count, size_t& transferred);
    // A stream opened for reading gives the size that the file had when it was opened.
    [[nodiscard]] uint32_t Size(int64_t& size) const;
    // Takes the space on the medium for the whole length before any byte is written, so that a full
    // medium is reported here (112); on failure the file keeps its length. Where the file system can
    // neither reserve space nor set a length (a FAT card served through FUSE), the file keeps its
    // length and succeeds: the writes then take the space, and a full medium fails a write.
    [[nodiscard]] uint32_t SetLength(int64_t length);
    // The file's size and last-write time as they are now, not as they were at the open.
    [[nodiscard]] uint32_t ReadStamp(FileStamp& stamp) const;
    [[nodiscard]] uint32_t Seek(int64_t position);
    // Copies length bytes from the source's position to this stream's position, in bounded pieces
    // (in the kernel where it can), and says which side failed. A source that ends early fails on the
    // source's side (38). A stop requested meanwhile (platform/interruption.h) ends the copy between two
    // pieces with 995 (ErrorOperationAborted) and no side at fault.
    [[nodiscard]] CopyResult CopyFrom(FileStream& source, int64_t length);

  private:
    // The system's handle of the open file: a descriptor or a HANDLE, whichever the backend holds.
    static constexpr intptr_t NoHandle = -1;
    intptr_t handle_ = NoHandle;
    int64_t sizeAtOpen_ = -1; // of a stream opened for reading
};

} // namespace pellarn
