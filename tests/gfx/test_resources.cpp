// Texture formats, render targets, cube and volume textures, and resources
// across a device reset.
#include <cstring>

#include "gfx_support.h"

namespace valcor {
namespace testing {
namespace {

// Creates textures, cube maps, volumes and render targets on the shared device, draws through the
// render state cache, and compares what is read back with known texels. A typical test writes a
// CPU copy with lock(), calls upload(), binds the texture, draws a quad and reads the target or
// the back buffer. Setters change a pending state block that reaches the device at a flush, so the
// tests flush before they clear or query the device directly. Because the cache holds plain
// pointers, textures and targets are unbound before they are deleted, and the fixture returns the
// state to its defaults around each test.
class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    resetState();
    // Drawing needs an open frame. If it cannot be opened, the fatal failure skips the test body,
    // but TearDown() still runs.
    ASSERT_TRUE(device().beginFrame());
  }
  void TearDown() override {
    // The reset changes just the pending block; the flush after it carries the defaults to the
    // device, so the next test does not inherit this one's bindings.
    RenderStateCache::resetRenderState();
    RenderStateCache::flushRenderState(true);
  }

  // Copies texture 0 texel for texel into `target` (width x height).
  void copyInto(TextureResource* target, int32_t width, int32_t height, PixelShader* program) {
    RenderStateCache::setRenderTarget(0, target, 0);
    RenderStateCache::setViewport(0, 0, width, height);
    // Point filtering gives each target pixel a single texel instead of a blend. It replaces
    // whatever filter the caller had put on sampler 0.
    RenderStateCache::setSamplerFilter(0, Point);
    RenderStateCache::setVertexShader(vertexShader(0));
    RenderStateCache::setPixelShader(program);
    drawQuad(0, 0, width, height, width, height);
    // Detaches the target before the caller reads or deletes it. A null target 0 means the back
    // buffer, and a viewport of zero size means all of it.
    RenderStateCache::setRenderTarget(0, nullptr, 0);
    RenderStateCache::setViewport(0, 0, 0, 0);
    RenderStateCache::flushRenderState(false);
  }
};

uint16_t half(float f) {
  // Exact for the small dyadic values used here.
  uint32_t bits;
  // Copies the bits out, since reading a float through an integer pointer would be undefined
  // behaviour.
  std::memcpy(&bits, &f, 4);
  uint32_t sign = (bits >> 16) & 0x8000, exponent = (bits >> 23) & 0xFF, mantissa = bits & 0x7FFFFF;
  // Zero keeps its sign. Floats too small to be normalised have the same exponent field and also
  // become zero.
  if (exponent == 0) return uint16_t(sign);
  // Moves the exponent from bias 127 to bias 15 and keeps the top ten mantissa bits. For 0.75 the
  // exponent field 126 becomes 14 and the mantissa 0x200, giving 0x3A00. There is no rounding and
  // no range check: values beyond the normal half range would spill into other bits.
  return uint16_t(sign | ((exponent - 127 + 15) << 10) | (mantissa >> 13));
}

struct FormatCase {
  int32_t format;
  // Bytes of one texel in the format's memory layout.
  std::vector<uint8_t> texel;
  // Sampled red, green, blue and alpha. Channels the format does not store are expected as 1,
  // green and blue included, where OpenGL by itself would fill those two with 0.
  float expected[4];
};

std::vector<uint8_t> bytesOf(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

std::vector<FormatCase> formatCases() {
  std::vector<FormatCase> cases;
  // Despite the name, memory order is blue, green, red, alpha: the byte at index 2, 0x80, comes
  // back as red 128/255 and the first, 0x20, as blue 32/255.
  uint8_t argb[4] = {0x20, 0x40, 0x80, 0xFF};
  cases.push_back({Argb8, bytesOf(argb, 4), {128 / 255.0f, 64 / 255.0f, 32 / 255.0f, 1.0f}});
  // Here red comes first: 0x8000 is 32768 of 65535.
  uint16_t rgba16[4] = {0x8000, 0x4000, 0x2000, 0xFFFF};
  cases.push_back({Rgba16, bytesOf(rgba16, 8), {32768 / 65535.0f, 16384 / 65535.0f, 8192 / 65535.0f, 1.0f}});
  // -1.5 and 4.0 lie outside 0 to 1, so clamping anywhere on the way would show up.
  uint16_t rgba16f[4] = {half(0.5f), half(-1.5f), half(4.0f), half(0.25f)};
  cases.push_back({Rgba16F, bytesOf(rgba16f, 8), {0.5f, -1.5f, 4.0f, 0.25f}});
  uint16_t r16f = half(0.75f);
  cases.push_back({R16F, bytesOf(&r16f, 2), {0.75f, 1.0f, 1.0f, 1.0f}});
  float r32f = 0.125f;
  cases.push_back({R32F, bytesOf(&r32f, 4), {0.125f, 1.0f, 1.0f, 1.0f}});
  uint16_t rg16f[2] = {half(0.5f), half(0.25f)};
  cases.push_back({Rg16F, bytesOf(rg16f, 4), {0.5f, 0.25f, 1.0f, 1.0f}});
  float rg32f[2] = {0.375f, -2.0f};
  cases.push_back({Rg32F, bytesOf(rg32f, 8), {0.375f, -2.0f, 1.0f, 1.0f}});
  float rgba32f[4] = {0.625f, -3.0f, 12.5f, 1.5f};
  cases.push_back({Rgba32F, bytesOf(rgba32f, 16), {0.625f, -3.0f, 12.5f, 1.5f}});
  return cases;
}

TEST_F(Resources, EveryColourFormatIsUploadedAndSampledBack) {
  constexpr int32_t w = 4, h = 2;
  // A half-float target keeps negative values and values above 1. It stores 16-bit normalised
  // values only approximately, which is why the comparison allows 1e-3.
  Texture* target = device().createTexture(w, h, true, false, false, Rgba16F);
  for (const FormatCase& c : formatCases()) {
    Texture* texture = device().createTexture(w, h, false, false, false, c.format);
    // The copy below uses this size as its stride. A mismatch must stop the test before it writes
    // misplaced texels or runs past the CPU copy.
    ASSERT_EQ(bytesPerTexel(c.format), c.texel.size());
    uint8_t* pixels = texture->lock();
    ASSERT_NE(pixels, nullptr);
    // The last texel keeps the 0xFF fill of a new CPU copy except for
    // Argb8, where it is opaque white.
    for (int32_t i = 0; i < w * h - 1; ++i) std::memcpy(pixels + i * c.texel.size(), c.texel.data(), c.texel.size());
    texture->upload();
    RenderStateCache::setTexture(0, texture);
    copyInto(target, w, h, pixelShader(0));
    std::vector<float> values = readTexture(*target, w, h);
    for (int32_t k = 0; k < 4; ++k)
      EXPECT_NEAR(values[k], c.expected[k], 1e-3) << "format " << c.format << " channel " << k;
    // Texel 7, the last of the 4 x 2, was left at the 0xFF fill. In these two formats all bits set
    // means 1.0; in the floating-point formats it is a NaN, which no comparison could match.
    if (c.format == Argb8 || c.format == Rgba16) {
      for (int32_t k = 0; k < 4; ++k) EXPECT_NEAR(values[(w * h - 1) * 4 + k], 1.0f, 1e-3);
    }
    // Unbinds before the delete, so the cache is not left with a pointer to a destroyed texture
    // when the next format is bound.
    RenderStateCache::setTexture(0, nullptr);
    delete texture;
  }
  delete target;
}

TEST_F(Resources, NewCpuCopiesAreFilledWithFF) {
  Texture* texture = device().createTexture(3, 5, false, true, false, Rgba16);
  CubeTexture* cube = device().createCubeTexture(4, false, false, false, Argb8);
  VolumeTexture* volume = device().createVolumeTexture(2, 3, 4, false, false, R32F);
  auto allFF = [](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (p[i] != 0xFF) return false;
    return true;
  };
  // Sizes are width x height x bytes per texel: 3 * 5 * 8 = 120 for Rgba16. Each 4 x 4 Argb8 face
  // has 64 bytes and the R32F volume 2 * 3 * 4 * 4 = 96.
  EXPECT_TRUE(allFF(texture->lock(), 3 * 5 * 8));
  for (int32_t face = 0; face < 6; ++face) EXPECT_TRUE(allFF(cube->lockFace(face), 4 * 4 * 4)) << face;
  // Faces run from 0 to 5; one past the end gives null rather than memory of another face.
  EXPECT_EQ(cube->lockFace(6), nullptr);
  EXPECT_TRUE(allFF(volume->lock(), 2 * 3 * 4 * 4));
  Texture* target = device().createTexture(8, 8, true, false, false, Argb8);
  // The third argument makes this texture a render target, and such a texture has no CPU copy to
  // lock.
  EXPECT_EQ(target->lock(), nullptr);
  EXPECT_EQ(target->size(), (Size{8, 8}));
  delete texture;
  delete cube;
  delete volume;
  delete target;
}

constexpr const char* writeFourTargets = R"(
void pixelMain() {
  target0 = pc[0];
  target1 = pc[1];
  target2 = pc[2];
  target3 = pc[3];
}
)";

TEST_F(Resources, FourRenderTargetsAreWrittenAtOnce) {
  PixelShader* program = pixelProgram(writeFourTargets);
  Texture* targets[4];
  for (int32_t i = 0; i < 4; ++i) {
    targets[i] = device().createTexture(4, 4, true, false, false, Rgba16F);
    RenderStateCache::setRenderTarget(i, targets[i], 0);
    // Each target gets its own colour, so swapped attachments would be noticed: target 1 receives
    // (0.25, 0.75, 0.5, 1) and target 3 (0.75, 0.25, 0.5, 1). Multiples of a quarter are exact in
    // half floats.
    device().setPixelConstant(uint32_t(i), Vector4{0.25f * float(i), 1.0f - 0.25f * float(i), 0.5f, 1.0f});
  }
  RenderStateCache::setViewport(0, 0, 4, 4);
  RenderStateCache::setVertexShader(vertexShader(0));
  RenderStateCache::setPixelShader(program);
  drawQuad(0, 0, 4, 4, 4, 4);
  for (int32_t i = 0; i < 4; ++i) {
    std::vector<float> v = readTexture(*targets[i], 4, 4);
    EXPECT_FLOAT_EQ(v[0], 0.25f * float(i)) << i;
    // The first texel is checked for red and the sixteenth for green, so a quad that misses part
    // of the target fails.
    EXPECT_FLOAT_EQ(v[15 * 4 + 1], 1.0f - 0.25f * float(i)) << i;
    RenderStateCache::setRenderTarget(i, nullptr, 0);
  }
  // Target 0 back on the back buffer, the others unbound.
  RenderStateCache::setViewport(0, 0, 0, 0);
  RenderStateCache::flushRenderState(false);
  device().clear(ClearColor, Color::Green);
  // Pixels are packed with red in the top byte and alpha in the lowest. Green here shows that the
  // clear went to the back buffer and not to a target still attached.
  EXPECT_EQ(pixelAt(presentAndRead(), 3, 3), 0x00FF00FFu);
  for (Texture* t : targets) delete t;
  delete program;
}

constexpr const char* sampleCube = R"(
layout(binding = 0) uniform samplerCube cube;
void pixelMain() { target0 = texture(cube, pc[0].xyz); }
)";

