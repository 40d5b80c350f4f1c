// The image filters against CPU references of their rules: the nine-tap
// Gaussian with bilinear taps, the colour correction formula, the pass-through
// cases, and the sizes of repeated downsampling.
#include <cmath>

#include "effects/filter_effects.h"
#include "effects_support.h"

namespace valcor::testing {
namespace {

class Filters : public EffectTest {};

// Texel (x, y) of an image seen by a bilinear sampler that wraps.
Vector4 sampleWrapped(const Image& image, float u, float v) {
  // Texel centres sit at half-integers, so taking off 0.5 puts a lookup at a pixel's own centre on
  // a whole number: u = 0.5 / width gives x = 0 and fx = 0, and that texel comes back alone.
  float x = u * float(image.width) - 0.5f;
  float y = v * float(image.height) - 0.5f;
  // The floor matters below zero, where a plain cast would truncate upwards. u = 0 gives x = -0.5,
  // so x0 must be -1 with fx = 0.5; truncation would give 0 and a weight of -0.5.
  int32_t x0 = int32_t(std::floor(x));
  int32_t y0 = int32_t(std::floor(y));
  float fx = x - float(x0);
  float fy = y - float(y0);
  auto texel = [&](int32_t tx, int32_t ty) {
    // In C++ the remainder keeps the sign of the dividend, so one modulo is not enough for taps
    // left of the image. With a width of 16, -1 % 16 is -1, adding 16 gives 15, and the second
    // modulo leaves it there; it also brings 16 back to 0.
    tx = ((tx % image.width) + image.width) % image.width;
    ty = ((ty % image.height) + image.height) % image.height;
    const float* p = image.at(tx, ty);
    return Vector4{p[0], p[1], p[2], p[3]};
  };
  Vector4 a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1), d = texel(x0 + 1, y0 + 1);
  auto mix = [](float p, float q, float t) { return p + (q - p) * t; };
  return Vector4{mix(mix(a.x, b.x, fx), mix(c.x, d.x, fx), fy), mix(mix(a.y, b.y, fx), mix(c.y, d.y, fx), fy),
                 mix(mix(a.z, b.z, fx), mix(c.z, d.z, fx), fy), mix(mix(a.w, b.w, fx), mix(c.w, d.w, fx), fy)};
}

// Stands in for a write to an 8-bit target: clamp first, then round to the nearest of 256 levels.
// 0.5 becomes 128 / 255 and 1.3 becomes 1. The references call it after every pass, because the
// rounding error of one pass feeds the next.
float toByte(float v) { return std::round(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f) / 255.0f; }

// One blur pass along (dx, dy) texels, rounded to the 8-bit target.
Image referenceBlur(const Image& in, float dx, float dy) {
  // The copy supplies the size and is then overwritten. Samples keep coming from the input, so no
  // texel mixes in neighbours that this pass has already blurred.
  Image out = in;
  // w0 + 2 w1 + 2 w2 is 1, so a flat area keeps its brightness however many passes run.
  const float w0 = 0.2270270270f, w1 = 0.3162162162f, w2 = 0.0702702703f;
  // The offsets fall between texels so that one bilinear tap reads two of them. 1.3846 blends
  // texels 1 and 2 at about 0.615 to 0.385, and 3.2308 blends texels 3 and 4 at about 0.769 to
  // 0.231. Five lookups thus cover nine texels.
  const float o1 = 1.3846153846f, o2 = 3.2307692308f;
  for (int32_t y = 0; y < in.height; ++y)
    for (int32_t x = 0; x < in.width; ++x) {
      float u = (float(x) + 0.5f) / float(in.width), v = (float(y) + 0.5f) / float(in.height);
      // The step is given in texels and turned into texture coordinates here. With dy = 2 and 16
      // rows the first vertical tap lies 1.3846 x 2 = 2.77 texels away.
      float ou = dx / float(in.width), ov = dy / float(in.height);
      Vector4 c = sampleWrapped(in, u, v);
      Vector4 a1 = sampleWrapped(in, u + o1 * ou, v + o1 * ov), b1 = sampleWrapped(in, u - o1 * ou, v - o1 * ov);
      Vector4 a2 = sampleWrapped(in, u + o2 * ou, v + o2 * ov), b2 = sampleWrapped(in, u - o2 * ou, v - o2 * ov);
      float* p = out.at(x, y);
      p[0] = toByte(w0 * c.x + w1 * (a1.x + b1.x) + w2 * (a2.x + b2.x));
      p[1] = toByte(w0 * c.y + w1 * (a1.y + b1.y) + w2 * (a2.y + b2.y));
      p[2] = toByte(w0 * c.z + w1 * (a1.z + b1.z) + w2 * (a2.z + b2.z));
      p[3] = toByte(w0 * c.w + w1 * (a1.w + b1.w) + w2 * (a2.w + b2.w));
    }
  return out;
}

// A bright spot and a gradient, so that every tap weight shows.
Vector4 spotAndGradient(int32_t x, int32_t y) {
  // The spot is two texels square. On the 32 x 16 image the gradient tops out at 31/40 and 15/20,
  // so nothing clips and the spot stays the brightest place.
  bool spot = x >= 10 && x < 12 && y >= 6 && y < 8;
  return spot ? Vector4{1, 1, 1, 1} : Vector4{float(x) / 40.0f, float(y) / 20.0f, 0.25f, 1};
}

TEST_F(Filters, BlurRunsHorizontalPassesThenVerticalPassesLikeTheReference) {
  Texture* input = makeTexture(32, 16, spotAndGradient);
  // The reference starts from the texture read back, not from the fill function, so both sides
  // begin with the values the texture really holds.
  Image expected = readImage(input);
  // Same order as the tree below: three horizontal passes, then three vertical ones. Since each
  // pass rounds, swapping the two loops could shift the result by a step.
  for (int pass = 0; pass < 3; ++pass) expected = referenceBlur(expected, 1, 0);
  for (int pass = 0; pass < 3; ++pass) expected = referenceBlur(expected, 0, 2);

  // The arguments are the pass count, the direction code and the step in texels. The horizontal
  // node is the input of the vertical one, so its passes are finished before the vertical node
  // samples them.
  auto* horizontal = new DirectionalBlurNode(3, 0, Vector2{1, 0});
  horizontal->addInput(new ImageNode(input));
  auto* vertical = new DirectionalBlurNode(3, 1, Vector2{0, 2});
  vertical->addInput(horizontal);
  Image result = runInto(vertical, {32, 16});
  // llvmpipe filters with 8-bit weights: a few steps of 1/255 over six passes.
  EXPECT_LE(maxDifference(result, expected), 4.0f / 255.0f);
  // Only the root of the tree is deleted by name. The texture is a separate deletion and comes
  // after the nodes that point at it.
  delete vertical;
  delete input;
}

TEST_F(Filters, BlurWithZeroPassesPassesTheImageThrough) {
  Texture* input = makeTexture(32, 16, spotAndGradient);
  // The steps are a full 4 texels, so the pass count alone has to switch the blur off. The
  // comparison is exact: even one stray pass would smear the edge of the spot.
  auto* horizontal = new DirectionalBlurNode(0, 0, Vector2{4, 0});
  horizontal->addInput(new ImageNode(input));
  auto* vertical = new DirectionalBlurNode(0, 1, Vector2{0, 4});
  vertical->addInput(horizontal);
  EXPECT_EQ(maxDifference(runInto(vertical, {32, 16}), readImage(input)), 0.0f);
  delete vertical;
  delete input;
}

// On a 16 x 16 image x / 15 runs from 0 to 1 in steps of exactly 17 / 255, so red and green lose
// nothing in an 8-bit texture.
Vector4 colourRamp(int32_t x, int32_t y) { return Vector4{float(x) / 15.0f, float(y) / 15.0f, 0.5f, 0.75f}; }

TEST_F(Filters, NeutralColourCorrectionChangesNothing) {
  Texture* input = makeTexture(16, 16, colourRamp);
  // With gain 1, contrast 1, a white tint and a black offset the formula is (p - 0.5) x 1 - 0 +
  // 0.5 = p. One step of tolerance covers the rounding in that round trip.
  auto* node = new ColorCorrectNode(1, 1.0f, 1.0f, Color::White, Color::Black);
  node->addInput(new ImageNode(input));
  EXPECT_LE(maxDifference(runInto(node, {16, 16}), readImage(input)), 1.0f / 255.0f);
  delete node;
  delete input;
}

TEST_F(Filters, ColourCorrectionAppliesItsFormulaOncePerPass) {
  Texture* input = makeTexture(16, 16, colourRamp);
  // The values make the pass count visible. Red 1.0 becomes (0.8 - 0.5) x 1.5 - 0.1 + 0.5 = 0.85
  // after one pass and about 0.67 after the second.
  const float gain = 0.8f, contrast = 1.5f;
  Color tint = Color::fromVector4(Vector4{1.0f, 0.5f, 0.75f, 1.0f});
  Color offset = Color::fromVector4(Vector4{0.1f, 0.0f, 0.2f, 1.0f});
  Image expected = readImage(input);
  // Tint and offset are read back from Color, so any precision lost in the conversion is the same
  // in the reference and in the node.
  Vector4 t = tint.toFloats(), o = offset.toFloats();
  for (int pass = 0; pass < 2; ++pass)
    for (int32_t i = 0; i < 16 * 16; ++i) {
      // Working in place is fine here because the formula reads only the texel it writes. Alpha is
      // not touched, so the reference keeps the input's alpha.
      float* p = &expected.texels[size_t(i) * 4];
      p[0] = toByte((p[0] * t.x * gain - 0.5f) * contrast - o.x + 0.5f);
      p[1] = toByte((p[1] * t.y * gain - 0.5f) * contrast - o.y + 0.5f);
      p[2] = toByte((p[2] * t.z * gain - 0.5f) * contrast - o.z + 0.5f);
    }
  auto* node = new ColorCorrectNode(2, gain, contrast, tint, offset);
  node->addInput(new ImageNode(input));
  EXPECT_LE(maxDifference(runInto(node, {16, 16}), expected), 1.0f / 255.0f);
  delete node;
  delete input;
}

TEST_F(Filters, DistortionWithAmplitudeZeroChangesNothingInEitherMode) {
  Texture* input = makeTexture(16, 16, colourRamp);
  for (int32_t mode : {0, 1}) {
    // Frequency, speed, time and centre are all non-zero, so the zero amplitude alone must cancel
    // the offset. The result has to be exact, not merely close.
    auto* node = new DistortNode(1, 0.0f, 5.0f, 5.0f, 0.7f, Vector2{0.3f, 0.6f}, mode);
    node->addInput(new ImageNode(input));
    EXPECT_EQ(maxDifference(runInto(node, {16, 16}), readImage(input)), 0.0f) << "mode " << mode;
    delete node;
  }
  delete input;
}

TEST_F(Filters, DistortionDrawsOnePassWhateverItsPassCount) {
  Texture* input = makeTexture(16, 16, colourRamp);
  Image results[2];
  // Were each pass drawn, four of them would displace the lookups four times over and the two
  // images would differ.
  int32_t passes[2] = {1, 4};
  for (int i = 0; i < 2; ++i) {
    auto* node = new DistortNode(passes[i], 0.05f, 5.0f, 1.0f, 0.3f, Vector2{0.5f, 0.5f}, 0);
    node->addInput(new ImageNode(input));
    results[i] = runInto(node, {16, 16});
    delete node;
  }
  EXPECT_EQ(maxDifference(results[0], results[1]), 0.0f);
  // Guards against a hollow success: two untouched copies of the input would be equal as well.
  // 0.02 is about five steps of 1/255.
  EXPECT_GT(maxDifference(results[0], readImage(input)), 0.02f);
  delete input;
}

// Smooth and periodic, so that wrapped bilinear taps see no seam.
Vector4 waves(int32_t x, int32_t y) {
  // One full period spans the 16 texels, so the step from texel 15 back to texel 0 is like its
  // neighbours. Values stay between 0.1 and 0.9 and never clip.
  const float k = 6.2831853f / 16.0f;
  return Vector4{0.5f + 0.4f * std::sin(k * float(x)), 0.5f + 0.4f * std::cos(k * float(y)), 0.5f, 1.0f};
}

// Angles reduced into [-pi, pi) before the sine, as the program does.
float reducedSine(float a) {
  const float twoPi = 6.2831853f;
  // Subtracts whole turns: for a = 4, t is 1.137, its fraction 0.137 maps to -2.283, which is 4 -
  // 2 pi. The sine is the same in theory; following the reduction keeps the float rounding close.
  float t = a / twoPi + 0.5f;
  return std::sin((t - std::floor(t)) * twoPi - 3.1415927f);
}

TEST_F(Filters, DistortionMovesEachLookupAlongItsWave) {
  Texture* input = makeTexture(16, 16, waves);
  Image source = readImage(input);
  // An amplitude of 0.04 is at most 0.64 texels on this image, so the result depends on the
  // bilinear weights as well as on the wave.
  const float amplitude = 0.04f, frequency = 7.0f, speed = 3.0f, phaseTime = 0.4f;
  const Vector2 center{0.3f, 0.6f};
  for (int32_t mode : {0, 2}) {
    Image expected = source;
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        float u = (float(x) + 0.5f) / 16.0f, v = (float(y) + 0.5f) / 16.0f;
        float phase = speed * phaseTime;
        float du, dv;
        if (mode == 0) {
          // Each axis has its own wave, and the centre only shifts its phase. For pixel (0, 0), u
          // is 0.03125, the angle is 0.219 + 1.2 + 0.3 = 1.719, and du is 0.0396, or 0.63 texels.
          du = amplitude * reducedSine(frequency * u + phase + center.x);
          dv = amplitude * reducedSine(frequency * v + phase + center.y);
        } else {
          // Here the wave depends on the distance from the centre, giving rings. Both axes get the
          // same offset, so the lookup moves along the diagonal, not along the radius.
          float rho = std::sqrt((u - center.x) * (u - center.x) + (v - center.y) * (v - center.y));
          du = dv = amplitude * reducedSine(frequency * rho + phase);
        }
        Vector4 c = sampleWrapped(source, u + du, v + dv);
        float* p = expected.at(x, y);
        p[0] = toByte(c.x);
        p[1] = toByte(c.y);
        p[2] = toByte(c.z);
        p[3] = toByte(c.w);
      }
    // The offsets are large enough to tell a wrong wave from the right one.
    EXPECT_GT(maxDifference(expected, source), 10.0f / 255.0f);
    auto* node = new DistortNode(1, amplitude, frequency, speed, phaseTime, center, mode);
    node->addInput(new ImageNode(input));
    EXPECT_LE(maxDifference(runInto(node, {16, 16}), expected), 3.0f / 255.0f) << "mode " << mode;
    delete node;
  }
  delete input;
}

