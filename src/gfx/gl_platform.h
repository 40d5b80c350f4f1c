// The platform side of the GL device: what the renderer needs from a
// context, the display-mode lists, the mapping of window events, and the two
// ways to get a context (an SDL2 window, or EGL on Mesa's surfaceless
// platform without any display).
#pragma once

#include <SDL.h>

#include <cstdint>

#include "base/array.h"
#include "gfx/device.h"

namespace valcor {

inline constexpr const char* initializeFailedMessage = "Couldn't initialize OpenGL!";
inline constexpr const char* floatTargetsMessage = "No floating-point render targets supported!";
inline constexpr const char* shaderModelMessage = "Shader model 3.0 compatible graphics card needed!";
inline constexpr const char* nonPowerOfTwoMessage = "Graphics card does not support non-power-of-2 textures!";
inline constexpr const char* indexBufferMessage = "Graphics card does not support 32-bit index buffers!";
inline constexpr const char* renderTargetsMessage = "Not enough simultaneous render targets supported!";
inline constexpr const char* displayFormatMessage = "Your graphics card doesn't support the X8R8G8B8 format!";
inline constexpr const char* createDeviceMessage = "Couldn't create OpenGL device!";
inline constexpr const char* resetDeviceMessage = "Error while resetting OpenGL device!";

struct GlCapabilities {
  int32_t majorVersion = 0;
  int32_t minorVersion = 0;
  bool coreProfile = false;
  bool floatRenderTargets = false;
  bool nonPowerOfTwo = false;
  int64_t maxElementIndex = 0;
  int32_t maxDrawBuffers = 0;
  int32_t maxColorAttachments = 0;
  int32_t maxSamples = 0;
};

// Reads the capabilities of the current context.
GlCapabilities queryCapabilities();
// The message of the first missing capability, in the order the renderer's
// needs are checked, or null when everything is there.
const char* checkCapabilities(const GlCapabilities& caps);

// Appends each reported mode of at least 640 x 480 whose size is not yet in
// the list, in the reported order.
void collectDisplayModes(const DisplayMode* reported, int32_t count, Array<DisplayMode>& modes);
// The sizes offered without a display: 640 x 480 up to 3840 x 2160.
void commonDisplayModes(Array<DisplayMode>& modes);
// Sample counts of multisample indices 0-4; index 0 is no multisampling.
inline constexpr int32_t multisampleSamples[5] = {0, 2, 4, 6, 8};
// Every index whose sample count the context supports.
void collectMultisampleModes(int32_t maxSamples, Array<int32_t>& modes);

// What a window event means for the device.
struct WindowAction {
  enum Kind { Ignore, Quit, CloseWindow, Resize } kind = Ignore;
  int32_t width = 0;
  int32_t height = 0;
};
// Escape and the close box end the run (by closing the window, which posts
// the quit message); a size change resizes.
WindowAction mapWindowEvent(const SDL_Event& event);

// A GL 4.5 core context from one of the two back ends.
class GlContext {
 public:
  virtual ~GlContext() = default;
  // Creates the context (a hidden window for the window back end) and makes
  // it current; false when the platform or the context cannot be had.
  virtual bool create() = 0;
  virtual void destroy() = 0;
  virtual void makeCurrent() = 0;
  // Reported display sizes, in the platform's order.
  virtual void displayModes(Array<DisplayMode>& modes) = 0;
  // Shows the window at the size (no-op without a window).
  virtual bool show(int32_t width, int32_t height, bool fullscreen, bool vsync) = 0;
  // The window's drawable size in pixels (unchanged without a window).
  virtual void drawableSize(int32_t& width, int32_t& height) = 0;
  virtual void setTitle(const char* text) = 0;
  // Presents the default framebuffer (no-op without a window).
  virtual void swap() = 0;
  virtual bool hasWindow() const = 0;
  // Takes at most one event; false when none was waiting.
  virtual bool nextEvent(SDL_Event& event) = 0;
  // Returns when an event is waiting (without taking it) or after the time.
  virtual void waitForEvent(int32_t milliseconds) { (void)milliseconds; }
  // Covers the desktop (its current mode, no mode switch) or goes back to a
  // window; false when the platform refuses.
  virtual bool setFullscreen(bool on) { return !on; }
  virtual void showCursor(bool visible) = 0;
};

GlContext* createHeadlessContext();
GlContext* createWindowContext();

}  // namespace valcor
