// Capability checks, display-mode lists, window events, the frame counter,
// the shader table, and a real window when a display is present.
#include <cstdlib>

#include "gfx_support.h"

namespace valcor {
namespace testing {
namespace {

// Feeds tables of inputs to the capability, mode-list, window-event and frame-rate functions and
// compares what comes back, then works on the shared device behind device() and its shader cache.
// The capability cases start from the fully equipped value built here and spoil fields of it. The
// shader table and the render state cache outlive a single test. So tables that make shader
// creation fail are removed again, and the window test, which brings in a second device, hands the
// cache back to the shared one before it ends.
GlCapabilities complete() {
  GlCapabilities caps;
  caps.majorVersion = 4;
  caps.minorVersion = 5;
  caps.coreProfile = true;
  caps.floatRenderTargets = true;
  caps.nonPowerOfTwo = true;
  caps.maxElementIndex = 0xFFFFFFFF;
  caps.maxDrawBuffers = 8;
  caps.maxColorAttachments = 8;
  return caps;
}

TEST(Capabilities, EachMissingNeedIsReportedInOrder) {
  struct Case {
    void (*change)(GlCapabilities&);
    const char* message;
  };
  // A null message marks the case that must pass. The near misses pin the limits: 4.3 is refused
  // where 4.5 passes, and three draw buffers are too few where eight are enough.
  const Case cases[] = {
      {[](GlCapabilities&) {}, nullptr},
      {[](GlCapabilities& c) { c.floatRenderTargets = false; }, "No floating-point render targets supported!"},
      {[](GlCapabilities& c) { c.minorVersion = 3; }, "Shader model 3.0 compatible graphics card needed!"},
      {[](GlCapabilities& c) { c.coreProfile = false; }, "Shader model 3.0 compatible graphics card needed!"},
      {[](GlCapabilities& c) { c.nonPowerOfTwo = false; }, "Graphics card does not support non-power-of-2 textures!"},
      {[](GlCapabilities& c) { c.maxElementIndex = 0xFFFF; }, "Graphics card does not support 32-bit index buffers!"},
      {[](GlCapabilities& c) { c.maxDrawBuffers = 3; }, "Not enough simultaneous render targets supported!"},
      {[](GlCapabilities& c) { c.maxColorAttachments = 2; }, "Not enough simultaneous render targets supported!"},
      // Several missing: the first in checking order.
      {[](GlCapabilities& c) {
         c.maxDrawBuffers = 1;
         c.floatRenderTargets = false;
       },
       "No floating-point render targets supported!"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so a field spoilt by one case cannot cause the message expected
    // from the next.
    GlCapabilities caps = complete();
    c.change(caps);
    const char* got = checkCapabilities(caps);
    if (c.message == nullptr)
      EXPECT_EQ(got, nullptr);
    else
      EXPECT_STREQ(got, c.message);
  }
}

TEST(Capabilities, ThisMachineOffersWhatTheRendererNeeds) {
  device();
  const GlCapabilities& caps = device().capabilities();
  EXPECT_EQ(checkCapabilities(caps), nullptr) << caps.majorVersion << "." << caps.minorVersion;
  EXPECT_TRUE(device().isInitialized());
}

TEST(DisplayModes, SizesCollapseAndSmallModesAreDropped) {
  // 640x400 fails on height, 639x480 on width, and the second 1024x768 is a repeat. 640x480 itself
  // stays, so the lower limit is inclusive. The survivors keep the order in which they were
  // reported.
  const DisplayMode reported[] = {{1024, 768}, {640, 400}, {800, 600}, {1024, 768}, {639, 480}, {640, 480}};
  Array<DisplayMode> modes;
  collectDisplayModes(reported, 6, modes);
  ASSERT_EQ(modes.size(), 3u);
  EXPECT_EQ(modes[0], (DisplayMode{1024, 768}));
  EXPECT_EQ(modes[1], (DisplayMode{800, 600}));
  EXPECT_EQ(modes[2], (DisplayMode{640, 480}));
}

TEST(DisplayModes, HeadlessListRunsFrom640x480To3840x2160) {
  CountingDevice& d = device();
  ASSERT_GE(d.displayModeCount(), 2);
  EXPECT_EQ(d.displayMode(0), (DisplayMode{640, 480}));
  EXPECT_EQ(d.displayMode(d.displayModeCount() - 1), (DisplayMode{3840, 2160}));
  // An index one past the end or below zero yields a 0x0 mode, so callers can probe the list
  // without a range check.
  EXPECT_EQ(d.displayMode(d.displayModeCount()), (DisplayMode{0, 0}));
  EXPECT_EQ(d.displayMode(-1), (DisplayMode{0, 0}));
  EXPECT_FALSE(d.isFullscreen());
}

TEST(DisplayModes, MultisampleModesAreTheSupportedIndices) {
  Array<int32_t> modes;
  // For an argument of 4 the list has three entries and the last is 2, not 4: the entries are
  // indices, not sample counts.
  collectMultisampleModes(4, modes);
  ASSERT_EQ(modes.size(), 3u);
  EXPECT_EQ(modes[2], 2);
  ASSERT_GE(device().multisampleModeCount(), 1);
  EXPECT_EQ(device().multisampleMode(0), 0);
}

TEST(WindowEvents, MapAsTheMainWindowDoes) {
  struct Case {
    SDL_Event event;
    WindowAction::Kind kind;
    int32_t width, height;
  };
  // SDL_Event is a union whose members share the leading type field, so type must match the member
  // filled in afterwards.
  auto key = [](SDL_Keycode code) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = code;
    return e;
  };
  auto window = [](Uint8 what, int32_t a, int32_t b) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    e.window.data1 = a;
    e.window.data2 = b;
    return e;
  };
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  // Escape and the window's own close event both give CloseWindow, while SDL_QUIT gives Quit.
  // Width and height stay 0 for everything but a resize, and the loop checks them in all cases.
  const Case cases[] = {
      {key(SDLK_ESCAPE), WindowAction::CloseWindow, 0, 0},
      {key(SDLK_SPACE), WindowAction::Ignore, 0, 0},
      {quit, WindowAction::Quit, 0, 0},
      {window(SDL_WINDOWEVENT_CLOSE, 0, 0), WindowAction::CloseWindow, 0, 0},
      {window(SDL_WINDOWEVENT_SIZE_CHANGED, 1280, 720), WindowAction::Resize, 1280, 720},
      {window(SDL_WINDOWEVENT_MINIMIZED, 0, 0), WindowAction::Ignore, 0, 0},
      {motion, WindowAction::Ignore, 0, 0},
  };
  for (const Case& c : cases) {
    WindowAction a = mapWindowEvent(c.event);
    EXPECT_EQ(a.kind, c.kind) << c.event.type;
    EXPECT_EQ(a.width, c.width);
    EXPECT_EQ(a.height, c.height);
  }
}

TEST(FrameCounter, SamplesEvery333Milliseconds) {
  FpsCounter counter;
  struct Step {
    int32_t now;
    float fps;
  };
  // The first call starts the interval and counts as a frame. At 1333 exactly 333 ms have passed
  // and five frames were seen, giving 5 * 3.003 = 15.015. That value holds at 1400. At 1666 the
  // frames at 1400 and 1666 make two, giving 6.006.
  const Step steps[] = {{1000, 0.0f}, {1100, 0.0f}, {1200, 0.0f}, {1332, 0.0f},
                        {1333, 5 * 3.003f}, {1400, 5 * 3.003f}, {1666, 2 * 3.003f}};
  for (const Step& s : steps) EXPECT_FLOAT_EQ(counter.frame(s.now), s.fps) << s.now;
  EXPECT_FLOAT_EQ(counter.value(), 2 * 3.003f);
}

TEST(ShaderTable, TheDeviceProgramsAreCreatedOnceAndCached) {
  device();
  for (uint32_t id : {0u, 2u}) {
    ASSERT_NE(vertexShader(id), nullptr) << id;
    ASSERT_NE(pixelShader(id), nullptr) << id;
    EXPECT_TRUE(vertexShader(id)->isValid());
  }
  EXPECT_EQ(vertexShader(1), nullptr);
  EXPECT_EQ(pixelShader(shaderCacheSize), nullptr);
  // Comparing addresses shows that a second creation pass keeps the existing object, so pointers
  // handed out earlier stay usable.
  VertexShader* before = vertexShader(0);
  ASSERT_TRUE(tryCreateShaders(&device()));
  EXPECT_EQ(vertexShader(0), before);
}

// A table ends at the entry with a null source. Tables are added and removed by address, so the
// same array must be passed to both calls.
const ShaderTableEntry extraShaders[] = {
    {7, PixelProgram, "void pixelMain() { target0 = vec4(0.5); }"},
    {0, 0, nullptr},
};
const ShaderTableEntry brokenShaders[] = {
    {9, PixelProgram, "void pixelMain() { target0 = undefinedThing; }"},
    {0, 0, nullptr},
};

TEST(ShaderTable, AProgramTheCacheCannotHoldIsAStartUpError) {
  device();
  static const ShaderTableEntry outside[] = {
      {shaderCacheSize, PixelProgram, "void pixelMain() { target0 = vec4(1.0); }"},
      {0, 0, nullptr},
  };
  static const ShaderTableEntry unknownKind[] = {
      {5, 2, "void pixelMain() { target0 = vec4(1.0); }"},
      {0, 0, nullptr},
  };
  struct Case {
    const ShaderTableEntry* table;
    const char* message;
  };
  // The expected texts are regular expressions matched against the child's stderr, hence the
  // escaped parentheses. The first table uses the smallest id that no longer fits: 20, where 19 is
  // the last slot.
  const Case cases[] = {
      {outside, "pixel program id 20 is outside the shader cache \\(ids 0 ... 19\\)"},
      {unknownKind, "program 5 has kind 2, neither vertex"},
  };
  // In this style the child process starts the test binary again and runs this test up to the exit
  // statement, so everything before that statement must be repeatable.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases) {
    addShaderTable(c.table);
    // The same bad table is tried both ways: tryCreateShaders() reports failure to its caller,
    // createShaders() ends the process with code 1. The latter happens in the child, so this
    // process can go on to remove the table.
    EXPECT_FALSE(tryCreateShaders(&device()));
    EXPECT_EXIT(createShaders(&device()), ::testing::ExitedWithCode(1), c.message);
    removeShaderTable(c.table);
    EXPECT_TRUE(tryCreateShaders(&device()));
  }
}

TEST(ShaderTable, AddedTablesAreCreatedAndBrokenProgramsAreFatal) {
  device();
  addShaderTable(extraShaders);
  ASSERT_TRUE(tryCreateShaders(&device()));
  ASSERT_NE(pixelShader(7), nullptr);
  // A source that does not compile still yields an object, marked invalid, which the caller must
  // delete. Through the table the same source leaves slot 9 empty instead.
  PixelShader* broken = device().createPixelShader(brokenShaders[0].source);
  EXPECT_FALSE(broken->isValid());
  delete broken;
  addShaderTable(brokenShaders);
  EXPECT_FALSE(tryCreateShaders(&device()));
  EXPECT_EQ(pixelShader(9), nullptr);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(createShaders(&device()), ::testing::ExitedWithCode(1), "does not compile");
  removeShaderTable(brokenShaders);
  EXPECT_TRUE(tryCreateShaders(&device()));
}

TEST(Window, OpensPresentsAndClosesWhenADisplayIsPresent) {
  // Either variable is enough to attempt a window; the test is skipped when both are unset.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
    GTEST_SKIP() << "no display";
  {
    GlGraphicsDevice window(GlBackend::Window);
    ASSERT_TRUE(window.init());
    ASSERT_TRUE(window.open(128, 96, 0, false, false, 0, nullptr));
    window.setTitle("Valcor window test");
    ASSERT_TRUE(window.beginFrame());
    window.clear(ClearColor, Color::Blue);
    window.endFrame();
    Array<uint8_t> rgba;
    ASSERT_TRUE(window.readBackBuffer(rgba));
    // The bytes are in RGBA order, so index 2 is the blue channel of the first pixel.
    EXPECT_EQ(rgba[2], 255);
    int32_t status = -1;
    // Stops as soon as the queue is empty; the limit of 100 keeps a steady stream of events from
    // hanging the test.
    for (int32_t i = 0; i < 100 && status != NoMessage; ++i) window.pumpMessages(status);
    window.close();
  }
  // The window device released every resource in its own context.
  device().makeCurrent();
  // The cache is static and serves one device at a time. It has to point at the shared device
  // again before that device is reset and used by later tests.
  RenderStateCache::setDevice(&device());
  ASSERT_TRUE(device().resetDevice());
}

}  // namespace
}  // namespace testing
}  // namespace valcor
