/*
 * Implements the graphics device on OpenGL 4.5, drawing into one framebuffer object whose
 * attachments are exchanged as targets change. The call order is init for the context and its
 * limits, open for the GL objects, then frames; close and release both tear everything down. State
 * operations are ignored until open succeeds, whereas shader constants are kept in CPU arrays and
 * uploaded by the next draw that passes its checks. endFrame resolves the back buffer into a
 * single-sampled front copy and shows that in the window. A change of size releases the resources,
 * rebuilds the back buffers and restores the resources.
 */
#include "gfx/gl_device.h"

#include <epoxy/gl.h>

#include <cstring>

#include "gfx/geometry_batch.h"
#include "gfx/render_state.h"
#include "gfx/resources.h"

namespace valcor {

namespace {

// Devices whose GL context is up; resources make GL calls only while one is.
int32_t liveDevices = 0;

// This table and those below are indexed by the enumerations of device.h, so their order must
// follow the enumerators. Values are put through the valid... functions or a range check before
// they are used as an index.
constexpr GLenum blendFactors[blendFactorCount] = {
    GL_ZERO,      GL_ONE,           GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
};
constexpr GLenum blendOps[blendOpCount] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
constexpr GLenum fillModes[fillModeCount] = {GL_FILL, GL_LINE, GL_POINT};
constexpr GLenum depthFuncs[depthFuncCount] = {GL_LESS, GL_LEQUAL};
constexpr GLenum addressModes[addressModeCount] = {GL_REPEAT, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT};
constexpr GLenum magFilters[filterModeCount] = {GL_NEAREST, GL_LINEAR, GL_LINEAR};
constexpr GLenum minFilters[filterModeCount] = {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
                                                GL_LINEAR_MIPMAP_LINEAR};
// Used for textures bound as not mipmapped. These filters read the base level only, so Trilinear
// means the same as Bilinear here.
constexpr GLenum singleLevelMinFilters[filterModeCount] = {GL_NEAREST, GL_LINEAR, GL_LINEAR};
constexpr GLenum primitiveModes[primitiveTypeCount] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_LINE_STRIP, GL_LINES,
                                                       GL_POINTS};

enum Attribute : GLuint { PositionAttribute, NormalAttribute, TexcoordAttribute, ColorAttribute };

struct AttributeLayout {
  int32_t normal;
  int32_t texcoord;
  int32_t color;
};
// Byte offsets of each element per vertex format; -1 where it is absent.
constexpr AttributeLayout layouts[vertexFormatCount] = {{12, 24, 32}, {12, -1, 24}, {-1, -1, 12}, {-1, 12, 20}};

// Works in 64 bits so that large counts do not wrap before they are checked: 2,000,000,000
// triangles need 6,000,000,000 vertices, which 32 bits cannot hold.
uint64_t verticesOf(int32_t type, uint64_t n) {
  switch (type) {
    case TriangleList:
      return 3 * n;
    case TriangleStrip:
      return n + 2;
    case LineStrip:
      return n + 1;
    case LineList:
      return 2 * n;
    default:
      return n;
  }
}

// A maximum of 0 or less means that no limit is known, and then only the lower bound of 1 applies.
int32_t clampSize(int32_t value, int32_t maximum) {
  if (value < 1) return 1;
  return maximum > 0 && value > maximum ? maximum : value;
}

}  // namespace

bool GlGraphicsDevice::contextAlive() { return liveDevices > 0; }

GlGraphicsDevice::GlGraphicsDevice(GlBackend backend) : backendKind(backend) {}

// Runs before the base destructor unregisters the device, so the resources are released while it
// can still be found.
GlGraphicsDevice::~GlGraphicsDevice() { release(); }

void GlGraphicsDevice::makeCurrent() {
  if (context != nullptr) context->makeCurrent();
}

// Returns at once while a context exists. Each failure goes through release, which deletes the
// context and nulls the pointer, so a later call starts afresh. live is still false on those
// paths, which keeps liveDevices from being lowered for a device it never counted.
bool GlGraphicsDevice::init() {
  if (context != nullptr) return true;
  context = backendKind == GlBackend::Window ? createWindowContext() : createHeadlessContext();
  if (!context->create()) {
    showError(initializeFailedMessage);
    release();
    return false;
  }
  caps = queryCapabilities();
  if (const char* missing = checkCapabilities(caps)) {
    showError(missing);
    release();
    return false;
  }
  displayModes.clear();
  context->displayModes(displayModes);
  if (displayModes.size() == 0) {
    showError(displayFormatMessage);
    release();
    return false;
  }
  multisampleModes.clear();
  collectMultisampleModes(caps.maxSamples, multisampleModes);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture2d);
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &maxTexture3d);
  liveDevices += 1;
  live = true;
  return true;
}

void GlGraphicsDevice::release() { shutDown(); }

// Serves close as well as release, so closing gives up the context too and init must run again
// before the next open. The order matters: rings and resources go first, then the device's own
// objects, and the context last, since GL objects can be deleted only while it is current.
void GlGraphicsDevice::shutDown() {
  if (context != nullptr) {
    makeCurrent();
    // Resources outlive the context only as CPU objects; the shared rings
    // belong to the context.
    if (live) {
      destroyRingBuffers();
      releaseAllResources();
    }
    destroyObjects();
    if (opened && fullscreen) context->showCursor(true);
    context->destroy();
    delete context;
    context = nullptr;
  }
  // Lowered after the teardown, so contextAlive still reports true while the resources and rings
  // are released above.
  if (live) liveDevices -= 1;
  live = false;
  opened = false;
}

