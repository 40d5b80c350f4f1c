/*
 * Builds scene groups and materials from operator parameters and inputs. For a model operator,
 * preExecute empties the group and execute then fills it with nodes it made or cloned, so the
 * nodes of an input stay unchanged. Nodes enter a group through adopt, which deletes what does not
 * fit. The material operator instead rewrites one Material in place. createBitmapTexture turns
 * bitmaps into textures for both the material operator and the particle model, and a texture
 * replaced at execute is retired, not deleted on the spot.
 */
#include "render/model_operators.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/matrix.h"
#include "base/scalar.h"
#include "bitmap/bitmap.h"
#include "gfx/resources.h"
#include "gfx/retirement.h"
#include "mesh/mesh_operator.h"
#include "ops/catalogue_render.h"
#include "ops/registry.h"
#include "render/render_context.h"

namespace valcor {

namespace {

constexpr float Unbounded = 1e37f;
constexpr float TwoPi = 6.28318530717959f;

template <typename T>
Operator* create() {
  // A failed allocation of the operator object gives null instead of an exception.
  return new (std::nothrow) T();
}

Vector3 vector3Of(const OperatorParameter* p) { return p->asVector3(); }

// Colour parameters: each channel roundToInt(f x 255) x 257, saturating.
Color colorOf(const OperatorParameter* p, bool withAlpha) {
  Vector4 v = p->asVector4();
  // Replaces the stored fourth component, so colours without alpha come out opaque whatever the
  // parameter holds.
  if (!withAlpha) v.w = 1.0f;
  return Color::fromVector4(v);
}

int32_t intOf(const OperatorParameter* p, int32_t lo, int32_t hi) { return std::clamp(p->asInt(), lo, hi); }

SceneNode* cloneWith(const SceneNode* node, const Matrix4x4& m) {
  SceneNode* c = node->clone();
  c->local = c->local * m;
  return c;
}

GraphicsDevice* resolveDevice(RenderContext* context) { return context->device; }

}  // namespace

// --- ModelOperator ---

SceneGroup* modelOf(Operator* op) {
  if (op == nullptr || op->category() != CategoryModel) return nullptr;
  // A model operator's result is the address of its groupPointer, hence the double pointer. The
  // category check has to come first, since the cast is valid for model operators alone.
  return *static_cast<SceneGroup**>(op->result());
}

ModelOperator::~ModelOperator() { deleteChildren(); }

void ModelOperator::deleteChildren() {
  for (SceneNode* n : group.children) delete n;
  // Clearing the list right after the deletes leaves no dangling pointers and makes a second call
  // harmless.
  group.clearNodes();
}

// Takes ownership of node whatever the outcome: after false it is already deleted and the caller
// must not use it.
bool ModelOperator::adopt(SceneNode* node) {
  if (group.addNode(node)) return true;
  delete node;
  return false;
}

// What the group holds, at the size of a group node (the largest kind) for
// each node and light; an empty group costs nothing.
uint64_t ModelOperator::resultBytes() const { return uint64_t(group.weight() - 1) * sizeof(SceneGroup); }

void ModelOperator::dropResult() {
  deleteChildren();
  group.clearLights();
}

void ModelOperator::preExecute(GraphicsDevice*) {
  group.owner = this;
  deleteChildren();
  group.clearLights();
}

bool ModelOperator::copyInput() {
  SceneGroup* in = modelOf(inputOf(0, CategoryModel));
  // An operator wired to itself is refused, because the loop below would append to the very list
  // it is walking.
  if (in == nullptr || in == &group) return false;
  group.castShadows = in->castShadows;
  // canAdd is asked before cloning, so a subtree that cannot fit is not copied first. The first
  // refusal ends the copying of children, but the lights are still taken and the result is still
  // true.
  for (SceneNode* child : in->children)
    if (!group.canAdd(child) || !adopt(child->clone())) break;
  for (const Light& l : in->lights) group.addLight(l);
  return true;
}

// --- 70 ParticleModel ---

ParticleModel::ParticleModel() { addEntryParameters(*this, catalogue::ParticleModel); }

namespace {
// ParticleModel's parameters by name; the three curve links follow each
// other from sizePath.
constexpr uint32_t EmitterMode = catalogue::ParticleModel.index("emitterMode");
constexpr uint32_t Rate = catalogue::ParticleModel.index("rate");
constexpr uint32_t Emitter = catalogue::ParticleModel.index("emitter");
constexpr uint32_t Variance = catalogue::ParticleModel.index("variance");
constexpr uint32_t Lifetime = catalogue::ParticleModel.index("lifetime");
constexpr uint32_t Speed = catalogue::ParticleModel.index("speed");
constexpr uint32_t SizePath = catalogue::ParticleModel.index("sizePath");
// execute reaches the three links as SizePath + c and uses the same c as the curve slot, so a
// different order in the catalogue would put a path into the wrong curve.
static_assert(catalogue::ParticleModel.index("colorPath") == SizePath + 1 &&
              catalogue::ParticleModel.index("rotationPath") == SizePath + 2);
constexpr uint32_t Stretch = catalogue::ParticleModel.index("stretch");
constexpr uint32_t Gravity = catalogue::ParticleModel.index("gravity");
constexpr uint32_t ParticleTexture = catalogue::ParticleModel.index("texture");
constexpr uint32_t BlendSource = catalogue::ParticleModel.index("blendSource");
constexpr uint32_t BlendDest = catalogue::ParticleModel.index("blendDest");
constexpr uint32_t BlendOperation = catalogue::ParticleModel.index("blendOp");
}  // namespace

void ParticleModel::execute(GraphicsDevice* device) {
  ParticleSystem& s = system;
  s.setDevice(device);
  // The lower bound of 0.01 keeps the emission interval, 1 / rate, at 100 seconds or less.
  s.rate = clampedFloat(parameter(Rate), 0, 0.01f, 100000.0f);
  s.variance = clampedFloat(parameter(Variance), 0, 0.0f, 1.0f);
  s.lifetime = clampedFloat(parameter(Lifetime), 0, 0.01f, 100.0f);
  s.speed = clampedFloat(parameter(Speed), 0, 0.0f, Unbounded);
  s.stretch = clampedFloat(parameter(Stretch), 0, 0.0f, Unbounded);
  s.gravityAmount = clampedFloat(parameter(Gravity), 0, -Unbounded, Unbounded);
  // A positive amount pulls towards negative y, and a negative one makes particles rise.
  s.gravity = Vector4{0, -s.gravityAmount, 0, 0};
  s.blendSource = validBlendFactor(parameter(BlendSource)->asInt(), SrcAlpha);
  s.blendDest = validBlendFactor(parameter(BlendDest)->asInt(), InvSrcAlpha);
  s.blendOp = validBlendOp(parameter(BlendOperation)->asInt());
  for (int32_t c = 0; c < 3; ++c) {
    const OperatorParameter* link = parameter(SizePath + uint32_t(c));
    // An unchanged link keeps its baked curve. A changed one that yields no curve stores null, and
    // fill then uses its built-in values.
    if (!link->isChanged()) continue;
    s.setCurve(c, bakeCurve(linkTarget(SizePath + uint32_t(c), CategoryPath)));
  }
  // Besides a marked change, this catches a mesh that has appeared or gone since the last execute:
  // then exactly one of the two pointers is null.
  if (parameter(Emitter)->isChanged() || parameter(EmitterMode)->isChanged() ||
      (s.emitterMesh == nullptr) != (linkTarget(Emitter, CategoryMesh) == nullptr))
    s.setEmitter(meshOf(linkTarget(Emitter, CategoryMesh)));
  // The second condition retries while a bitmap is linked but no texture exists, as after an
  // execute without a device.
  if (parameter(ParticleTexture)->isChanged() ||
      (s.texture == nullptr && linkTarget(ParticleTexture, CategoryBitmap) != nullptr)) {
    retireTexture(s.texture);
    s.texture = createBitmapTexture(device, linkTarget(ParticleTexture, CategoryBitmap), Rgba16, true);
  }
  // preExecute deleted the previous node, so a new one is needed each time. The system it points
  // to belongs to the operator and keeps its live particles.
  adopt(new ParticleNode(&s));
}

// --- 71 MeshModel ---

MeshModel::MeshModel() { addEntryParameters(*this, catalogue::MeshModel); }

MeshModel::~MeshModel() {
  // The nodes point at renderMesh, so they go first. The base destructor then finds an empty list.
  deleteChildren();
  delete renderMesh;
}

void MeshModel::execute(GraphicsDevice* device) {
  group.castShadows = parameter(0)->asBool() ? 1 : 0;
  // A copy of the old node (a TransformModel evaluated for another entry
  // this frame) may still be drawn.
  retire(renderMesh);
  // Cleared before the early return below, so that a missing mesh does not leave a pointer to the
  // retired one.
  renderMesh = nullptr;
  Operator* in = inputOf(0, CategoryMesh);
  const Mesh* mesh = meshOf(in);
  if (mesh == nullptr) return;
  renderMesh = new RenderMesh(device, in->dependsOnTime(), *mesh);
  adopt(new MeshNode(renderMesh));
}

// --- 72 TransformModel ---

TransformModel::TransformModel() { addEntryParameters(*this, catalogue::TransformModel); }

void TransformModel::execute(GraphicsDevice*) {
  if (!copyInput()) return;
  Matrix4x4 m;
  const Vector3 t = vector3Of(parameter(0));
  // Angles are stored in turns: 0.25 becomes 1.5708 radians, a quarter turn.
  const Vector3 r = vector3Of(parameter(1)) * TwoPi;
  // Rotation and translation do not commute, so parameter 3 picks which of them goes into the
  // matrix first. Scale comes last either way.
  if (parameter(3)->asBool()) {
    translate(m, t);
    rotateEuler(m, r);
  } else {
    rotateEuler(m, r);
    translate(m, t);
  }
  scale(m, vector3Of(parameter(2)));
  // Only the nodes are transformed; lights taken over by copyInput keep their own matrices.
  for (SceneNode* child : group.children) child->local = child->local * m;
}

// --- 73 MergeModel ---

void MergeModel::execute(GraphicsDevice*) {
  for (uint32_t i = 0; i < inputCount(); ++i) {
    SceneGroup* in = modelOf(inputOf(i, CategoryModel));
    // Each input becomes a single child. One that does not fit is skipped without ending the loop,
    // so a smaller input after it can still be added.
    if (in != nullptr && in != &group && group.canAdd(in)) adopt(in->clone());
  }
}

// --- 74 RepeatModel ---

RepeatModel::RepeatModel() { addEntryParameters(*this, catalogue::RepeatModel); }

void RepeatModel::execute(GraphicsDevice*) {
  if (!copyInput()) return;
  const Matrix4x4 m =
      compose(vector3Of(parameter(1)) * TwoPi, vector3Of(parameter(0)), vector3Of(parameter(2)), false);
  const int32_t count = intOf(parameter(3), 1, 255);
  // Fixed before the loop, because the group grows while copying: only the original children are
  // cloned, not the copies.
  const uint32_t n = group.children.size();
  Matrix4x4 c = m;
  for (int32_t k = 0; k < count; ++k) {
    for (uint32_t i = 0; i < n; ++i)
      if (!group.canAdd(group.children[i]) || !adopt(cloneWith(group.children[i], c))) return;
    // Copy k uses m multiplied k + 1 times. With count 3, the originals stay in place and three
    // further sets follow at one, two and three steps.
    c = c * m;
  }
}

// --- 75 LightModel ---

LightModel::LightModel() { addEntryParameters(*this, catalogue::LightModel); }

void LightModel::execute(GraphicsDevice*) {
  // The input is optional: without one the group holds just the light made here.
  if (inputOf(0, CategoryModel) != nullptr) copyInput();
  Light light;
  translate(light.local, vector3Of(parameter(0)));
  light.range = clampedFloat(parameter(1), 0, 0.01f, Unbounded);
  light.color = colorOf(parameter(2), false);
  light.ambient = colorOf(parameter(3), false);
  light.specular = colorOf(parameter(4), false);
  light.shadowSoftness = clampedFloat(parameter(8), 0, 0.0f, Unbounded);
  const bool casts = parameter(6)->asBool();
  const int32_t faces = parameter(7)->asInt();
  // Bit i of the parameter switches face i. A value of 5, binary 101, selects faces 0 and 2,
  // provided casting is on.
  for (int32_t i = 0; i < 6; ++i) light.shadowFaces[i] = casts && (faces >> i & 1) != 0 ? 1 : 0;
  group.addLight(light);
}

// --- 76 RingModel ---

RingModel::RingModel() { addEntryParameters(*this, catalogue::RingModel); }

void RingModel::execute(GraphicsDevice*) {
  if (!copyInput()) return;
  const uint32_t n = group.children.size();
  const int32_t count = intOf(parameter(1), 1, 255);
  const Vector3 r = vector3Of(parameter(2)) * TwoPi;
  const Vector3 t{0, 0, clampedFloat(parameter(0), 0, -Unbounded, Unbounded)};
  // The originals take one place on the ring, hence count + 1. With count 3 the step is a quarter
  // turn, and with zero angles in parameter 2 the copies stand at 90, 180 and 270 degrees.
  const float step = TwoPi / float(count + 1);
  Vector3 a = r;
  for (int32_t k = 0; k < count; ++k) {
    a = a + r;
    a.y += step;
    Matrix4x4 m;
    translate(m, t);
    rotateEuler(m, a);
    bool full = false;
    for (uint32_t i = 0; i < n && !full; ++i)
      full = !group.canAdd(group.children[i]) || !adopt(cloneWith(group.children[i], m));
    if (full) break;
  }
  // The originals are moved out only after all copies are made: the copies are cloned from these
  // children, and moving them earlier would apply the offset to each copy twice.
  Matrix4x4 out;
  translate(out, t);
  for (uint32_t i = 0; i < n; ++i) group.children[i]->local = group.children[i]->local * out;
}

// --- 90 MaterialOperator ---

MaterialOperator::MaterialOperator() { addEntryParameters(*this, catalogue::MaterialOperator); }

MaterialOperator::~MaterialOperator() {
  for (Texture*& t : ownTextures) {
    destroyTexture(t);
    t = nullptr;
  }
}

void MaterialOperator::execute(GraphicsDevice* device) {
  for (int32_t i = 0; i < 4; ++i) {
    retireTexture(ownTextures[i]);
    // createBitmapTexture can return null, which leaves the slot empty; apply then supplies its
    // defaults for slots 0 and 1.
    ownTextures[i] = nullptr;
    // Texture slots have their parameters four apart: filter, mipmaps, then bitmap link. Slot 2
    // reads 25, 26 and 27.
    const uint32_t first = uint32_t(17 + 4 * i);
    ownTextures[i] =
        createBitmapTexture(device, linkTarget(first + 2, CategoryBitmap), Argb8, parameter(first + 1)->asBool());
    material.textures[i] = ownTextures[i];
    material.filters[i] = validFilterMode(parameter(first)->asInt());
  }
  material.lit = parameter(1)->asBool() ? 1 : 0;
  material.flatShading = parameter(2)->asBool() ? 1 : 0;
  material.geometryMode = validGeometryMode(parameter(3)->asInt());
  material.cullMode = parameter(4)->asBool() ? None : CounterClockwise;
  // Mode 0 tests and writes depth, 1 tests without writing, and 2 or more sets the write flag
  // without the test.
  const int32_t depthMode = parameter(5)->asInt();
  material.depthTest = depthMode <= 1 ? 1 : 0;
  material.depthWrite = depthMode != 1 ? 1 : 0;
  material.transparent = parameter(7)->asBool() ? 1 : 0;
  material.blendSource = validBlendFactor(parameter(8)->asInt(), One);
  material.blendDest = validBlendFactor(parameter(9)->asInt(), One);
  material.blendOp = validBlendOp(parameter(10)->asInt());
  // The base colour has its alpha forced to one; the specular and refraction colours keep theirs.
  material.color = colorOf(parameter(12), false);
  material.specularColor = colorOf(parameter(13), true);
  material.refractionColor = colorOf(parameter(14), true);
  material.refractive = parameter(15)->asBool() ? 1 : 0;
}

namespace {

// Source columns (or rows) [first, end) that texel i of `to` covers when
// `from` pixels are spread evenly over them: at least one each.
void span(uint32_t i, uint32_t from, uint32_t to, uint32_t& first, uint32_t& end) {
  // The product is taken in 64 bits, as it can exceed 32. Neighbouring spans meet without gap or
  // overlap while from is at least to: 5 pixels over 2 texels give [0, 2) and [2, 5).
  first = uint32_t(uint64_t(i) * from / to);
  end = uint32_t(uint64_t(i + 1) * from / to);
  if (end <= first) end = first + 1;
}

}  // namespace

void shrinkBitmap(const Bitmap& image, BitmapPixel* out, uint32_t width, uint32_t height) {
  // A zero size would make span divide by zero, and enlarging is refused. In both cases out is
  // left untouched.
  if (width == 0 || height == 0 || width > image.width || height > image.height) return;
  for (uint32_t y = 0; y < height; ++y) {
    uint32_t y0, y1;
    span(y, image.height, height, y0, y1);
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t x0, x1;
      span(x, image.width, width, x0, x1);
      // Sums of 16-bit channels would overflow 32 bits beyond 65537 pixels at full value.
      uint64_t sum[4] = {0, 0, 0, 0};
      for (uint32_t sy = y0; sy < y1; ++sy)
        for (uint32_t sx = x0; sx < x1; ++sx) {
          const BitmapPixel& p = image.at(sx, sy);
          sum[0] += p.r, sum[1] += p.g, sum[2] += p.b, sum[3] += p.a;
        }
      const uint64_t n = uint64_t(y1 - y0) * (x1 - x0);
      BitmapPixel& texel = out[size_t(y) * width + x];
      // Adding half of n rounds to the nearest value: 1 and 2 over two pixels give (3 + 1) / 2 =
      // 2.
      texel.r = uint16_t((sum[0] + n / 2) / n);
      texel.g = uint16_t((sum[1] + n / 2) / n);
      texel.b = uint16_t((sum[2] + n / 2) / n);
      texel.a = uint16_t((sum[3] + n / 2) / n);
    }
  }
}

