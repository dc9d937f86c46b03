#pragma once
// The text of the error that a call raises, for tests of the operations that raise them.

#include "platform/errors.h"

#include <string>

namespace pellarn::testing {

// The text of the RaisedError that call raises; empty when it raises none.
template <typename Call> std::string RaisedText(Call call)
{
    try {
        call();
    } catch (const RaisedError& error) {
        return error.what();
    }
    return {};
}

} // namespace pellarn::testing
