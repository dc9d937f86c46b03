#pragma once
// Keeps the keyboard focus on controls that the user can see.

#include <QObject>

namespace pellarn {

// An application-wide filter of the Tab key in forms: the focus passes over the controls that lie
// outside the form's client area, such as the option panel of the collapsed main window. Owned by
// parent.
QObject* MakeFocusStopFilter(QObject* parent);

} // namespace pellarn
