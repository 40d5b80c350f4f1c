// The scene graph without drawing: frustum culling, shadow flags through
// nesting, the stable radix sort, the light's screen rectangle against its
// closed formula, and the two fixed tables of the shadow resources.
#include <algorithm>
#include <cmath>

#include "base/scalar.h"
#include "gfx/render_state.h"
#include "render_support.h"

namespace valcor {
namespace testing {
namespace {

TEST(Scene, AGroupBehindTheCameraContributesNothing) {
  TestScene scene;
  Mesh mesh;
  addPlane(mesh, 1.0f, 0.0f, nullptr);
  SceneGroup* behind = scene.addGroup();
  scene.addMesh(mesh, behind);
  scene.addMesh(mesh, behind);
  // collect reads the transform when it runs, so moving the group after adding its meshes counts.
  // The camera at z -3 faces the origin, away from z -10.
  translate(behind->local, Vector3{0, 0, -10});
  scene.addMesh(mesh);
  const Camera camera = lookingCamera(Vector3{0, 1, -3}, Vector3{0, 0, 0}, 45.0f, 1.0f);
  RenderList list;
  scene.root.collect(list, nullptr, camera, Matrix4x4::identity(), false);
  EXPECT_EQ(list.size(), 1u);
}

TEST(Scene, NoShadowsFromAnythingInsideAGroupThatCastsNone) {
  TestScene scene;
  Mesh mesh;
  addPlane(mesh, 1.0f, 0.0f, nullptr);
  SceneGroup* outer = scene.addGroup();
  outer->castShadows = 0;
  SceneGroup* inner = scene.addGroup(outer);
  // The outer group's 0 must win over this 1, so only the mesh under the root casts.
  inner->castShadows = 1;
  scene.addMesh(mesh, inner);
  scene.addMesh(mesh);
  RenderList list;
  scene.root.collect(list, nullptr, topCamera(2.0f), Matrix4x4::identity(), false);
  ASSERT_EQ(list.size(), 2u);
  int casting = 0;
  for (const RenderItem& item : list) casting += item.castsShadow;
  EXPECT_EQ(casting, 1);
}

TEST(Scene, LightsStayWhereTheyArePlaced) {
  SceneGroup inner;
  inner.addLight(pointLight(Vector3{1, 2, 3}, 5.0f, Color::White));
  SceneGroup outer;
  translate(outer.local, Vector3{10, 0, 0});
  outer.addNode(&inner);
  ASSERT_EQ(outer.lightCount(), 1u);
  // The outer offset of 10 is not added, and the clone below shares its child instead of copying
  // it.
  EXPECT_EQ(translation(outer.light(0).local), (Vector3{1, 2, 3}));
  std::unique_ptr<SceneNode> copy(outer.clone());
  EXPECT_EQ(static_cast<SceneGroup*>(copy.get())->lightCount(), 1u);
  EXPECT_EQ(static_cast<SceneGroup*>(copy.get())->children[0], &inner);
}

TEST(Scene, TheRadixSortIsStableOnTheKey) {
  renderContext();
  std::unique_ptr<Texture> first(device().createTexture(4, 4, false, false, false, Argb8));
  std::unique_ptr<Texture> second(device().createTexture(4, 4, false, false, false, Argb8));
  ASSERT_TRUE(first && second);
  Material materials[6];
  materials[0].transparent = 1;
  materials[1].sortLayer = 2;
  materials[2].textures[0] = first.get();
  materials[3].textures[0] = first.get();
  materials[3].textures[1] = second.get();
  materials[4].sortLayer = 1;
  materials[4].transparent = 1;
  RenderList list;
  // Items name their collection order in materialIndex.
  const int order[] = {0, 1, 2, 3, 4, 5, 2, 0, 5, 1, 3, 4, 4, 2, 5, 0};
  for (int i = 0; i < 16; ++i) {
    RenderItem item;
    item.material = order[i] == 5 ? nullptr : &materials[order[i]];
    item.materialIndex = i;
    list.append(item);
  }
  std::vector<RenderItem> expected(list.begin(), list.end());
  std::stable_sort(expected.begin(), expected.end(),
                   [](const RenderItem& a, const RenderItem& b) { return sortKey(a) < sortKey(b); });
  EXPECT_EQ(sortKey(list[0]), 1u << 16);
  EXPECT_EQ(sortKey(list[1]), 512u << 16);
  EXPECT_EQ(sortKey(list[2]), first->identity());
  EXPECT_EQ(sortKey(list[3]), first->identity() ^ second->identity());
  EXPECT_EQ(sortKey(list[4]), 257u << 16);
  sortRenderList(list);
  for (uint32_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].materialIndex, expected[i].materialIndex) << i;
}

TEST(Scene, TexturesAreNumberedInCreationOrder) {
  // Draw order follows these numbers, so they must come from the order of
  // creation (the same on every run), not from where the objects live.
  renderContext();
  std::unique_ptr<Texture> a(device().createTexture(4, 4, false, false, false, Argb8));
  std::unique_ptr<CubeTexture> b(device().createCubeTexture(4, false, false, false, Argb8));
  std::unique_ptr<VolumeTexture> c(device().createVolumeTexture(4, 4, 4, false, false, Argb8));
  ASSERT_TRUE(a && b && c);
  EXPECT_GT(a->identity(), 0u);
  EXPECT_EQ(b->identity(), a->identity() + 1);
  EXPECT_EQ(c->identity(), a->identity() + 2);
}

// The screen rectangle exactly as written for a camera whose horizontal
// projection scale is 1.2: k = 1.2 horizontally and 1.2 x aspect vertically.
void referenceRect(const Vector3& p, float r, int32_t w, int32_t h, float aspect, int32_t out[4]) {
  int32_t left = 0, top = 0, right = w, bottom = h;
  const float lz = -p.z;
  struct Axis {
    float a;
    int32_t size;
    float k;
    int32_t *low, *high;
  } axes[2] = {{p.x, w, 1.2f, &left, &right}, {p.y, h, 1.2f * aspect, &top, &bottom}};
  for (const Axis& ax : axes) {
    const float a = ax.a, s = a * a + lz * lz;
    // This equals lz² (s - r²), negative when the eye lies inside the circle in this axis and
    // depth; no tangent exists then and the full extent stays.
    const float d = r * r * a * a - (r * r - lz * lz) * s;
    if (d < 0) continue;
    // Each n, with m, is the unit normal of a plane through the eye touching the sphere. For p =
    // (0, 0, 10), r = 1, horizontally: s = 100, d = 9900, n = ±0.995, m = -0.1.
    for (float n : {(r * a + std::sqrt(d)) / s, (r * a - std::sqrt(d)) / s}) {
      const float m = (r - n * a) / lz;
      const float t = (s - r * r) / (lz - a * m / n);
      // Only a tangent point in front of the eye, at negative t, sets a limit. In the example t =
      // -9.9, and 160 pixels give c = 70 and 90.
      if (t < 0) {
        const int32_t c = roundToInt((m * ax.k / n + 1) * float(ax.size) * 0.5f);
        // A tangent point below the centre on this axis bounds the low side, otherwise the high
        // side.
        if (-t * m / n < a)
          *ax.low = std::max(*ax.low, c);
        else
          *ax.high = std::min(*ax.high, c);
      }
    }
  }
  out[0] = left;
  out[1] = top;
  out[2] = right;
  out[3] = bottom;
}

TEST(Scene, TheLightRectangleFollowsItsFormula) {
  const float aspect = 4.0f / 3.0f;
  // The field of view whose horizontal scale is 1.2.
  const float fov = 2.0f * std::atan(1.0f / (1.2f * aspect)) * 180.0f / 3.14159265f;
  Camera camera = Camera::perspective(fov, aspect, 0.1f, 100.0f);
  ASSERT_NEAR(camera.projection.m[0], 1.2f, 1e-5f);
  const Size size{160, 120};
  struct Case {
    Vector3 position;
    float range;
  } cases[] = {{{0, 0, 10}, 1}, {{3, 1, 8}, 2}, {{-4, -2, 6}, 1.5f}, {{1, 5, 12}, 3}, {{0.5f, -0.5f, 4}, 1}};
  for (const Case& c : cases) {
    Light light = pointLight(c.position, c.range, Color::White);
    int32_t got[4], want[4];
    ASSERT_TRUE(lightScreenBounds(light, size, camera, got));
    referenceRect(c.position, c.range, size.width, size.height, aspect, want);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], want[i]) << c.position.x << "," << c.position.y << " " << i;
    RenderStateCache::resetRenderState();
    ASSERT_TRUE(lightScreenRect(light, size, camera));
    const RenderState& s = RenderStateCache::currentState();
    EXPECT_EQ(s.flags[ScissorTest], 1);
    EXPECT_EQ(s.scissor[0], want[0]);
    // The scissor counts rows from the opposite edge: bounds 20 to 50 of 120 become 70 to 100.
    EXPECT_EQ(s.scissor[1], size.height - want[3]);
    EXPECT_EQ(s.scissor[2], want[2]);
    EXPECT_EQ(s.scissor[3], size.height - want[1]);
  }
  // Around the eye the whole target is covered: no scissor.
  RenderStateCache::setFlag(ScissorTest, true);
  EXPECT_TRUE(lightScreenRect(pointLight(Vector3{0, 0, 1}, 5, Color::White), size, camera));
  // The flag was set beforehand, so 0 shows that the call cleared it.
  EXPECT_EQ(RenderStateCache::currentState().flags[ScissorTest], 0);
  // Entirely off screen to the right, and behind: not visible.
  EXPECT_FALSE(lightScreenRect(pointLight(Vector3{40, 0, 10}, 1, Color::White), size, camera));
  RenderStateCache::resetRenderState();
}

