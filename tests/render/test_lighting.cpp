// Pixel probes of the deferred passes against the lighting computed on the
// CPU: ambient, one point light's attenuation and N.L, shadows.
#include <cmath>
#include <cstring>

#include "render_support.h"

namespace valcor {
namespace testing {
namespace {

// Renders a white plane at y = 0 from a camera looking straight down, into a 64 x 64 float image,
// and compares sampled texels with lighting computed here. Two tests check the final colour; the
// third renders only to fill the position and normal textures, then reads those back. The fixture
// resets the render state before each test, so results do not depend on test order.
constexpr int32_t size = 64;
constexpr float extent = 2.0f;
// Two and a half steps of an 8-bit channel, about 0.0098.
constexpr float tolerance = 2.5f / 255.0f;

class Lighting : public ::testing::Test {
 protected:
  void SetUp() override {
    renderContext();
    resetState();
  }
  // Mesh faces hold a pointer to this material, so it lives in the fixture and outlasts each
  // test's scene.
  Material white;
};

TEST_F(Lighting, AmbientOnlyPlane) {
  TestScene scene;
  Mesh mesh;
  addPlane(mesh, 8.0f, 0.0f, &white);
  scene.addMesh(mesh);
  // The light hangs 1 above the plane with a range of 0.5, so no point is within reach. Ambient
  // must still fill the view up to its corners.
  Light light = pointLight(Vector3{0, 1, 0}, 0.5f, Color::Black);
  light.ambient = Color::fromBytes(64, 32, 16, 255);
  scene.root.addLight(light);
  SceneView view{topCamera(extent), &scene.root};
  std::vector<float> image = renderToFloats(view, size, size);
  for (int32_t y : {0, 20, 63})
    for (int32_t x : {0, 31, 63}) {
      const float* p = texel(image, x, y, size);
      EXPECT_NEAR(p[0], 64 / 255.0f, tolerance) << x << "," << y;
      EXPECT_NEAR(p[1], 32 / 255.0f, tolerance);
      EXPECT_NEAR(p[2], 16 / 255.0f, tolerance);
    }
}

TEST_F(Lighting, PointLightFalloffAndAngle) {
  TestScene scene;
  Mesh mesh;
  addPlane(mesh, 8.0f, 0.0f, &white);
  scene.addMesh(mesh);
  const float range = 3.0f;
  scene.root.addLight(pointLight(Vector3{0, 1, 0}, range, Color::White));
  SceneView view{topCamera(extent), &scene.root};
  std::vector<float> image = renderToFloats(view, size, size);
  for (int32_t y : {2, 16, 31, 40, 60})
    for (int32_t x : {3, 20, 32, 50}) {
      const float wx = topWorldX(x, size, extent), wz = topWorldZ(y, size, extent);
      const float d = std::sqrt(wx * wx + wz * wz + 1.0f);
      // N.L is 1 / d because the light is 1 above the plane. Directly below it, d = 1 gives 2/3;
      // at world (2, 2), d = 3 equals the range and gives 0.
      const float expected = std::fmax(0.0f, 1.0f - d / range) * (1.0f / d);
      EXPECT_NEAR(texel(image, x, y, size)[0], expected, tolerance) << x << "," << y;
    }
}

TEST_F(Lighting, PositionAndNormalTexturesHoldTheViewSpaceSurface) {
  TestScene scene;
  Mesh mesh;
  addPlane(mesh, 8.0f, 0.0f, &white);
  scene.addMesh(mesh);
  SceneView view{topCamera(extent), &scene.root};
  renderToFloats(view, size, size);
  RenderContext& rc = renderContext();
  std::vector<float> position = readTexture(*rc.positionTexture(), size, size);
  std::vector<float> normal = readTexture(*rc.normalTexture(), size, size);
  // The camera is 10 above the plane looking down: depth 10, the normal
  // pointing back at the eye, view x along world x and view y along world z.
  for (int32_t y : {5, 40})
    for (int32_t x : {7, 50}) {
      const float* p = texel(position, x, y, size);
      EXPECT_NEAR(p[0], topWorldX(x, size, extent), 0.01f);
      EXPECT_NEAR(p[1], topWorldZ(y, size, extent), 0.01f);
      EXPECT_NEAR(p[2], 10.0f, 0.01f);
      const float* n = texel(normal, x, y, size);
      EXPECT_NEAR(n[0], 0.0f, 0.01f);
      EXPECT_NEAR(n[1], 0.0f, 0.01f);
      EXPECT_NEAR(n[2], -1.0f, 0.01f);
    }
}

// The facet direction the G-buffer keeps in the position's w, decoded from
// its bits: 15-bit octahedral coordinates, the first one's top bit in the
// sign.
Vector3 decodedFacet(float w) {
  uint32_t k = 0;
  std::memcpy(&k, &w, 4);
  const float ox = float((k >> 17 & 16384u) | (k >> 15 & 16383u)) / 32767.0f * 2.0f - 1.0f;
  const float oy = float(k & 32767u) / 32767.0f * 2.0f - 1.0f;
  const Vector3 n{ox, oy, std::fmax(1.0f - std::fabs(ox) - std::fabs(oy), 0.0f)};
  return n * (1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z));
}

TEST_F(Lighting, ThePositionsWHoldsTheFacetWithinATenthOfAMilliradian) {
  // Tilted planes seen from above: view x is world x, view y world z and
  // view z world -y. The shadow term's bias follows this direction, and at
  // grazing light a few milliradians flip its compares.
  const Vector3 tilts[] = {{0.31f, 1.0f, 0.17f}, {-0.62f, 1.0f, 0.05f}, {0.02f, 1.0f, -0.93f}};
  for (const Vector3& tilt : tilts) {
    const Vector3 n = tilt * (1.0f / std::sqrt(tilt.x * tilt.x + tilt.y * tilt.y + tilt.z * tilt.z));
    TestScene scene;
    Mesh mesh;
    auto height = [&](float x, float z) { return 2.0f - (n.x * x + n.z * z) / n.y; };
    const Vector4 up{n.x, n.y, n.z, 0};
    mesh.addVertex(Vector4{-4, height(-4, 4), 4, 0}, Vector2{0, 0}, up);
    mesh.addVertex(Vector4{4, height(4, 4), 4, 0}, Vector2{1, 0}, up);
    mesh.addVertex(Vector4{4, height(4, -4), -4, 0}, Vector2{1, 1}, up);
    mesh.addVertex(Vector4{-4, height(-4, -4), -4, 0}, Vector2{0, 1}, up);
    MeshFace* f = mesh.addQuad(0, 1, 2, 3);
    ASSERT_NE(f, nullptr);
    f->material = &white;
    mesh.computeFaceNormal(f);
    mesh.allTriangles = 0;
    scene.addMesh(mesh);
    SceneView view{topCamera(extent), &scene.root};
    renderToFloats(view, size, size);
    std::vector<float> position = readTexture(*renderContext().positionTexture(), size, size);
    const Vector3 expected{n.x, n.z, -n.y};
    for (int32_t y : {6, 33})
      for (int32_t x : {9, 41}) {
        const Vector3 facet = decodedFacet(texel(position, x, y, size)[3]);
        const Vector3 c{facet.y * expected.z - facet.z * expected.y, facet.z * expected.x - facet.x * expected.z,
                        facet.x * expected.y - facet.y * expected.x};
        EXPECT_LT(std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z), 1e-4f)
            << "tilt " << tilt.x << ", " << tilt.z << " at " << x << ", " << y;
      }
  }
}

}  // namespace
}  // namespace testing
}  // namespace valcor
