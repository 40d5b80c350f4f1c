// The passes of renderScene seen from outside: shadows darken receivers,
// lights without shadow faces light everything in range, the routing table
// sends each kind of material to its pass, reflections follow the material
// numbers, and a device reset between frames changes nothing.
#include <cmath>

#include "render_support.h"

namespace valcor {
namespace testing {
namespace {

constexpr int32_t size = 64;
constexpr float extent = 2.0f;
constexpr float tolerance = 2.5f / 255.0f;

// A column and row of the top camera nearest to world (x, z).
int32_t columnOf(float x) { return int32_t(std::lround((x + extent) / (2.0f * extent) * size)); }
int32_t rowOf(float z) { return int32_t(std::lround((extent - z) / (2.0f * extent) * size)); }

// Lambert and attenuation of a light at height `lightY` over (x, 0, z).
float lit(float x, float z, float lightY, float range) {
  const float d = std::sqrt(x * x + z * z + lightY * lightY);
  return std::fmax(0.0f, 1.0f - d / range) * (lightY / d);
}

class Passes : public ::testing::Test {
 protected:
  void SetUp() override {
    renderContext();
    resetState();
  }

  // Ground at y = 0 and a small square caster at y = 1 over x, z in
  // 0.2 ... 0.6; light at (0, 2, 0). The caster's shadow covers x, z in
  // 0.4 ... 1.2 on the ground.
  void buildShadowScene(TestScene& scene, int32_t faces, bool casterCasts) {
    Mesh ground;
    addPlane(ground, 8.0f, 0.0f, &white);
    scene.addMesh(ground);
    Mesh caster;
    addPlane(caster, 0.4f, 1.0f, &white);
    SceneGroup* group = scene.addGroup();
    group->castShadows = casterCasts ? 1 : 0;
    MeshNode* node = scene.addMesh(caster, group);
    translate(node->local, Vector3{0.4f, 0.0f, 0.4f});
    scene.root.addLight(pointLight(Vector3{0, 2, 0}, range, Color::White, faces));
  }