// Needs the context made by init and refuses to open twice. The later failures call close, which
// also drops the context, so a caller must run init again before another attempt.
bool GlGraphicsDevice::open(int32_t w, int32_t h, int32_t multisampleIndex, bool isFullscreen, bool withVsync,
                            int32_t, void*) {
  if (context == nullptr || opened) {
    showError(createDeviceMessage);
    return false;
  }
  GLint maxRenderbuffer = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
  backWidth = clampSize(w, maxRenderbuffer);
  backHeight = clampSize(h, maxRenderbuffer);
  fullscreen = isFullscreen;
  vsync = withVsync;
  int32_t index = multisampleIndex >= 0 && multisampleIndex < 5 ? multisampleIndex : 0;
  // A sample count above the context's limit becomes 0, which means no multisampling; the next
  // lower count is not tried. An index outside the table uses entry 0.
  sampleCount = multisampleSamples[index] <= caps.maxSamples ? multisampleSamples[index] : 0;

  if (!context->show(backWidth, backHeight, fullscreen, vsync)) {
    showError(createDeviceMessage);
    close();
    return false;
  }

  // Makes row 0 the top row of every target and lets clip-space depth run from 0 to 1, GL's own
  // defaults being bottom-up rows and -1 to 1.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glDisable(GL_DITHER);
  // Rows are tightly packed. With GL's default alignment of 4, a row of three 2-byte texels would
  // be taken as 8 bytes instead of 6.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);

  // Makes one vertex array per format, with the elements interleaved in buffer binding 0, so that
  // bindVertexStream only has to attach a buffer and a stride. PosNormalColor, for example, gets
  // its position at byte 0, its normal at 12 and its colour at 24, and its texture coordinate
  // array stays disabled.
  glCreateVertexArrays(vertexFormatCount, vertexArrays);
  for (int32_t f = 0; f < vertexFormatCount; ++f) {
    GLuint vao = vertexArrays[f];
    const AttributeLayout& l = layouts[f];
    glEnableVertexArrayAttrib(vao, PositionAttribute);
    glVertexArrayAttribFormat(vao, PositionAttribute, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vao, PositionAttribute, 0);
    if (l.normal >= 0) {
      glEnableVertexArrayAttrib(vao, NormalAttribute);
      glVertexArrayAttribFormat(vao, NormalAttribute, 3, GL_FLOAT, GL_FALSE, GLuint(l.normal));
      glVertexArrayAttribBinding(vao, NormalAttribute, 0);
    }
    if (l.texcoord >= 0) {
      glEnableVertexArrayAttrib(vao, TexcoordAttribute);
      glVertexArrayAttribFormat(vao, TexcoordAttribute, 2, GL_FLOAT, GL_FALSE, GLuint(l.texcoord));
      glVertexArrayAttribBinding(vao, TexcoordAttribute, 0);
    }
    // Packed ARGB: bytes B, G, R, A in memory.
    glEnableVertexArrayAttrib(vao, ColorAttribute);
    glVertexArrayAttribFormat(vao, ColorAttribute, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLuint(l.color));
    glVertexArrayAttribBinding(vao, ColorAttribute, 0);
  }
  // A vertex program that reads an element its format lacks receives these constants, because the
  // array of that element is disabled.
  glVertexAttrib4f(NormalAttribute, 0, 0, 0, 0);
  glVertexAttrib4f(TexcoordAttribute, 0, 0, 0, 1);
  currentArray = vertexArrays[0];
  glBindVertexArray(currentArray);

  // Two sampler objects per unit, one for mipmapped textures and one for the others. The
  // single-level one is bound first and unitMipmapped must agree with it, since bindTextureUnit
  // changes the sampler only when that flag differs.
  glCreateSamplers(samplerCount, samplers);
  glCreateSamplers(samplerCount, singleLevelSamplers);
  for (int32_t s = 0; s < samplerCount; ++s) {
    glBindSampler(GLuint(s), singleLevelSamplers[s]);
    unitMipmapped[s] = false;
  }
  glCreateProgramPipelines(1, &pipeline);
  glBindProgramPipeline(pipeline);
  // Binding 0 holds the vertex registers, 1 the pixel registers and 2 the device constants. The
  // whole CPU arrays are copied, so constants set before open are not lost.
  glCreateBuffers(3, constantBuffers);
  glNamedBufferData(constantBuffers[0], sizeof(vertexRegisters), vertexRegisters, GL_DYNAMIC_DRAW);
  glNamedBufferData(constantBuffers[1], sizeof(pixelRegisters), pixelRegisters, GL_DYNAMIC_DRAW);
  glNamedBufferData(constantBuffers[2], sizeof(deviceConstants), deviceConstants, GL_DYNAMIC_DRAW);
  for (GLuint i = 0; i < 3; ++i) glBindBufferBase(GL_UNIFORM_BUFFER, i, constantBuffers[i]);
  glCreateQueries(GL_SAMPLES_PASSED, 1, &query);

  // Has to exist before createBackBuffer, which attaches the back buffer's colour and depth
  // surfaces to it.
  glCreateFramebuffers(1, &drawFramebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
  if (!createBackBuffer(backWidth, backHeight)) {
    showError(createDeviceMessage);
    close();
    return false;
  }
  if (fullscreen) context->showCursor(false);
  frameClock.start();
  // Must be set before the viewport and state are flushed below, because the state operations
  // return early while the device is not open.
  opened = true;

  RenderStateCache::setViewport(0, 0, backWidth, backHeight);
  RenderStateCache::flushRenderState(true);
  return true;
}

// Also runs after an open that stopped halfway, so names are tested against 0 before deletion. For
// arrays the first name is enough, since one call creates the whole array. The bound pointers are
// cleared too, as a later open starts with nothing bound and setRenderTarget and setDepthTarget
// compare against them.
void GlGraphicsDevice::destroyObjects() {
  if (context == nullptr) return;
  destroyBackBuffer();
  if (drawFramebuffer != 0) glDeleteFramebuffers(1, &drawFramebuffer);
  drawFramebuffer = 0;
  if (vertexArrays[0] != 0) glDeleteVertexArrays(vertexFormatCount, vertexArrays);
  if (samplers[0] != 0) glDeleteSamplers(samplerCount, samplers);
  if (singleLevelSamplers[0] != 0) glDeleteSamplers(samplerCount, singleLevelSamplers);
  if (constantBuffers[0] != 0) glDeleteBuffers(3, constantBuffers);
  if (pipeline != 0) glDeleteProgramPipelines(1, &pipeline);
  if (query != 0) glDeleteQueries(1, &query);
  std::memset(vertexArrays, 0, sizeof(vertexArrays));
  std::memset(samplers, 0, sizeof(samplers));
  std::memset(singleLevelSamplers, 0, sizeof(singleLevelSamplers));
  std::memset(constantBuffers, 0, sizeof(constantBuffers));
  pipeline = query = currentArray = currentIndexBuffer = 0;
  for (int32_t i = 0; i < renderTargetCount; ++i) {
    boundTargets[i] = nullptr;
    boundFaces[i] = 0;
  }
  boundDepth = nullptr;
  boundVertexBuffer = nullptr;
  boundIndexBuffer = nullptr;
  boundVertexShader = nullptr;
  boundPixelShader = nullptr;
  std::memset(unitTargets, 0, sizeof(unitTargets));
}

void GlGraphicsDevice::close() { shutDown(); }

void GlGraphicsDevice::setTitle(const char* text) {
  if (context != nullptr) context->setTitle(text);
}

void GlGraphicsDevice::waitForEvent(int32_t milliseconds) {
  if (context != nullptr && context->hasWindow())
    context->waitForEvent(milliseconds);
  else
    sleepMilliseconds(uint32_t(milliseconds > 0 ? milliseconds : 0));
}

// When there is nothing to change, or the device is not open, the result tells whether the
// requested mode is already the recorded one. If the context refuses the switch, the recorded mode
// and the cursor stay as they were.
bool GlGraphicsDevice::setFullscreen(bool on) {
  if (!opened || context == nullptr || on == fullscreen) return on == fullscreen;
  if (!context->setFullscreen(on)) return false;
  fullscreen = on;
  context->showCursor(!on);
  return true;
}

// Handles at most one event per call, so a caller repeats it until NoMessage is reported. The
// event stays in pumped after the call. A close request is reported as MessageDispatched, and the
// quit event it pushes is picked up by a later call.
void GlGraphicsDevice::pumpMessages(int32_t& status) {
  SDL_Event& event = pumped;
  if (context == nullptr || !context->nextEvent(event)) {
    status = NoMessage;
    return;
  }
  status = MessageDispatched;
  WindowAction action = mapWindowEvent(event);
  switch (action.kind) {
    case WindowAction::Quit:
      status = QuitMessage;
      break;
    case WindowAction::CloseWindow: {
      // Closing the window posts the quit message that ends the run.
      SDL_Event quit;
      std::memset(&quit, 0, sizeof(quit));
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
      break;
    }
    case WindowAction::Resize:
      resize(action.width, action.height);
      break;
    default:
      break;
  }
}

// Makes a multisampled colour and depth pair to draw into and a single-sampled front copy to show
// or read. On failure the partly made objects are deleted and the recorded size is left alone,
// which resetPath relies on to go back to the old size.
bool GlGraphicsDevice::createBackBuffer(int32_t w, int32_t h) {
  // Old errors are drained first, so that the check below sees only errors raised by these
  // allocations.
  while (glGetError() != GL_NO_ERROR) {
  }
  glCreateRenderbuffers(1, &backColor);
  glCreateRenderbuffers(1, &backDepth);
  glCreateRenderbuffers(1, &frontColor);
  glNamedRenderbufferStorageMultisample(backColor, sampleCount, GL_RGBA8, w, h);
  glNamedRenderbufferStorageMultisample(backDepth, sampleCount, GL_DEPTH24_STENCIL8, w, h);
  glNamedRenderbufferStorage(frontColor, GL_RGBA8, w, h);
  glCreateFramebuffers(1, &backFramebuffer);
  glCreateFramebuffers(1, &frontFramebuffer);
  glNamedFramebufferRenderbuffer(backFramebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, backColor);
  glNamedFramebufferRenderbuffer(backFramebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, backDepth);
  glNamedFramebufferRenderbuffer(frontFramebuffer, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, frontColor);
  bool complete = glGetError() == GL_NO_ERROR &&
                  glCheckNamedFramebufferStatus(backFramebuffer, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                  glCheckNamedFramebufferStatus(frontFramebuffer, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (!complete) {
    destroyBackBuffer();
    return false;
  }
  const GLfloat black[4] = {0, 0, 0, 1};
  // Gives readBackBuffer an opaque black picture until the first endFrame.
  glClearNamedFramebufferfv(frontFramebuffer, GL_COLOR, 0, black);
  backWidth = w;
  backHeight = h;
  // The attachments start from the back buffer: target 0 and the depth surface refer to it, and
  // targets 1 to 3 are empty. applyDrawBuffers comes last because it reads boundTargets.
  for (int32_t i = 0; i < renderTargetCount; ++i) {
    boundTargets[i] = nullptr;
    boundFaces[i] = 0;
    bindColorTarget(i, 0, -1);
  }
  boundDepth = nullptr;
  bindDepthSurface(0);
  applyDrawBuffers();
  return true;
}

// The surfaces are detached from the draw framebuffer before deletion, because GL detaches a
// deleted renderbuffer by itself only from the framebuffer that is currently bound. Names are
// reset to 0, so a repeated call deletes nothing twice.
void GlGraphicsDevice::destroyBackBuffer() {
  if (drawFramebuffer != 0) {
    for (int32_t i = 0; i < renderTargetCount; ++i)
      glNamedFramebufferRenderbuffer(drawFramebuffer, GL_COLOR_ATTACHMENT0 + i, GL_RENDERBUFFER, 0);
    glNamedFramebufferRenderbuffer(drawFramebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  }
  if (backFramebuffer != 0) glDeleteFramebuffers(1, &backFramebuffer);
  if (frontFramebuffer != 0) glDeleteFramebuffers(1, &frontFramebuffer);
  if (backColor != 0) glDeleteRenderbuffers(1, &backColor);
  if (backDepth != 0) glDeleteRenderbuffers(1, &backDepth);
  if (frontColor != 0) glDeleteRenderbuffers(1, &frontColor);
  backFramebuffer = frontFramebuffer = backColor = backDepth = frontColor = 0;
}

// Rebuilds the back buffers at a new size, or at the same one for a plain reset. Resources are
// released before and restored after on both outcomes, so a failed reset still leaves them
// restored. The requested size is kept in pendingWidth and pendingHeight for the retry in
// beginFrame.
bool GlGraphicsDevice::resetPath(int32_t w, int32_t h) {
  makeCurrent();
  pendingWidth = w;
  pendingHeight = h;
  releaseAllResources();
  destroyBackBuffer();
  if (!createBackBuffer(w, h)) {
    showError(resetDeviceMessage);
    // Keep a usable back buffer at the old size and try again next frame.
    createBackBuffer(backWidth, backHeight);
    resetPending = true;
    restoreAllResources();
    return false;
  }
  resetPending = false;
  restoreAllResources();
  // The rebuild has changed the framebuffer attachments, so the cache returns to its defaults and
  // the forced flush sends its state to GL again. The viewport is set in between so that it has
  // the new size.
  RenderStateCache::resetRenderState();
  RenderStateCache::setViewport(0, 0, w, h);
  RenderStateCache::flushRenderState(true);
  return true;
}

void GlGraphicsDevice::resize(int32_t w, int32_t h) {
  // Size events before the device exists, and a minimised window, change
  // nothing.
  if (!opened || w <= 0 || h <= 0) return;
  GLint maxRenderbuffer = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
  w = clampSize(w, maxRenderbuffer);
  h = clampSize(h, maxRenderbuffer);
  // While a reset is pending, a request for the current size still goes through. After a failed
  // change from 800 x 600 to 4000 x 3000, a resize to 800 x 600 replaces the pending size and ends
  // the retries.
  if (w == backWidth && h == backHeight && !resetPending) return;
  resetPath(w, h);
}

bool GlGraphicsDevice::resetDevice() {
  if (!opened) return false;
  return resetPath(backWidth, backHeight);
}

void GlGraphicsDevice::setScissorEnabled(bool on) {
  if (on)
    glEnable(GL_SCISSOR_TEST);
  else
    glDisable(GL_SCISSOR_TEST);
}

// Clears by enabling the scissor test on a computed rectangle, because glClear ignores the
// viewport. With a viewport of 800 x 600 at the origin and a scissor rectangle from (100, 100) to
// (300, 200), the cleared area is 200 x 100 at (100, 100).
void GlGraphicsDevice::clear(uint32_t flags, const Color& color) {
  if (!opened) return;
  GLbitfield mask = 0;
  if (flags & ClearColor) mask |= GL_COLOR_BUFFER_BIT;
  if (flags & ClearDepth) mask |= GL_DEPTH_BUFFER_BIT;
  if (flags & ClearStencil) mask |= GL_STENCIL_BUFFER_BIT;
  if (mask == 0) return;
  // A clear covers the viewport (within the scissor rectangle when the
  // scissor test is on) and ignores the write masks.
  int32_t left = viewportX, top = viewportY, right = viewportX + viewportWidth, bottom = viewportY + viewportHeight;
  if (scissorOn) {
    if (scissorRect[0] > left) left = scissorRect[0];
    if (scissorRect[1] > top) top = scissorRect[1];
    if (scissorRect[2] < right) right = scissorRect[2];
    if (scissorRect[3] < bottom) bottom = scissorRect[3];
  }
  if (right <= left || bottom <= top) return;
  glEnable(GL_SCISSOR_TEST);
  glScissor(left, top, right - left, bottom - top);
  // glClear obeys the colour and depth masks, so both are opened here and put back from the stored
  // flags afterwards.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  // The colour passes through its packed 8-bit form, with alpha in the top byte, then red, green
  // and blue. Clear values are therefore multiples of 1/255, for floating-point targets as well.
  uint32_t packed = color.toPacked();
  glClearColor(float((packed >> 16) & 0xFF) / 255.0f, float((packed >> 8) & 0xFF) / 255.0f,
               float(packed & 0xFF) / 255.0f, float(packed >> 24) / 255.0f);
  glClearDepth(1.0);
  glClearStencil(0);
  glClear(mask);
  // Returns GL to what the last state calls asked for. The render-state cache is not told about
  // the changes made here, so they must not outlast this method.
  glScissor(scissorRect[0], scissorRect[1], scissorRect[2] - scissorRect[0], scissorRect[3] - scissorRect[1]);
  setScissorEnabled(scissorOn);
  GLboolean c = colorWriteOn ? GL_TRUE : GL_FALSE;
  glColorMask(c, c, c, c);
  glDepthMask(depthWriteOn ? GL_TRUE : GL_FALSE);
}

// Returns false when no frame may be drawn. A pending reset is tried again first, and a failure
// waits 50 ms so that a caller's loop does not spin. The statistics are cleared here, which leaves
// the last frame's figures readable between endFrame and the next call.
bool GlGraphicsDevice::beginFrame() {
  if (!opened) return false;
  makeCurrent();
  if (resetPending && !resetPath(pendingWidth, pendingHeight)) {
    sleepMilliseconds(50);
    return false;
  }
  stats = FrameStatistics{};
  return true;
}

void GlGraphicsDevice::endFrame() {
  if (!opened) return;
  // The scissor test also clips blits, so it is switched off until both copies are done.
  glDisable(GL_SCISSOR_TEST);
  // This first copy resolves the samples. GL requires equal sizes when it resolves a multisampled
  // buffer, so flipping and stretching have to wait for the second copy.
  glBlitNamedFramebuffer(backFramebuffer, frontFramebuffer, 0, 0, backWidth, backHeight, 0, 0, backWidth, backHeight,
                         GL_COLOR_BUFFER_BIT, GL_NEAREST);
  if (context->hasWindow()) {
    // The window's rows run bottom up: flip once here, stretched over the
    // whole client area.
    int32_t w = backWidth, h = backHeight;
    context->drawableSize(w, h);
    glBlitNamedFramebuffer(frontFramebuffer, 0, 0, 0, backWidth, backHeight, 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                           w == backWidth && h == backHeight ? GL_NEAREST : GL_LINEAR);
    // The hook draws over the finished picture in the window's own framebuffer, in a w x h area.
    // The draw framebuffer is bound again afterwards, because the drawing methods expect it to
    // stay bound.
    if (presentHook != nullptr) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      presentHook(presentUser, w, h);
      glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
    }
    context->swap();
  }
  setScissorEnabled(scissorOn);
  stats.fps = fpsCounter.frame(frameClock.elapsedMilliseconds());
}

DisplayMode GlGraphicsDevice::displayMode(int32_t index) const {
  if (index < 0 || uint32_t(index) >= displayModes.size()) return {};
  return displayModes[uint32_t(index)];
}

// An index outside the list gives 0 samples.
int32_t GlGraphicsDevice::multisampleMode(int32_t index) const {
  if (index < 0 || uint32_t(index) >= multisampleModes.size()) return 0;
  return multisampleModes[uint32_t(index)];
}

// Reads the front copy, that is the frame finished by the last endFrame and not one in progress; a
// multisampled buffer could not be read by glReadPixels. Rows come top down at 4 bytes per pixel,
// so 640 x 480 gives 1,228,800 bytes.
bool GlGraphicsDevice::readBackBuffer(Array<uint8_t>& rgba) const {
  if (!opened) return false;
  rgba.resize(uint32_t(backWidth) * uint32_t(backHeight) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFramebuffer);
  glReadPixels(0, 0, backWidth, backHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.begin());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, drawFramebuffer);
  return true;
}

// State operations.

void GlGraphicsDevice::setRenderFlag(int32_t flag, bool on) {
  if (!opened) return;
  switch (flag) {
    case AlphaBlend:
      on ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
      break;
    case DepthTest:
      on ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
      break;
    case DepthWrite:
      // The depth-write, colour-write and scissor flags are remembered because clear, and for the
      // scissor test endFrame too, overrides them for a moment and restores them from here.
      depthWriteOn = on;
      glDepthMask(on ? GL_TRUE : GL_FALSE);
      break;
    case ColorWrite: {
      colorWriteOn = on;
      GLboolean c = on ? GL_TRUE : GL_FALSE;
      glColorMask(c, c, c, c);
      break;
    }
    case ScissorTest:
      scissorOn = on;
      setScissorEnabled(on);
      break;
    default:
      break;
  }
}

void GlGraphicsDevice::setBlendFunc(int32_t source, int32_t destination, int32_t op) {
  if (!opened) return;
  // The same two factors serve colour and alpha, and an unknown factor counts as One. GL ignores
  // the factors when the operation is Min or Max.
  glBlendFunc(blendFactors[validBlendFactor(source, One)], blendFactors[validBlendFactor(destination, One)]);
  glBlendEquation(blendOps[validBlendOp(op)]);
}

// Core GL has no fixed alpha test, so it is done by exchanging the pixel program for its
// alpha-tested variant. bindPixelPrograms stores both names, which lets this switch work without
// setting the shader again.
void GlGraphicsDevice::setAlphaTest(bool on) {
  if (!opened) return;
  alphaTestOn = on;
  bindProgram(false, on ? alphaTestedPixelProgram : pixelProgram);
}

void GlGraphicsDevice::setFillMode(int32_t mode) {
  if (!opened) return;
  int32_t m = validFillMode(mode);
  // The point size stays 3 once points were chosen, for point lists too.
  if (m == Points) glPointSize(3.0f);
  glPolygonMode(GL_FRONT_AND_BACK, fillModes[m]);
}

// A width or height of 0 or less selects the back buffer's. Clip space is 2 units wide, so half a
// pixel is 1 / w: 0.00125 for a width of 800. The y offset is negative because clip-space y points
// up. The new values reach the GPU with the next draw that passes its checks.
void GlGraphicsDevice::setViewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!opened) return;
  if (w <= 0) w = backWidth;
  if (h <= 0) h = backHeight;
  viewportX = x;
  viewportY = y;
  viewportWidth = w;
  viewportHeight = h;
  glViewport(x, y, w, h);
  glDepthRange(0.0, 1.0);
  // Half a pixel right and down in clip space, applied by every vertex
  // program: pixel centres then sit on integer coordinates.
  deviceConstants[0] = 1.0f / float(w);
  deviceConstants[1] = -1.0f / float(h);
  deviceConstantsDirty = true;
}

