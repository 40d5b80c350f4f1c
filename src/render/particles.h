// Particle systems: particles emitted at a constant rate from the origin or
// from random points on an emitter mesh, falling under a constant gravity,
// fading in and out over their life, drawn as camera-facing (optionally
// velocity-stretched) billboards through one dynamic batch refilled at every
// draw. Optional curves baked from path operators shape size, colour and
// rotation over a particle's age.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/box.h"
#include "base/vector.h"
#include "gfx/device.h"
#include "ops/path_sample.h"

namespace valcor {

class GeometryBatch;
class Mesh;
class Texture;
class Operator;

inline constexpr uint32_t maxParticles = 100000;
// Most entries a baked curve holds.
inline constexpr int32_t maxCurveSamples = 65536;

struct Particle {
  Vector4 position;
  Vector4 velocity;
  // 1 at birth, 0 at the end of the particle's life.
  float life;
  float lifeRate;
  float sizeFactor;
};

// A path sampled at 100 entries per second of its key range.
struct ParticleCurve {
  Array<PathSample> samples;
  float startTime = 0.0f;
  float step = 0.0f;

  // Entry roundToInt((t - startTime) / step), clamped to the table; the
  // particles look their curves up at their age 0 ... 1.
  const PathSample& at(float t) const;
};

// Bakes the path operator over its key range; null when it is not a path,
// its keys span too little time for two entries, or the path layer has
// registered no sampler.
ParticleCurve* bakeCurve(Operator* path);

// What a particle system carries from one update to the next: everything
// else is set from the operator's parameters at each execute.
struct ParticleState {
  Array<Particle> particles;
  Box box;
  Vector3 boxCentre;
  float lastTime = 0.0f;
  float simTime = -1.0f;
  float emitCarry = 0.0f;
  uint32_t liveCount = 0;

  uint64_t bytes() const { return sizeof(*this) + uint64_t(particles.size()) * sizeof(Particle); }
};

// While a hold is alive, update() leaves every particle system on this
// thread as it is: the frame's updates ran before drawing, and the draw must
// not advance anything again.
class ParticleUpdateHold {
 public:
  ParticleUpdateHold();
  ~ParticleUpdateHold();
  ParticleUpdateHold(const ParticleUpdateHold&) = delete;
  ParticleUpdateHold& operator=(const ParticleUpdateHold&) = delete;

 private:
  bool previous;
};

class ParticleSystem : public ParticleState {
 public:
  ParticleSystem();
  ~ParticleSystem();
  ParticleSystem(const ParticleSystem&) = delete;
  ParticleSystem& operator=(const ParticleSystem&) = delete;

  // Makes the batch on first call.
  void setDevice(GraphicsDevice* device);
  // Advances to `time` in steps of at most 1/30 s (at most 1 s per call);
  // nothing while a ParticleUpdateHold is alive.
  void update(float time);
  ParticleState saveState() const;
  void restoreState(const ParticleState& state);
  // The emitter's faces and their cumulative areas; null (or a mesh without
  // faces) emits from the origin.
  void setEmitter(const Mesh* mesh);
  void setCurve(int32_t which, ParticleCurve* curve);
  // Writes the live particles as billboards into the batch (its fill).
  void fill(GeometryBatch* target);

  Texture* texture = nullptr;
  float rate = 100.0f;
  float speed = 1.0f;
  float lifetime = 10.0f;
  float variance = 1.0f;
  float stretch = 0.0f;
  float gravityAmount = 0.0f;
  Vector4 gravity{0, 0, 0, 0};
  GraphicsDevice* device = nullptr;
  GeometryBatch* batch = nullptr;
  // Size, colour, rotation; owned.
  ParticleCurve* curves[3] = {};
  const Mesh* emitterMesh = nullptr;
  Array<float> faceAreas;
  float totalArea = 0.0f;
  int32_t blendSource = SrcAlpha;
  int32_t blendDest = InvSrcAlpha;
  int32_t blendOp = Add;

 private:
  void step(float h);
  void emit();
};

inline constexpr int32_t SizeCurve = 0;
inline constexpr int32_t ColorCurve = 1;
inline constexpr int32_t RotationCurve = 2;

}  // namespace valcor
