#pragma once
// Errors that end the running event handler and reach the default error box, and the Windows error
// codes that the file layer reports.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace pellarn {

// Windows error codes, with the values Windows gives them.
enum WindowsErrorCode : uint32_t
{
    ErrorSuccess = 0,
    ErrorFileNotFound = 2,
    ErrorPathNotFound = 3,
    ErrorAccessDenied = 5,
    ErrorInvalidHandle = 6,
    ErrorNotEnoughMemory = 8,
    ErrorInvalidDrive = 15,
    ErrorNoMoreFiles = 18,
    ErrorWriteProtect = 19,
    ErrorNotReady = 21,
    ErrorSharingViolation = 32,
    ErrorHandleEof = 38,
    ErrorHandleDiskFull = 39,
    ErrorFileExists = 80,
    ErrorInvalidParameter = 87,
    ErrorDiskFull = 112,
    ErrorInvalidName = 123,
    ErrorDirNotEmpty = 145,
    ErrorBusy = 170,
    ErrorAlreadyExists = 183,
    ErrorFilenameExcedRange = 206,
    ErrorDirectory = 267,
    ErrorOperationAborted = 995,
};

// A raised error: the text is shown as it stands (UTF-8) by the default error box.
class RaisedError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// The I/O error of a failed folder removal: "I/O エラー (%d)", or the own text of codes 2, 3 and 5.
class InOutError : public RaisedError
{
  public:
    explicit InOutError(uint32_t code);
    uint32_t Code() const { return code_; }

  private:
    uint32_t code_;
};

std::string InOutErrorText(uint32_t code);

// The operating system's description of a Windows error code, as FormatMessage gives it.
std::string SystemErrorMessage(uint32_t code);

} // namespace pellarn
