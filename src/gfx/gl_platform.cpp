/*
 * Obtains an OpenGL context, through EGL without a display or through an SDL window, and turns
 * what driver and display report into plain values. A caller takes a back end from one of the two
 * factories at the end, calls create, and only then queries capabilities, because those calls read
 * whichever context is current. Both back ends ask for 4.5 core first and then accept a default
 * context, so a successful create does not mean the requirements are met; checkCapabilities
 * decides that. The mode and event helpers keep no state.
 */
#include "gfx/gl_platform.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstring>

namespace valcor {

// Needs a current context. Limits that are not queried on an old version keep their defaults, so
// such a context still gives a result that checkCapabilities can turn into a message.
GlCapabilities queryCapabilities() {
  GlCapabilities caps;
  // The version comes as ten times the major number plus the minor, so 45 splits into 4 and 5.
  caps.majorVersion = epoxy_gl_version() / 10;
  caps.minorVersion = epoxy_gl_version() % 10;
  GLint mask = 0;
  if (caps.majorVersion >= 3) glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
  caps.coreProfile = (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
  caps.floatRenderTargets = caps.majorVersion >= 3 || (epoxy_has_gl_extension("GL_ARB_texture_float") &&
                                                      epoxy_has_gl_extension("GL_ARB_color_buffer_float"));
  caps.nonPowerOfTwo = caps.majorVersion >= 2 || epoxy_has_gl_extension("GL_ARB_texture_non_power_of_two");
  GLint64 maxIndex = 0;
  // GL_MAX_ELEMENT_INDEX exists from 4.3 on. Older contexts get an assumed limit: the full 32-bit
  // range from 3.0, and before that 0, which fails the index check.
  if (epoxy_gl_version() >= 43) glGetInteger64v(GL_MAX_ELEMENT_INDEX, &maxIndex);
  else maxIndex = caps.majorVersion >= 3 ? int64_t(0xFFFFFFFF) : 0;
  caps.maxElementIndex = maxIndex;
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &caps.maxDrawBuffers);
  if (caps.majorVersion >= 3) {
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &caps.maxColorAttachments);
    glGetIntegerv(GL_MAX_SAMPLES, &caps.maxSamples);
  }
  return caps;
}

const char* checkCapabilities(const GlCapabilities& caps) {
  if (!caps.floatRenderTargets) return floatTargetsMessage;
  // The minor number counts only within major version 4: 4.4 fails, 4.5 passes, and a 5.0 would
  // pass although its minor number is below 5.
  bool version45 = caps.majorVersion > 4 || (caps.majorVersion == 4 && caps.minorVersion >= 5);
  if (!version45 || !caps.coreProfile) return shaderModelMessage;
  if (!caps.nonPowerOfTwo) return nonPowerOfTwoMessage;
  // 0xFFFF is the largest 16-bit index, so only a limit above it shows that wider indices work.
  if (caps.maxElementIndex <= 0xFFFF) return indexBufferMessage;
  if (caps.maxDrawBuffers < 4 || caps.maxColorAttachments < 4) return renderTargetsMessage;
  return nullptr;
}

void collectDisplayModes(const DisplayMode* reported, int32_t count, Array<DisplayMode>& modes) {
  for (int32_t i = 0; i < count; ++i) {
    const DisplayMode& m = reported[i];
    if (m.width < 640 || m.height < 480) continue;
    // SDL reports a size once per refresh rate, so 1920 x 1080 at 60 and 144 Hz would otherwise be
    // listed twice. The search covers entries that were in the list before the call too.
    if (modes.indexOf(m) < 0) modes.append(m);
  }
}

void commonDisplayModes(Array<DisplayMode>& modes) {
  static constexpr DisplayMode common[] = {
      {640, 480},   {800, 600},   {1024, 768},  {1280, 720},  {1280, 800},  {1280, 1024}, {1366, 768},
      {1440, 900},  {1600, 900},  {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440}, {3840, 2160},
  };
  collectDisplayModes(common, int32_t(sizeof(common) / sizeof(common[0])), modes);
}

// Appends indices into multisampleSamples, not sample counts: a maximum of 4 gives 0, 1 and 2, and
// a maximum of 0 leaves just index 0.
void collectMultisampleModes(int32_t maxSamples, Array<int32_t>& modes) {
  for (int32_t i = 0; i < 5; ++i)
    if (multisampleSamples[i] <= maxSamples) modes.append(i);
}

WindowAction mapWindowEvent(const SDL_Event& event) {
  WindowAction action;
  switch (event.type) {
    case SDL_QUIT:
      action.kind = WindowAction::Quit;
      break;
    case SDL_KEYDOWN:
      if (event.key.keysym.sym == SDLK_ESCAPE) action.kind = WindowAction::CloseWindow;
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        action.kind = WindowAction::CloseWindow;
      } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        // SDL sends SIZE_CHANGED for changes the program makes itself as well, such as a switch to
        // full screen, while RESIZED would miss those.
        action.kind = WindowAction::Resize;
        action.width = event.window.data1;
        action.height = event.window.data2;
      }
      break;
    default:
      break;
  }
  return action;
}

namespace {

const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                    4,
                                    EGL_CONTEXT_MINOR_VERSION,
                                    5,
                                    EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                    EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                    EGL_NONE};

// The context is current without any surface, so there is no default framebuffer to draw to. A
// display other than EGL_NO_DISPLAY means EGL was initialized and destroy has work to do.
class HeadlessContext : public GlContext {
 public:
  ~HeadlessContext() override { destroy(); }

