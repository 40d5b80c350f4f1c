// Scenes: cameras with their frustum, point lights, and the node tree the
// model operators build. Each frame the renderer updates the tree to the
// current time and collects it through a camera into a flat list of
// RenderItems, culled by bounds and sorted so that items sharing textures
// are drawn one after another.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/box.h"
#include "base/color.h"
#include "base/matrix.h"
#include "base/plane.h"
#include "gfx/device.h"
#include "render/material.h"

namespace valcor {

class GeometryBatch;
class RenderMesh;
class ParticleSystem;
class Operator;

inline constexpr int32_t OrthographicCamera = 0;
inline constexpr int32_t PerspectiveCamera = 1;

class Camera {
 public:
  // The default camera of a scene view: perspective, 45 degrees, 4/3,
  // near 0.1, far 100.
  Camera();
  static Camera perspective(float fovDegrees, float aspect, float nearClip, float farClip);
  static Camera orthographic(float left, float right, float bottom, float top, float nearClip, float farClip);

  // Stores the view and rebuilds the frustum.
  void setView(const Matrix4x4& newView);
  // False when one frustum plane has the whole box behind it.
  bool isBoxVisible(const Box& box) const;

  int32_t type = PerspectiveCamera;
  float near = 0.1f;
  float far = 100.0f;
  Matrix4x4 view;
  float left = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  float top = 0.0f;
  float fov = 45.0f;
  float aspect = 4.0f / 3.0f;
  Matrix4x4 projection;
  // Near, far, left, right, top, bottom in the order they are built.
  Plane frustum[6];

 private:
  void buildFrustum();
};

class SceneNode;

struct SceneView {
  Camera camera;
  // Not owned; null draws an empty scene.
  SceneNode* scene = nullptr;
};

// A point light, held by value in groups. Its position is the translation of
// `local`, in world space: transforming a scene moves nodes, not lights.
struct Light {
  Matrix4x4 local;
  Color color = Color::White;
  Color ambient = Color::Black;
  Color specular = Color::Black;
  float range = 100.0f;
  // +X, -X, +Y, -Y, +Z, -Z.
  uint8_t shadowFaces[6] = {};
  // Radius of the soft-shadow filter in shadow-atlas texels.
  float shadowSoftness = 2.0f;
};

inline constexpr int32_t GroupNodeKind = 0;
inline constexpr int32_t MeshNodeKind = 1;
inline constexpr int32_t ParticleNodeKind = 2;

struct RenderItem {
  GeometryBatch* batch = nullptr;
  // Null draws with the renderer's default material.
  Material* material = nullptr;
  Matrix4x4 world;
  // 1 mesh, 2 particles.
  int32_t kind = MeshNodeKind;
  // Set by the renderer: the material's reflection number, 0 for none.
  int32_t materialIndex = 0;
  uint8_t castsShadow = 1;
};

using RenderList = Array<RenderItem>;

class SceneNode {
 public:
  SceneNode() = default;
  SceneNode(const SceneNode&) = delete;
  SceneNode& operator=(const SceneNode&) = delete;
  virtual ~SceneNode() = default;

  // Advances animation to `time` in seconds.
  virtual void update(float time) { (void)time; }
  virtual SceneNode* clone() const = 0;
  // Appends the visible drawables; the outermost call (nested false) sorts
  // the list.
  virtual void collect(RenderList& list, GraphicsDevice* device, const Camera& camera, const Matrix4x4& parentWorld,
                       bool nested) = 0;
  virtual int32_t kind() const = 0;
  // The node's axis-aligned box in the space of parentWorld; empty (min
  // above max) when the node has nothing to draw.
  virtual void bounds(Box& out, const Matrix4x4& parentWorld) const = 0;
  // Nodes visited by a walk of this node's tree: 1 for a leaf.
  virtual uint32_t weight() const { return 1; }

