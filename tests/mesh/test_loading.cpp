/*
 * Checks the mesh operator types against a table of names and parameter codes, then loads one
 * project that uses them together. The project is a tree: primitives at the leaves, modifiers
 * above them, a merge that joins three branches and a point operator on top. After one evaluation
 * from the root, the store is walked to check that every mesh is sound and not empty, and the
 * final mesh is searched for what went in at the leaves.
 */
#include <gtest/gtest.h>

#include <map>

#include "ops/test_types.h"
#include "support.h"

namespace valcor {
namespace {

class MeshTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    test::registerTestTypes();
    registerMeshOperators();
    // A material operator known only to these tests, so that MaterialMesh has something to take as
    // its second input.
    OperatorRegistry::instance().registerType(90, "TestMaterial", test::make<test::TestMaterialOperator>);
    destroyAll();
  }
  void TearDown() override { destroyAll(); }
};

// Parameter codes of every type in creation order.
const std::map<int32_t, std::pair<const char*, std::vector<int>>> Catalogue = {
    {30, {"GridMesh", {12, 7}}},
    {33, {"DeleteMesh", {1, 0}}},
    {34, {"CylinderMesh", {6, 6, 0, 0, 6, 6, 2, 3}}},
    {35, {"SphereMesh", {12, 6}}},
    {37, {"TransformMesh", {8, 8, 8, 3, 1, 0}}},
    {38, {"MergeMesh", {}}},
    {40, {"UvTransformMesh", {7, 7, 1}}},
    {41, {"MaterialMesh", {1, 0}}},
    {43, {"SelectMesh", {1, 1, 0, 15, 8, 8, 8}}},
    {45, {"CloneMesh", {8, 8, 8, 0}}},
    {46, {"InvertMesh", {}}},
    {50, {"JitterMesh", {8, 0, 1}}},
    {60, {"BendMesh", {15, 8, 3, 15, 8, 8, 15, 8, 8, 8, 8}}},
    {61, {"RadialCloneMesh", {6, 0, 8}}},
    {62, {"UvMapMesh", {15, 1, 8, 8, 8, 7}}},
    {63, {"PointMesh", {10, 6, 6, 6}}},
};

TEST_F(MeshTypes, RegisteredWithTheirNamesCategoryAndParameterCodes) {
  for (const auto& [typeId, entry] : Catalogue) {
    const auto& [name, codes] = entry;
    EXPECT_STREQ(OperatorRegistry::instance().nameOf(typeId), name);
    std::unique_ptr<Operator> op(OperatorRegistry::instance().create(typeId));
    ASSERT_NE(op, nullptr) << name;
    EXPECT_EQ(op->typeId(), typeId);
    EXPECT_EQ(op->categoryFlag(), CategoryMesh);
    ASSERT_EQ(op->parameterCount(), codes.size()) << name;
    for (uint32_t i = 0; i < codes.size(); ++i) {
      // Stored values are matched to parameters by index, so both the order and the type codes
      // have to stay as the table says.
      EXPECT_EQ(int(op->parameter(i)->type), codes[i]) << name << " #" << i;
      EXPECT_NE(op->parameter(i)->name, nullptr);
      // Compares a name with those before it, which covers each pair once. Two parameters of a
      // type must not share a name.
      for (uint32_t j = 0; j < i; ++j) EXPECT_STRNE(op->parameter(i)->name, op->parameter(j)->name) << name;
    }
  }
}