TEST_F(Filters, RadialBlurAveragesNineSamplesTowardsTheCentre) {
  Texture* input = makeTexture(16, 16, waves);
  Image source = readImage(input);
  const Vector2 center{0.4f, 0.55f};
  const float spread = 0.3f, falloff = 1.5f;
  // Eight offsets, symmetric about zero, plus the sharp sample make nine. They reach both towards
  // the centre and away from it.
  const float steps[8] = {-0.05f, -0.03f, -0.02f, -0.01f, 0.01f, 0.02f, 0.03f, 0.05f};
  Image expected = source;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      float u = (float(x) + 0.5f) / 16.0f, v = (float(y) + 0.5f) / 16.0f;
      float vx = center.x - u, vy = center.y - v;
      float d = std::sqrt(vx * vx + vy * vy);
      // The offset has a fixed length of spread whatever the distance, so the farthest tap is 0.05
      // x 0.3 = 0.015, about a quarter texel. The division needs d > 0, which holds because the
      // centre (6.4, 8.8) in texels misses every pixel centre.
      float ox = vx / d * spread, oy = vy / d * spread;
      Vector4 sharp = sampleWrapped(source, u, v);
      Vector4 sum = sharp;
      for (float k : steps) {
        Vector4 t = sampleWrapped(source, u + k * ox, v + k * oy);
        sum = Vector4{sum.x + t.x, sum.y + t.y, sum.z + t.z, sum.w + t.w};
      }
      // The blur fades in with distance and is complete from d = 1 / 1.5 = 0.67 onwards; at d =
      // 0.2 its weight is 0.3.
      float w = std::fmin(d * falloff, 1.0f);
      float* p = expected.at(x, y);
      // Nine samples are divided by 11, so the blurred part is also darker: a flat colour c turns
      // into 9/11 c at full weight. Alpha follows the same rule.
      p[0] = toByte(sharp.x + w * (sum.x / 11.0f - sharp.x));
      p[1] = toByte(sharp.y + w * (sum.y / 11.0f - sharp.y));
      p[2] = toByte(sharp.z + w * (sum.z / 11.0f - sharp.z));
      p[3] = toByte(sharp.w + w * (sum.w / 11.0f - sharp.w));
    }
  EXPECT_GT(maxDifference(expected, source), 10.0f / 255.0f);
  auto* node = new RadialBlurNode(center, spread, falloff);
  node->addInput(new ImageNode(input));
  EXPECT_LE(maxDifference(runInto(node, {16, 16}), expected), 2.0f / 255.0f);
  delete node;
  delete input;
}

