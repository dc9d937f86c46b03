#pragma once
// What tests see of the language mode and do to it, beside split_ml.h. Only tests include this header
// and link its library (pellarn_text_testing).

#include "text/ml_state.h"

namespace pellarn {

// The state as it stands, without the load that IsMLTypeSet would make.
MLState PeekMLState();

// Back to the state of program start.
void ResetMLStateForTests();

} // namespace pellarn