  Material white;
  const float range = 4.0f;
};

TEST_F(Passes, ACasterDarkensItsReceiver) {
  TestScene scene;
  buildShadowScene(scene, 63, true);
  SceneView view{topCamera(extent), &scene.root};
  std::vector<float> image = renderToFloats(view, size, size);
  // In the shadow, beside the caster as seen from above.
  EXPECT_NEAR(texel(image, columnOf(1.0f), rowOf(1.0f), size)[0], 0.0f, tolerance);
  EXPECT_NEAR(texel(image, columnOf(0.9f), rowOf(1.1f), size)[0], 0.0f, tolerance);
  // Away from it: the plain point light.
  for (float x : {-1.0f, -0.5f, 1.2f})
    EXPECT_NEAR(texel(image, columnOf(x), rowOf(-1.0f), size)[0],
                lit(topWorldX(columnOf(x), size, extent), topWorldZ(rowOf(-1.0f), size, extent), 2.0f, range),
                tolerance)
        << x;
  EXPECT_GT(renderContext().itemsDrawn[PassNoMaterial | PassShadowCasters], 0u);
}

TEST_F(Passes, ALightWithoutShadowFacesLightsEverythingInRange) {
  TestScene scene;
  buildShadowScene(scene, 0, true);
  SceneView view{topCamera(extent), &scene.root};
  std::vector<float> image = renderToFloats(view, size, size);
  const int32_t c = columnOf(1.0f), r = rowOf(1.0f);
  EXPECT_NEAR(texel(image, c, r, size)[0], lit(topWorldX(c, size, extent), topWorldZ(r, size, extent), 2.0f, range),
              tolerance);
  EXPECT_EQ(renderContext().itemsDrawn[PassNoMaterial | PassShadowCasters], 0u);
}

TEST_F(Passes, AGroupThatCastsNoShadowsIsStillLit) {
  TestScene scene;
  buildShadowScene(scene, 63, false);
  SceneView view{topCamera(extent), &scene.root};
  std::vector<float> image = renderToFloats(view, size, size);
  const int32_t c = columnOf(1.0f), r = rowOf(1.0f);
  EXPECT_NEAR(texel(image, c, r, size)[0], lit(topWorldX(c, size, extent), topWorldZ(r, size, extent), 2.0f, range),
              tolerance);
  // The caster itself, seen from above, is lit by the light over it.
  const int32_t cc = columnOf(0.4f), cr = rowOf(0.4f);
  EXPECT_GT(texel(image, cc, cr, size)[0], 0.1f);
}

TEST_F(Passes, AReceiverBeyondTheRangeReadsAsShadowed) {
  // The receiver casts nothing, so the atlas keeps its clear value 1.0.
  TestScene scene;
  Mesh ground;
  addPlane(ground, 8.0f, 0.0f, &white);
  SceneGroup* receivers = scene.addGroup();
  receivers->castShadows = 0;
  scene.addMesh(ground, receivers);
  scene.root.addLight(pointLight(Vector3{0, 0.5f, 0}, 1.0f, Color::White, 63));
  SceneView view{topCamera(extent), &scene.root};
  std::vector<float> image = renderToFloats(view, size, size);
  std::vector<float> term = readTexture(*renderContext().shadowTerm, size, size);
  // Just inside the range: lit and visible. Beyond it, in the corner of the
  // light's screen rectangle (outside it nothing is drawn): dark, term 0.
  EXPECT_GT(texel(term, columnOf(0.3f), rowOf(0.0f), size)[0], 0.9f);
  EXPECT_GT(texel(image, columnOf(0.3f), rowOf(0.0f), size)[0], 0.1f);
  EXPECT_NEAR(texel(term, columnOf(0.85f), rowOf(0.85f), size)[0], 0.0f, 1e-3f);
  EXPECT_NEAR(texel(image, columnOf(0.85f), rowOf(0.85f), size)[0], 0.0f, tolerance);
  EXPECT_NEAR(texel(image, columnOf(1.5f), rowOf(0.0f), size)[0], 0.0f, tolerance);
}

TEST_F(Passes, ASurfaceNeverShadowsItself) {
  // A lone floor under a short-range light, seen from above out to where the
  // light fades, at incidences up to about 50 degrees: with the light's
  // shadows on it must look as it does with them off. Nothing lies between
  // the light and the floor, so any difference is the filter's neighbouring
  // samples of the floor itself reading as nearer than the floor.
  for (float range : {7.0f, 9.0f}) {
    auto render = [&](int32_t faces) {
      TestScene scene;
      Mesh ground;
      addPlane(ground, 20.0f, 0.0f, &white);
      scene.addMesh(ground);
      scene.root.addLight(pointLight(Vector3{0, 4.5f, 0}, range, Color::White, faces));
      SceneView view{topCamera(5.5f), &scene.root};
      return renderToFloats(view, size, size);
    };
    const std::vector<float> plain = render(0), shadowed = render(63);
    ASSERT_EQ(plain.size(), shadowed.size());
    int differing = 0, lit = 0;
    for (size_t i = 0; i < plain.size(); i += 4) {
      differing += std::fabs(plain[i] - shadowed[i]) > 1.0f / 255.0f + 1e-4f;
      lit += plain[i] > 0.0f;
    }
    EXPECT_GT(lit, size * size / 2) << range;
    EXPECT_EQ(differing, 0) << "range " << range;
  }
}

TEST_F(Passes, AContactShadowStaysUnderAShortRangeLight) {
  // A thin square 0.1 above the floor (x, z in -0.3 ... 0.3) and a light
  // low off to the side at (1.5, 1.2, 0): its shadow reaches out to
  // x = -0.46 beyond the square's edge at x = -0.3, where the square is
  // only 0.1 in front of the floor along the ray.
  TestScene scene;
  Mesh ground;
  addPlane(ground, 8.0f, 0.0f, &white);
  scene.addMesh(ground);
  Mesh square;
  addPlane(square, 0.6f, 0.1f, &white);
  scene.addMesh(square);
  scene.root.addLight(pointLight(Vector3{1.5f, 1.2f, 0}, range, Color::White, 63));
  const float near = 1.0f;
  SceneView view{topCamera(near), &scene.root};
  std::vector<float> image = renderToFloats(view, size, size);
  auto at = [&](float x, float z) {
    return texel(image, int32_t(std::lround((x + near) / (2 * near) * size)),
                 int32_t(std::lround((near - z) / (2 * near) * size)), size)[0];
  };
  auto plainLight = [&](float x, float z) {
    const float dx = x - 1.5f, d = std::sqrt(dx * dx + z * z + 1.2f * 1.2f);
    return std::fmax(0.0f, 1.0f - d / range) * (1.2f / d);
  };
  for (float z : {-0.15f, 0.0f, 0.15f}) {
    EXPECT_LT(at(-0.38f, z), 0.15f * plainLight(-0.38f, z)) << "in the contact shadow, z " << z;
    EXPECT_NEAR(at(-0.7f, z), plainLight(-0.7f, z), tolerance) << "beyond it, z " << z;
  }
}

TEST_F(Passes, AFaceItsMaterialCullsLeavesTheLightToTheSurfaceBehind) {
  // A square at y = 6.5 over x, z in -1 ... -0.6, beyond the light's range,
  // above lit ground, casting nothing, on a material that culls the side
  // the camera sees: the picture is the ground's, whose shadow term must
  // be the ground's own too, not the hidden square's (0 out of range).
  Material oneSided;
  oneSided.cullMode = CounterClockwise;
  auto render = [&](bool withHiddenFace) {
    TestScene scene;
    buildShadowScene(scene, 63, true);
    if (withHiddenFace) {
      Mesh hidden;
      const Vector4 down{0, -1, 0, 0};
      hidden.addVertex(Vector4{-1.0f, 6.5f, -0.6f, 0}, Vector2{0, 0}, down);
      hidden.addVertex(Vector4{-1.0f, 6.5f, -1.0f, 0}, Vector2{0, 1}, down);
      hidden.addVertex(Vector4{-0.6f, 6.5f, -1.0f, 0}, Vector2{1, 1}, down);
      hidden.addVertex(Vector4{-0.6f, 6.5f, -0.6f, 0}, Vector2{1, 0}, down);
      MeshFace* f = hidden.addQuad(0, 1, 2, 3);
      EXPECT_NE(f, nullptr);
      if (f != nullptr) {
        f->material = &oneSided;
        hidden.computeFaceNormal(f);
      }
      hidden.allTriangles = 0;
      SceneGroup* group = scene.addGroup();
      group->castShadows = 0;
      scene.addMesh(hidden, group);
    }
    SceneView view{topCamera(extent), &scene.root};
    return renderToFloats(view, size, size);
  };
  const std::vector<float> plain = render(false), withHiddenFace = render(true);
  ASSERT_EQ(plain.size(), withHiddenFace.size());
  const int32_t c = columnOf(-0.8f), r = rowOf(-0.8f);
  EXPECT_NEAR(texel(withHiddenFace, c, r, size)[0],
              lit(topWorldX(c, size, extent), topWorldZ(r, size, extent), 2.0f, range), tolerance);
  int differing = 0;
  for (size_t i = 0; i < plain.size(); ++i) differing += plain[i] != withHiddenFace[i];
  EXPECT_EQ(differing, 0);
}

TEST_F(Passes, EveryMaterialKindGoesToItsPass) {
  struct Row {
    uint8_t transparent, lit, refractive;
    int32_t flags;  // the drawList call that draws it; 0 for none
  };
  const Row rows[] = {
      {0, 1, 0, 1}, {1, 1, 0, PassTransparent}, {1, 0, 0, PassUnlit | PassTransparent},
      {0, 0, 0, PassUnlit}, {0, 1, 1, PassRefractive}, {1, 1, 1, PassRefractive}, {0, 0, 1, 0}, {1, 0, 1, 0},
  };
  const int32_t passes[] = {1, PassTransparent, PassUnlit | PassTransparent, PassUnlit, PassRefractive};
  for (const Row& row : rows) {
    for (bool withLight : {false, true}) {
      TestScene scene;
      Material m;
      m.transparent = row.transparent;
      m.lit = row.lit;
      m.refractive = row.refractive;
      Mesh mesh;
      addPlane(mesh, 1.0f, 0.0f, &m);
      scene.addMesh(mesh);
      if (withLight) scene.root.addLight(pointLight(Vector3{0, 1, 0}, 3.0f, Color::White));
      SceneView view{topCamera(extent), &scene.root};
      renderToFloats(view, 16, 16);
      for (int32_t flags : passes)
        EXPECT_EQ(renderContext().itemsDrawn[flags], flags == row.flags ? 1u : 0u)
            << int(row.transparent) << int(row.lit) << int(row.refractive) << " pass " << flags << " light "
            << withLight;
    }
  }
}

TEST_F(Passes, ASceneWithoutLightsShowsTheAlbedoOverTheAmbient) {
  TestScene scene;
  Material m;
  m.color = Color::fromBytes(200, 100, 50, 255);
  Mesh mesh;
  addPlane(mesh, 8.0f, 0.0f, &m);
  scene.addMesh(mesh);
  SceneView view{topCamera(extent), &scene.root};
  std::vector<float> image = renderToFloats(view, size, size);
  const float* p = texel(image, 10, 50, size);
  EXPECT_NEAR(p[0], 200 / 255.0f, tolerance);
  EXPECT_NEAR(p[1], 100 / 255.0f, tolerance);
  EXPECT_NEAR(p[2], 50 / 255.0f, tolerance);
}

TEST_F(Passes, AViewWithoutASceneDrawsNothing) {
  SceneView view;
  std::vector<float> image = renderToFloats(view, 16, 16);
  EXPECT_NEAR(texel(image, 8, 8, 16)[0], 0.0f, 1e-6f);
  for (uint32_t n : renderContext().itemsDrawn) EXPECT_EQ(n, 0u);
  EXPECT_EQ(RenderStateCache::savedCount(), 0);
}

TEST_F(Passes, ReflectionsFollowTheMaterialNumbers) {
  auto solid = [](uint8_t r, uint8_t g, uint8_t b) {
    Texture* t = device().createTexture(1, 1, false, false, false, Argb8);
    uint8_t* p = t->lock();
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = 255;
    t->upload();
    return std::unique_ptr<Texture>(t);
  };
  auto red = solid(255, 0, 0), green = solid(0, 255, 0), white = solid(255, 255, 255);
  Material left, right, plain;
  for (Material* m : {&left, &right, &plain}) {
    m->color = Color::Black;
    m->textures[2] = white.get();
  }
  left.textures[3] = red.get();
  right.textures[3] = green.get();
  TestScene scene;
  Mesh a, b, c;
  addPlane(a, 1.0f, 0.0f, &left);
  addPlane(b, 1.0f, 0.0f, &right);
  addPlane(c, 1.0f, 0.0f, &plain);
  translate(scene.addMesh(a)->local, Vector3{-1, 0, 0});
  translate(scene.addMesh(b)->local, Vector3{1, 0, 0});
  translate(scene.addMesh(c)->local, Vector3{0, 0, 1.2f});
  SceneView view{topCamera(extent), &scene.root};
  std::vector<float> image = renderToFloats(view, size, size);
  const float* l = texel(image, columnOf(-1.0f), rowOf(0.0f), size);
  const float* r = texel(image, columnOf(1.0f), rowOf(0.0f), size);
  const float* p = texel(image, columnOf(0.0f), rowOf(1.2f), size);
  EXPECT_NEAR(l[0], 1.0f, tolerance);
  EXPECT_NEAR(l[1], 0.0f, tolerance);
  EXPECT_NEAR(r[0], 0.0f, tolerance);
  EXPECT_NEAR(r[1], 1.0f, tolerance);
  EXPECT_NEAR(p[0] + p[1] + p[2], 0.0f, tolerance);
  ASSERT_EQ(renderContext().materialIndices.size(), 2u);
  for (const RenderItem& item : renderContext().renderList)
    EXPECT_EQ(item.materialIndex, item.material == &plain ? 0 : renderContext().materialIndices.indexOf(item.material) + 1);
}

TEST_F(Passes, ADeviceResetBetweenFramesGivesTheSameImage) {
  TestScene scene;
  buildShadowScene(scene, 63, true);
  // A dynamic mesh (refilled at every draw) and particles as well.
  Mesh moving;
  addPlane(moving, 0.5f, 0.2f, &white);
  RenderMesh dynamicMesh(&device(), true, moving);
  MeshNode dynamicNode(&dynamicMesh);
  translate(dynamicNode.local, Vector3{-1.2f, 0, 1.2f});
  scene.root.addNode(&dynamicNode);
  ParticleSystem sparks;
  sparks.setDevice(&device());
  sparks.rate = 60.0f;
  ParticleNode sparkNode(&sparks);
  translate(sparkNode.local, Vector3{-1, 0, -1});
  scene.root.addNode(&sparkNode);
  for (float t = 0; t < 0.5f; t += 1.0f / 30.0f) scene.root.update(t);
  SceneView view{topCamera(extent), &scene.root};
  std::vector<float> before = renderToFloats(view, size, size, 0.5f);
  EXPECT_EQ(renderContext().itemsDrawn[PassTransparent], 1u);
  ASSERT_TRUE(device().resetDevice());
  resetState();
  std::vector<float> after = renderToFloats(view, size, size, 0.5f);
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) ASSERT_NEAR(before[i], after[i], 1e-6f) << i;
}

// A square with corners centre +- u +- v and the given normal.
void addSquare(Mesh& mesh, const Vector3& centre, const Vector3& u, const Vector3& v, const Vector3& n,
               Material* material) {
  const uint32_t first = mesh.vertices.size();
  const Vector3 corners[4] = {centre - u - v, centre + u - v, centre + u + v, centre - u + v};
  for (const Vector3& p : corners) mesh.addVertex(Vector4{p.x, p.y, p.z, 0}, Vector2{0, 0}, Vector4{n.x, n.y, n.z, 0});
  MeshFace* f = mesh.addQuad(first, first + 1, first + 2, first + 3);
  ASSERT_NE(f, nullptr);
  f->material = material;
  mesh.allTriangles = 0;
}

TEST_F(Passes, EveryCubeFaceCastsItsShadows) {
  // Light at the origin; along each axis d a receiver at distance 2 facing
  // the light and a caster at distance 1 off to one side (u 0.1 ... 0.5),
  // whose shadow covers u 0.2 ... 1.0 on the receiver. Seen from behind the
  // light, the receiver is dark at u = 0.75 and lit at u = -0.75.
  const Vector3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int face = 0; face < 6; ++face) {
    const Vector3 d = axes[face];
    const Vector3 u = std::fabs(d.y) > 0.5f ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
    const Vector3 v = cross(d, u);
    TestScene scene;
    Mesh mesh;
    addSquare(mesh, d * 2.0f, u * 3.0f, v * 3.0f, -d, &white);
    addSquare(mesh, d + u * 0.3f, u * 0.2f, v * 0.3f, -d, &white);
    scene.addMesh(mesh);
    scene.root.addLight(pointLight(Vector3{0, 0, 0}, 4.0f, Color::White, 63));
    SceneView view;
    view.camera = Camera::orthographic(-2, 2, -2, 2, 0.1f, 20.0f);
    view.camera.setView(lookAt(d * -5.0f, Vector3{0, 0, 0}, u));
    view.scene = &scene.root;
    std::vector<float> image = renderToFloats(view, size, size);
    auto probe = [&](const Vector3& p) {
      Vector4 clip = Vector4{p.x, p.y, p.z, 1} * (view.camera.view * view.camera.projection);
      const int32_t x = int32_t(std::lround((clip.x + 1.0f) * 0.5f * size));
      const int32_t y = int32_t(std::lround((1.0f - clip.y) * 0.5f * size));
      return texel(image, x, y, size)[0];
    };
    EXPECT_NEAR(probe(d * 2.0f + u * 0.75f), 0.0f, tolerance) << "face " << face;
    EXPECT_GT(probe(d * 2.0f - u * 0.75f), 0.3f) << "face " << face;
  }
}

TEST_F(Passes, SofterShadowsWidenThePenumbraWithTheSameSamples) {
  // Partly lit pixels along the row through the caster's shadow.
  auto penumbra = [&](float softness) {
    TestScene scene;
    buildShadowScene(scene, 63, true);
    scene.root.clearLights();
    Light light = pointLight(Vector3{0, 2, 0}, range, Color::White, 63);
    light.shadowSoftness = softness;
    scene.root.addLight(light);
    SceneView view{topCamera(extent), &scene.root};
    renderToFloats(view, size, size);
    std::vector<float> term = readTexture(*renderContext().shadowTerm, size, size);
    int partial = 0;
    for (int32_t x = 0; x < size; ++x) {
      const float s = texel(term, x, rowOf(0.8f), size)[0];
      partial += s > 0.02f && s < 0.98f;
    }
    return partial;
  };
  const int hard = penumbra(0.0f);
  const int soft = penumbra(12.0f);
  EXPECT_LE(hard, 2);
  EXPECT_GT(soft, hard + 2);
}

TEST_F(Passes, ChangingTheOutputSizeRecreatesTheTargets) {
  TestScene scene;
  buildShadowScene(scene, 63, true);
  SceneView view{topCamera(extent), &scene.root};
  renderToFloats(view, 32, 16);
  EXPECT_EQ(renderContext().albedoTarget->size(), (Size{32, 16}));
  std::vector<float> image = renderToFloats(view, 48, 24);
  EXPECT_EQ(renderContext().positionTarget->size(), (Size{48, 24}));
  EXPECT_EQ(renderContext().shadowTerm->size(), (Size{48, 24}));
}

}  // namespace
}  // namespace testing
}  // namespace valcor