TEST_F(Filters, RadialBlurWithFalloffZeroChangesNothing) {
  Texture* input = makeTexture(16, 16, spotAndGradient);
  // A falloff of 0 makes the weight 0 at every distance, so the sharp sample remains even though
  // spread is 1.
  auto* node = new RadialBlurNode(Vector2{0.25f, 0.5f}, 1.0f, 0.0f);
  node->addInput(new ImageNode(input));
  EXPECT_EQ(maxDifference(runInto(node, {16, 16}), readImage(input)), 0.0f);
  delete node;
  delete input;
}

TEST_F(Filters, RadialBlurKeepsTheCentreAndDarkensFarPixelsByNineElevenths) {
  // A flat image: every sample is the same colour c, so a pixel at distance
  // d with d x falloff >= 1 becomes 9/11 c, and the centre stays c.
  Texture* input = makeTexture(16, 16, [](int32_t, int32_t) { return Vector4{0.8f, 0.8f, 0.8f, 1}; });
  // 8.5 / 16 is the centre of pixel (8, 8), where the distance and the weight are 0. Pixel (0, 0)
  // is 0.707 away; times 4 that exceeds 1 and clamps to full weight, giving 0.8 x 9/11 = 0.655.
  auto* node = new RadialBlurNode(Vector2{8.5f / 16.0f, 8.5f / 16.0f}, 0.5f, 4.0f);
  node->addInput(new ImageNode(input));
  Image result = runInto(node, {16, 16});
  EXPECT_NEAR(result.at(8, 8)[0], 0.8f, 1.0f / 255.0f);
  EXPECT_NEAR(result.at(0, 0)[0], 0.8f * 9.0f / 11.0f, 1.0f / 255.0f);
  delete node;
  delete input;
}

