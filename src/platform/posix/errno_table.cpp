/*
 * Translates errno values into Windows error codes, and those codes into English text, from one
 * shared table. WindowsErrorFromErrno searches it by errno and SystemErrorMessage by code; each
 * takes the first row that matches, so the order of rows matters wherever a code repeats with
 * another text.
 */
#include "platform/posix/errno_table.h"

#include "platform/errors.h"

#include <cerrno>

namespace pellarn {
namespace {

// Pairs a host errno value with a Windows code. A row whose errno is 0 serves SystemErrorMessage
// alone.
struct ErrorRow
{
    int Errno; // 0: a code that no errno value maps to, listed for its description
    uint32_t Code;
    const char* Description; // Windows' own English text
};

// The first row of a code gives its description; several errno values may share a code.
constexpr ErrorRow errorRows[] = {
    {0, ErrorSuccess, "The operation completed successfully."},
    {ENOENT, ErrorFileNotFound, "The system cannot find the file specified."},
    {ENOTDIR, ErrorPathNotFound, "The system cannot find the path specified."},
    {EMFILE, 4, "The system cannot open the file."},
    {ENFILE, 4, "The system cannot open the file."},
    {EACCES, ErrorAccessDenied, "Access is denied."},
    {EPERM, ErrorAccessDenied, "Access is denied."},
    {EISDIR, ErrorAccessDenied, "Access is denied."},
    {EBADF, ErrorInvalidHandle, "The handle is invalid."},
    {ENOMEM, ErrorNotEnoughMemory, "Not enough memory resources are available to process this command."},
    {0, ErrorInvalidDrive, "The system cannot find the drive specified."},
    {EXDEV, 17, "The system cannot move the file to a different disk drive."},
    {0, ErrorNoMoreFiles, "There are no more files."},
    {EROFS, ErrorWriteProtect, "The media is write protected."},
    {ENOMEDIUM, ErrorNotReady, "The device is not ready."},
    {ENXIO, ErrorNotReady, "The device is not ready."},
    {ENODEV, ErrorNotReady, "The device is not ready."},
    {ETXTBSY, ErrorSharingViolation,
     "The process cannot access the file because it is being used by another process."},
    {0, ErrorHandleDiskFull, "The disk is full."},
    {ENOTSUP, 50, "The request is not supported."},
    {0, ErrorFileExists, "The file exists."},
    {EINVAL, ErrorInvalidParameter, "The parameter is incorrect."},
    {ENOSPC, ErrorDiskFull, "There is not enough space on the disk."},
    {EDQUOT, ErrorDiskFull, "There is not enough space on the disk."},
    {EILSEQ, ErrorInvalidName, "The filename, directory name, or volume label syntax is incorrect."},
    {ENOTEMPTY, ErrorDirNotEmpty, "The directory is not empty."},
    {EBUSY, ErrorBusy, "The requested resource is in use."},
    {EEXIST, ErrorAlreadyExists, "Cannot create a file when that file already exists."},
    {ENAMETOOLONG, ErrorFilenameExcedRange, "The filename or extension is too long."},
    {EFBIG, 223, "The file size exceeds the limit allowed and cannot be saved."},
    {0, ErrorDirectory, "The directory name is invalid."},
    {ELOOP, 1921, "The name of the file cannot be resolved by the system."},
    {EIO, 1117, "The request could not be performed because of an I/O device error."},
};

// What an errno value outside the table becomes: the generic device failure.
constexpr uint32_t unmappedCode = 31;
// Held outside the table because code 31 stands for whatever errno values have no row, not for a
// particular one.
constexpr const char* unmappedDescription = "A device attached to the system is not functioning.";

} // namespace

uint32_t WindowsErrorFromErrno(int errnoValue)
{
    // Zero is settled before the search because it also marks the rows without an errno; the
    // answer then does not depend on the success row standing first.
    if (errnoValue == 0)
        return ErrorSuccess;
    // Several values can end in one code: EACCES, EPERM and EISDIR all give ErrorAccessDenied, so
    // the errno cannot be recovered from the result. On Linux EOPNOTSUPP has the same number as
    // ENOTSUP and finds its row.
    for (const ErrorRow& row : errorRows)
        if (row.Errno == errnoValue)
            return row.Code;
    return unmappedCode;
}

std::string SystemErrorMessage(uint32_t code)
{
    // Code 4 stops at the EMFILE row; the ENFILE row's text is not reached.
    for (const ErrorRow& row : errorRows)
        if (row.Code == code)
            return row.Description;
    // Code 31 has no row, so without this test it would come out as "Unknown error 31."
    if (code == unmappedCode)
        return unmappedDescription;
    return "Unknown error " + std::to_string(code) + ".";
}

} // namespace pellarn
