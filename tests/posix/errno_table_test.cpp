/*
 * Checks the two steps that turn a host error into a message: errno to Windows code, then code to
 * text. The text depends on the code alone, so EACCES and EPERM, which both give 5, share one.
 */
#include "platform/errors.h"
#include "platform/posix/errno_table.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace pellarn {
namespace {

struct ErrnoCase
{
    int Errno;
    uint32_t Code;
    const char* Description;
};

TEST(ErrnoTable, MapsErrnoToWindowsCodeAndItsOwnText)
{
    const ErrnoCase cases[] = {
        {ENOENT, 2, "The system cannot find the file specified."},
        {ENOTDIR, 3, "The system cannot find the path specified."},
        {EACCES, 5, "Access is denied."},
        {EPERM, 5, "Access is denied."},
        {EROFS, 19, "The media is write protected."},
        {ENOSPC, 112, "There is not enough space on the disk."},
        {ENOTEMPTY, 145, "The directory is not empty."},
        {EEXIST, 183, "Cannot create a file when that file already exists."},
        {ENAMETOOLONG, 206, "The filename or extension is too long."},
        {EIO, 1117, "The request could not be performed because of an I/O device error."},
    };
    for (const ErrnoCase& c : cases) {
        SCOPED_TRACE(c.Errno);
        EXPECT_EQ(WindowsErrorFromErrno(c.Errno), c.Code);
        EXPECT_EQ(SystemErrorMessage(c.Code), c.Description);
    }
    // Zero means no error on both sides and must not fall into the fallback below.
    EXPECT_EQ(WindowsErrorFromErrno(0), 0u);
}

TEST(ErrnoTable, UnknownValuesStillGetACodeAndAText)
{
    // An errno without an entry of its own becomes 31, which has a text. A code without a text is
    // not dropped either: its number is put in the message.
    EXPECT_EQ(WindowsErrorFromErrno(ETIMEDOUT), 31u);
    EXPECT_EQ(SystemErrorMessage(31), "A device attached to the system is not functioning.");
    EXPECT_EQ(SystemErrorMessage(99999), "Unknown error 99999.");
}

} // namespace
} // namespace pellarn