Texture* createBitmapTexture(GraphicsDevice* device, Operator* op, int32_t format, bool mipmaps) {
  if (device == nullptr || op == nullptr || op->category() != CategoryBitmap) return nullptr;
  Bitmap image = static_cast<const BitmapView*>(op->result())->current();
  if (image.empty() || (format != Argb8 && format != Rgba16)) return nullptr;
  // The device clamps each side to its largest texture size.
  Texture* t = device->createTexture(int32_t(image.width), int32_t(image.height), false, mipmaps,
                                     op->dependsOnTime(), format);
  uint8_t* base = t != nullptr ? t->lock() : nullptr;
  // Covers both a failed creation, which returns null, and a failed lock, which returns the
  // texture without any upload.
  if (base == nullptr) return t;
  Array<BitmapPixel> shrunk;
  const uint32_t w = uint32_t(t->width()), h = uint32_t(t->height());
  // shrinkBitmap cannot enlarge, so it runs only when one side of the texture is shorter and the
  // other is no longer than the image's.
  if ((w < image.width && h <= image.height) || (h < image.height && w <= image.width)) {
    shrunk.resize(w * h);
    shrinkBitmap(image, shrunk.begin(), w, h);
    // From here image refers to the pixels in shrunk, which therefore has to outlive the copy
    // loop.
    image = Bitmap{w, h, w * h, shrunk.begin()};
  }
  const size_t pitch = size_t(t->width()) * bytesPerTexel(format);
  // Both limits are needed: one stops reads past the image, the other writes past the texture.
  for (uint32_t y = 0; y < image.height && y < uint32_t(t->height()); ++y) {
    uint8_t* row = base + pitch * y;
    for (uint32_t x = 0; x < image.width && x < uint32_t(t->width()); ++x) {
      const BitmapPixel& p = image.at(x, y);
      if (format == Argb8) {
        const uint32_t packed = p.toPacked();
        std::memcpy(row + size_t(x) * 4, &packed, 4);
      } else {
        std::memcpy(row + size_t(x) * 8, &p, 8);
      }
    }
  }
  t->upload();
  return t;
}

void registerRenderOperators() {
  OperatorRegistry& r = OperatorRegistry::instance();
  // create returns a plain Operator pointer, so the compiler cannot catch an entry paired with the
  // wrong class.
  r.registerType(catalogue::ParticleModel, create<ParticleModel>);
  r.registerType(catalogue::MeshModel, create<MeshModel>);
  r.registerType(catalogue::TransformModel, create<TransformModel>);
  r.registerType(catalogue::MergeModel, create<MergeModel>);
  r.registerType(catalogue::RepeatModel, create<RepeatModel>);
  r.registerType(catalogue::LightModel, create<LightModel>);
  r.registerType(catalogue::RingModel, create<RingModel>);
  r.registerType(catalogue::MaterialOperator, create<MaterialOperator>);
  addRenderShaderTable();
}

void connectRenderDevice() { setDeviceResolver(resolveDevice); }

}  // namespace valcor