TEST_F(Resources, CubeFacesAreSampledInTheirDirections) {
  PixelShader* program = pixelProgram(sampleCube);
  CubeTexture* cube = device().createCubeTexture(4, false, false, false, Argb8);
  // Face f holds 40f in its top half and 255 - 40f in its bottom half. The twelve values, such as
  // 80 and 175 for face 2, all differ, so a wrong face or a flipped one cannot pass by chance.
  for (int32_t face = 0; face < 6; ++face) {
    uint8_t* p = cube->lockFace(face);
    for (int32_t i = 0; i < 16; ++i) {
      // Rows 0-1 (the top) carry the face number, rows 2-3 its complement.
      uint8_t value = uint8_t(i < 8 ? 40 * face : 255 - 40 * face);
      p[i * 4 + 0] = p[i * 4 + 1] = p[i * 4 + 2] = value;
      p[i * 4 + 3] = 255;
    }
    cube->upload();
  }
  struct Case {
    // The shader reads xyz and ignores the fourth component. For (1, 0.5, 0) the largest axis
    // selects +X and the vertical coordinate is (1 - 0.5) / 2 = 0.25, which is row 1 of 4 and thus
    // the top half.
    Vector4 direction;
    uint8_t expected;
  };
  // Direction components toward the face's upper half (+Y for the side
  // faces, +Z for +Y, -Z for -Y).
  const Case cases[] = {
      {{1, 0.5f, 0, 0}, 0},        {{-1, 0.5f, 0, 0}, 40},      {{0, 1, -0.5f, 0}, 80},
      {{0, -1, 0.5f, 0}, 120},     {{0, 0.5f, 1, 0}, 160},      {{0, 0.5f, -1, 0}, 200},
      {{1, -0.5f, 0, 0}, 255},     {{0, -0.5f, -1, 0}, 255 - 200},
  };
  RenderStateCache::setTexture(0, cube);
  RenderStateCache::setSamplerFilter(0, Point);
  RenderStateCache::setVertexShader(vertexShader(0));
  RenderStateCache::setPixelShader(program);
  for (const Case& c : cases) {
    // The direction is the same across the whole quad, so any covered pixel gives the answer.
    device().setPixelConstant(0, c.direction);
    drawQuad(0, 0, backSize, backSize, backSize, backSize);
    uint32_t p = pixelAt(presentAndRead(), 5, 5);
    EXPECT_EQ(p >> 24, c.expected) << c.direction.x << " " << c.direction.y << " " << c.direction.z;
  }
  RenderStateCache::setTexture(0, nullptr);
  delete cube;
  delete program;
}