  bool create() override {
    // A null display asks for client extensions, which can be read before any display exists.
    if (!epoxy_has_egl_extension(nullptr, "EGL_MESA_platform_surfaceless")) return false;
    display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return false;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
      // Cleared so that destroy does not terminate a display that was never initialized. The
      // failures further down keep it set and leave the cleanup to destroy.
      display = EGL_NO_DISPLAY;
      return false;
    }
    // EGL starts out bound to OpenGL ES, so without this eglCreateContext would not make a desktop
    // GL context.
    if (!eglBindAPI(EGL_OPENGL_API)) return false;
    context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
      // Whatever the platform offers, so that the check can say what is missing.
      const EGLint any[] = {EGL_NONE};
      context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, any);
    }
    if (context == EGL_NO_CONTEXT) return false;
    makeCurrent();
    return true;
  }

  void destroy() override {
    if (display == EGL_NO_DISPLAY) return;
    // A context that is still current is only marked for deletion, so it is unbound first.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    context = EGL_NO_CONTEXT;
    eglTerminate(display);
    display = EGL_NO_DISPLAY;
  }

  void makeCurrent() override {
    if (context != EGL_NO_CONTEXT && eglGetCurrentContext() != context)
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
  }
  void displayModes(Array<DisplayMode>& modes) override { commonDisplayModes(modes); }
  bool show(int32_t, int32_t, bool, bool) override { return true; }
  void drawableSize(int32_t&, int32_t&) override {}
  void setTitle(const char*) override {}
  void swap() override {}
  bool hasWindow() const override { return false; }
  bool nextEvent(SDL_Event&) override { return false; }
  void showCursor(bool) override {}

 private:
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
};

// The context outlives the window it was created with: create makes a hidden window to carry it,
// and show moves it to the visible one. Members are cleared as they are freed, so destroy works
// after a half-finished create and may run twice.
class WindowContext : public GlContext {
 public:
  ~WindowContext() override { destroy(); }

  bool create() override {
    // EGL on X11 too, so that window and headless contexts share one API.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // Set before the checks that follow, so that destroy balances the subsystem start even when
    // one of them fails.
    videoStarted = true;
    // Drivers without a screen are no place for a window.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The window's framebuffer only receives finished frames, so it needs no depth buffer.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    window = SDL_CreateWindow("Valcor Player 3", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (window == nullptr) return false;
    context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
      // Whatever the platform offers, so that the check can say what is missing.
      SDL_GL_ResetAttributes();
      context = SDL_GL_CreateContext(window);
    }
    if (context == nullptr) return false;
    makeCurrent();
    return true;
  }

  // Goes in reverse order of creation: the context needs its window, and the window needs the
  // video subsystem.
  void destroy() override {
    if (context != nullptr) SDL_GL_DeleteContext(context);
    context = nullptr;
    if (window != nullptr) SDL_DestroyWindow(window);
    window = nullptr;
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted = false;
  }

  void makeCurrent() override {
    if (context != nullptr && SDL_GL_GetCurrentContext() != context) SDL_GL_MakeCurrent(window, context);
  }

  void displayModes(Array<DisplayMode>& modes) override {
    // SDL returns a negative count on failure, in which case the loop does not run and the
    // caller's list stays as it was.
    int32_t n = SDL_GetNumDisplayModes(0);
    Array<DisplayMode> reported;
    for (int32_t i = 0; i < n; ++i) {
      SDL_DisplayMode mode;
      if (SDL_GetDisplayMode(0, i, &mode) == 0) reported.append({mode.w, mode.h});
    }
    collectDisplayModes(reported.begin(), int32_t(reported.size()), modes);
  }

  // Needs a successful create. The member window is replaced only once the new window holds the
  // context, so each failure path leaves it naming the old one.
  bool show(int32_t width, int32_t height, bool fullscreen, bool vsync) override {
    if (window == nullptr) return false;
    // A new window at the chosen size takes over the context, so that its
    // surface starts at that size.
    SDL_Window* shown = SDL_CreateWindow("Valcor Player 3", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                         height, SDL_WINDOW_OPENGL | (fullscreen ? 0 : SDL_WINDOW_RESIZABLE));
    if (shown == nullptr) return false;
    // Full screen covers the desktop in its current mode: no mode switch,
    // the back buffer follows the window's size.
    if (fullscreen && SDL_SetWindowFullscreen(shown, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
      SDL_DestroyWindow(shown);
      return false;
    }
    if (SDL_GL_MakeCurrent(shown, context) != 0) {
      SDL_DestroyWindow(shown);
      return false;
    }
    // The old window may go only now, as the context was bound to its surface until the call
    // above.
    SDL_DestroyWindow(window);
    window = shown;
    // The swap interval applies to the current context and its window, so it is set after the
    // move.
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);
    return true;
  }

  void drawableSize(int32_t& width, int32_t& height) override {
    if (window != nullptr) SDL_GL_GetDrawableSize(window, &width, &height);
  }

  void setTitle(const char* text) override {
    if (window != nullptr) SDL_SetWindowTitle(window, text != nullptr ? text : "");
  }
  void swap() override {
    if (window != nullptr) SDL_GL_SwapWindow(window);
  }
  bool hasWindow() const override { return window != nullptr; }
  bool nextEvent(SDL_Event& event) override { return SDL_PollEvent(&event) != 0; }
  // Given a null event pointer, SDL leaves the event in the queue, and the following nextEvent
  // still receives it.
  void waitForEvent(int32_t milliseconds) override { SDL_WaitEventTimeout(nullptr, milliseconds); }
  bool setFullscreen(bool on) override {
    return window != nullptr && SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
  }
  void showCursor(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

 private:
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool videoStarted = false;
};

}  // namespace

// Both factories only allocate: create has still to be called, and the caller owns the object.
GlContext* createHeadlessContext() { return new HeadlessContext(); }
GlContext* createWindowContext() { return new WindowContext(); }

}  // namespace valcor
