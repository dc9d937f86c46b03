#pragma once
// The setup's title: the main window's stored caption, the application's title and what --version
// prints.

namespace pellarn {

inline constexpr const char* MainCaption = "Pellarn Ver2.06 stable setup";

} // namespace pellarn