  Matrix4x4 local;
};

// Most nodes and lights one walk of a scene may visit. Groups share
// children, so projects could otherwise build trees of astronomic size from
// a few operators (a repeat of a repeat of ...).
inline constexpr uint32_t maxSceneWeight = 1u << 18;
// Most drawables, and most particles in all, one collect of a scene takes:
// the node cap bounds memory, these bound the work of drawing it (255
// copies of a system of 100000 particles would be 25 million billboards).
// What comes after is left out, with one warning naming the scene's model.
inline constexpr uint32_t maxSceneDraws = 8192;
inline constexpr uint64_t maxSceneParticles = 500000;

class SceneGroup : public SceneNode {
 public:
  void update(float time) override;
  SceneNode* clone() const override;
  void collect(RenderList& list, GraphicsDevice* device, const Camera& camera, const Matrix4x4& parentWorld,
               bool nested) override;
  int32_t kind() const override { return GroupNodeKind; }
  void bounds(Box& out, const Matrix4x4& parentWorld) const override;

  // 1 + the children's weights + the own lights.
  uint32_t weight() const override { return 1 + childWeight + lights.size(); }
  // False (and nothing added) when the node, or the light, would take the
  // group past maxSceneWeight.
  bool canAdd(const SceneNode* node) const;
  bool addNode(SceneNode* node);
  bool addLight(const Light& light);
  void clearNodes();
  void clearLights();
  uint32_t lightCount() const { return allLights.size(); }
  // From allLights; i must be below lightCount().
  const Light& light(uint32_t i) const { return allLights[i]; }

  // Not owned by the group.
  Array<SceneNode*> children;
  Array<Light> lights;
  // Own lights followed by the allLights of every child group.
  Array<Light> allLights;
  uint8_t castShadows = 1;
  // The model operator this group is the result of (null for copies and
  // groups made otherwise): named when a collect of the scene passes
  // maxSceneDraws or maxSceneParticles.
  Operator* owner = nullptr;

 private:
  void rebuildLights();
  uint32_t childWeight = 0;
};

class MeshNode : public SceneNode {
 public:
  explicit MeshNode(RenderMesh* mesh) : mesh(mesh) {}
  SceneNode* clone() const override;
  void collect(RenderList& list, GraphicsDevice* device, const Camera& camera, const Matrix4x4& parentWorld,
               bool nested) override;
  int32_t kind() const override { return MeshNodeKind; }
  void bounds(Box& out, const Matrix4x4& parentWorld) const override;

  // Not owned.
  RenderMesh* mesh;
};

class ParticleNode : public SceneNode {
 public:
  // The own material: transparent, depth test without writes, additive
  // source-alpha blending, counter-clockwise culling.
  explicit ParticleNode(ParticleSystem* system);
  void update(float time) override;
  SceneNode* clone() const override;
  void collect(RenderList& list, GraphicsDevice* device, const Camera& camera, const Matrix4x4& parentWorld,
               bool nested) override;
  int32_t kind() const override { return ParticleNodeKind; }
  void bounds(Box& out, const Matrix4x4& parentWorld) const override;

  // Not owned.
  ParticleSystem* system;
  Material material;
};

// The empty box: min above max, so that any point extends it.
Box emptyBox();
bool isEmpty(const Box& box);
void extendBox(Box& box, const Vector3& p);
void unionBox(Box& box, const Box& other);
// The box around the eight transformed corners; an empty box stays empty.
Box transformBox(const Box& box, const Matrix4x4& m);

// The sort key of an item: (transparent + 256 x sortLayer) << 16 OR the
// identities of textures 0 and 1 combined.
uint32_t sortKey(const RenderItem& item);
// Stable least-significant-digit radix sort on sortKey, four 8-bit passes.
void sortRenderList(RenderList& list);

// Vertex registers 6, 7, 20 and pixel registers 8, 0, 2, 3, 4 of a light.
void setLightConstants(const Light& light, GraphicsDevice* device, const Matrix4x4& view);

// The screen rectangle of the light's sphere for a target of targetSize:
// false when it is empty. Otherwise sets the cache's scissor rectangle and
// flag (the flag cleared when the rectangle is the whole target).
bool lightScreenRect(const Light& light, const Size& targetSize, const Camera& camera);
// The same computation without touching the cache: left, top, right, bottom
// as screen bounds (y down), and whether the sphere is visible.
bool lightScreenBounds(const Light& light, const Size& targetSize, const Camera& camera, int32_t bounds[4]);

}  // namespace valcor