TEST_F(Resources, RenderingIntoACubeFaceIsSampledFromThatFace) {
  PixelShader* program = pixelProgram(sampleCube);
  CubeTexture* cube = device().createCubeTexture(4, true, false, false, Argb8);
  for (int32_t face = 0; face < 6; ++face) {
    RenderStateCache::setRenderTarget(0, cube, face);
    RenderStateCache::setViewport(0, 0, 4, 4);
    // Without this flush the clear would act on the previously applied target, and the colours
    // would land one face late.
    RenderStateCache::flushRenderState(false);
    device().clear(ClearColor, Color::fromBytes(uint8_t(30 * face), 0, 0, 255));
  }
  // The cube must stop being the render target before it is sampled; reading a texture while
  // drawing into it is undefined in OpenGL.
  RenderStateCache::setRenderTarget(0, nullptr, 0);
  RenderStateCache::setViewport(0, 0, 0, 0);
  RenderStateCache::setTexture(0, cube);
  RenderStateCache::setVertexShader(vertexShader(0));
  RenderStateCache::setPixelShader(program);
  device().setPixelConstant(0, Vector4{0, -1, 0, 0});
  drawQuad(0, 0, backSize, backSize, backSize, backSize);
  // Straight down selects face 3, which was cleared to red 30 * 3 = 90, or 0x5A.
  EXPECT_EQ(pixelAt(presentAndRead(), 7, 7), 0x5A0000FFu);
  RenderStateCache::setTexture(0, nullptr);
  delete cube;
  delete program;
}

