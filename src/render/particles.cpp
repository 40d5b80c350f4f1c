/*
 * Simulates particles and turns them into textured quads. bakeCurve samples a linked path into an
 * evenly spaced table; update advances the system to a given time in short steps, each of which
 * ages, moves and then emits particles. fill, handed to the geometry batch as its callback, reads
 * the live particles and curves and writes four vertices per particle. Live particles stay packed
 * at the front of the array, and emission depends on the order of the random draws.
 */
#include "render/particles.h"

#include <algorithm>
#include <cmath>

#include "base/color.h"
#include "base/matrix.h"
#include "base/quaternion.h"
#include "base/scalar.h"
#include "gfx/geometry_batch.h"
#include "gfx/resources.h"
#include "mesh/mesh.h"
#include "ops/operator.h"
#include "render/scene.h"

namespace valcor {

namespace {

constexpr float Pi = 3.14159265358979f;
constexpr float MaximumStep = 1.0f / 30.0f;

struct BillboardVertex {
  float x, y, z;
  float u, v;
  uint32_t color;
};
// fill writes this struct straight into the locked memory of a PosUvColor batch, so padding would
// shift every vertex after the first.
static_assert(sizeof(BillboardVertex) == 24);

void fillParticles(void* system, GeometryBatch* batch) { static_cast<ParticleSystem*>(system)->fill(batch); }

Vector3 v3(const Vector4& v) { return {v.x, v.y, v.z}; }

// Per thread: a hold stops updates only on the thread that created it.
thread_local bool updatesHeld = false;
Vector4 v4(const Vector3& v) { return {v.x, v.y, v.z, 0.0f}; }

}  // namespace

const PathSample& ParticleCurve::at(float t) const {
  const int32_t last = int32_t(samples.size()) - 1;
  // Picks the nearest sample without blending, and clamps times outside the table to its ends.
  // With 100 samples over one second the step is 1/99, so t = 0.25 gives 24.75 and sample 25.
  const int32_t i = step > 0.0f ? roundToInt((t - startTime) / step) : 0;
  return samples[uint32_t(std::clamp(i, 0, last))];
}

ParticleCurve* bakeCurve(Operator* path) {
  PathKeyRange range = pathKeyRange();
  PathSampler sampler = pathSampler();
  float t0 = 0.0f, t1 = 0.0f;
  if (path == nullptr || range == nullptr || sampler == nullptr || !range(path, t0, t1)) return nullptr;
  const double span = double(t1) - double(t0);
  // Written as a negation so that a NaN span is rejected as well.
  if (!(span > 0.0)) return nullptr;
  // Fewer than two entries would make the step a division by zero; very
  // long paths are capped.
  const double wanted = std::round(span * 100.0);
  if (!(wanted >= 2.0)) return nullptr;
  const int32_t count = wanted > double(maxCurveSamples) ? maxCurveSamples : int32_t(wanted);
  auto* curve = new ParticleCurve();
  curve->startTime = t0;
  // Dividing by count - 1 places the first and last samples on the two ends of the path.
  curve->step = float(span / double(count - 1));
  curve->samples.resize(uint32_t(count));
  for (int32_t i = 0; i < count; ++i) curve->samples[uint32_t(i)] = sampler(path, t0 + float(i) * curve->step, curve);
  return curve;
}

ParticleSystem::ParticleSystem() {
  // step stops emitting at maxParticles, so the appends in emit stay within this storage.
  particles.reserve(maxParticles);
  box = emptyBox();
}

ParticleSystem::~ParticleSystem() {
  delete batch;
  for (ParticleCurve*& c : curves) {
    delete c;
    c = nullptr;
  }
  delete texture;
}

void ParticleSystem::setDevice(GraphicsDevice* d) {
  // The first device given is kept and the batch is made once; later calls change nothing.
  if (batch != nullptr || d == nullptr) return;
  device = d;
  batch = new GeometryBatch(device, 4 * maxParticles, 6 * maxParticles, 2 * maxParticles, PosUvColor,
                            DynamicIndexedBatch, TriangleList, fillParticles, this);
}

// Takes ownership of curve even when the slot is invalid. Null empties the slot.
void ParticleSystem::setCurve(int32_t which, ParticleCurve* curve) {
  if (which < 0 || which > 2) {
    delete curve;
    return;
  }
  delete curves[which];
  curves[which] = curve;
}

void ParticleSystem::setEmitter(const Mesh* mesh) {
  emitterMesh = mesh;
  faceAreas.clear();
  totalArea = 0.0f;
  if (mesh == nullptr) return;
  for (const MeshFace* f : mesh->faces) {
    // Stores running totals, not single areas: faces of area 1, 3 and 2 give 1, 4 and 6, which
    // emit can search.
    totalArea += mesh->faceArea(f);
    faceAreas.append(totalArea);
  }
}

// Remembering the previous value lets holds nest: the end of an inner one does not release the
// outer one.
ParticleUpdateHold::ParticleUpdateHold() : previous(updatesHeld) { updatesHeld = true; }
ParticleUpdateHold::~ParticleUpdateHold() { updatesHeld = previous; }

ParticleState ParticleSystem::saveState() const { return ParticleState(*this); }

void ParticleSystem::restoreState(const ParticleState& s) {
  // Assigns the ParticleState base alone, so members added by ParticleSystem itself keep their
  // values.
  static_cast<ParticleState&>(*this) = s;
  // The storage stays reserved for the cap; the counts agree.
  particles.reserve(maxParticles);
  if (particles.size() > maxParticles) particles.resize(maxParticles);
  if (liveCount > particles.size()) liveCount = particles.size();
}

void ParticleSystem::update(float time) {
  if (updatesHeld || time == lastTime) return;
  // Time running backwards gives no steps, but lastTime still follows it, so the simulation
  // resumes from there.
  float dt = std::fmax(0.0f, time - lastTime);
  if (std::isnan(time - lastTime)) dt = 0.0f;
  lastTime = time;
  box = emptyBox();
  // Limits the work after a long pause: a jump of five seconds simulates one, in about 30 steps.
  dt = std::fmin(dt, 1.0f);
  while (dt > 0.0f) {
    const float h = std::fmin(dt, MaximumStep);
    dt -= h;
    step(h);
  }
  boxCentre = isEmpty(box) ? Vector3{} : (box.min + box.max) * 0.5f;
}

void ParticleSystem::step(float h) {
  // Age; a dead particle's slot takes the last live one.
  for (uint32_t i = 0; i < liveCount;) {
    Particle& p = particles[i];
    p.life -= p.lifeRate * h;
    if (p.life < 0.0f) {
      particles[i] = particles[liveCount - 1];
      // i stays put, because the particle moved into this slot has not been aged yet.
      liveCount -= 1;
    } else {
      ++i;
    }
  }
  // Drops the dead tail, so that the append in emit lands exactly at index liveCount.
  particles.resize(liveCount);
  const float half = h * h * 0.5f;
  for (uint32_t i = 0; i < liveCount; ++i) {
    Particle& p = particles[i];
    // Uses the velocity from before this step, which makes the motion exact for constant gravity.
    // From rest, with gravity -10 and h = 0.1, the position changes by -0.05 and the velocity by
    // -1.
    p.position = p.position + p.velocity * h + gravity * half;
    p.velocity = p.velocity + gravity * h;
    extendBox(box, v3(p.position));
  }
  if (rate > 0.0f) {
    const float interval = 1.0f / rate;
    // Frame times k/30 differ from 1/30 in the last bits: a carry a hair
    // short of the interval counts as reaching it, so rate 10 at 30 frames
    // per second emits on every third frame.
    const float reach = interval * (1.0f - 1e-4f);
    emitCarry += h;
    while (emitCarry >= reach) {
      // What remains is the time since this particle's birth within the step. Rate 100 and a step
      // of 1/30 emit three, aged about 0.0233, 0.0133 and 0.0033 seconds.
      emitCarry -= interval;
      if (liveCount >= maxParticles) {
        // Everything else this step would be dropped at the cap anyway; at
        // rates whose interval no longer changes the carry the loop would
        // not end.
        emitCarry = std::fmod(emitCarry, interval);
        break;
      }
      emit();
    }
    if (emitCarry < 0.0f) emitCarry = 0.0f;
  }
  simTime += h;
}

void ParticleSystem::emit() {
  Particle p;
  p.sizeFactor = 1.0f - randomFloat() * variance;
  // The result is dropped but the draw counts: without it, later draws would take different values
  // from the sequence.
  randomFloat();
  const float v = (1.0f - randomFloat() * variance) * speed;
  const Mesh* mesh = emitterMesh;
  // The search below uses its index in faces too, so both arrays must have the same length; a
  // changed face count rebuilds the totals.
  if (mesh != nullptr && faceAreas.size() != mesh->faces.size()) setEmitter(mesh);
  if (mesh != nullptr && mesh->faces.size() > 0) {
    // The first face whose running total exceeds the draw.
    const float target = randomFloat() * totalArea;
    // Larger faces are hit in proportion to their area. With totals 1, 4 and 6, a target of 1.5
    // ends at face 1.
    uint32_t lo = 0, hi = faceAreas.size() - 1;
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      if (faceAreas[mid] > target)
        hi = mid;
      else
        lo = mid + 1;
    }
    const MeshFace* f = mesh->faces[lo];
    randomFloat();
    const uint32_t n = mesh->cornerCount(f);
    // Picks a triangle of the fan around corner 0: a quad gives corners 0, 1, 2 or 0, 2, 3.
    const uint32_t k = n > 2 ? random() % (n - 2) : 0;
    const uint32_t ia = mesh->origin(mesh->corner(f, 0));
    const uint32_t ib = mesh->origin(mesh->corner(f, std::min(k + 1, n - 1)));
    const uint32_t ic = mesh->origin(mesh->corner(f, std::min(k + 2, n - 1)));
    float s = randomFloat();
    float t = randomFloat();
    // Folds points beyond the diagonal back into the triangle: s = 0.8 and t = 0.6 become 0.2 and
    // 0.4, leaving r = 0.4.
    if (s + t > 1.0f) {
      s = 1.0f - s;
      t = 1.0f - t;
    }
    const float r = 1.0f - s - t;
    p.position = mesh->position(ia) * r + mesh->position(ib) * s + mesh->position(ic) * t;
    p.position.w = 0.0f;
    Vector3 normal = v3(mesh->vertexNormal(ia)) * r + v3(mesh->vertexNormal(ib)) * s + v3(mesh->vertexNormal(ic)) * t;
    p.velocity = v4(normalized(normal) * v);
  } else {
    // Without emitter faces, particles leave the origin upwards at v, with x and z speeds between
    // -v and v.
    const float z = randomFloat() * 2.0f - 1.0f;
    const float x = randomFloat() * 2.0f - 1.0f;
    p.position = Vector4{0, 0, 0, 0};
    p.velocity = Vector4{x * v, v, z * v, 0};
  }
  const float life = (1.0f - randomFloat() * variance) * lifetime;
  p.lifeRate = life > 0.0f ? 1.0f / life : 1.0f;
  // The carry dips a hair below zero when it only nearly reached the
  // interval.
  const float c = std::fmax(emitCarry, 0.0f);
  // Advances the newborn by its age c, with the motion formula of step, so particles born in one
  // step are spread out instead of clumped.
  p.life = 1.0f - p.lifeRate * c;
  p.position = p.position + p.velocity * c + gravity * (c * c * 0.5f);
  p.velocity = p.velocity + gravity * c;
  particles.append(p);
  liveCount += 1;
  extendBox(box, v3(p.position));
}

