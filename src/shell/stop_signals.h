// SIGTERM and SIGINT end the player whatever it is doing. The first signal
// asks for a stop that the loop and the loading screen honour at their next
// check, so that the program shuts down in order; when it has not ended
// within the grace period (a frame or a generation that takes long), the
// signal's default action ends it where it is. A second signal ends it at
// once.
#pragma once

namespace valcor {

inline constexpr unsigned StopGraceSeconds = 1;

// Installs the handlers (and keeps SDL from installing its own).
void installStopSignals(unsigned graceSeconds = StopGraceSeconds);
// The signal that asked for the stop, 0 while none has.
int stopSignal();
inline bool stopRequested() { return stopSignal() != 0; }

}  // namespace valcor
