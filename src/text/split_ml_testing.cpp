/*
 * Reads and resets the process-wide language state directly, loading no INI file.
 */
#include "text/split_ml_testing.h"

namespace pellarn {

MLState PeekMLState()
{
    return ProcessMLState();
}

void ResetMLStateForTests()
{
    ProcessMLState() = MLState{};
}

} // namespace pellarn