TEST(Scene, TheLightRectangleUsesTheCamerasOwnFieldOfView) {
  // A narrow camera: the sphere's edges land where the projection puts them.
  Camera camera = Camera::perspective(30.0f, 1.0f, 0.1f, 100.0f);
  const Size size{200, 200};
  int32_t b[4];
  ASSERT_TRUE(lightScreenBounds(pointLight(Vector3{0, 0, 10}, 1, Color::White), size, camera, b));
  // Tangent half-angle asin(1/10); projected half-width tan(..) x scale.
  const float half = std::tan(std::asin(0.1f)) * camera.projection.m[0];
  // The scale is about 3.73 and half about 0.375, giving edges near 62.5 and 137.5; a fixed scale
  // of 1.2 would give 88 and 112.
  EXPECT_NEAR(b[0], (1.0f - half) * 100.0f, 1.0f);
  EXPECT_NEAR(b[2], (1.0f + half) * 100.0f, 1.0f);
}

TEST(Scene, TheNoiseVolumeHoldsStratifiedDiscSamples) {
  std::vector<uint8_t> texels(32 * 32 * 32 * 4);
  seedRandom(0);
  fillShadowNoise(texels.data(), 32);
  // The first texel column (x 0, y 0): its base angle, then per slice four
  // draws; bytes are round((v + 1) x 0.5 x 255).
  seedRandom(0);
  const float twoPi = 6.28318530717959f;
  const float a = randomFloat() * twoPi;
  for (int s = 0; s < 8; ++s) {
    // h steps through eight angular sectors in pairs, and the integer division s / 4 moves one
    // ring inwards after four slices: s = 5 gives h = 2 and a ring centre of 6.5.
    const float h = float(2 * (s % 4));
    const float r1 = randomFloat() * 2 - 1, r2 = randomFloat() * 2 - 1, r3 = randomFloat() * 2 - 1,
                r4 = randomFloat() * 2 - 1;
    const float rho1 = std::sqrt((7 - s / 4 + 0.5f + r1) / 8), alpha1 = a + (h + 0.5f + r2) / 8 * twoPi;
    const float rho2 = std::sqrt((7 - s / 4 + 0.5f + r3) / 8), alpha2 = a + (h + 1.5f + r4) / 8 * twoPi;
    const float values[4] = {rho1 * std::cos(alpha1), rho1 * std::sin(alpha1), rho2 * std::cos(alpha2),
                             rho2 * std::sin(alpha2)};
    const uint8_t* t = &texels[size_t(s) * 32 * 32 * 4];
    for (int k = 0; k < 4; ++k) EXPECT_EQ(t[k], roundToInt((values[k] + 1) * 0.5f * 255)) << s << " " << k;
  }
  // The next texel (x 0, y 1) draws a fresh base angle after the 128
  // draws of the first; its slice 0 follows the same formula.
  for (int i = 0; i < 24 * 4; ++i) randomFloat();
  // Slices 0 to 7 took 32 draws and the loop skipped the 96 of slices 8 to 31, so this draw is the
  // base angle.
  const float a2 = randomFloat() * twoPi;
  const float q1 = randomFloat() * 2 - 1, q2 = randomFloat() * 2 - 1;
  const float rho = std::sqrt((7.5f + q1) / 8), alpha = a2 + (0.5f + q2) / 8 * twoPi;
  const uint8_t* next = &texels[size_t(32) * 4];
  EXPECT_EQ(next[0], roundToInt((rho * std::cos(alpha) + 1) * 0.5f * 255));
  EXPECT_EQ(next[1], roundToInt((rho * std::sin(alpha) + 1) * 0.5f * 255));
}

TEST(Scene, TheCubeLookupPointsAtTheAtlas) {
  float uv[2];
  const int32_t edge = 512;
  for (int f = 0; f < 6; ++f) {
    // The faces lie side by side in a strip of 3072 texels; dividing by 3071 lets the last one
    // reach 1.
    cubeLookupTexel(f, 0, 0, edge, uv);
    EXPECT_FLOAT_EQ(uv[0], float(f * 512) / 3071.0f);
    EXPECT_FLOAT_EQ(uv[1], 0.0f);
    cubeLookupTexel(f, 511, 511, edge, uv);
    EXPECT_FLOAT_EQ(uv[0], float(f * 512 + 511) / 3071.0f);
    EXPECT_FLOAT_EQ(uv[1], 1.0f);
  }
  // The context's own table holds the same values.
  CubeTexture* cube = renderContext().cubeLookup;
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->width(), 512);
  const float* face5 = reinterpret_cast<const float*>(cube->lockFace(5));
  EXPECT_FLOAT_EQ(face5[0], 2560.0f / 3071.0f);
  EXPECT_FLOAT_EQ(face5[(511 * 512 + 511) * 2 + 1], 1.0f);
}

}  // namespace
}  // namespace testing
}  // namespace valcor