void GlGraphicsDevice::setCullMode(int32_t mode) {
  if (!opened) return;
  switch (validCullMode(mode)) {
    // Facing is decided in window coordinates, whose rows run top down
    // here: GL's counter-clockwise front faces are the ones that appear
    // counter-clockwise on screen.
    case Clockwise:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      break;
    case CounterClockwise:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_FRONT);
      break;
    default:
      glDisable(GL_CULL_FACE);
      break;
  }
}

void GlGraphicsDevice::setDepthFunc(int32_t func) {
  if (!opened) return;
  glDepthFunc(depthFuncs[validDepthFunc(func)]);
}

// Right and bottom are raised to at least left and top, since glScissor rejects negative sizes. A
// rectangle with left 50 and right 20 becomes empty, with width 0.
void GlGraphicsDevice::setScissorRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!opened) return;
  scissorRect[0] = left;
  scissorRect[1] = top;
  scissorRect[2] = right > left ? right : left;
  scissorRect[3] = bottom > top ? bottom : top;
  glScissor(left, top, scissorRect[2] - left, scissorRect[3] - top);
}

// Both samplers of the unit are kept up to date, so bindTextureUnit can change between them
// without setting the filter again.
void GlGraphicsDevice::setSamplerFilter(int32_t sampler, int32_t mode) {
  if (!opened || sampler < 0 || sampler >= samplerCount) return;
  int32_t m = validFilterMode(mode);
  glSamplerParameteri(samplers[sampler], GL_TEXTURE_MAG_FILTER, GLint(magFilters[m]));
  glSamplerParameteri(samplers[sampler], GL_TEXTURE_MIN_FILTER, GLint(minFilters[m]));
  glSamplerParameteri(singleLevelSamplers[sampler], GL_TEXTURE_MAG_FILTER, GLint(magFilters[m]));
  glSamplerParameteri(singleLevelSamplers[sampler], GL_TEXTURE_MIN_FILTER, GLint(singleLevelMinFilters[m]));
}

