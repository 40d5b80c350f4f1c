#include "shell/stop_signals.h"

#include <SDL.h>
#include <signal.h>
#include <unistd.h>

namespace valcor {

namespace {

volatile sig_atomic_t requested = 0;
unsigned grace = StopGraceSeconds;

// Only async-signal-safe calls below: the default action of the stopping
// signal, taken by raising it again.
void endNow(int signal) {
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void onStop(int signal) {
  if (requested != 0) {
    endNow(signal);
    return;
  }
  requested = signal;
  ::alarm(grace);
}

void onGraceOver(int) { endNow(requested != 0 ? int(requested) : SIGTERM); }

}  // namespace

void installStopSignals(unsigned graceSeconds) {
  grace = graceSeconds == 0 ? 1 : graceSeconds;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = &onStop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = &onGraceOver;
  sigaction(SIGALRM, &action, nullptr);
}

int stopSignal() { return int(requested); }

}  // namespace valcor
