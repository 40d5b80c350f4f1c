#include "shell/error_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/runtime.h"

namespace valcor {

namespace {

bool realVideoDriver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

void errorBox(const char* caption, const char* text) {
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
  // Only while SDL's video runs on a screen: a box is no use anywhere else.
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && realVideoDriver())
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}

}  // namespace

void installErrorBox() { setErrorSink(&errorBox); }

bool displayAvailable() {
  // Without either variable there is no screen to find, and probing would
  // only make the platform libraries complain.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) return false;
  // The same video set-up as the window device's (EGL on X11 too), kept
  // running: starting SDL's video a second time in another way is what
  // makes a later window context fail now and then.
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  return realVideoDriver() && SDL_GetNumVideoDisplays() > 0;
}

}  // namespace valcor