constexpr const char* sampleVolume = R"(
layout(binding = 0) uniform sampler3D volume;
void pixelMain() { target0 = texture(volume, pc[0].xyz); }
)";

TEST_F(Resources, VolumeSlicesAreSampledByTheThirdCoordinate) {
  PixelShader* program = pixelProgram(sampleVolume);
  VolumeTexture* volume = device().createVolumeTexture(2, 2, 4, false, false, Argb8);
  uint8_t* p = volume->lock();
  for (int32_t slice = 0; slice < 4; ++slice)
    for (int32_t i = 0; i < 4; ++i) {
      // Slices follow one another, four texels each. Texel 1 of slice 2 is therefore texel 9 and
      // starts at byte 36.
      uint8_t* t = p + (slice * 4 + i) * 4;
      t[0] = uint8_t(i * 10);
      t[1] = 0;
      t[2] = uint8_t(50 * slice);
      t[3] = 255;
    }
  volume->upload();
  RenderStateCache::setTexture(0, volume);
  RenderStateCache::setSamplerFilter(0, Point);
  RenderStateCache::setVertexShader(vertexShader(0));
  RenderStateCache::setPixelShader(program);
  for (int32_t slice = 0; slice < 4; ++slice) {
    // Texel (1, 0) of the slice: x = 0.75, y = 0.25.
    device().setPixelConstant(0, Vector4{0.75f, 0.25f, (float(slice) + 0.5f) / 4.0f, 0});
    drawQuad(0, 0, backSize, backSize, backSize, backSize);
    uint32_t pixel = pixelAt(presentAndRead(), 3, 3);
    // The index within the slice was written to blue and the slice to red. Slice 3 is sampled at z
    // = 3.5 / 4 = 0.875, the centre of its layer, and gives 0x96000AFF.
    EXPECT_EQ(pixel, uint32_t(50 * slice) << 24 | 10u << 8 | 0xFF) << slice;
  }
  RenderStateCache::setTexture(0, nullptr);
  delete volume;
  delete program;
}