void GlGraphicsDevice::setSamplerAddress(int32_t sampler, int32_t mode) {
  if (!opened || sampler < 0 || sampler >= samplerCount) return;
  GLint a = GLint(addressModes[validAddressMode(mode)]);
  for (GLuint s : {samplers[sampler], singleLevelSamplers[sampler]}) {
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, a);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, a);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, a);
  }
}

namespace {

// Copies registers of four floats into a CPU array and widens the dirty range, whose end is
// exclusive. Writing registers 0-3 and then 12-15 leaves the single range 0 to 16, so the
// registers between are uploaded again with their present values.
void storeRegisters(float* file, uint32_t size, uint32_t first, uint32_t count, const float* values,
                    uint32_t& dirtyFirst, uint32_t& dirtyEnd) {
  if (values == nullptr || first >= size || count == 0) return;
  // Cuts off what would run past the file: 4 registers from 222 in a file of 224 store only 2. The
  // subtraction cannot wrap, because first is already known to be below size.
  if (count > size - first) count = size - first;
  std::memcpy(file + first * 4, values, size_t(count) * 4 * sizeof(float));
  if (first < dirtyFirst) dirtyFirst = first;
  if (first + count > dirtyEnd) dirtyEnd = first + count;
}

}  // namespace

void GlGraphicsDevice::setPixelShaderConstants(uint32_t first, uint32_t count, const float* values) {
  storeRegisters(pixelRegisters, pixelRegisterCount, first, count, values, pixelDirtyFirst, pixelDirtyEnd);
}