namespace valcor {
namespace testing {
namespace {

TEST(Materials, ApplySetsTheCacheAndTheDefaults) {
  renderContext();
  resetState();
  Material m;
  m.transparent = 1;
  m.cullMode = CounterClockwise;
  m.depthTest = 0;
  m.blendSource = SrcAlpha;
  m.filters[2] = Point;
  apply(m, &device(), false);
  const RenderState& s = RenderStateCache::currentState();
  // Not allowed to blend: neither blending nor the alpha test.
  EXPECT_EQ(s.flags[AlphaBlend], 0);
  EXPECT_EQ(s.alphaTest, 0);
  EXPECT_EQ(s.flags[DepthTest], 0);
  EXPECT_EQ(s.flags[DepthWrite], 1);
  EXPECT_EQ(s.cullMode, CounterClockwise);
  EXPECT_EQ(s.blendSource, SrcAlpha);
  EXPECT_EQ(s.samplerFilter[2], Point);
  EXPECT_EQ(s.textures[0], defaultAlbedoTexture(&device()));
  EXPECT_EQ(s.textures[1], defaultNormalTexture(&device()));
  EXPECT_EQ(s.textures[2], nullptr);
  const uint8_t* flat = defaultNormalTexture(&device())->lock();
  EXPECT_EQ(flat[0], 255);  // blue
  EXPECT_EQ(flat[1], 128);
  EXPECT_EQ(flat[2], 128);
  apply(m, &device(), true);
  EXPECT_EQ(RenderStateCache::currentState().flags[AlphaBlend], 1);
  EXPECT_EQ(RenderStateCache::currentState().alphaTest, 1);
  resetState();
}

TEST(Materials, FacesWithoutAMaterialShowTheChecker) {
  renderContext();
  resetState();
  TestScene scene;
  Mesh mesh;
  addPlane(mesh, 4.0f, 0.0f, nullptr);
  scene.addMesh(mesh);
  SceneView view{topCamera(2.0f), &scene.root};
  // No light: the albedo itself. The plane's uv 0 ... 1 spans the 128-texel
  // checker: 8 squares across 64 pixels, 8 pixels each.
  std::vector<float> image = renderToFloats(view, 64, 64);
  const float* first = texel(image, 3, 3, 64);
  const float* second = texel(image, 11, 3, 64);
  EXPECT_NEAR(first[0], 1.0f, 0.02f);
  EXPECT_NEAR(first[1], 1.0f, 0.02f);
  EXPECT_NEAR(second[0], 1.0f, 0.02f);
  EXPECT_NEAR(second[1], 0.0f, 0.02f);
}

TEST(Timers, EveryPassGroupIsTimedAndReported) {
  renderContext();
  resetState();
  TestScene scene;
  Mesh mesh;
  addPlane(mesh, 4.0f, 0.0f, &scene.white);
  scene.addMesh(mesh);
  scene.root.addLight(pointLight(Vector3{0, 1, 0}, 3, Color::White, 63));
  SceneView view{topCamera(2.0f), &scene.root};
  const uint32_t before = device().passStatistics().frames;
  for (int i = 0; i < 4; ++i) renderToFloats(view, 16, 16);
  const PassTimes& t = device().passStatistics();
  EXPECT_EQ(t.frames, before + 4);
  ASSERT_EQ(t.count, renderPassGroupCount);
  for (int32_t g = 0; g < t.count; ++g) {
    EXPECT_STREQ(t.names[g], renderPassGroupName(g));
    EXPECT_GE(t.cpuMs[g], 0.0f);
  }
  // GPU results arrive a frame or two late, but they arrive.
  EXPECT_GE(t.gpuMs[PassGroupGBuffer], 0.0f);
  EXPECT_GE(t.gpuMs[PassGroupShadowTerms], 0.0f);
}

}  // namespace
}  // namespace testing
}  // namespace valcor
