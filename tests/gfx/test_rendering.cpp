// Rendering on the headless device: clears, copies, formats, targets,
// depth, culling and the alpha test, checked on the pixels.
#include <cstring>

#include "base/scalar.h"
#include "gfx_support.h"

namespace valcor {
namespace testing {
namespace {

// Draws on the shared headless device and checks the pixels that come back. A test clears, sets
// state through RenderStateCache, draws with drawQuad or drawColored, and calls presentAndRead,
// from whose bytes pixelAt builds one 0xRRGGBBAA value. Cached state reaches the device at a
// flush, so a direct clear that depends on new state needs one first. Vertex colours are written
// as 0xAARRGGBB, so the same colour looks different in the input and in the expected value.
class Rendering : public ::testing::Test {
 protected:
  void SetUp() override {
    resetState();
    ASSERT_TRUE(device().beginFrame());
  }
};

TEST_F(Rendering, ClearFillsTheBackBufferWithThePackedColour) {
  device().clear(ClearColor | ClearDepth, Color::fromBytes(10, 20, 30, 40));
  std::vector<uint8_t> rgba = presentAndRead();
  ASSERT_EQ(rgba.size(), size_t(backSize * backSize * 4));
  // The steps of 7 and 5 spread the samples over the image. The bytes 10, 20, 30 and 40 read back
  // as 0x0A, 0x14, 0x1E and 0x28.
  for (int32_t y = 0; y < backSize; y += 7)
    for (int32_t x = 0; x < backSize; x += 5) EXPECT_EQ(pixelAt(rgba, x, y), 0x0A141E28u) << x << "," << y;
}

// White inside the pixel rectangle [left, right) x [top, bottom), black just
// outside its edges.
void expectWhiteRectangle(const std::vector<uint8_t>& rgba, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // right and bottom are exclusive: for 8, 4, 24, 12 the white samples are (8, 4) and (23, 11),
  // the black ones (7, 4), (24, 11) and (8, 12). The rectangle must therefore keep clear of the
  // left, right and bottom borders of the image.
  EXPECT_EQ(pixelAt(rgba, left, top), 0xFFFFFFFFu);
  EXPECT_EQ(pixelAt(rgba, right - 1, bottom - 1), 0xFFFFFFFFu);
  EXPECT_EQ(pixelAt(rgba, left - 1, top), 0x000000FFu);
  EXPECT_EQ(pixelAt(rgba, right, bottom - 1), 0x000000FFu);
  EXPECT_EQ(pixelAt(rgba, left, bottom), 0x000000FFu);
}

TEST_F(Rendering, ClearCoversOnlyTheViewportAndIgnoresTheWriteMasks) {
  device().clear(ClearColor, Color::Black);
  // Position and size, not corners: 8 + 16 and 4 + 8 give the right and bottom edges 24 and 12
  // expected below.
  RenderStateCache::setViewport(8, 4, 16, 8);
  RenderStateCache::setFlag(ColorWrite, false);
  // Applies viewport and write mask before the clear, which goes straight to the device.
  RenderStateCache::flushRenderState(false);
  device().clear(ClearColor, Color::White);
  expectWhiteRectangle(presentAndRead(), 8, 4, 24, 12);
}

// Texels with every byte different, so any shift or swap shows.
void fillPattern(uint8_t* bgra, int32_t width, int32_t height) {
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = bgra + (y * width + x) * 4;
      // Bytes lie in the order blue, green, red, alpha. Blue identifies the column and green the
      // row as long as neither coordinate exceeds 63; beyond that the byte would wrap.
      p[0] = uint8_t(x * 4);
      p[1] = uint8_t(y * 4);
      p[2] = uint8_t((x * 7 + y * 13) & 0xFF);
      p[3] = 255;
    }
}

// With texel centres on pixel centres every filter reads exactly one texel.
TEST_F(Rendering, FullTargetCopyReproducesEveryTexelWithEachFilter) {
  Texture* texture = device().createTexture(backSize, backSize, false, false, false, Argb8);
  uint8_t* bgra = texture->lock();
  ASSERT_NE(bgra, nullptr);
  fillPattern(bgra, backSize, backSize);
  texture->upload();
  for (int32_t filter : {Point, Bilinear, Trilinear}) {
    RenderStateCache::setTexture(0, texture);
    RenderStateCache::setSamplerFilter(0, filter);
    RenderStateCache::setSamplerAddress(0, Clamp);
    RenderStateCache::setVertexShader(vertexShader(0));
    RenderStateCache::setPixelShader(pixelShader(0));
    drawQuad(0, 0, backSize, backSize, backSize, backSize);
    std::vector<uint8_t> rgba = presentAndRead();
    // Mismatches are counted and reported once per filter instead of with one message per pixel.
    int32_t wrong = 0;
    for (int32_t y = 0; y < backSize; ++y)
      for (int32_t x = 0; x < backSize; ++x) {
        // The locked pointer is still read after the upload, so the texture must not be deleted
        // before the loop ends.
        const uint8_t* t = bgra + (y * backSize + x) * 4;
        // Reorders the texel to the layout of pixelAt. Texel (1, 2) holds blue 4, green 8 and red
        // 7 + 26 = 33, which makes 0x210804FF.
        uint32_t expected = uint32_t(t[2]) << 24 | uint32_t(t[1]) << 16 | uint32_t(t[0]) << 8 | t[3];
        if (pixelAt(rgba, x, y) != expected) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "filter " << filter;
  }
  delete texture;
}

// Copied byte for byte into a PosColor batch, so its 16 bytes and the order of its fields must
// match that format.
struct ColorVertex {
  float x, y, z;
  uint32_t color;
};

// Draws a PosColor triangle list given in clip space through registers 0-3
// = identity.
void drawColored(const ColorVertex* vertices, uint32_t count, int32_t type = TriangleList) {
  device().setTransforms(Matrix4x4::identity(), Matrix4x4::identity(), Matrix4x4::identity());
  // Three vertices make one triangle and one vertex makes one point; other types are counted as
  // separate lines of two vertices.
  uint32_t primitives = type == TriangleList ? count / 3 : (type == PointList ? count : count / 2);
  GeometryBatch batch(&device(), count, 0, primitives, PosColor, DynamicBatch, type, nullptr, nullptr);
  void* v = nullptr;
  // If the lock fails, only this helper returns; the caller then goes on to check pixels that were
  // never drawn.
  ASSERT_TRUE(batch.lock(&v, nullptr));
  std::memcpy(v, vertices, count * sizeof(ColorVertex));
  batch.unlock(true, count, 0, primitives);
  // Sets the programs on each call, replacing whatever the test had chosen before.
  RenderStateCache::setVertexShader(vertexShader(2));
  RenderStateCache::setPixelShader(pixelShader(2));
  batch.draw();
}

// Top-left, top-right, bottom-left: clockwise on screen with y down.
constexpr ColorVertex clockwiseTriangle[3] = {
    {-1, 1, 0.5f, 0xFFFF0000}, {1, 1, 0.5f, 0xFFFF0000}, {-1, -1, 0.5f, 0xFFFF0000}};
// The same corners with the last two swapped, which reverses the winding; green tells it apart
// from the red triangle.
constexpr ColorVertex counterClockwiseTriangle[3] = {
    {-1, 1, 0.5f, 0xFF00FF00}, {-1, -1, 0.5f, 0xFF00FF00}, {1, 1, 0.5f, 0xFF00FF00}};

// A cull mode and whether a triangle of either winding should still be visible under it.
struct CullCase {
  int32_t mode;
  bool clockwiseDrawn;
  bool counterClockwiseDrawn;
};

TEST_F(Rendering, CullModesCullTheWindingTheyName) {
  // The mode names the winding that is removed, so Clockwise leaves only the counter-clockwise
  // triangle.
  const CullCase cases[] = {{None, true, true}, {Clockwise, false, true}, {CounterClockwise, true, false}};
  for (const CullCase& c : cases) {
    ASSERT_TRUE(device().beginFrame());
    device().clear(ClearColor, Color::Black);
    RenderStateCache::setCullMode(c.mode);
    drawColored(clockwiseTriangle, 3);
    std::vector<uint8_t> rgba = presentAndRead();
    // Pixel (2, 2) lies inside both triangles, so its colour depends on culling alone.
    EXPECT_EQ(pixelAt(rgba, 2, 2) == 0xFF0000FFu, c.clockwiseDrawn) << "mode " << c.mode;
    // Clearing again keeps the red triangle from showing where the second one is culled.
    device().clear(ClearColor, Color::Black);
    drawColored(counterClockwiseTriangle, 3);
    rgba = presentAndRead();
    EXPECT_EQ(pixelAt(rgba, 2, 2) == 0x00FF00FFu, c.counterClockwiseDrawn) << "mode " << c.mode;
  }
}

TEST_F(Rendering, ClipSpaceTopIsRowZero) {
  device().clear(ClearColor, Color::Black);
  drawColored(clockwiseTriangle, 3);
  std::vector<uint8_t> rgba = presentAndRead();
  // The triangle covers the upper left half: row 0 is the top of the image.
  EXPECT_EQ(pixelAt(rgba, 1, 1), 0xFF0000FFu);
  // The slanted edge runs from the top right to the bottom left corner, so the bottom right stays
  // black.
  EXPECT_EQ(pixelAt(rgba, backSize - 2, backSize - 2), 0x000000FFu);
}

TEST_F(Rendering, DepthTestKeepsTheNearerSurfaceWhateverTheOrder) {
  // Corners at 3 and -3 reach far outside clip space, so that a single triangle covers the whole
  // viewport. The near one is blue, the far one yellow.
  ColorVertex nearTriangle[3] = {{-1, 1, 0.25f, 0xFF0000FF}, {3, 1, 0.25f, 0xFF0000FF}, {-1, -3, 0.25f, 0xFF0000FF}};
  ColorVertex farTriangle[3] = {{-1, 1, 0.75f, 0xFFFFFF00}, {3, 1, 0.75f, 0xFFFFFF00}, {-1, -3, 0.75f, 0xFFFFFF00}};
  struct Order {
    const ColorVertex* first;
    const ColorVertex* second;
  };
  for (Order o : {Order{nearTriangle, farTriangle}, Order{farTriangle, nearTriangle}}) {
    // Depth is cleared as well, or the depth of the first order would decide the second.
    device().clear(ClearColor | ClearDepth, Color::Black);
    RenderStateCache::setFlag(DepthTest, true);
    drawColored(o.first, 3);
    drawColored(o.second, 3);
    std::vector<uint8_t> rgba = presentAndRead();
    EXPECT_EQ(pixelAt(rgba, 20, 20), 0x0000FFFFu);
  }
  // Depth writes off: the far surface drawn last wins once the near one
  // left no depth behind.
  device().clear(ClearColor | ClearDepth, Color::Black);
  RenderStateCache::setFlag(DepthWrite, false);
  drawColored(nearTriangle, 3);
  // The depth buffer still holds its cleared value, so 0.75 passes even though a surface at 0.25
  // was drawn before.
  drawColored(farTriangle, 3);
  EXPECT_EQ(pixelAt(presentAndRead(), 20, 20), 0xFFFF00FFu);
}

TEST_F(Rendering, AlphaTestPassesFromEightOf255) {
  // The top byte is alpha: 0x07 lies just under the threshold and 0x08 exactly on it.
  ColorVertex below[3] = {{-1, 1, 0, 0x07FFFFFF}, {3, 1, 0, 0x07FFFFFF}, {-1, -3, 0, 0x07FFFFFF}};
  ColorVertex at[3] = {{-1, 1, 0, 0x08FFFFFF}, {3, 1, 0, 0x08FFFFFF}, {-1, -3, 0, 0x08FFFFFF}};
  struct Case {
    const ColorVertex* vertices;
    bool test;
    bool drawn;
  };
  // The third case repeats the failing alpha with the test switched off, to show that the test and
  // not the alpha value removed the pixels.
  for (Case c : {Case{below, true, false}, Case{at, true, true}, Case{below, false, true}}) {
    device().clear(ClearColor, Color::Black);
    RenderStateCache::setAlphaTest(c.test);
    drawColored(c.vertices, 3);
    uint32_t p = pixelAt(presentAndRead(), 10, 10);
    // Alpha is masked out, because drawn pixels carry 7 or 8 there rather than 255.
    EXPECT_EQ((p & 0xFFFFFF00u) == 0xFFFFFF00u, c.drawn) << std::hex << p;
  }
}

TEST_F(Rendering, BlendFactorsAndOperations) {
  struct Case {
    int32_t source, dest, op;
    uint32_t expected;
  };
  // Destination (64, 128, 192, 255), source (128, 128, 128, 128).
  const Case cases[] = {
      {One, One, Add, 0xC0FFFFFF},
      {SrcAlpha, InvSrcAlpha, Add, 0x6080A0BF},
      {One, One, RevSubtract, 0x0000407F},
      {One, One, Max, 0x8080C0FF},
      {Zero, One, Add, 0x4080C0FF},
      // Out of range: One, One, Add.
      {99, -1, 17, 0xC0FFFFFF},
  };
  for (const Case& c : cases) {
    device().clear(ClearColor, Color::fromBytes(64, 128, 192, 255));
    RenderStateCache::setFlag(AlphaBlend, true);
    RenderStateCache::setBlend(c.source, c.dest, c.op);
    ColorVertex t[3] = {{-1, 1, 0, 0x80808080}, {3, 1, 0, 0x80808080}, {-1, -3, 0, 0x80808080}};
    drawColored(t, 3);
    uint32_t p = pixelAt(presentAndRead(), 10, 10);
    // Channels are compared one by one with a tolerance of 1, since blending may round either way;
    // comparing the packed values would let a small difference in red look enormous.
    for (int32_t shift = 0; shift < 32; shift += 8) {
      int32_t got = int32_t((p >> shift) & 0xFF), want = int32_t((c.expected >> shift) & 0xFF);
      EXPECT_LE(abs(got - want), 1) << c.source << " " << c.dest << " " << c.op << std::hex << " got " << p;
    }
  }
}

TEST_F(Rendering, ScissorRectangleLimitsDrawing) {
  device().clear(ClearColor, Color::Black);
  // These are left, top, right and bottom, unlike the position and size taken by setViewport: the
  // white area ends at column 12, not at 4 + 12.
  int32_t rect[4] = {4, 8, 12, 16};
  RenderStateCache::setScissor(rect);
  RenderStateCache::setFlag(ScissorTest, true);
  ColorVertex t[3] = {{-1, 1, 0, 0xFFFFFFFF}, {3, 1, 0, 0xFFFFFFFF}, {-1, -3, 0, 0xFFFFFFFF}};
  drawColored(t, 3);
  expectWhiteRectangle(presentAndRead(), 4, 8, 12, 16);
}

TEST_F(Rendering, PointFillDrawsThreePixelPoints) {
  device().clear(ClearColor, Color::Black);
  // A point on the centre of pixel (10, 10): x = -1 + 2 * 10 / 64.
  float cx = -1.0f + 2.0f * 10.0f / backSize, cy = 1.0f - 2.0f * 10.0f / backSize;
  ColorVertex p[1] = {{cx, cy, 0, 0xFFFFFFFF}};
  // The fill mode is written directly into the current block and set back to Solid right after the
  // draw, so that nothing drawn later is affected.
  RenderStateCache::currentState().fillMode = Points;
  drawColored(p, 1, PointList);
  RenderStateCache::currentState().fillMode = Solid;
  std::vector<uint8_t> rgba = presentAndRead();
  // Counts white pixels in columns and rows 5 to 15. Nine of them, with (9, 9) and (11, 11) lit,
  // fit a square of three by three around (10, 10).
  int32_t lit = 0;
  for (int32_t y = 5; y < 16; ++y)
    for (int32_t x = 5; x < 16; ++x) lit += pixelAt(rgba, x, y) == 0xFFFFFFFFu;
  EXPECT_EQ(lit, 9);
  EXPECT_EQ(pixelAt(rgba, 9, 9), 0xFFFFFFFFu);
  EXPECT_EQ(pixelAt(rgba, 11, 11), 0xFFFFFFFFu);
}

TEST_F(Rendering, ViewportOfZeroSizeCoversTheBackBuffer) {
  RenderStateCache::setViewport(0, 0, 0, 0);
  device().clear(ClearColor, Color::Red);
  std::vector<uint8_t> rgba = presentAndRead();
  // Opposite corners are checked, so a viewport that is too small or shifted would show.
  EXPECT_EQ(pixelAt(rgba, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(pixelAt(rgba, backSize - 1, backSize - 1), 0xFF0000FFu);
}

}  // namespace
}  // namespace testing
}  // namespace valcor
