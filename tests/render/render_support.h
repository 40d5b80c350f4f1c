// Shared fixtures of the renderer tests: the GPU session of the graphics
// tests prepared with the renderer's programs and its render context, small
// meshes built directly, and a render into a target texture read back as
// floats.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/gfx_support.h"
#include "mesh/mesh.h"
#include "render/model_operators.h"
#include "render/render_context.h"
#include "render/render_mesh.h"
#include "render/scene.h"

namespace valcor {
namespace testing {

// The device with the renderer's programs, and the context over it.
RenderContext& renderContext();

// A square of side `size` in the plane y = height, normal +y, texture
// coordinates 0 ... 1, every face on `material`.
void addPlane(Mesh& mesh, float size, float height, Material* material);
// An axis-aligned box centred at `centre`, outward normals.
void addBox(Mesh& mesh, const Vector3& centre, const Vector3& half, Material* material);

// A scene owned by the test: groups, mesh nodes and their render meshes.
struct TestScene {
  SceneGroup root;
  std::vector<std::unique_ptr<RenderMesh>> meshes;
  std::vector<std::unique_ptr<SceneNode>> nodes;
  // A plain white material for the test's meshes.
  Material white;

  // Adds a mesh node to the root (or to `group`).
  MeshNode* addMesh(const Mesh& mesh, SceneGroup* group = nullptr);
  SceneGroup* addGroup(SceneGroup* parent = nullptr);
};

// A point light at `position` that casts shadows on the faces in `faces`
// (bit i = face i).
Light pointLight(const Vector3& position, float range, const Color& color, int32_t faces = 0);

// An orthographic camera looking straight down from y = 10 over the square
// -extent ... extent in x and z: pixel columns run along +x, rows from +z
// at the top to -z.
Camera topCamera(float extent);
// A perspective camera at eye looking at target.
Camera lookingCamera(const Vector3& eye, const Vector3& target, float fov, float aspect);

// Renders into a new Argb8 target of width x height and reads it back as
// four floats per pixel (r, g, b, a), top row first.
std::vector<float> renderToFloats(SceneView& view, int32_t width, int32_t height, float time = 0.0f);

// The world (x, z) at the centre of pixel (column, row) under topCamera.
// Pixel centres sit on integer coordinates: the edge of the view is the
// centre of column and row -0.5.
inline float topWorldX(int32_t column, int32_t width, float extent) {
  return float(column) / float(width) * 2.0f * extent - extent;
}
inline float topWorldZ(int32_t row, int32_t height, float extent) {
  return extent - float(row) / float(height) * 2.0f * extent;
}

inline const float* texel(const std::vector<float>& image, int32_t x, int32_t y, int32_t width) {
  return &image[(size_t(y) * size_t(width) + size_t(x)) * 4];
}

}  // namespace testing
}  // namespace valcor