TEST_F(Resources, DepthTargetsHaveNoTextureAndTestDepth) {
  Texture* depth = device().createTexture(8, 8, true, false, false, Depth24);
  Texture* color = device().createTexture(8, 8, true, false, false, Argb8);
  EXPECT_EQ(depth->glName(), 0u);
  EXPECT_NE(depth->depthSurface(), 0u);
  RenderStateCache::setTexture(3, depth);
  RenderStateCache::flushRenderState(false);
  // Starts at a value the query cannot return for a binding, so a query that writes nothing does
  // not pass as "no texture".
  GLint bound = -1;
  glGetIntegeri_v(GL_TEXTURE_BINDING_2D, 3, &bound);
  EXPECT_EQ(bound, 0);
  RenderStateCache::setTexture(3, nullptr);

  // This program writes four outputs, but just one colour target is attached here; OpenGL discards
  // the rest.
  PixelShader* program = pixelProgram(writeFourTargets);
  RenderStateCache::setRenderTarget(0, color, 0);
  RenderStateCache::setDepthTarget(depth);
  RenderStateCache::setViewport(0, 0, 8, 8);
  RenderStateCache::setFlag(DepthTest, true);
  RenderStateCache::setVertexShader(vertexShader(0));
  RenderStateCache::setPixelShader(program);
  RenderStateCache::flushRenderState(false);
  // Colour and depth are cleared together after the flush, so the first quad meets a fresh depth
  // value and passes LessEqual.
  device().clear(ClearColor | ClearDepth, Color::Black);
  struct Step {
    int32_t depthFunc;
    float red;
    float expectedRed;
  };
  // Every quad lies at depth 0.5: Less refuses the second, LessEqual takes it.
  for (Step s : {Step{LessEqual, 1.0f, 1.0f}, Step{Less, 0.0f, 1.0f}, Step{LessEqual, 0.0f, 0.0f}}) {
    // The comparison is written straight into the pending block and takes effect with the quad
    // drawn below. Red then goes 1, stays 1 because Less refuses an equal depth, and turns 0 under
    // LessEqual.
    RenderStateCache::currentState().depthFunc = s.depthFunc;
    device().setPixelConstant(0, Vector4{s.red, 1, 0, 1});
    drawQuad(0, 0, 8, 8, 8, 8);
    EXPECT_FLOAT_EQ(readTexture(*color, 8, 8)[0], s.expectedRed) << s.depthFunc;
  }
  RenderStateCache::setDepthTarget(nullptr);
  RenderStateCache::setRenderTarget(0, nullptr, 0);
  RenderStateCache::flushRenderState(false);
  delete program;
  delete depth;
  delete color;
}

TEST_F(Resources, MipmapsAreBuiltAndTrilinearMinificationReadsThem) {
  // A 16 x 16 one-texel checker board: every level from 1 on is mid grey.
  Texture* texture = device().createTexture(16, 16, false, true, false, Argb8);
  EXPECT_TRUE(texture->hasMipLevels());
  uint8_t* p = texture->lock();
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      // A 2 x 2 block holds two white and two black texels. Level 1 thus averages 127.5, about 0.5
      // after rounding to a byte, and further levels average equal greys.
      uint8_t v = (x + y) % 2 == 0 ? 255 : 0;
      uint8_t* t = p + (y * 16 + x) * 4;
      t[0] = t[1] = t[2] = v;
      t[3] = 255;
    }
  texture->upload();
  Texture* target = device().createTexture(2, 2, true, false, false, Rgba16F);
  RenderStateCache::setTexture(0, texture);
  RenderStateCache::setSamplerFilter(0, Trilinear);
  copyInto(target, 2, 2, pixelShader(0));
  // Minified eight times, the checker board averages out.
  std::vector<float> v = readTexture(*target, 2, 2);
  EXPECT_NEAR(v[0], 0.5f, 0.02f);
  // A single-level copy has nothing to average: point sampling picks
  // one texel.
  Texture* flat = device().createTexture(16, 16, false, false, false, Argb8);
  EXPECT_FALSE(flat->hasMipLevels());
  // Reads the first texture's CPU copy, which is still there after its upload, so that texture
  // must not be deleted earlier.
  std::memcpy(flat->lock(), p, 16 * 16 * 4);
  flat->upload();
  RenderStateCache::setTexture(0, flat);
  copyInto(target, 2, 2, pixelShader(0));
  v = readTexture(*target, 2, 2);
  EXPECT_TRUE(v[0] == 0.0f || v[0] == 1.0f) << v[0];
  RenderStateCache::setTexture(0, nullptr);
  delete texture;
  delete flat;
  delete target;
}