void GlGraphicsDevice::setVertexShaderConstants(uint32_t first, uint32_t count, const float* values) {
  storeRegisters(vertexRegisters, vertexRegisterCount, first, count, values, vertexDirtyFirst, vertexDirtyEnd);
}

// Called just before each GL draw, so several constant changes between two draws cost one upload
// per file. A register takes 16 bytes, which makes registers 8-11 the 64 bytes from offset 128.
void GlGraphicsDevice::uploadConstants() {
  if (vertexDirtyEnd > vertexDirtyFirst) {
    glNamedBufferSubData(constantBuffers[0], GLintptr(vertexDirtyFirst) * 16,
                         GLsizeiptr(vertexDirtyEnd - vertexDirtyFirst) * 16, vertexRegisters + vertexDirtyFirst * 4);
    // First at the register count and end at 0 mark an empty range, so the next store sets both
    // bounds.
    vertexDirtyFirst = vertexRegisterCount;
    vertexDirtyEnd = 0;
  }
  if (pixelDirtyEnd > pixelDirtyFirst) {
    glNamedBufferSubData(constantBuffers[1], GLintptr(pixelDirtyFirst) * 16,
                         GLsizeiptr(pixelDirtyEnd - pixelDirtyFirst) * 16, pixelRegisters + pixelDirtyFirst * 4);
    pixelDirtyFirst = pixelRegisterCount;
    pixelDirtyEnd = 0;
  }
  if (deviceConstantsDirty) {
    glNamedBufferSubData(constantBuffers[2], 0, sizeof(deviceConstants), deviceConstants);
    deviceConstantsDirty = false;
  }
}

