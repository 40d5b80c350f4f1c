// The model operators and the material operator: structure of the groups
// they build, by hand-made graphs and from project blocks.
#include <cmath>
#include <string>
#include <vector>

#include "mesh/support.h"
#include "ops/budget.h"
#include "ops/loader.h"
#include "ops/registry.h"
#include "ops/writer.h"
#include "render_support.h"
#include "shell/startup.h"

namespace valcor {
namespace testing {
namespace {

using test::Graph;
using test::setFloats;
using test::setInts;

// Builds operators, executes them and checks the resulting groups: child counts, local
// translations, lights and scene weight. Hand-made graphs execute inputs before the operators that
// use them, since executeNow is called on one operator at a time. The fixture tests instead write
// a project block, load it, find the operator by id and evaluate it, which covers slot numbers and
// links as well. One further test checks directly how RenderMesh splits faces into groups.
bool nearVector(const Vector3& a, const Vector3& b) {
  return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
}

// A merge of `count` light models: a group of that many child groups.
MergeModel& groupOf(Graph& g, int count) {
  std::vector<Operator*> lights;
  for (int i = 0; i < count; ++i) {
    LightModel& l = g.add<LightModel>();
    // Each light must have built its group before the merge below gathers them.
    l.executeNow(nullptr);
    lights.push_back(&l);
  }
  MergeModel& m = g.add<MergeModel>(lights);
  m.executeNow(nullptr);
  return m;
}

TEST(Models, RepeatTwiceOverThreeNodesGivesNine) {
  Graph g;
  MergeModel& three = groupOf(g, 3);
  ASSERT_EQ(three.group.children.size(), 3u);
  RepeatModel& repeat = g.add<RepeatModel>({&three});
  // Slot 0 is the offset between copies. The copy count keeps its default of two, so 3 originals
  // plus 2 x 3 copies make 9 nodes, and children 6 to 8 are the third block.
  setFloats(repeat, 0, {1, 0, 0});
  repeat.executeNow(nullptr);
  ASSERT_EQ(repeat.group.children.size(), 9u);
  // The third block is two steps out.
  EXPECT_TRUE(nearVector(translation(repeat.group.children[7]->local), Vector3{2, 0, 0}));
  // Executing again replaces the nodes instead of adding to them.
  repeat.executeNow(nullptr);
  EXPECT_EQ(repeat.group.children.size(), 9u);
}

TEST(Models, RepeatsOfRepeatsStopAtTheSceneSizeLimit) {
  // 255 copies of 255 copies of ... would be billions of nodes.
  Graph g;
  Operator* last = &groupOf(g, 3);
  for (int level = 0; level < 4; ++level) {
    RepeatModel& repeat = g.add<RepeatModel>({last});
    // 255 copies plus the original multiply the nodes by 256: 3 become 768, and the next level
    // would already ask for 196608.
    setInts(repeat, 3, {255});
    repeat.executeNow(nullptr);
    EXPECT_LE(repeat.group.weight(), maxSceneWeight);
    last = &repeat;
  }
  // Merging the same large input three times must respect the limit too, not just repeating.
  MergeModel& merge = g.add<MergeModel>({last, last, last});
  merge.executeNow(nullptr);
  EXPECT_LE(merge.group.weight(), maxSceneWeight);
  RenderList list;
  merge.group.collect(list, nullptr, topCamera(2.0f), Matrix4x4::identity(), false);
  // The graph holds lights but no meshes, so collecting walks the whole tree and adds no render
  // items.
  EXPECT_EQ(list.size(), 0u);
}

// Each repeat holds a whole copy of the scene below it: a long chain of
// repeats near the size limit would hold gigabytes in all. The groups count
// against the content budget; the first that does not fit stays empty, with
// one warning, and so do the repeats of it.
TEST(Models, RepeatsOfRepeatsCountAgainstTheContentBudget) {
  const uint64_t previous = contentBudget();
  static std::vector<std::string> warnings;
  warnings.clear();
  setWarningSink([](const std::string& w) { warnings.push_back(w); });
  Graph g;
  Operator* last = &groupOf(g, 3);
  RepeatModel* first = nullptr;
  std::vector<RepeatModel*> chain;
  for (int level = 0; level < 8; ++level) {
    RepeatModel& repeat = g.add<RepeatModel>({last});
    setInts(repeat, 3, {255});
    repeat.executeNow(nullptr);
    if (first == nullptr) {
      // Room for the first repeat's copies and two more scenes of the limit's size.
      first = &repeat;
      setContentBudget(contentInUse() + 2 * uint64_t(maxSceneWeight) * sizeof(SceneGroup));
    }
    chain.push_back(&repeat);
    last = &repeat;
  }
  EXPECT_LE(contentInUse(), contentBudget());
  std::vector<bool> empty;
  for (RepeatModel* r : chain) empty.push_back(r->group.children.size() == 0);
  EXPECT_EQ(empty, (std::vector<bool>{false, false, false, true, true, true, true, true}));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("type 74): its result of"), std::string::npos) << warnings[0];
  setWarningSink(nullptr);
  setContentBudget(previous);
}

TEST(Models, ARingSpreadsCopiesAroundTheYAxis) {
  Graph g;
  MergeModel& one = groupOf(g, 1);
  RingModel& ring = g.add<RingModel>({&one});
  setFloats(ring, 0, {2.0f});
  // Three copies plus the original share the circle, so the step is 360 / 4 = 90 degrees.
  setInts(ring, 1, {3});
  ring.executeNow(nullptr);
  ASSERT_EQ(ring.group.children.size(), 4u);
  // The taken-over node moves out along z; the copies sit at 90, 180 and 270
  // degrees: (d sin a, 0, d cos a).
  EXPECT_TRUE(nearVector(translation(ring.group.children[0]->local), Vector3{0, 0, 2}));
  EXPECT_TRUE(nearVector(translation(ring.group.children[1]->local), Vector3{2, 0, 0}));
  EXPECT_TRUE(nearVector(translation(ring.group.children[2]->local), Vector3{0, 0, -2}));
  EXPECT_TRUE(nearVector(translation(ring.group.children[3]->local), Vector3{-2, 0, 0}));
}

TEST(Models, TransformsMoveNodesNotLights) {
  Graph g;
  MergeModel& one = groupOf(g, 1);
  // The light model passes on its input's child node and adds its own light, so the transform
  // below receives one of each.
  LightModel& light = g.add<LightModel>({&one});
  setFloats(light, 0, {1, 2, 3});
  light.executeNow(nullptr);
  TransformModel& move = g.add<TransformModel>({&light});
  setFloats(move, 0, {5, 0, 0});
  // Rotation is given in turns: 0.25 about y is a quarter turn. By default the translation is
  // applied after it and stays (5, 0, 0).
  setFloats(move, 1, {0, 0.25f, 0});
  move.executeNow(nullptr);
  ASSERT_EQ(move.group.children.size(), 1u);
  EXPECT_TRUE(nearVector(translation(move.group.children[0]->local), Vector3{5, 0, 0}));
  ASSERT_EQ(move.group.lights.size(), 1u);
  // The light keeps its own position; only child nodes take the transform.
  EXPECT_TRUE(nearVector(translation(move.group.lights[0].local), Vector3{1, 2, 3}));
  // Translating first, the translation turns with the rotation.
  test::setByte(move, 3, 1);
  move.executeNow(nullptr);
  const Vector3 t = translation(move.group.children[0]->local);
  // A quarter turn carries (5, 0, 0) onto the z axis. The absolute value leaves the direction of
  // rotation open.
  EXPECT_NEAR(std::fabs(t.z), 5.0f, 1e-4f);
  EXPECT_NEAR(t.x, 0.0f, 1e-4f);
}

TEST(Models, LightsCastShadowsOnlyWhenAsked) {
  Graph g;
  LightModel& light = g.add<LightModel>();
  // Slot 7 is a bit mask of cube faces, ignored until slot 6 switches shadows on. 5 is binary 101,
  // so faces 0 and 2 cast.
  setInts(light, 7, {5});
  light.executeNow(nullptr);
  ASSERT_EQ(light.group.lights.size(), 1u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(light.group.lights[0].shadowFaces[i], 0);
  test::setByte(light, 6, 1);
  light.executeNow(nullptr);
  const uint8_t want[6] = {1, 0, 1, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(light.group.lights[0].shadowFaces[i], want[i]);
  // Range and colour were never set, so these are the operator's defaults.
  EXPECT_EQ(light.group.lights[0].range, 100.0f);
  EXPECT_EQ(light.group.lights[0].color, Color::White);
}

TEST(Models, InputsOfTheWrongKindCountAsAbsent) {
  Graph g;
  test::TestMeshSource& mesh = g.add<test::TestMeshSource>();
  mesh.builder = [](Mesh& m) { addPlane(m, 1, 0, nullptr); };
  mesh.executeNow(nullptr);
  // A mesh where a model belongs, a model where a mesh belongs.
  TransformModel& move = g.add<TransformModel>({&mesh});
  move.executeNow(nullptr);
  EXPECT_EQ(move.group.children.size(), 0u);
  MergeModel& one = groupOf(g, 1);
  MeshModel& fromModel = g.add<MeshModel>({&one});
  fromModel.executeNow(nullptr);
  EXPECT_EQ(fromModel.group.children.size(), 0u);
  MeshModel& fromMesh = g.add<MeshModel>({&mesh});
  fromMesh.executeNow(&device());
  ASSERT_EQ(fromMesh.group.children.size(), 1u);
  EXPECT_EQ(fromMesh.group.children[0]->kind(), MeshNodeKind);
}

TEST(Models, RenderMeshesGroupFacesByMaterialAndKind) {
  Material lines, plain;
  lines.geometryMode = LineGeometryMode;
  Mesh mesh;
  addPlane(mesh, 1, 0, &plain);
  addPlane(mesh, 1, 1, &lines);
  addPlane(mesh, 1, 2, nullptr);
  addPlane(mesh, 1, 3, &plain);
  RenderMesh rm(&device(), false, mesh);
  // Groups follow the first appearance of their material: plain, lines, then none. The fourth
  // plane joins the first group although other materials lie between them.
  ASSERT_EQ(rm.groupCount(), 3u);
  EXPECT_EQ(rm.group(0).material, &plain);
  EXPECT_EQ(rm.group(0).indices.size(), 12u);  // two quads, two triangles each
  // Every corner has its own record; equal records share a group vertex:
  // each quad's two triangles meet at two corners.
  EXPECT_EQ(rm.vertices.size(), 3u * 6u + 4u);
  // Two quads with four distinct corners each, from 12 corner records. The total above is 6
  // records for each of the three triangulated quads and 4 for the line quad.
  EXPECT_EQ(rm.group(0).groupVertices.size(), 8u);
  EXPECT_EQ(rm.group(1).kind, LineGeometry);
  // Two indices per edge; the quad's diagonal is not drawn.
  EXPECT_EQ(rm.group(1).indices.size(), 8u);  // four edges
  EXPECT_EQ(rm.group(2).material, nullptr);
  EXPECT_EQ(rm.box.min.y, 0.0f);
  EXPECT_EQ(rm.box.max.y, 3.0f);
}

class MaterialsFromProjects : public ::testing::Test {
 protected:
  void SetUp() override {
    startUp();
    renderContext();
    resetState();
  }
  // The test does not own the loaded operators; they are reached through findOperator, so they are
  // destroyed here before the next test loads its own.
  void TearDown() override { destroyAll(); }

  // Loads root -> material (id 2) whose slot 0 links a flat 2 x 2 bitmap
  // and whose slot 1 links another material; evaluates it.
  MaterialOperator* load(int32_t depthMode, int32_t geometryMode) {
    ProjectRecord bitmap(1);
    // Half intensity, 0.5 x 255 = 127.5, is expected to round up to 128 in the texture.
    bitmap.set(0, ProjectValue::ofInt(1)).set(1, ProjectValue::ofInt(1)).set(2, ProjectValue::ofFloats({1, 0.5f, 0, 1}));
    ProjectRecord material(90);
    material.set(5, ProjectValue::ofInt(depthMode)).set(3, ProjectValue::ofInt(geometryMode)).set(4, ProjectValue::ofInt(1));
    // Link slots 19 and 23 feed textures 0 and 1 of the material.
    material.link(19, std::move(bitmap));
    material.link(23, ProjectRecord(90));
    ProjectRecord root;
    root.set(0, ProjectValue::ofInt(1)).set(1, ProjectValue::ofText("materials"));
    root.input(std::move(material));
    std::vector<uint8_t> block;
    std::string error;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. Execution goes on after a failure.
    EXPECT_TRUE(ProjectWriter().write(root, block, &error)) << error;
    LoadResult result = loadProject(block.data(), block.size());
    EXPECT_TRUE(result.ok) << result.error;
    // Null when id 2 is absent or of another type, so callers check the result before using it.
    auto* op = dynamic_cast<MaterialOperator*>(findOperator(2));
    if (op != nullptr) op->evaluate(&renderContext(), 0.0f, nullptr, nullptr);
    return op;
  }
};

TEST_F(MaterialsFromProjects, TexturesComeFromBitmapOperatorsOnly) {
  MaterialOperator* op = load(0, 0);
  ASSERT_NE(op, nullptr);
  Texture* t = op->material.textures[0];
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->size(), (Size{2, 2}));
  const uint8_t* p = t->lock();
  EXPECT_EQ(p[0], 0);    // blue
  EXPECT_EQ(p[1], 128);  // green
  EXPECT_EQ(p[2], 255);  // red
  // Slot 1 links a material: not a bitmap, so empty.
  EXPECT_EQ(op->material.textures[1], nullptr);
  EXPECT_EQ(op->material.cullMode, None);
  // The byte 4 widened to 16 bits: 4 x 257 = 0x0404.
  EXPECT_EQ(op->material.specularColor.a, 4 * 257);
}

TEST_F(MaterialsFromProjects, DepthModesAndGeometryModes) {
  // Depth mode 0 tests and writes, 1 only tests, 2 only writes, and 3 behaves like 2. Geometry
  // mode 1 is kept, while 2 and 7 fall back to 0.
  struct Case {
    int32_t depthMode, geometryMode;
    uint8_t test, write;
    int32_t geometry;
  } cases[] = {{0, 0, 1, 1, 0}, {1, 1, 1, 0, 1}, {2, 7, 0, 1, 0}, {3, 2, 0, 1, 0}};
  for (const Case& c : cases) {
    MaterialOperator* op = load(c.depthMode, c.geometryMode);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->material.depthTest, c.test) << c.depthMode;
    EXPECT_EQ(op->material.depthWrite, c.write) << c.depthMode;
    EXPECT_EQ(op->material.geometryMode, c.geometry) << c.geometryMode;
  }
}

TEST_F(MaterialsFromProjects, EveryModelTypeLoadsEvaluatesAndRenders) {
  // light(75) <- ring(76) <- repeat(74) <- transform(72) <- merge(73) of a
  // mesh model (71) and particles (70).
  ProjectRecord grid(30);
  grid.set(1, ProjectValue::ofFloats({2, 2, 0, 0}));
  ProjectRecord meshModel(71);
  meshModel.input(std::move(grid));
  ProjectRecord particles(70);
  particles.set(3, ProjectValue::ofFloat(30));
  ProjectRecord merge(73);
  merge.input(std::move(meshModel)).input(std::move(particles));
  ProjectRecord transform(72);
  transform.input(std::move(merge));
  ProjectRecord repeat(74);
  // Slot 0 is the step, half a unit up, and slot 3 asks for one copy.
  repeat.input(std::move(transform)).set(0, ProjectValue::ofFloats({0, 0.5f, 0, 0})).set(3, ProjectValue::ofInt(1));
  ProjectRecord ring(76);
  ring.input(std::move(repeat)).set(0, ProjectValue::ofFloat(1)).set(1, ProjectValue::ofInt(2));
  ProjectRecord light(75);
  light.input(std::move(ring)).set(0, ProjectValue::ofFloats({0, 3, 0, 0})).set(6, ProjectValue::ofInt(1));
  ProjectRecord root;
  root.set(0, ProjectValue::ofInt(1)).set(1, ProjectValue::ofText("models"));
  root.input(std::move(light));
  std::vector<uint8_t> block;
  std::string error;
  ASSERT_TRUE(ProjectWriter().write(root, block, &error)) << error;
  LoadResult result = loadProject(block.data(), block.size());
  ASSERT_TRUE(result.ok) << result.error;
  Operator* top = findOperator(2);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->typeId(), 75);
  // Time advances in steps of a thirtieth of a second, so that particles have been emitted before
  // the transparent pass is checked.
  for (float t = 0.0f; t < 0.5f; t += 1.0f / 30.0f) top->evaluate(&renderContext(), t, nullptr, nullptr);
  SceneGroup* scene = modelOf(top);
  ASSERT_NE(scene, nullptr);
  // The merge has two children; repeat once: 4; ring twice: 3 x 4.
  EXPECT_EQ(scene->children.size(), 12u);
  // The light is added outside the ring and repeat, so it is not copied with the nodes.
  EXPECT_EQ(scene->lightCount(), 1u);
  SceneView view;
  view.camera = lookingCamera(Vector3{0, 4, -4}, Vector3{0, 0, 0}, 60.0f, 1.0f);
  view.scene = scene;
  std::vector<float> image = renderToFloats(view, 32, 32, 0.5f);
  // Entry 1 counts opaque lit items, here the grid; the transparent entry counts the particles.
  EXPECT_GT(renderContext().itemsDrawn[1], 0u);
  EXPECT_GT(renderContext().itemsDrawn[PassTransparent], 0u);
  float brightest = 0;
  // Four floats per pixel, so a stride of 4 reads only red.
  for (size_t i = 0; i < image.size(); i += 4) brightest = std::fmax(brightest, image[i]);
  EXPECT_GT(brightest, 0.2f);
}

// A scene's drawables and particles are bounded as a whole: copies of one
// particle system are taken while their particles fit, drawables up to the
// cap, and the model shown is named once.
TEST(Models, ACollectStopsAtTheSceneDrawAndParticleBounds) {
  struct Case {
    float rate;        // particles per second of the one system
    int levels;        // nested repeats of 255 over it
    bool bounded;      // the collect has to stop early
  };
  const Case cases[] = {
      {100000, 1, true},  // 256 copies of ~50000 particles
      {4, 2, true},       // 65536 small copies: the drawable cap
      {100000, 0, false}, // one system fits
  };
  GraphicsDevice* device = renderContext().device;
  for (const Case& c : cases) {
    Graph g;
    ParticleModel& particles = g.add<ParticleModel>();
    setFloats(particles, 3, {c.rate});
    particles.executeNow(device);
    particles.system.update(0.5f);
    ASSERT_GT(particles.system.liveCount, 0u);
    ModelOperator* top = &particles;
    for (int level = 0; level < c.levels; ++level) {
      RepeatModel& repeat = g.add<RepeatModel>({top});
      setInts(repeat, 3, {255});
      repeat.executeNow(device);
      top = &repeat;
    }
    static std::vector<std::string> warnings;
    warnings.clear();
    setWarningSink([](const std::string& w) { warnings.push_back(w); });
    for (int pass = 0; pass < 2; ++pass) {
      RenderList list;
      top->group.collect(list, device, topCamera(50.0f), Matrix4x4::identity(), false);
      const uint64_t live = particles.system.liveCount;
      EXPECT_LE(list.size(), maxSceneDraws);
      EXPECT_LE(uint64_t(list.size()) * live, maxSceneParticles) << c.rate;
      if (c.bounded) {
        EXPECT_TRUE(list.size() == maxSceneDraws || (uint64_t(list.size()) + 1) * live > maxSceneParticles)
            << list.size();
      } else {
        EXPECT_EQ(list.size(), 1u);
      }
    }
    setWarningSink(nullptr);
    ASSERT_EQ(warnings.size(), c.bounded ? 1u : 0u) << c.rate;
    if (c.bounded) {
      EXPECT_NE(warnings[0].find("type 74)"), std::string::npos) << warnings[0];
    }
  }
}

}  // namespace
}  // namespace testing
}  // namespace valcor