void ParticleSystem::fill(GeometryBatch* target) {
  void* vertexData = nullptr;
  uint32_t* indices = nullptr;
  if (target == nullptr || device == nullptr || !target->lock(&vertexData, &indices)) return;
  auto* out = static_cast<BillboardVertex*>(vertexData);
  Vector3 right, up, forward;
  device->getCameraAxes(right, up, &forward);
  Matrix4x4 toNode = device->getWorld();
  if (inverse(toNode)) {
    // Brings the camera axes into the node's space. They are directions, so translation is
    // removed, and normalizing undoes scale. A world matrix without an inverse leaves the axes as
    // they were.
    toNode.m[12] = toNode.m[13] = toNode.m[14] = 0.0f;
    right = normalized(transformPoint(right, toNode));
    up = normalized(transformPoint(up, toNode));
    forward = normalized(transformPoint(forward, toNode));
  }
  const ParticleCurve* sizeCurve = curves[SizeCurve];
  const ParticleCurve* colorCurve = curves[ColorCurve];
  const ParticleCurve* rotationCurve = curves[RotationCurve];
  const Quaternion quarter = fromAxisAngle(forward, -Pi / 2.0f);
  const Matrix4x4 quarterTurn = fromQuaternion(quarter);
  uint32_t n = 0;
  for (uint32_t i = 0; i < liveCount; ++i) {
    const Particle& p = particles[i];
    const float age = 1.0f - p.life;
    // Zero at birth and death and 1 at half life; it stands in for a missing size curve and as
    // alpha for a missing colour curve.
    const float fade = std::sin(p.life * Pi);
    float size = sizeCurve != nullptr ? sizeCurve->at(age).value.x : fade;
    size *= p.sizeFactor;
    uint32_t color;
    if (colorCurve != nullptr) {
      const PathSample& s = colorCurve->at(age);
      // The path's value supplies red, green and blue, and the x of its rotation supplies alpha.
      color = Color::fromFloats(s.value.x, s.value.y, s.value.z, s.rotation.x).toPacked();
    } else {
      color = Color::fromFloats(1, 1, 1, std::clamp(fade, 0.0f, 1.0f)).toPacked();
    }
    const float rotation = rotationCurve != nullptr ? rotationCurve->at(age).value.x : 0.0f;
    const Vector3 position = v3(p.position);
    Vector3 u, r, e, c;
    if (stretch == 0.0f) {
      u = up * size;
      r = right * size;
      e = position;
      c = position;
    } else {
      const Vector3 d = normalized(v3(p.velocity));
      const Matrix4x4 spin = fromQuaternion(fromAxisAngle(forward, dot(right, d) * rotation));
      u = transformPoint(d, spin) * size;
      r = transformPoint(transformPoint(d, quarterTurn), spin) * size;
      // The quad reaches from the particle to a point ahead along its velocity: speed 4 with
      // stretch 0.5 adds 2 units.
      e = position + v3(p.velocity) * stretch;
      c = (position + e) * 0.5f;
    }
    // The corners are the tips of a diamond, so size is half a diagonal when unstretched, not the
    // length of a side.
    const Vector3 corners[4] = {e + u, c + r, position - u, c - r};
    const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k)
      out[4 * n + k] = BillboardVertex{corners[k].x, corners[k].y, corners[k].z, uvs[k][0], uvs[k][1], color};
    uint32_t* q = indices + 6 * n;
    // Two triangles share the diagonal from corner 0 to corner 2: particle 3 has base 12 and
    // indices 12, 13, 14 and 12, 14, 15.
    const uint32_t base = 4 * n;
    q[0] = base;
    q[1] = base + 1;
    q[2] = base + 2;
    q[3] = base;
    q[4] = base + 2;
    q[5] = base + 3;
    ++n;
  }
  target->unlock(true, 4 * n, 6 * n, 2 * n);
}

}  // namespace valcor