// Binding operations.

void GlGraphicsDevice::applyDrawBuffers() {
  // Output 0 stays enabled because it falls back to the back buffer, while the others are enabled
  // only with a target bound. With just target 2 set, the list is attachment 0, none, attachment
  // 2, none. It reads boundTargets, so callers must update that first.
  GLenum buffers[renderTargetCount];
  for (int32_t i = 0; i < renderTargetCount; ++i)
    buffers[i] = i == 0 || boundTargets[i] != nullptr ? GLenum(GL_COLOR_ATTACHMENT0 + i) : GLenum(GL_NONE);
  glNamedFramebufferDrawBuffers(drawFramebuffer, renderTargetCount, buffers);
}

// A texture of 0 means no target. A negative layer attaches a plain texture, and 0 or above picks
// one layer, which is the face for a cube texture; level 0 is used in both cases.
void GlGraphicsDevice::bindColorTarget(int32_t index, uint32_t texture, int32_t layer) {
  if (drawFramebuffer == 0 || index < 0 || index >= renderTargetCount) return;
  GLenum attachment = GL_COLOR_ATTACHMENT0 + GLenum(index);
  if (texture == 0) {
    // Index 0 falls back to the back buffer; the others are unbound.
    glNamedFramebufferRenderbuffer(drawFramebuffer, attachment, GL_RENDERBUFFER, index == 0 ? backColor : 0);
  } else if (layer < 0) {
    glNamedFramebufferTexture(drawFramebuffer, attachment, texture, 0);
  } else {
    glNamedFramebufferTextureLayer(drawFramebuffer, attachment, texture, 0, layer);
  }
}