TEST(Downsample, SizesRoundToNearestAndNeverReachZero) {
  struct Case {
    Size size;
    Vector2 scale;
    int passes;
    Size expected;
  };
  const Case cases[] = {
      {{1280, 720}, {0.5f, 0.5f}, 3, {160, 90}},
      {{50, 50}, {0.01f, 0.01f}, 1, {1, 1}},
      {{50, 50}, {0.01f, 0.01f}, 4, {1, 1}},
      // 5 x 0.5 = 2.5 rounds to even 2; 7 x 0.5 = 3.5 to 4.
      {{5, 7}, {0.5f, 0.5f}, 1, {2, 4}},
      {{64, 64}, {1.0f, 0.25f}, 2, {64, 4}},
  };
  for (const Case& c : cases) {
    Size s = c.size;
    // Each size is computed from the last rounded one, as repeated passes would do: 1280 goes to
    // 640, 320 and 160. 50 x 0.01 is about half a pixel and is held at 1, from where further
    // passes cannot shrink it.
    for (int i = 0; i < c.passes; ++i) s = downsampledSize(s, c.scale);
    EXPECT_EQ(s, c.expected) << c.size.width << " x " << c.size.height;
  }
}

TEST_F(Filters, DownsampleAveragesTwoByTwoTexelsPerHalving) {
  // A checker of single texels: the first halving's bilinear copy averages
  // two black and two white texels, and grey stays grey after that.
  Texture* input = makeTexture(32, 16, [](int32_t x, int32_t y) {
    float v = (x + y) % 2 == 0 ? 1.0f : 0.0f;
    return Vector4{v, v, v, 1};
  });
  auto* node = new DownsampleNode(3, Vector2{0.5f, 0.5f});
  node->addInput(new ImageNode(input));
  // Evaluated by hand instead of through runInto, which returns only an image: the test needs the
  // slot itself to see the size 32 x 16 → 16 x 8 → 8 x 4 → 4 x 2. So the context, the device and a
  // vertex shader have to be set first, between a push and a pop of the render state.
  node->renderContext = &renderContext();
  node->device = &device();
  RenderStateCache::pushRenderState();
  RenderStateCache::setVertexShader(vertexShader(0));
  RenderTargetSlot* result = node->evaluate();
  RenderStateCache::popRenderState();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->texture->size(), (Size{4, 2}));
  // The slot comes from the node's evaluation and is not deleted here, so its texels are read
  // before endRun closes the run.
  Image image = readImage(result->texture);
  for (int32_t i = 0; i < 4 * 2; ++i) {
    const float* p = &image.texels[size_t(i) * 4];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], 0.5f, 1.0f / 255.0f) << "texel " << i;
    EXPECT_EQ(p[3], 1.0f);
  }
  endRun(node);
  delete node;
  delete input;
}

