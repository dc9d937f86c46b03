/*
 * Turns a Windows error code into the text an InOutError carries: codes 2, 3 and 5 have their own
 * wording, while 145 gives "I/O エラー (145)".
 */
#include "platform/errors.h"

namespace pellarn {

std::string InOutErrorText(uint32_t code)
{
    switch (code) {
    case ErrorFileNotFound:
        return "ファイルが見つかりません";
    case ErrorPathNotFound:
        return "ファイル名の指定が間違っています";
    case ErrorAccessDenied:
        return "ファイルへのアクセスが拒否されました";
    default:
        return "I/O エラー (" + std::to_string(code) + ")";
    }
}

InOutError::InOutError(uint32_t code) : RaisedError(InOutErrorText(code)), code_(code) {}

} // namespace pellarn