TEST_F(Resources, OcclusionQueryCountsTheSamplesDrawn) {
  RenderStateCache::setVertexShader(vertexShader(0));
  RenderStateCache::setPixelShader(pixelShader(0));
  RenderStateCache::setViewport(0, 0, 0, 0);
  RenderStateCache::flushRenderState(false);
  device().beginQuery();
  // The quad covers 16 x 8 pixels of the back buffer, so 128 samples are expected with one sample
  // per pixel.
  drawQuad(0, 0, 16, 8, backSize, backSize);
  EXPECT_EQ(device().endQuery(), 16u * 8u);
  // Ending a query that was not begun gives 0, not the previous count again.
  EXPECT_EQ(device().endQuery(), 0u);
}

TEST_F(Resources, ResetKeepsTextureContentsAndDropsTargetContents) {
  Texture* texture = device().createTexture(4, 4, false, false, false, Argb8);
  uint8_t* p = texture->lock();
  for (int32_t i = 0; i < 16; ++i) {
    // Byte 0 is blue and differs in every texel, so the later check of texel 5 also proves that
    // texels kept their places.
    p[i * 4 + 0] = uint8_t(i * 16);
    p[i * 4 + 1] = 7;
    p[i * 4 + 2] = 99;
    p[i * 4 + 3] = 255;
  }
  texture->upload();
  Texture* target = device().createTexture(4, 4, true, false, false, Argb8);
  RenderStateCache::setRenderTarget(0, target, 0);
  RenderStateCache::setViewport(0, 0, 4, 4);
  RenderStateCache::flushRenderState(false);
  device().clear(ClearColor, Color::fromBytes(10, 200, 30, 255));
  // The push puts a block that refers to both the texture and the target on the stack. The reset
  // then has to clear saved blocks as well as the current one.
  RenderStateCache::setTexture(2, texture);
  ASSERT_TRUE(RenderStateCache::pushRenderState());

  ASSERT_TRUE(device().resetDevice());

  // The reset removed both from every block and put the cache back to its
  // defaults.
  EXPECT_EQ(RenderStateCache::savedState(0).textures[2], nullptr);
  EXPECT_EQ(RenderStateCache::savedState(0).renderTargets[0], nullptr);
  EXPECT_EQ(RenderStateCache::currentState().renderTargets[0], nullptr);
  EXPECT_EQ(RenderStateCache::appliedState().viewport[2], backSize);
  // Balances the push above, so the stack is left as the test found it. The popped block becomes
  // current, hence the reset that follows.
  RenderStateCache::popRenderState();
  RenderStateCache::resetRenderState();

  std::vector<float> copied = readTexture(*texture, 4, 4);
  // Texel 5 was written with blue 5 * 16 = 80 and red 99, while the read-back is in RGBA order.
  // The test does not upload again after the reset, so the device restored the contents itself.
  EXPECT_NEAR(copied[5 * 4 + 2], 80 / 255.0f, 1e-6);
  EXPECT_NEAR(copied[5 * 4 + 0], 99 / 255.0f, 1e-6);
  std::vector<float> dropped = readTexture(*target, 4, 4);
  // What a recreated target holds is not defined, so the test only demands that red and green do
  // not both still match the clear colour.
  EXPECT_FALSE(std::abs(dropped[0] - 10 / 255.0f) < 1e-3 && std::abs(dropped[1] - 200 / 255.0f) < 1e-3);
  delete texture;
  delete target;
}

}  // namespace
}  // namespace testing
}  // namespace valcor
