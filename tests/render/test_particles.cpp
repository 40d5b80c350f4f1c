// Particle systems: emission counts at known times, the cap, time going
// backwards, emitters, baked curves, and drawing through the renderer.
#include <cmath>

#include "base/scalar.h"
#include "mesh/support.h"
#include "render_support.h"

namespace valcor {
namespace testing {
namespace {

TEST(Particles, RateTenAtThirtyStepsEmitsEveryThirdStep) {
  ParticleSystem s;
  s.rate = 10.0f;
  s.lifetime = 100.0f;
  for (int step = 1; step <= 30; ++step) {
    s.update(float(step) / 30.0f);
    EXPECT_EQ(s.liveCount, uint32_t(step / 3)) << step;
  }
}

TEST(Particles, TimeGoingBackwardsDoesNotSimulate) {
  ParticleSystem s;
  s.rate = 30.0f;
  s.update(1.0f);
  const uint32_t live = s.liveCount;
  const float carry = s.emitCarry;
  s.update(0.5f);
  EXPECT_EQ(s.liveCount, live);
  EXPECT_EQ(s.emitCarry, carry);
  EXPECT_TRUE(isEmpty(s.box));
}

TEST(Particles, OneUpdateSimulatesAtMostASecond) {
  ParticleSystem s;
  s.rate = 10.0f;
  s.lifetime = 100.0f;
  s.update(50.0f);
  EXPECT_NEAR(float(s.liveCount), 10.0f, 1.0f);
  EXPECT_NEAR(s.simTime, -1.0f + 1.0f, 1e-4f);
}

TEST(Particles, NoMoreThanTheCapLive) {
  ParticleSystem s;
  s.rate = 1e9f;  // far past the point where 1/rate still changes the carry
  s.lifetime = 100.0f;
  s.update(1.0f / 30.0f);
  EXPECT_EQ(s.liveCount, maxParticles);
  s.update(2.0f / 30.0f);
  EXPECT_EQ(s.liveCount, maxParticles);
}

TEST(Particles, LifeRunsOutAfterTheLifetime) {
  ParticleSystem s;
  s.rate = 10.0f;
  s.variance = 0.0f;
  s.lifetime = 0.5f;
  for (int step = 1; step <= 60; ++step) s.update(float(step) / 30.0f);
  // Particles live half a second: five of them at a time.
  EXPECT_NEAR(float(s.liveCount), 5.0f, 1.0f);
  for (uint32_t i = 0; i < s.liveCount; ++i) {
    EXPECT_GE(s.particles[i].life, 0.0f);
    EXPECT_LE(s.particles[i].life, 1.0f);
  }
}

TEST(Particles, FromTheOriginUpwardsOrFromTheEmittersFaces) {
  ParticleSystem origin;
  origin.rate = 30.0f;
  origin.variance = 0.0f;
  origin.speed = 2.0f;
  origin.update(0.1f);
  ASSERT_GT(origin.liveCount, 0u);
  for (uint32_t i = 0; i < origin.liveCount; ++i) EXPECT_NEAR(origin.particles[i].velocity.y, 2.0f, 1e-5f);

  Mesh plane;
  addPlane(plane, 2.0f, 3.0f, nullptr);
  ParticleSystem faces;
  faces.rate = 300.0f;
  faces.variance = 0.0f;
  faces.speed = 1.0f;
  faces.setEmitter(&plane);
  EXPECT_FLOAT_EQ(faces.totalArea, 4.0f);
  faces.update(0.1f);
  ASSERT_GT(faces.liveCount, 10u);
  for (uint32_t i = 0; i < faces.liveCount; ++i) {
    const Particle& p = faces.particles[i];
    EXPECT_NEAR(p.velocity.y, 1.0f, 1e-5f);
    EXPECT_LE(std::fabs(p.position.x), 1.0f + 1e-5f);
    EXPECT_GE(p.position.y, 3.0f);
  }

  // A mesh without faces emits from the origin.
  Mesh empty;
  ParticleSystem none;
  none.rate = 30.0f;
  none.setEmitter(&empty);
  none.update(0.1f);
  EXPECT_GT(none.liveCount, 0u);
}

// Curves bake from whatever the path layer reports; a stand-in path whose
// value is its time shows the sampling.
class StubPath : public Operator {
 public:
  int32_t categoryFlag() const override { return CategoryPath; }
  void execute(GraphicsDevice*) override {}
  float first = 0.0f, last = 1.0f;
};

bool stubRange(const Operator* path, float& first, float& last) {
  auto* p = dynamic_cast<const StubPath*>(path);
  if (p == nullptr) return false;
  first = p->first;
  last = p->last;
  return true;
}

PathSample stubSample(Operator*, float time, const void*) {
  PathSample s;
  s.value = Vector4{time, 0, 0, 0};
  return s;
}

TEST(Particles, CurvesBakeAHundredEntriesASecond) {
  PathKeyRange savedRange = pathKeyRange();
  PathSampler savedSampler = pathSampler();
  setPathKeyRange(stubRange);
  setPathSampler(stubSample);
  StubPath path;
  std::unique_ptr<ParticleCurve> curve(bakeCurve(&path));
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(curve->samples.size(), 100u);
  EXPECT_FLOAT_EQ(curve->step, 1.0f / 99.0f);
  // Entry roundToInt(t / step), clamped.
  EXPECT_FLOAT_EQ(curve->at(0.5f).value.x, curve->samples[uint32_t(roundToInt(0.5f * 99.0f))].value.x);
  EXPECT_FLOAT_EQ(curve->at(-3.0f).value.x, 0.0f);
  EXPECT_FLOAT_EQ(curve->at(7.0f).value.x, curve->samples[99].value.x);
  // Too short for two entries: no curve. Very long: capped.
  path.last = 0.004f;
  EXPECT_EQ(bakeCurve(&path), nullptr);
  path.last = 5000.0f;
  curve.reset(bakeCurve(&path));
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(curve->samples.size(), uint32_t(maxCurveSamples));
  // Not a path: nothing.
  test::TestBitmapOperator bitmap;
  EXPECT_EQ(bakeCurve(&bitmap), nullptr);
  setPathKeyRange(savedRange);
  setPathSampler(savedSampler);
}

TEST(Particles, DrawnAsBillboardsThroughTheRenderer) {
  renderContext();
  resetState();
  ParticleSystem system;
  system.setDevice(&device());
  system.rate = 200.0f;
  system.speed = 0.5f;
  system.lifetime = 2.0f;
  system.blendDest = One;
  ParticleNode node(&system);
  SceneGroup root;
  root.addNode(&node);
  SceneView view{lookingCamera(Vector3{0, 0.5f, -4}, Vector3{0, 0.5f, 0}, 45.0f, 1.0f), &root};
  for (float t = 0; t < 1.0f; t += 1.0f / 30.0f) root.update(t);
  std::vector<float> image = renderToFloats(view, 32, 32, 1.0f);
  EXPECT_EQ(renderContext().itemsDrawn[PassTransparent], 1u);
  float brightest = 0;
  for (size_t i = 0; i < image.size(); i += 4) brightest = std::fmax(brightest, image[i]);
  EXPECT_GT(brightest, 0.3f);
  // The node's material took the system's blend factors.
  EXPECT_EQ(node.material.blendDest, One);
}

}  // namespace
}  // namespace testing
}  // namespace valcor
