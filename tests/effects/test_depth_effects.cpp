// The passes that read the last scene pass's position and normal images:
// depth blend, fog and ambient occlusion, on G-buffers filled by hand.
#include <cmath>

#include "effects/scene_effects.h"
#include "effects_support.h"

namespace valcor::testing {
namespace {

class DepthEffects : public EffectTest {};

Vector4 red(int32_t, int32_t) { return {1, 0, 0, 1}; }
Vector4 blue(int32_t, int32_t) { return {0, 0, 1, 1}; }

TEST_F(DepthEffects, DepthBlendShowsInputOneUpToStartAndInputZeroFromTheEndOfTheRange) {
  Texture* near = makeTexture(16, 16, red);
  Texture* far = makeTexture(16, 16, blue);
  const float start = 2.0f, range = 4.0f;
  struct Case {
    float z;
    float redShare;
  };
  // Input 1 (blue) at and before start, input 0 (red) at and past the end,
  // a linear mix between.
  const Case cases[] = {{1.0f, 0.0f}, {2.0f, 0.0f}, {3.0f, 0.25f}, {5.0f, 0.75f}, {6.0f, 1.0f}, {9.0f, 1.0f}};
  for (const Case& c : cases) {
    setSceneBuffers(Vector4{0, 0, c.z, 0}, Vector4{}, Vector4{0, 0, -1, 0});
    auto* node = new DepthBlendNode(start, range);
    node->addInput(new ImageNode(near));
    node->addInput(new ImageNode(far));
    Image result = runInto(node, {16, 16});
    EXPECT_NEAR(result.at(5, 5)[0], c.redShare, 1.0f / 255.0f) << "z " << c.z;
    EXPECT_NEAR(result.at(5, 5)[2], 1.0f - c.redShare, 1.0f / 255.0f) << "z " << c.z;
    delete node;
  }
  delete near;
  delete far;
}

TEST_F(DepthEffects, FogModesFollowTheirVisibilityCurves) {
  Texture* scene = makeTexture(16, 16, [](int32_t, int32_t) { return Vector4{0.2f, 0.4f, 0.6f, 1}; });
  const Color fogColor = Color::fromVector4(Vector4{1.0f, 0.8f, 0.0f, 1.0f});
  struct Case {
    int32_t mode;
    float distance;
    float visibility;
  };
  const float start = 1.0f, end = 10.0f, density = 0.2f;
  const Case cases[] = {
      {0, 12.0f, 0.0f},  // beyond the end: pure fog
      {0, 10.0f, 0.0f},
      {0, 5.5f, 0.5f},
      {0, 0.5f, 1.0f},
      {1, 0.0f, 1.0f},  // exponential at distance 0: the scene colour
      {1, 5.0f, std::exp(-1.0f)},
      {2, 5.0f, std::exp(-1.0f)},
      {2, 7.5f, std::exp(-2.25f)},
  };
  for (const Case& c : cases) {
    // The distance is measured over all four channels of the position.
    setSceneBuffers(Vector4{0.6f * c.distance, 0, 0.8f * c.distance, 0}, Vector4{}, Vector4{0, 0, -1, 0});
    auto* node = new FogNode(c.mode, start, end, density, fogColor);
    node->addInput(new ImageNode(scene));
    Image result = runInto(node, {16, 16});
    Vector4 fog = fogColor.toFloats();
    const float sceneColour[3] = {0.2f, 0.4f, 0.6f};
    const float fogChannels[3] = {fog.x, fog.y, fog.z};
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(result.at(7, 7)[k], c.visibility * (sceneColour[k] - fogChannels[k]) + fogChannels[k],
                  1.5f / 255.0f)
          << "mode " << c.mode << " distance " << c.distance << " channel " << k;
    EXPECT_EQ(result.at(7, 7)[3], 1.0f);
    delete node;
  }
  delete scene;
}

Vector4 noisePattern(int32_t x, int32_t y) {
  uint32_t h = uint32_t(x * 73856093) ^ uint32_t(y * 19349663);
  return Vector4{float(h % 255) / 255.0f, float((h / 255) % 255) / 255.0f, 0, 1};
}

TEST_F(DepthEffects, AmbientOcclusionOfAFlatPlaneFacingTheCameraIsClearAndAStepDarkens) {
  Texture* noise = makeTexture(4, 4, noisePattern);
  Texture* size = makeTexture(16, 16, red);
  // A plane at depth 5 spanning 4 x 4 units.
  setSceneBuffers(Vector4{-2, -2, 5, 0}, Vector4{4, 4, 0, 0}, Vector4{0, 0, -1, 0});
  auto* node = new AmbientOcclusionNode(0.5f, 2.5f, 0.25f, 1.0f, noise);
  node->addInput(new ImageNode(size));
  Image flat = runInto(node, {16, 16});
  for (int32_t y = 2; y < 14; ++y)
    for (int32_t x = 2; x < 14; ++x) EXPECT_GE(flat.at(x, y)[0], 0.95f) << x << ", " << y;

  // The right half raised two units towards the camera: the far half next
  // to the step is occluded. Samples reach 1 / 5 of the image; the position
  // image wraps, so the pixel left clear is in the middle of its half.
  RenderContext& context = renderContext();
  fillFloatTarget(context.positionTexture(), Vector4{-2, -2, 3, 0}, Vector4{4, 4, 0, 0}, Rect{8, 0, 16, 16});
  Image step = runInto(node, {16, 16});
  EXPECT_LT(step.at(7, 8)[0], flat.at(7, 8)[0] - 0.03f);
  EXPECT_GE(step.at(3, 8)[0], 0.95f);
  delete node;
  delete size;
  delete noise;
}

}  // namespace
}  // namespace valcor::testing
