/*
 * Builds small scenes for the renderer tests and draws them into textures that come back as
 * floats. Quads are appended to a caller's mesh, which the scene turns into a render mesh and a
 * node it owns, and a camera then views the scene. Rendering goes through one context shared by
 * all callers in the process.
 */
#include "render_support.h"

#include "gfx/shader_table.h"

namespace valcor {
namespace testing {

RenderContext& renderContext() {
  // The setup runs once, on the first call, and adds the shader table before preparing the
  // programs. A failed prepare is recorded but does not stop the test, so a context is still
  // returned.
  static RenderContext* context = [] {
    addRenderShaderTable();
    GpuSession& gpu = session();
    if (!gpu.prepare(true)) ADD_FAILURE() << "the renderer's programs do not compile";
    return gpu.context() != nullptr ? gpu.context() : new RenderContext(&device(), 256, 256);
  }();
  return *context;
}

void addPlane(Mesh& mesh, float size, float height, Material* material) {
  const float h = size / 2.0f;
  // Taken before the corners go in, so planes can share a mesh: after 4 existing vertices the quad
  // uses 4, 5, 6 and 7.
  const uint32_t first = mesh.vertices.size();
  const Vector4 up{0, 1, 0, 0};
  mesh.addVertex(Vector4{-h, height, h, 0}, Vector2{0, 0}, up);
  mesh.addVertex(Vector4{h, height, h, 0}, Vector2{1, 0}, up);
  mesh.addVertex(Vector4{h, height, -h, 0}, Vector2{1, 1}, up);
  mesh.addVertex(Vector4{-h, height, -h, 0}, Vector2{0, 1}, up);
  MeshFace* f = mesh.addQuad(first, first + 1, first + 2, first + 3);
  if (f != nullptr) {
    f->material = material;
    mesh.computeFaceNormal(f);
  }
  mesh.allTriangles = 0;
}

void addBox(Mesh& mesh, const Vector3& c, const Vector3& e, Material* material) {
  // Six separate quads, corners counter-clockwise seen from outside.
  const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int a = 0; a < 3; ++a)
    for (float sign : {1.0f, -1.0f}) {
      const Vector3 n = axes[a] * sign;
      // The other two axes follow cyclically: for a = 1 and e = (1, 2, 3), the face centre lies 2
      // along y, du is 3 along z and dv is 1 along x.
      const Vector3 u = axes[(a + 1) % 3];
      const Vector3 v = axes[(a + 2) % 3];
      const float ext[3] = {e.x, e.y, e.z};
      const Vector3 centre = c + n * ext[a];
      const Vector3 du = u * ext[(a + 1) % 3];
      const Vector3 dv = v * ext[(a + 2) % 3] * sign;
      const uint32_t first = mesh.vertices.size();
      const Vector3 corners[4] = {centre - du - dv, centre - du + dv, centre + du + dv, centre + du - dv};
      for (const Vector3& p : corners) mesh.addVertex(Vector4{p.x, p.y, p.z, 0}, Vector2{0, 0}, Vector4{n.x, n.y, n.z, 0});
      MeshFace* f = mesh.addQuad(first, first + 1, first + 2, first + 3);
      if (f != nullptr) {
        f->material = material;
        mesh.computeFaceNormal(f);
      }
    }
  mesh.allTriangles = 0;
}

MeshNode* TestScene::addMesh(const Mesh& mesh, SceneGroup* group) {
  // Nodes and groups keep raw pointers; the unique_ptr vectors own the objects, whose addresses
  // survive vector growth.
  meshes.push_back(std::make_unique<RenderMesh>(&device(), false, mesh));
  auto node = std::make_unique<MeshNode>(meshes.back().get());
  MeshNode* raw = node.get();
  nodes.push_back(std::move(node));
  (group != nullptr ? group : &root)->addNode(raw);
  return raw;
}

SceneGroup* TestScene::addGroup(SceneGroup* parent) {
  auto group = std::make_unique<SceneGroup>();
  SceneGroup* raw = group.get();
  nodes.push_back(std::move(group));
  (parent != nullptr ? parent : &root)->addNode(raw);
  return raw;
}

Light pointLight(const Vector3& position, float range, const Color& color, int32_t faces) {
  Light l;
  translate(l.local, position);
  l.range = range;
  l.color = color;
  // With faces = 5, entries 0 and 2 become 1 and the rest 0.
  for (int i = 0; i < 6; ++i) l.shadowFaces[i] = (faces >> i & 1) != 0 ? 1 : 0;
  return l;
}

Camera topCamera(float extent) {
  Camera c = Camera::orthographic(-extent, extent, -extent, extent, 0.1f, 20.0f);
  // The view runs along y, so the up vector has to be another axis, here +z.
  c.setView(lookAt(Vector3{0, 10, 0}, Vector3{0, 0, 0}, Vector3{0, 0, 1}));
  return c;
}

Camera lookingCamera(const Vector3& eye, const Vector3& target, float fov, float aspect) {
  Camera c = Camera::perspective(fov, aspect, 0.1f, 100.0f);
  c.setView(lookAt(eye, target, Vector3{0, 1, 0}));
  return c;
}

std::vector<float> renderToFloats(SceneView& view, int32_t width, int32_t height, float time) {
  RenderContext& rc = renderContext();
  std::unique_ptr<Texture> target(device().createTexture(width, height, true, false, false, Argb8));
  EXPECT_TRUE(device().beginFrame());
  rc.renderScene(&view, target.get(), time);
  return readTexture(*target, width, height);
}

}  // namespace testing
}  // namespace valcor
