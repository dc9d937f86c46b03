#pragma once
// The language mode of the process as split_ml.cpp keeps it; beside that file only its testing part
// (split_ml_testing.cpp) reaches it.

#include <cstdint>

namespace pellarn {

struct MLState
{
    int32_t MLType = 2;
    bool MLTypeSet = false;
};

MLState& ProcessMLState();

} // namespace pellarn