// Every type in one project, evaluated like playback; each mesh is checked.
TEST_F(MeshTypes, AllSixteenLoadFromAProjectAndExecute) {
  ProjectRecord sphere(35);
  sphere.set(0, ProjectValue::ofInts({6, 4, 0, 0})).set(1, ProjectValue::ofFloat(1.0f));
  ProjectRecord cylinder(34);
  cylinder.set(4, ProjectValue::ofFloat(0.75f)).set(6, ProjectValue::ofInts({3, 0, 0, 0}));
  ProjectRecord grid(30);
  grid.set(0, ProjectValue::ofInts({4, 3, 0, 0}));
  ProjectRecord select(43);
  select.input(std::move(grid)).set(0, ProjectValue::ofInt(2)).set(6, ProjectValue::ofFloats({0.6f, 2, 2, 0}));
  ProjectRecord del(33);
  // The selection made by type 43 decides what is deleted here. Some of the grid has to survive,
  // because the loop below rejects an empty mesh.
  del.input(std::move(select)).set(0, ProjectValue::ofInt(2));
  ProjectRecord material(41);
  material.input(std::move(sphere)).input(ProjectRecord(90));
  ProjectRecord uvTransform(40);
  uvTransform.input(std::move(material)).set(0, ProjectValue::ofFloats({2, 2, 0, 0}));
  ProjectRecord uvMap(62);
  uvMap.input(std::move(cylinder)).set(1, ProjectValue::ofInt(4));
  ProjectRecord transform(37);
  transform.input(std::move(uvMap)).set(0, ProjectValue::ofFloats({0, 3, 0, 0}));
  ProjectRecord clone(45);
  clone.input(std::move(transform)).set(3, ProjectValue::ofInt(3));
  ProjectRecord radial(61);
  radial.input(std::move(uvTransform)).set(0, ProjectValue::ofFloat(2)).set(1, ProjectValue::ofInt(2));
  ProjectRecord jitter(50);
  jitter.input(std::move(radial)).set(0, ProjectValue::ofFloats({0.1f, 0.1f, 0.1f, 0}));
  ProjectRecord bend(60);
  bend.input(std::move(jitter)).set(10, ProjectValue::ofFloats({0.5f, 0, 1, 0}));
  ProjectRecord invert(46);
  invert.input(std::move(clone));
  ProjectRecord merge(38);
  // Joins three branches: the sphere with its material, the cloned cylinder and what is left of
  // the grid. Faces from different sources thus have to keep their own attributes.
  merge.input(std::move(bend)).input(std::move(invert)).input(std::move(del));
  ProjectRecord point(63);
  point.input(std::move(merge)).set(1, ProjectValue::ofFloat(2));
  ProjectRecord root;
  root.input(std::move(point));

  LoadResult r = test::writeAndLoad(root);
  ASSERT_TRUE(r.ok) << r.error;
  Operator* top = rootOperator();
  ASSERT_TRUE(top->evaluate(nullptr, 0.0f, nullptr, nullptr));
  std::map<int32_t, int> seen;
  const OperatorStore* store = storeAt(0);
  for (uint32_t i = 0; i < store->operatorCount(); ++i) {
    Operator* op = store->operatorAt(i);
    // The root and the material operator carry no mesh, so they are passed over.
    if (op->category() != CategoryMesh) continue;
    ++seen[op->typeId()];
    const Mesh* m = meshOf(op);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(test::isSound(*m)) << OperatorRegistry::instance().nameOf(op->typeId());
    EXPECT_FALSE(m->vertices.empty()) << OperatorRegistry::instance().nameOf(op->typeId());
  }
  // Counts distinct types, not operators. A type dropped from the tree above makes the sizes
  // differ, so a new catalogue entry needs a place in the tree too.
  EXPECT_EQ(seen.size(), Catalogue.size());
  const Mesh* final = meshOf(top->input(0));
  ASSERT_NE(final, nullptr);
  // The point operator adds its vertex at the end, and its parameter 1, set to 2 above, ends up as
  // the x of that vertex's normal.
  EXPECT_EQ(final->vertexNormal(final->vertices.size() - 1).x, 2.0f);
  // The material reached the sphere's faces through two more operators.
  Operator* materialOp = nullptr;
  for (uint32_t i = 0; i < store->operatorCount(); ++i)
    if (store->operatorAt(i)->typeId() == 90) materialOp = store->operatorAt(i);
  ASSERT_NE(materialOp, nullptr);
  bool found = false;
  // Faces refer to a material by address, so comparing pointers shows that it is the same material
  // and not an equal one.
  for (const MeshFace* f : final->faces) found = found || f->material == materialOf(materialOp);
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace valcor
