/*
 * Checks that the results of all operators together stay within a byte budget. The tests load a
 * project from records, evaluate its root and read the operators back by id. One whose result
 * would not fit stays empty and sends a line to the warning sink, which the fixture collects in
 * warnings(). Budget and sink are global, so the fixture puts both back afterwards. The last test
 * checks that fluid grids take up memory only once an operator runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mesh/fluid_operators.h"
#include "ops/budget.h"
#include "ops/test_types.h"
#include "support.h"

namespace valcor {
namespace {

// A function static, so the sink, a lambda without captures, can reach the same list as the tests.
std::vector<std::string>& warnings() {
  static std::vector<std::string> lines;
  return lines;
}

class ContentBudget : public ::testing::Test {
 protected:
  void SetUp() override {
    test::registerTestTypes();
    registerMeshOperators();
    destroyAll();
    warnings().clear();
    setWarningSink([](const std::string& line) { warnings().push_back(line); });
  }
  void TearDown() override {
    destroyAll();
    setContentBudget(DefaultContentBudget);
    setWarningSink(nullptr);
  }
};

// A sphere cloned 255 times, then ten inverts: each keeps its own copy.
ProjectRecord clonedSphereAndInverts() {
  ProjectRecord sphere(35);
  sphere.set(0, ProjectValue::ofInts({16, 8, 0, 0}));
  ProjectRecord chain(45);
  chain.input(std::move(sphere)).set(3, ProjectValue::ofInt(255));
  for (int i = 0; i < 10; ++i) {
    ProjectRecord invert(46);
    // The chain so far becomes the input of the new invert, which then takes its place as the
    // chain. The last one made is therefore the outermost and gets the lowest id of the ten.
    invert.input(std::move(chain));
    chain = std::move(invert);
  }
  ProjectRecord root;
  root.input(std::move(chain));
  return root;
}

TEST_F(ContentBudget, OperatorsPastTheBudgetStayEmptyWithOneWarningEach) {
  ASSERT_TRUE(test::writeAndLoad(clonedSphereAndInverts()).ok);
  Operator* top = rootOperator();
  // Measure one copy, then allow three and a half of them.
  ASSERT_TRUE(top->evaluate(nullptr, 0.0f, nullptr, nullptr));
  const Operator* clone = findOperator(12);
  ASSERT_NE(clone, nullptr);
  ASSERT_EQ(clone->typeId(), 45);
  uint64_t copy = clone->resultBytes();
  ASSERT_GT(copy, 0u);
  // The clone and the ten inverts hold one copy each, eleven in all; the sphere under them is
  // counted at its own size.
  EXPECT_EQ(contentInUse(), 11 * copy + findOperator(13)->resultBytes());
  EXPECT_TRUE(warnings().empty());

  ASSERT_TRUE(test::writeAndLoad(clonedSphereAndInverts()).ok);
  EXPECT_EQ(contentInUse(), 0u);
  // Three copies for the clone and two inverts; the remaining half leaves room for the sphere but
  // not for a fourth copy.
  setContentBudget(copy * 7 / 2);
  top = rootOperator();
  ASSERT_TRUE(top->evaluate(nullptr, 0.0f, nullptr, nullptr));
  EXPECT_LE(contentInUse(), contentBudget());
  // Ids: root 1, inverts 2 ... 11 (outermost first), clone 12, sphere 13.
  // The sphere, the clone and two inverts fit; the third invert does not,
  // so the rest copy an empty mesh.
  std::vector<bool> empty;
  for (int32_t id = 11; id >= 2; --id) empty.push_back(meshOf(findOperator(id))->vertices.empty());
  EXPECT_EQ(empty, (std::vector<bool>{false, false, true, true, true, true, true, true, true, true}));
  // Inverts 8 ... 2 read an empty mesh, and an empty result fits, so operator 9 alone warns.
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_NE(warnings()[0].find("operator 9 (InvertMesh, type 46): its result of"), std::string::npos) << warnings()[0];
  EXPECT_NE(warnings()[0].find("does not fit the content budget"), std::string::npos) << warnings()[0];
}

TEST_F(ContentBudget, PrimitivesAndClonesThatCannotFitAreNotBuilt) {
  setContentBudget(uint64_t(4) << 20);
  ProjectRecord grid(30);
  grid.set(0, ProjectValue::ofInts({200, 200, 0, 0}));
  ProjectRecord small(30);
  small.set(0, ProjectValue::ofInts({10, 10, 0, 0}));
  ProjectRecord clone(45);
  // A thousand copies of 11 * 11 = 121 vertices would be 121000 vertices. The small grid itself
  // fits and is still built, as operator 4.
  clone.input(std::move(small)).set(3, ProjectValue::ofInt(1000));
  ProjectRecord root;
  root.input(std::move(grid)).input(std::move(clone));
  ASSERT_TRUE(test::writeAndLoad(root).ok);
  ASSERT_TRUE(rootOperator()->evaluate(nullptr, 0.0f, nullptr, nullptr));
  EXPECT_TRUE(meshOf(findOperator(2))->vertices.empty());
  EXPECT_TRUE(meshOf(findOperator(3))->vertices.empty());
  EXPECT_EQ(meshOf(findOperator(4))->vertices.size(), 121u);
  ASSERT_EQ(warnings().size(), 2u);
  EXPECT_NE(warnings()[0].find("operator 2 (GridMesh, type 30): its mesh of 40401 vertices and 40000 faces"),
            std::string::npos)
      << warnings()[0];
  EXPECT_NE(warnings()[1].find("operator 3 (CloneMesh, type 45)"), std::string::npos) << warnings()[1];
  EXPECT_LE(contentInUse(), contentBudget());
}

TEST_F(ContentBudget, FluidGridsComeWithTheFirstExecute) {
  registerTextAndFluidOperators();
  ProjectRecord root;
  for (int i = 0; i < 12000; ++i) root.input(ProjectRecord(58));
  ASSERT_TRUE(test::writeAndLoad(root).ok);
  ASSERT_EQ(storeAt(0)->operatorCount(), 12001u);
  // Creating a fluid operator must not allocate its grid, or loading this project would take 12000
  // of them at once.
  for (int32_t id = 2; id <= 12001; ++id) ASSERT_EQ(static_cast<FluidMesh*>(findOperator(id))->solver, nullptr);
  FluidMesh* first = static_cast<FluidMesh*>(findOperator(2));
  first->evaluate(nullptr, 0.0f, nullptr, nullptr);
  ASSERT_NE(first->solver, nullptr);
  EXPECT_EQ(first->solver->cells[0], 12u);
  EXPECT_EQ(contentInUse(), first->resultBytes());
}

}  // namespace
}  // namespace valcor
