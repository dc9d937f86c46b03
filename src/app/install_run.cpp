#include "app/main_window.h"

namespace pellarn {

// The install run comes with its own module; until then the install button does nothing.
void TMain::OKBtnClick(TObject* /*sender*/) {}

} // namespace pellarn