TEST_F(Filters, DownsamplingByMoreThanHalfAveragesEveryTexel) {
  // Thin lit lines one texel wide: every texel must count towards the
  // pixel it shrinks into, wherever the line falls in the footprint.
  struct Case {
    Size input;
    Vector2 scale;
    int32_t period;  // one lit column (or row, when vertical) in so many
    bool vertical;
  };
  const Case cases[] = {
      {{64, 16}, {0.25f, 0.25f}, 4, false},  // four columns to a pixel: the one lit column is 1/4 of each
      {{64, 16}, {0.25f, 0.25f}, 2, false},  // every second column: 1/2
      {{48, 48}, {0.125f, 0.125f}, 8, true},  // eight rows to a pixel, a grid of taps per axis
      {{64, 16}, {0.5f, 0.25f}, 4, true},   // a half across (one bilinear tap) and a quarter down
  };
  for (const Case& c : cases) {
    Texture* input = makeTexture(c.input.width, c.input.height, [&](int32_t x, int32_t y) {
      // The + 1 lights the last column of each group: 3, 7, 11 for period 4. A single bilinear tap
      // at the middle of columns 0 to 3 would average only 1 and 2 and return 0 instead of 1/4.
      const float v = ((c.vertical ? y : x) + 1) % c.period == 0 ? 1.0f : 0.0f;
      return Vector4{v, v, v, 1};
    });
    auto* node = new DownsampleNode(1, c.scale);
    node->addInput(new ImageNode(input));
    // The target gets exactly the size the node should produce, so pixels can be checked one by
    // one without another rescale.
    const Size size = downsampledSize(c.input, c.scale);
    Image image = runInto(node, size);
    for (int32_t y = 0; y < image.height; ++y)
      for (int32_t x = 0; x < image.width; ++x)
        ASSERT_NEAR(image.at(x, y)[0], 1.0f / float(c.period), 1.5f / 255.0f)
            << c.input.width << "x" << c.input.height << " period " << c.period << " at " << x << ", " << y;
    delete node;
    delete input;
  }
}

}  // namespace
}  // namespace valcor::testing