void GlGraphicsDevice::bindDepthSurface(uint32_t renderbuffer) {
  if (drawFramebuffer == 0) return;
  if (renderbuffer == 0) {
    glNamedFramebufferRenderbuffer(drawFramebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, backDepth);
  } else {
    // The combined attachment is emptied first, since attaching only a depth surface would leave
    // the back buffer's stencil part in place beside it.
    glNamedFramebufferRenderbuffer(drawFramebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    glNamedFramebufferRenderbuffer(drawFramebuffer, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
  }
}

void GlGraphicsDevice::setDepthTarget(Texture* target) {
  if (!opened) return;
  // Only a depth-format render target can serve as the depth surface.
  if (target != nullptr && (!target->isRenderTarget() || !isDepthFormat(target->format()))) target = nullptr;
  if (target == boundDepth) return;
  if (target != nullptr)
    target->bind(0, 0, false);
  else
    bindDepthSurface(0);
  boundDepth = target;
}

void GlGraphicsDevice::setRenderTarget(int32_t index, TextureResource* target, int32_t face) {
  if (!opened || index < 0 || index >= renderTargetCount) return;
  if (face < 0 || face >= cubeFaceCount) face = 0;
  // Only colour render targets can be bound here; anything else counts as
  // none.
  if (target != nullptr) {
    auto* t2 = dynamic_cast<Texture*>(target);
    auto* cube = dynamic_cast<CubeTexture*>(target);
    bool colourTarget = (t2 != nullptr && t2->isRenderTarget() && !isDepthFormat(t2->format())) ||
                        (cube != nullptr && cube->isRenderTarget());
    if (!colourTarget) target = nullptr;
  }
  // Setting the same target and face again is skipped, which is why forgetResource must clear
  // these entries when a resource goes away.
  if (target == boundTargets[index] && face == boundFaces[index]) return;
  if (target != nullptr)
    target->bind(index, face, false);
  else
    bindColorTarget(index, 0, -1);
  boundTargets[index] = target;
  boundFaces[index] = face;
  // Follows the update of boundTargets, from which the list of enabled outputs is built.
  applyDrawBuffers();
}

// Selects the vertex array of the format and attaches the buffer at offset 0; a buffer name of 0
// detaches. The stride is remembered because vertexRangeValid needs it to check draws.
void GlGraphicsDevice::bindVertexStream(int32_t format, uint32_t buffer) {
  if (format < 0 || format >= vertexFormatCount || vertexArrays[0] == 0) return;
  GLuint vao = vertexArrays[format];
  if (vao != currentArray) {
    currentArray = vao;
    glBindVertexArray(vao);
    // The index buffer binding belongs to the vertex array, so after a change of format the
    // current index buffer has to be attached again.
    glVertexArrayElementBuffer(vao, currentIndexBuffer);
  }
  boundStride = int32_t(vertexStride(format));
  glVertexArrayVertexBuffer(vao, 0, buffer, 0, boundStride);
}

void GlGraphicsDevice::bindIndices(uint32_t buffer) {
  currentIndexBuffer = buffer;
  if (currentArray != 0) glVertexArrayElementBuffer(currentArray, buffer);
}

void GlGraphicsDevice::bindProgram(bool vertexStage, uint32_t program) {
  if (pipeline == 0) return;
  glUseProgramStages(pipeline, vertexStage ? GL_VERTEX_SHADER_BIT : GL_FRAGMENT_SHADER_BIT, program);
}

// Stores both variants and binds the one that the alpha test calls for at present, so shader and
// alpha test can be set in either order.
void GlGraphicsDevice::bindPixelPrograms(uint32_t program, uint32_t alphaTestedProgram) {
  pixelProgram = program;
  alphaTestedPixelProgram = alphaTestedProgram;
  bindProgram(false, alphaTestOn ? alphaTestedProgram : program);
}

void GlGraphicsDevice::bindTextureUnit(int32_t unit, uint32_t target, uint32_t texture, bool mipmapped) {
  if (unit < 0 || unit >= samplerCount || !opened) return;
  // The sampler is exchanged only when the kind of texture changes. Unbinding with texture 0
  // leaves sampler and flag as they are.
  if (texture != 0 && mipmapped != unitMipmapped[unit]) {
    glBindSampler(GLuint(unit), mipmapped ? samplers[unit] : singleLevelSamplers[unit]);
    unitMipmapped[unit] = mipmapped;
  }
  // One texture per sampler: whatever another shape left on the unit goes.
  if (unitTargets[unit] != 0 && (texture == 0 || unitTargets[unit] != target)) glBindTextureUnit(GLuint(unit), 0);
  if (texture != 0) glBindTextureUnit(GLuint(unit), texture);
  unitTargets[unit] = texture != 0 ? target : 0;
}

void GlGraphicsDevice::setVertexBuffer(VertexBuffer* buffer, int32_t format) {
  if (!opened) return;
  if (buffer != nullptr) {
    buffer->bind(format);
  } else {
    // Without a buffer there is no format of its own to fall back on, so OwnVertexFormat and other
    // values out of range become format 0.
    int32_t f = format >= 0 && format < vertexFormatCount ? format : 0;
    bindVertexStream(f, 0);
  }
  boundVertexBuffer = buffer;
}

void GlGraphicsDevice::setIndexBuffer(IndexBuffer* buffer) {
  if (!opened) return;
  if (buffer != nullptr)
    buffer->bind();
  else
    bindIndices(0);
  boundIndexBuffer = buffer;
}

void GlGraphicsDevice::setVertexShader(VertexShader* shader) {
  if (!opened) return;
  if (shader != nullptr)
    shader->bind();
  else
    bindProgram(true, 0);
  boundVertexShader = shader;
}

void GlGraphicsDevice::setPixelShader(PixelShader* shader) {
  if (!opened) return;
  if (shader != nullptr)
    shader->bind();
  else
    bindPixelPrograms(0, 0);
  boundPixelShader = shader;
}

void GlGraphicsDevice::setTexture(int32_t sampler, TextureResource* texture) {
  if (!opened || sampler < 0 || sampler >= samplerCount) return;
  if (texture != nullptr)
    texture->bind(sampler, 0, true);
  else
    bindTextureUnit(sampler, 0, 0, false);
}

// Removes each trace of a resource from the bindings. A pointer left behind could equal that of a
// new object allocated at the same address, and setRenderTarget or setDepthTarget would then skip
// binding it. After a vertex buffer, index buffer or shader is forgotten, draws that need it are
// refused until another is set.
void GlGraphicsDevice::forgetResource(const GpuResource* resource) {
  if (resource == nullptr) return;
  for (int32_t i = 0; i < renderTargetCount; ++i) {
    if (boundTargets[i] == resource) {
      bindColorTarget(i, 0, -1);
      boundTargets[i] = nullptr;
      boundFaces[i] = 0;
      if (drawFramebuffer != 0) applyDrawBuffers();
    }
  }
  if (boundDepth == resource) {
    bindDepthSurface(0);
    boundDepth = nullptr;
  }
  if (boundVertexBuffer == resource) boundVertexBuffer = nullptr;
  if (boundIndexBuffer == resource) {
    boundIndexBuffer = nullptr;
    bindIndices(0);
  }
  if (boundVertexShader == resource) boundVertexShader = nullptr;
  if (boundPixelShader == resource) {
    boundPixelShader = nullptr;
    bindPixelPrograms(0, 0);
  }
}

// Computed in 64 bits so that the sum and product do not wrap. With stride 36 and a buffer of 3600
// bytes, first vertex 90 and count 12 give 102 x 36 = 3672, so the draw is refused.
bool GlGraphicsDevice::vertexRangeValid(uint64_t firstVertex, uint64_t count) const {
  if (boundVertexBuffer == nullptr || boundVertexBuffer->glName() == 0 || boundStride == 0) return false;
  return (firstVertex + count) * uint64_t(boundStride) <= boundVertexBuffer->byteSize();
}

void GlGraphicsDevice::draw(int32_t type, uint32_t firstVertex, uint32_t primitiveCount) {
  if (!opened || type < 0 || type >= primitiveTypeCount) return;
  // Counted before the checks, so the statistics show the draws that were asked for, including
  // those refused below.
  countDraw(stats, type, primitiveCount, -1);
  uint64_t count = verticesOf(type, primitiveCount);
  // Nothing is drawn past the end of the bound buffer, nor without programs.
  if (primitiveCount == 0 || !vertexRangeValid(firstVertex, count) || boundVertexShader == nullptr ||
      boundPixelShader == nullptr || count > uint64_t(INT32_MAX))
    return;
  uploadConstants();
  glDrawArrays(primitiveModes[type], GLint(firstVertex), GLsizei(count));
}

// Checks the vertex range from baseVertex and the index range from firstIndex, but does not look
// at the index values. Callers must keep these below vertexCount, the number the range check is
// based on.
void GlGraphicsDevice::drawIndexed(int32_t type, uint32_t baseVertex, uint32_t vertexCount, uint32_t firstIndex,
                                   uint32_t primitiveCount) {
  // Point lists have no indexed form.
  if (!opened || type < 0 || type >= PointList) return;
  countDraw(stats, type, primitiveCount, type == TriangleList ? int64_t(vertexCount) : -1);
  uint64_t count = verticesOf(type, primitiveCount);
  if (primitiveCount == 0 || !vertexRangeValid(baseVertex, vertexCount) || boundIndexBuffer == nullptr ||
      boundIndexBuffer->glName() == 0 || uint64_t(firstIndex) + count > boundIndexBuffer->indexCount() ||
      boundVertexShader == nullptr || boundPixelShader == nullptr || baseVertex > uint32_t(INT32_MAX))
    return;
  uploadConstants();
  // GL takes the start as a byte offset into the index buffer, so first index 300 becomes 1200.
  // baseVertex is added to each index, which lets batches in the ring use indices counted from 0.
  glDrawElementsBaseVertex(primitiveModes[type], GLsizei(count), GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(uintptr_t(firstIndex) * 4), GLint(baseVertex));
}

// There is one query object, so queries cannot be nested; a second begin is ignored while one is
// running.
void GlGraphicsDevice::beginQuery() {
  if (!opened || query == 0 || queryActive) return;
  glBeginQuery(GL_SAMPLES_PASSED, query);
  queryActive = true;
}

uint32_t GlGraphicsDevice::endQuery() {
  if (!queryActive) return 0;
  glEndQuery(GL_SAMPLES_PASSED);
  queryActive = false;
  GLuint result = 0;
  // Asking for the result waits until the GPU has finished the counted draws, so this call can
  // stall the frame. The value counts samples, which may exceed the number of pixels when the
  // target is multisampled.
  glGetQueryObjectuiv(query, GL_QUERY_RESULT, &result);
  return result;
}

// Here and in the creators below the context is made current first, so that GL calls made while
// the object is constructed reach this device. The caller owns the result, as GeometryBatch does
// with the buffers it deletes.
VertexBuffer* GlGraphicsDevice::createVertexBuffer(uint32_t vertexCount, int32_t format, bool dynamic) {
  makeCurrent();
  return new VertexBuffer(this, vertexCount, format, dynamic);
}

IndexBuffer* GlGraphicsDevice::createIndexBuffer(uint32_t indexCount, bool dynamic) {
  makeCurrent();
  return new IndexBuffer(this, indexCount, dynamic);
}

VertexShader* GlGraphicsDevice::createVertexShader(const char* source) {
  makeCurrent();
  return new VertexShader(this, source);
}

PixelShader* GlGraphicsDevice::createPixelShader(const char* source) {
  makeCurrent();
  return new PixelShader(this, source);
}

Texture* GlGraphicsDevice::createTexture(int32_t w, int32_t h, bool renderTarget, bool mipmaps, bool dynamic,
                                         int32_t format) {
  makeCurrent();
  return new Texture(this, w, h, renderTarget, mipmaps, dynamic, format);
}

VolumeTexture* GlGraphicsDevice::createVolumeTexture(int32_t w, int32_t h, int32_t depth, bool mipmaps, bool dynamic,
                                                     int32_t format) {
  makeCurrent();
  return new VolumeTexture(this, w, h, depth, mipmaps, dynamic, format);
}

CubeTexture* GlGraphicsDevice::createCubeTexture(int32_t edge, bool renderTarget, bool mipmaps, bool dynamic,
                                                 int32_t format) {
  makeCurrent();
  return new CubeTexture(this, edge, renderTarget, mipmaps, dynamic, format);
}

}  // namespace valcor
