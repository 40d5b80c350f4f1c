/*
 * Flattens a tree of scene nodes into a sorted list of draws, and works out the frustum and light
 * rectangles that limit drawing. A collect passes matrices down the tree, skips subtrees whose
 * boxes lie outside the frustum, and appends items that point at batches and materials. Matrices
 * act on row vectors, so local * parentWorld applies the node's own transform first. Nested
 * collects share the file-level particle total and overflow flag, so the outermost group resets
 * both before visiting its children, then trims and sorts last.
 */
#include "render/scene.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "base/scalar.h"
#include "gfx/gpu_names.h"
#include "gfx/render_state.h"
#include "ops/budget.h"
#include "ops/operator.h"
#include "render/particles.h"
#include "render/render_mesh.h"

namespace valcor {

namespace {
constexpr float EmptyBox = 1e37f;
}  // namespace

// --- boxes ---

Box emptyBox() {
  return Box{{EmptyBox, EmptyBox, EmptyBox}, {-EmptyBox, -EmptyBox, -EmptyBox}};
}

bool isEmpty(const Box& box) { return box.min.x > box.max.x || box.min.y > box.max.y || box.min.z > box.max.z; }

void extendBox(Box& box, const Vector3& p) {
  box.min = {std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y), std::fmin(box.min.z, p.z)};
  box.max = {std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y), std::fmax(box.max.z, p.z)};
}

void unionBox(Box& box, const Box& other) {
  // An empty box has min 1e37 and max -1e37; feeding those two corners to extendBox would stretch
  // the result across the whole range.
  if (isEmpty(other)) return;
  extendBox(box, other.min);
  extendBox(box, other.max);
}

