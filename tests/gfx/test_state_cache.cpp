// The render-state cache against the device calls it makes, the resource
// list's release order, and the base-class transform registers.
#include <cstring>

#include "gfx_support.h"

namespace valcor {
namespace testing {
namespace {

// The cache is static and the device is shared, so state set by one test would carry over into the
// next. Resetting on both sides gives each test a known state and call count to start from, and
// keeps its changes away from tests that run later.
class StateCache : public ::testing::Test {
 protected:
  void SetUp() override { resetState(); }
  void TearDown() override { resetState(); }
};

// Each setter stores the value that the reset has already left applied. The flush compares values
// rather than noting that a setter ran, so it has nothing to send.
TEST_F(StateCache, UnchangedStatesSendNothing) {
  RenderStateCache::setFlag(DepthWrite, true);
  RenderStateCache::setBlend(One, One, Add);
  RenderStateCache::setSamplerFilter(4, Bilinear);
  RenderStateCache::setViewport(0, 0, 0, 0);
  RenderStateCache::flushRenderState(false);
  EXPECT_EQ(device().calls, 0);
}

// The first flush must also record what it sent as applied. Otherwise the second one would find
// the same two differences and send them again.
TEST_F(StateCache, OnlyChangedStatesAreSentAndASecondFlushReturnsAtOnce) {
  RenderStateCache::setFlag(AlphaBlend, true);
  RenderStateCache::setSamplerAddress(7, Mirror);
  RenderStateCache::flushRenderState(false);
  EXPECT_EQ(device().log, (std::vector<std::string>{"setRenderFlag", "setSamplerAddress"}));
  device().resetCounts();
  RenderStateCache::flushRenderState(false);
  EXPECT_EQ(device().calls, 0);
  EXPECT_FALSE(RenderStateCache::isDirty());
}

// The expected list is the fixed order in which a flush walks the state: scissor, flags, three
// calls for each sampler, targets, then eleven single states. With 51 calls in total, the scissor
// and the eleven account for 12, which leaves 39 for flags, samplers and targets together. A new
// cached state needs its place in this list and a higher total.
TEST_F(StateCache, ForcedFlushSendsEveryStateInOrder) {
  RenderStateCache::flushRenderState(true);
  std::vector<std::string> expected = {"setScissorRect"};
  for (int32_t i = 0; i < renderFlagCount; ++i) expected.push_back("setRenderFlag");
  for (int32_t s = 0; s < samplerCount; ++s) {
    expected.push_back("setTexture");
    expected.push_back("setSamplerFilter");
    expected.push_back("setSamplerAddress");
  }
  for (int32_t i = 0; i < renderTargetCount; ++i) expected.push_back("setRenderTarget");
  for (const char* name : {"setAlphaTest", "setBlendFunc", "setDepthTarget", "setDepthFunc", "setFillMode",
                           "setCullMode", "setVertexShader", "setPixelShader", "setVertexBuffer", "setIndexBuffer",
                           "setViewport"})
    expected.push_back(name);
  EXPECT_EQ(device().log, expected);
  EXPECT_EQ(device().calls, 51);
}

// Moving from face 2 to face 3 of the same cube is a change although the pointer stays equal, so
// it costs a second call. Setting face 3 again costs none, hence two entries for three flushes.
TEST_F(StateCache, TargetAndFaceAreComparedTogether) {
  CubeTexture* cube = device().createCubeTexture(4, true, false, false, Argb8);
  RenderStateCache::setRenderTarget(1, cube, 2);
  RenderStateCache::flushRenderState(false);
  RenderStateCache::setRenderTarget(1, cube, 3);
  RenderStateCache::flushRenderState(false);
  RenderStateCache::setRenderTarget(1, cube, 3);
  RenderStateCache::flushRenderState(false);
  EXPECT_EQ(device().log, (std::vector<std::string>{"setRenderTarget", "setRenderTarget"}));
  // The slot is emptied and flushed before the cube is deleted, so that the applied state no
  // longer holds its pointer.
  RenderStateCache::setRenderTarget(1, nullptr, 0);
  RenderStateCache::flushRenderState(false);
  delete cube;
}

TEST_F(StateCache, PopRestoresTheStateOfBeforeThePush) {
  Texture* texture = device().createTexture(2, 2, false, false, false, Argb8);
  RenderStateCache::setBlend(SrcAlpha, InvSrcAlpha, Add);
  RenderStateCache::flushRenderState(false);
  // This has to be a copy: appliedState() returns a reference to the live state, which the later
  // flushes overwrite.
  RenderState before = RenderStateCache::appliedState();
  ASSERT_TRUE(RenderStateCache::pushRenderState());
  RenderStateCache::setBlend(One, Zero, Max);
  RenderStateCache::setTexture(5, texture);
  RenderStateCache::setCullMode(CounterClockwise);
  RenderStateCache::flushRenderState(false);
  // Popping only changes the wanted state. The device still has the pushed-over values until the
  // next flush, which is why the log is cleared after the pop and still receives the three calls
  // that undo them.
  ASSERT_TRUE(RenderStateCache::popRenderState());
  device().resetCounts();
  RenderStateCache::flushRenderState(false);
  EXPECT_EQ(std::memcmp(&RenderStateCache::appliedState(), &before, sizeof(RenderState)), 0);
  // The calls come in flush order (texture, blend, cull), not in the order in which the setters
  // ran above. States that were the same before and after the pop do not appear.
  EXPECT_EQ(device().log, (std::vector<std::string>{"setTexture", "setBlendFunc", "setCullMode"}));
  delete texture;
}

// The stack holds savedStateCapacity entries, and a push on a full stack returns false and leaves
// the count as it was. The cull mode is taken modulo 3 because 3 itself is out of range and would
// be replaced by the default. The entry at index 15 was saved after setting 15 % 3 = 0. As many
// pops as pushes succeed, and one more on the empty stack returns false.
TEST_F(StateCache, SeventeenthPushIsRefused) {
  for (int32_t i = 0; i < savedStateCapacity; ++i) {
    RenderStateCache::setCullMode(i % 3);
    EXPECT_TRUE(RenderStateCache::pushRenderState()) << i;
  }
  EXPECT_FALSE(RenderStateCache::pushRenderState());
  EXPECT_EQ(RenderStateCache::savedCount(), savedStateCapacity);
  EXPECT_EQ(RenderStateCache::savedState(15).cullMode, 0);
  for (int32_t i = 0; i < savedStateCapacity; ++i) EXPECT_TRUE(RenderStateCache::popRenderState());
  EXPECT_FALSE(RenderStateCache::popRenderState());
}

// A reset is partial: the values set here for scissor, sampler address and vertex format survive
// it, while the Trilinear filter and the depth test go back to Bilinear and off. Code that resets
// the cache therefore can't count on getting Wrap addressing back.
TEST_F(StateCache, ResetKeepsSamplerAddressesFormatAndScissor) {
  int32_t rect[4] = {1, 2, 3, 4};
  RenderStateCache::setScissor(rect);
  RenderStateCache::setSamplerAddress(2, Clamp);
  RenderStateCache::setSamplerFilter(2, Trilinear);
  RenderStateCache::setVertexBuffer(nullptr, PosColor);
  RenderStateCache::setFlag(DepthTest, true);
  RenderStateCache::resetRenderState();
  const RenderState& s = RenderStateCache::currentState();
  EXPECT_EQ(s.samplerAddress[2], Clamp);
  EXPECT_EQ(s.samplerFilter[2], Bilinear);
  EXPECT_EQ(s.vertexFormat, PosColor);
  EXPECT_EQ(s.scissor[3], 4);
  EXPECT_EQ(s.flags[DepthTest], 0);
  EXPECT_EQ(s.flags[DepthWrite], 1);
  EXPECT_EQ(s.flags[ColorWrite], 1);
  EXPECT_EQ(s.depthFunc, LessEqual);
  EXPECT_EQ(s.blendSource, One);
  EXPECT_EQ(s.blendDest, One);
}

// The values lie on both sides of the valid ranges, such as 10 and -1 for the blend factors, and
// each is replaced by the default instead of being clamped to the nearest end. The last three
// calls pass a bad index rather than a bad value, and must not disturb the fields checked below.
TEST_F(StateCache, OutOfRangeEnumerationsTakeTheirDefaults) {
  RenderStateCache::setBlend(10, -1, 5);
  RenderStateCache::setCullMode(3);
  RenderStateCache::setSamplerFilter(0, 7);
  RenderStateCache::setSamplerAddress(0, -2);
  RenderStateCache::setFlag(9, true);
  RenderStateCache::setTexture(10, nullptr);
  RenderStateCache::setRenderTarget(4, nullptr, 0);
  const RenderState& s = RenderStateCache::currentState();
  EXPECT_EQ(s.blendSource, One);
  EXPECT_EQ(s.blendDest, One);
  EXPECT_EQ(s.blendOp, Add);
  EXPECT_EQ(s.cullMode, None);
  EXPECT_EQ(s.samplerFilter[0], Bilinear);
  EXPECT_EQ(s.samplerAddress[0], Wrap);
  // The device itself maps what it is handed the same way.
  device().setBlendFunc(42, 42, 42);
  // These are read from the GL context itself, since the cache was bypassed and can't show what
  // the device made of 42.
  GLint source = 0, op = 0;
  glGetIntegerv(GL_BLEND_SRC_RGB, &source);
  glGetIntegerv(GL_BLEND_EQUATION_RGB, &op);
  EXPECT_EQ(source, GL_ONE);
  EXPECT_EQ(op, GL_FUNC_ADD);
}

// A zero in either dimension is enough to make the resize a no-op, and the old size is kept.
TEST_F(StateCache, ResizeToTheSameSizeOrToNothingDoesNothing) {
  device().resize(backSize, backSize);
  device().resize(0, 300);
  device().resize(300, 0);
  EXPECT_EQ(device().calls, 0);
  EXPECT_EQ(device().size(), (Size{backSize, backSize}));
}

TEST_F(StateCache, ResizeResetsTheCacheAndForcesAFlushWithTheNewViewport) {
  Texture* texture = device().createTexture(2, 2, false, false, false, Argb8);
  RenderStateCache::setTexture(0, texture);
  RenderStateCache::setFlag(DepthTest, true);
  RenderStateCache::flushRenderState(false);
  device().resetCounts();
  device().resize(32, 16);
  EXPECT_EQ(device().size(), (Size{32, 16}));
  // This is the same total as in a forced flush, so the resize sends every state again, whether or
  // not it changed.
  EXPECT_EQ(device().calls, 51);
  const RenderState& a = RenderStateCache::appliedState();
  // The reset drops the binding from the cache but leaves the texture alive, as its GL name below
  // shows. The test still owns it and deletes it at the end.
  EXPECT_EQ(a.textures[0], nullptr);
  EXPECT_EQ(a.flags[DepthTest], 0);
  EXPECT_EQ(a.viewport[2], 32);
  EXPECT_EQ(a.viewport[3], 16);
  EXPECT_NE(texture->glName(), 0u);
  // The device is shared, so its original size has to be put back for the tests that follow.
  device().resize(backSize, backSize);
  EXPECT_EQ(device().size(), (Size{backSize, backSize}));
  delete texture;
}

TEST_F(StateCache, SizeEventsBeforeTheDeviceOpensAreIgnored) {
  {
    // The inner scope destroys this device before the shared one is attached to the cache again.
    // While unopened it keeps its 800 by 600 size whatever it is told, pumps no messages and
    // refuses to begin a frame.
    GlGraphicsDevice unopened(GlBackend::Headless);
    unopened.resize(1024, 768);
    EXPECT_EQ(unopened.size(), (Size{800, 600}));
    int32_t status = -1;
    unopened.pumpMessages(status);
    EXPECT_EQ(status, NoMessage);
    EXPECT_FALSE(unopened.beginFrame());
  }
  // The new device took over the cache; hand it back.
  RenderStateCache::setDevice(&device());
  int32_t status = -1;
  device().pumpMessages(status);
  EXPECT_EQ(status, NoMessage);
}

// Resources that record the order of their release and restore calls.
std::vector<std::string> resourceLog;

// Constructing one is enough to put it in the resource list, so the order of declaration in a test
// is the creation order. The releases flag is what release() returns, which lets a test simulate a
// resource that refuses. The call is logged even then.
class FakeResource : public GpuResource {
 public:
  FakeResource(const char* n, int32_t o, bool r = true) : name(n), order(o), releases(r) {}
  int32_t releaseOrder() const override { return order; }
  bool restore() override {
    resourceLog.push_back(std::string("restore ") + name);
    return true;
  }
  bool release() override {
    resourceLog.push_back(std::string("release ") + name);
    return releases;
  }
  const char* name;
  int32_t order;
  bool releases;
};

// Keeps the entries whose resource name starts with "fake"; the leading space ties the match to
// the start of the name.
std::vector<std::string> fakeEntries() {
  std::vector<std::string> out;
  for (const std::string& s : resourceLog)
    if (s.find(" fake") != std::string::npos) out.push_back(s);
  return out;
}

// Release goes by descending releaseOrder, and from newest to oldest within one order: C and A
// (order 1), then D and B (order 0). Restore runs through exactly the reverse, so what was
// released last comes back first.
TEST_F(StateCache, TexturesAreReleasedFirstAndRestoredLastInCreationOrder) {
  resourceLog.clear();
  {
    FakeResource a("fakeA", 1), b("fakeB", 0), c("fakeC", 1), d("fakeD", 0);
    ASSERT_TRUE(releaseAllResources());
    ASSERT_TRUE(restoreAllResources());
    EXPECT_EQ(fakeEntries(), (std::vector<std::string>{"release fakeC", "release fakeA", "release fakeD",
                                                        "release fakeB", "restore fakeB", "restore fakeD",
                                                        "restore fakeA", "restore fakeC"}));
  }
  // With the fakes destroyed, the list must hold no null entry in their place.
  EXPECT_EQ(resourceList().indexOf(nullptr), -1);
}

// Release runs from newest to oldest, so C is released, B refuses, and A is never asked.
TEST_F(StateCache, ReleaseStopsAtTheFirstFailure) {
  resourceLog.clear();
  {
    FakeResource a("fakeA", 1), b("fakeB", 1, false), c("fakeC", 1);
    EXPECT_FALSE(releaseAllResources());
    EXPECT_EQ(fakeEntries(), (std::vector<std::string>{"release fakeC", "release fakeB"}));
    // Brings back whatever the interrupted release had already let go, so that later tests find
    // their resources usable.
    restoreAllResources();
  }
}

TEST_F(StateCache, ResetDeviceRestoresEveryRegisteredResource) {
  resourceLog.clear();
  {
    FakeResource a("fakeA", 0);
    ASSERT_TRUE(device().resetDevice());
    EXPECT_EQ(fakeEntries(), (std::vector<std::string>{"release fakeA", "restore fakeA"}));
  }
}

// A register is four floats, hence the factors of 4 in the offsets. Registers 0 to 3 hold world *
// view * projection, 8 to 11 world * view, 12 to 15 the normal matrix and 16 to 19 world.
TEST_F(StateCache, SetTransformsFillsTheRegisters) {
  Matrix4x4 world = Matrix4x4::identity();
  world.m[12] = 2.0f;
  Matrix4x4 view = Matrix4x4::identity();
  view.m[0] = 2.0f;
  Matrix4x4 projection = Matrix4x4::identity();
  projection.m[10] = 0.5f;
  projection.m[14] = 0.25f;
  CountingDevice& d = device();
  d.setTransforms(world, view, projection);
  // The same transforms are set twice, so registers 21 to 24 equal registers 0 to 3 whether that
  // block follows the current call or the one before it.
  d.setTransforms(world, view, projection);
  const float* r = d.vertexRegisterCopy;
  Matrix4x4 wvp = world * view * projection;
  EXPECT_EQ(std::memcmp(r + 21 * 4, r, 16 * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(r, wvp.m, sizeof(wvp.m)), 0);
  EXPECT_EQ(std::memcmp(r + 16 * 4, world.m, sizeof(world.m)), 0);
  Matrix4x4 worldView = world * view;
  EXPECT_EQ(std::memcmp(r + 8 * 4, worldView.m, sizeof(worldView.m)), 0);
  // Normal matrix: wvp without its translation row, inverted, transposed.
  EXPECT_FLOAT_EQ(r[12 * 4 + 0], 0.5f);
  EXPECT_FLOAT_EQ(r[12 * 4 + 10], 2.0f);
  EXPECT_FLOAT_EQ(r[12 * 4 + 3], 0.0f);
  EXPECT_EQ(d.getWorld(), world);
}

// The axes are columns of the view matrix, scaled to unit length. Right is (3, 4, 0) / 5 = (0.6,
// 0.8, 0), up is (0, 2, 0) / 2, and forward is (0, 0, -5) / 5.
TEST_F(StateCache, CameraAxesAreTheNormalisedViewColumns) {
  Matrix4x4 view = Matrix4x4::identity();
  view.m[0] = 3.0f;
  view.m[4] = 4.0f;
  view.m[5] = 2.0f;
  view.m[6] = 0.0f;
  view.m[10] = -5.0f;
  device().setTransforms(Matrix4x4::identity(), view, Matrix4x4::identity());
  Vector3 right, up, forward;
  device().getCameraAxes(right, up, &forward);
  EXPECT_FLOAT_EQ(right.x, 0.6f);
  EXPECT_FLOAT_EQ(right.y, 0.8f);
  EXPECT_FLOAT_EQ(up.y, 1.0f);
  EXPECT_FLOAT_EQ(forward.z, -1.0f);
  // The forward axis is optional, and a null pointer must be accepted.
  device().getCameraAxes(right, up, nullptr);
}

TEST_F(StateCache, PixelConstantSettersWidenTheirValues) {
  // Read back through a program that copies register 5.
  PixelShader* program = pixelProgram("void pixelMain() { target0 = pc[5]; }");
  // A float target is needed because several expected values exceed 1 and would be clamped in an
  // 8-bit format. All of them are exact in half precision.
  Texture* target = device().createTexture(1, 1, true, false, false, Rgba16F);
  RenderStateCache::setRenderTarget(0, target, 0);
  RenderStateCache::setViewport(0, 0, 1, 1);
  RenderStateCache::setVertexShader(vertexShader(0));
  RenderStateCache::setPixelShader(program);
  struct Case {
    void (*set)(GraphicsDevice&);
    float expected[4];
  };
  // Missing components become 0, except that a single float is written to both x and y. Colour
  // bytes are scaled so that 255 gives 1.
  const Case cases[] = {
      {[](GraphicsDevice& d) { d.setPixelConstant(5, 0.5f); }, {0.5f, 0.5f, 0, 0}},
      {[](GraphicsDevice& d) { d.setPixelConstant(5, Vector2{0.25f, 2.0f}); }, {0.25f, 2.0f, 0, 0}},
      {[](GraphicsDevice& d) { d.setPixelConstant(5, Vector3{1, 2, 3}); }, {1, 2, 3, 0}},
      {[](GraphicsDevice& d) { d.setPixelConstant(5, Color::fromBytes(255, 0, 255, 0)); }, {1, 0, 1, 0}},
      {[](GraphicsDevice& d) { d.setPixelConstant(5, Vector4{4, 3, 2, 1}); }, {4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    c.set(device());
    drawQuad(0, 0, 1, 1, 1, 1);
    std::vector<float> v = readTexture(*target, 1, 1);
    for (int32_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(v[k], c.expected[k]) << k;
  }
  // Registers past the file are ignored rather than written out of bounds.
  float many[8 * 4] = {};
  // Starts two registers before the end, so two of the eight fit and six fall outside. The vertex
  // call below starts past the end altogether.
  device().setPixelShaderConstants(pixelRegisterCount - 2, 8, many);
  device().setVertexShaderConstants(vertexRegisterCount + 5, 1, many);
  // Detaches the target and flushes before it is deleted, so the device is not left with it as
  // render target.
  RenderStateCache::setRenderTarget(0, nullptr, 0);
  RenderStateCache::flushRenderState(false);
  delete target;
  delete program;
}

}  // namespace
}  // namespace testing
}  // namespace valcor
