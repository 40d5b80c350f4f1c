// The error box: every message goes to stderr, and into a message box with
// the caption "Valcor 3 - Error" when a display is there to show it.
#pragma once

namespace valcor {

// Installs the error box as the runtime's error sink.
void installErrorBox();
// Whether SDL can open windows here: its video driver starts and is not one
// of the off-screen drivers. SDL's video stays started for the window.
bool displayAvailable();

inline constexpr const char* NoDisplayMessage = "no display: use valcor render to make a video";

}  // namespace valcor