Box transformBox(const Box& box, const Matrix4x4& m) {
  Box out = emptyBox();
  if (isEmpty(box)) return out;
  for (int i = 0; i < 8; ++i) {
    Vector3 c{(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y, (i & 4) ? box.max.z : box.min.z};
    extendBox(out, transformPoint(c, m));
  }
  return out;
}

// --- Camera ---

Camera::Camera() {
  projection = valcor::perspective(fov, aspect, near, far);
  buildFrustum();
}

Camera Camera::perspective(float fovDegrees, float aspectRatio, float nearClip, float farClip) {
  Camera c;
  c.type = PerspectiveCamera;
  c.fov = fovDegrees;
  c.aspect = aspectRatio;
  c.near = nearClip;
  c.far = farClip;
  c.projection = valcor::perspective(fovDegrees, aspectRatio, nearClip, farClip);
  c.buildFrustum();
  return c;
}

Camera Camera::orthographic(float l, float r, float b, float t, float nearClip, float farClip) {
  Camera c;
  c.type = OrthographicCamera;
  c.left = l;
  c.right = r;
  c.bottom = b;
  c.top = t;
  c.near = nearClip;
  c.far = farClip;
  c.projection = valcor::orthographic(l, r, b, t, nearClip, farClip);
  c.buildFrustum();
  return c;
}

// The planes depend on view and projection together, so assigning view directly would leave
// isBoxVisible testing against the old position.
void Camera::setView(const Matrix4x4& newView) {
  view = newView;
  buildFrustum();
}

void Camera::buildFrustum() {
  // The clip box corners back in world space; both camera types use the
  // same planes, so orthographic views cull too.
  Matrix4x4 inv = view * projection;
  if (!inverse(inv)) {
    for (Plane& p : frustum) p = Plane{};
    return;
  }
  Vector3 c[8];
  for (int i = 0; i < 8; ++i) {
    // Clip depth runs from 0 to 1, unlike x and y, so corners 0 to 3 are near and 4 to 7 far.
    Vector4 v{(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : 0.0f, 1.0f};
    Vector4 w = v * inv;
    float iw = w.w != 0.0f ? 1.0f / w.w : 0.0f;
    c[i] = {w.x * iw, w.y * iw, w.z * iw};
  }
  // Each plane takes three corners that share one clip coordinate, such as 2, 6 and 4 with x = -1
  // for the left side. Their order fixes which way the normal points, and isBoxVisible relies on
  // that direction.
  frustum[0] = Plane::fromPoints(c[0], c[1], c[2]);
  frustum[1] = Plane::fromPoints(c[6], c[7], c[5]);
  frustum[2] = Plane::fromPoints(c[2], c[6], c[4]);
  frustum[3] = Plane::fromPoints(c[7], c[3], c[5]);
  frustum[4] = Plane::fromPoints(c[2], c[3], c[6]);
  frustum[5] = Plane::fromPoints(c[1], c[0], c[4]);
}

bool Camera::isBoxVisible(const Box& box) const {
  if (isEmpty(box)) return false;
  for (const Plane& p : frustum) {
    // This is the corner farthest along the plane's normal: for normal (1, 0, 0) it is max.x,
    // min.y, min.z. If even that one is behind, so is the whole box. A box just outside a frustum
    // edge may still pass.
    Vector3 far{p.normal.x <= 0.0f ? box.min.x : box.max.x, p.normal.y <= 0.0f ? box.min.y : box.max.y,
                p.normal.z <= 0.0f ? box.min.z : box.max.z};
    if (p.classify(far) == PlaneBack) return false;
  }
  return true;
}

// --- SceneGroup ---

namespace {

// The running totals of the outermost collect (scenes are collected on the
// render thread only).
uint64_t collectedParticles = 0;
// Set when a collect leaves something out at either limit; the outermost group reads it once at
// the end, so one collect warns at most once.
bool sceneBounded = false;

}  // namespace

void SceneGroup::update(float time) {
  for (SceneNode* child : children) child->update(time);
}

// The copy points at the same child nodes, so a change to a child shows in both groups. The owner
// is not copied, so a copy trims an overlong scene without a warning.
SceneNode* SceneGroup::clone() const {
  auto* g = new SceneGroup();
  g->local = local;
  g->children = children;
  g->lights = lights;
  g->allLights = allLights;
  g->castShadows = castShadows;
  g->childWeight = childWeight;
  return g;
}

void SceneGroup::bounds(Box& out, const Matrix4x4& parentWorld) const {
  Box inner = emptyBox();
  for (const SceneNode* child : children) {
    Box b;
    // Children are measured in the group's own space and the merged box is transformed once, so
    // under rotation the result can be looser than the tightest box but still encloses them.
    child->bounds(b, Matrix4x4::identity());
    unionBox(inner, b);
  }
  out = transformBox(inner, local * parentWorld);
}

void SceneGroup::collect(RenderList& list, GraphicsDevice* device, const Camera& camera,
                         const Matrix4x4& parentWorld, bool nested) {
  Box b;
  bounds(b, parentWorld);
  if (!camera.isBoxVisible(b)) return;
  const Matrix4x4 world = local * parentWorld;
  const uint32_t first = list.size();
  if (!nested) {
    collectedParticles = 0;
    sceneBounded = false;
  }
  for (SceneNode* child : children) {
    // Checked between children, so one mesh can still overshoot: from 8190 items, a mesh with 5
    // batches leaves 8195, and the outermost group cuts that to 8192.
    if (list.size() >= maxSceneDraws) {
      sceneBounded = true;
      break;
    }
    child->collect(list, device, camera, world, true);
  }
  if (castShadows == 0)
    for (uint32_t i = first; i < list.size(); ++i) list[i].castsShadow = 0;
  if (nested) return;
  // The last node may have added several items (one per material).
  if (list.size() > maxSceneDraws) {
    // Trimming comes before sorting, so what is lost is the end of the tree walk and not the
    // highest sort keys.
    list.resize(maxSceneDraws);
    sceneBounded = true;
  }
  if (sceneBounded && owner != nullptr)
    warnOperator(*owner, "its scene passes " + std::to_string(maxSceneDraws) + " drawables or " +
                             std::to_string(maxSceneParticles) + " particles; the rest is not drawn");
  sortRenderList(list);
}

// One level is enough because a child group's allLights already holds the lights gathered from
// below it.
void SceneGroup::rebuildLights() {
  allLights = lights;
  for (SceneNode* child : children)
    if (child->kind() == GroupNodeKind)
      for (const Light& l : static_cast<SceneGroup*>(child)->allLights) allLights.append(l);
}

bool SceneGroup::canAdd(const SceneNode* node) const {
  // The sum is widened to 64 bits so that two large weights cannot wrap round and pass the limit.
  return node != nullptr && uint64_t(weight()) + node->weight() <= maxSceneWeight;
}

// The child's weight and lights are read at this moment, and what the child gains later is not
// added to this group's weight, so fill a group before adding it.
bool SceneGroup::addNode(SceneNode* node) {
  if (!canAdd(node)) return false;
  children.append(node);
  childWeight += node->weight();
  if (node->kind() == GroupNodeKind)
    for (const Light& l : static_cast<SceneGroup*>(node)->allLights) allLights.append(l);
  return true;
}

bool SceneGroup::addLight(const Light& light) {
  if (weight() >= maxSceneWeight) return false;
  lights.append(light);
  allLights.append(light);
  return true;
}

void SceneGroup::clearNodes() {
  children.clear();
  childWeight = 0;
  rebuildLights();
}

void SceneGroup::clearLights() {
  lights.clear();
  rebuildLights();
}

// --- MeshNode ---

SceneNode* MeshNode::clone() const {
  auto* n = new MeshNode(mesh);
  n->local = local;
  return n;
}

void MeshNode::bounds(Box& out, const Matrix4x4& parentWorld) const {
  out = mesh != nullptr ? transformBox(mesh->box, local * parentWorld) : emptyBox();
}

void MeshNode::collect(RenderList& list, GraphicsDevice*, const Camera& camera, const Matrix4x4& parentWorld,
                       bool nested) {
  if (mesh == nullptr) return;
  Box b;
  bounds(b, parentWorld);
  if (!camera.isBoxVisible(b)) return;
  const Matrix4x4 world = local * parentWorld;
  for (uint32_t i = 0; i < mesh->groupCount(); ++i) {
    MeshGroup& g = mesh->group(i);
    if (g.batch == nullptr) continue;
    RenderItem item;
    item.batch = g.batch;
    item.material = g.material;
    item.world = world;
    item.kind = MeshNodeKind;
    list.append(item);
  }
  if (!nested) sortRenderList(list);
}

// --- ParticleNode ---

ParticleNode::ParticleNode(ParticleSystem* system) : system(system) {
  material.transparent = 1;
  material.depthTest = 1;
  material.depthWrite = 0;
  // collect overwrites these three from the system before it appends an item; the other settings
  // stay as set here.
  material.blendSource = SrcAlpha;
  material.blendDest = One;
  material.blendOp = Add;
  material.cullMode = CounterClockwise;
}

void ParticleNode::update(float time) {
  if (system != nullptr) system->update(time);
}

SceneNode* ParticleNode::clone() const {
  auto* n = new ParticleNode(system);
  n->local = local;
  n->material = material;
  return n;
}

void ParticleNode::bounds(Box& out, const Matrix4x4& parentWorld) const {
  out = system != nullptr && system->liveCount > 0 ? transformBox(system->box, local * parentWorld) : emptyBox();
}

void ParticleNode::collect(RenderList& list, GraphicsDevice*, const Camera& camera, const Matrix4x4& parentWorld,
                           bool nested) {
  if (system == nullptr || system->batch == nullptr) return;
  Box b;
  bounds(b, parentWorld);
  if (!camera.isBoxVisible(b)) return;
  if (system->liveCount == 0) return;
  if (!nested) collectedParticles = 0;
  // A system that does not fit is skipped whole and not counted, so a smaller one later may still
  // fit: at 450000, a system of 100000 is left out, while one of 50000 reaches exactly 500000 and
  // is drawn.
  if (collectedParticles + system->liveCount > maxSceneParticles) {
    sceneBounded = true;
    return;
  }
  collectedParticles += system->liveCount;
  material.blendSource = system->blendSource;
  material.blendDest = system->blendDest;
  material.blendOp = system->blendOp;
  material.textures[0] = system->texture;
  RenderItem item;
  item.batch = system->batch;
  // Points into this node, so the node must live as long as the list is used.
  item.material = &material;
  item.world = local * parentWorld;
  item.kind = ParticleNodeKind;
  item.castsShadow = 0;
  list.append(item);
}

// --- sorting ---

namespace {

// The texture's creation number, not its address: addresses change from run
// to run, and with them the order of draws that meet at equal depth.
uint32_t textureIdentity(const Texture* t) { return t != nullptr ? t->identity() : 0; }

}  // namespace

uint32_t sortKey(const RenderItem& item) {
  const Material* m = item.material;
  if (m == nullptr) return 0;
  // With transparent 1 and sortLayer 2 the layer is 513, or 0x0201; texture identities 5 and 3
  // combine to 6, giving the key 0x02010006. The sort layer thus outranks transparency, and opaque
  // items come first within a layer.
  uint32_t layer = uint32_t(m->transparent) + 256u * uint32_t(m->sortLayer);
  // The texture half keeps to the low 16 bits so that it never reorders layers.
  return layer << 16 | ((textureIdentity(m->textures[0]) ^ textureIdentity(m->textures[1])) & 0xFFFFu);
}

void sortRenderList(RenderList& list) {
  const uint32_t n = list.size();
  if (n < 2) return;
  Array<uint32_t> keys(n);
  Array<uint32_t> order(n);
  Array<uint32_t> next(n);
  for (uint32_t i = 0; i < n; ++i) {
    keys[i] = sortKey(list[i]);
    order[i] = i;
  }
  for (int pass = 0; pass < 4; ++pass) {
    const int shift = pass * 8;
    uint32_t counts[257] = {};
    // Counting one slot up makes the running sum give each digit's first position: digits 2, 0, 2
    // put the 0 in slot 0 and the 2s in slots 1 and 2.
    for (uint32_t i = 0; i < n; ++i) counts[((keys[order[i]] >> shift) & 0xFF) + 1] += 1;
    for (int b = 0; b < 256; ++b) counts[b + 1] += counts[b];
    // Walking forwards keeps equal digits in their earlier order, so a pass preserves the work of
    // the lower ones.
    for (uint32_t i = 0; i < n; ++i) next[counts[(keys[order[i]] >> shift) & 0xFF]++] = order[i];
    std::swap(order, next);
  }
  RenderList sorted(n);
  for (uint32_t i = 0; i < n; ++i) sorted[i] = list[order[i]];
  list = std::move(sorted);
}

// --- lights ---

void setLightConstants(const Light& light, GraphicsDevice* device, const Matrix4x4& view) {
  if (device == nullptr) return;
  const Vector3 world = translation(light.local);
  const Vector3 viewPosition = translation(light.local * view);
  const float inverseRange = light.range != 0.0f ? 1.0f / light.range : 0.0f;
  const Vector4 range{inverseRange, 0, 0, 1};
  device->setVertexConstant(LightViewRegister, Vector4{viewPosition.x, viewPosition.y, viewPosition.z, 1});
  device->setVertexConstant(LightRangeRegister, range);
  device->setVertexConstant(LightWorldRegister, Vector4{world.x, world.y, world.z, 1});
  device->setPixelConstant(LightViewPixelRegister, Vector4{viewPosition.x, viewPosition.y, viewPosition.z, 1});
  device->setPixelConstant(LightColorRegister, light.color);
  device->setPixelConstant(LightSpecularRegister, light.specular);
  device->setPixelConstant(LightRangePixelRegister, range);
  device->setPixelConstant(ShadowSoftnessRegister, Vector4{light.shadowSoftness, light.shadowSoftness, 0, 0});
}

bool lightScreenBounds(const Light& light, const Size& targetSize, const Camera& camera, int32_t out[4]) {
  const float w = float(targetSize.width);
  const float h = float(targetSize.height);
  int32_t left = 0, top = 0, right = targetSize.width, bottom = targetSize.height;
  if (camera.type == OrthographicCamera) {
    // Parallel projection: the sphere's extent scales straight to the screen.
    const Vector3 p = transformPoint(translation(light.local), camera.view);
    const Matrix4x4& m = camera.projection;
    const float cx = p.x * m.m[0] + m.m[12], rx = light.range * std::fabs(m.m[0]);
    const float cy = p.y * m.m[5] + m.m[13], ry = light.range * std::fabs(m.m[5]);
    left = std::max(left, roundToInt((cx - rx + 1.0f) * w * 0.5f));
    right = std::min(right, roundToInt((cx + rx + 1.0f) * w * 0.5f));
    top = std::max(top, roundToInt((cy - ry + 1.0f) * h * 0.5f));
    bottom = std::min(bottom, roundToInt((cy + ry + 1.0f) * h * 0.5f));
  } else {
    const Vector3 p = transformPoint(translation(light.local), camera.view);
    const float r = light.range;
    const float lz = -p.z;
    // The projection's own scales: the tangent planes through the eye land
    // where the camera actually puts them, whatever its field of view.
    const float kx = camera.projection.m[0];
    const float ky = camera.projection.m[5];
    struct Axis {
      float a, size, k;
      int32_t *low, *high;
    } axes[2] = {{p.x, w, kx, &left, &right}, {p.y, h, ky, &top, &bottom}};
    for (const Axis& axis : axes) {
      const float a = axis.a;
      // Finds the lines through the eye that touch the light's circle in this axis and depth, as
      // unit normals (n, m). With a = 0, lz = -5, r = 3 and k = 1 on 640 pixels, n is 0.8 or -0.8
      // and the edges land at 80 and 560.
      const float s = a * a + lz * lz;
      const float d = r * r * a * a - (r * r - lz * lz) * s;
      // With the eye inside the circle d is negative and no tangent exists, so this axis keeps its
      // full extent.
      if (d < 0.0f || s == 0.0f || lz == 0.0f) continue;
      const float root = std::sqrt(d);
      for (float n : {(r * a + root) / s, (r * a - root) / s}) {
        if (n == 0.0f) continue;
        const float m = (r - n * a) / lz;
        const float t = (s - r * r) / (lz - a * m / n);
        // lz is negative in front of the eye, so only touch points with negative t may tighten the
        // bounds.
        if (!(t < 0.0f)) continue;
        const int32_t c = roundToInt((m * axis.k / n + 1.0f) * axis.size * 0.5f);
        if (-t * m / n < a)
          *axis.low = std::max(*axis.low, c);
        else
          *axis.high = std::min(*axis.high, c);
      }
    }
  }
  out[0] = left;
  out[1] = top;
  out[2] = right;
  out[3] = bottom;
  const int64_t area = int64_t(right - left) * int64_t(bottom - top);
  // The product alone would pass a rectangle inverted both ways, as -10 times -10 is 100, hence
  // the two order tests.
  return area >= 1 && right >= left && bottom >= top;
}

bool lightScreenRect(const Light& light, const Size& targetSize, const Camera& camera) {
  int32_t b[4];
  if (!lightScreenBounds(light, targetSize, camera, b)) return false;
  const int64_t area = int64_t(b[2] - b[0]) * int64_t(b[3] - b[1]);
  if (area == int64_t(targetSize.width) * targetSize.height) {
    RenderStateCache::setFlag(ScissorTest, false);
  } else {
    // The vertical bounds were found with y up; the scissor counts rows
    // from the top.
    const int32_t rect[4] = {b[0], targetSize.height - b[3], b[2], targetSize.height - b[1]};
    // With a height of 480, bounds of 100 to 300 become rows 180 to 380.
    RenderStateCache::setScissor(rect);
    RenderStateCache::setFlag(ScissorTest, true);
  }
  return true;
}

}  // namespace valcor
