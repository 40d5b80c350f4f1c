/*
 * Takes the bitmap operator types from registration through loading to evaluation. One test
 * creates each type from the registry and compares its name, category and parameters with fixed
 * tables. The other builds a tree of records holding every type, writes it to a byte block, loads
 * the block and evaluates the combiner near its top. Both rely on the fixture having registered
 * the types first.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "ops/loader.h"
#include "ops/test_types.h"
#include "ops/writer.h"
#include "support.h"

namespace valcor {
namespace {

// Parameter counts of the fourteen bitmap types.
const std::map<int32_t, uint32_t> ParameterCounts = {{1, 3}, {2, 9},  {4, 2},  {6, 4},  {7, 6},  {8, 3},  {9, 1},
                                                     {10, 1}, {11, 4}, {12, 4}, {13, 2}, {21, 5}, {23, 1}, {24, 5}};

// The registry and the operator store outlast a single test, so operators are destroyed on both
// sides of it; leftovers would upset the counts and ids checked here.
class BitmapLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    registerBitmapOperators();
    OperatorRegistry::instance().registerType(103, "TestRoot", test::make<test::RootOperator>);
    destroyAll();
  }
  void TearDown() override { destroyAll(); }
};

TEST_F(BitmapLoading, EveryTypeRegistersItsNameAndParameters) {
  const std::map<int32_t, std::string> names = {
      {1, "FlatBitmap"},       {2, "NoiseBitmap"},     {4, "RectBitmap"},      {6, "DotsBitmap"},
      {7, "LightBitmap"},      {8, "BlurBitmap"},      {9, "CombineBitmap"},   {10, "NormalsBitmap"},
      {11, "TransformBitmap"}, {12, "AdjustBitmap"},   {13, "ColorMathBitmap"}, {21, "LineBitmap"},
      {23, "AlphaBitmap"},     {24, "ChannelsBitmap"}};
  for (const auto& [type, count] : ParameterCounts) {
    Operator* op = OperatorRegistry::instance().create(type);
    ASSERT_NE(op, nullptr) << type;
    EXPECT_STREQ(OperatorRegistry::instance().nameOf(type), names.at(type).c_str());
    EXPECT_EQ(op->typeIdValue(), type);
    EXPECT_EQ(op->categoryFlag(), CategoryBitmap);
    EXPECT_EQ(op->parameterCount(), count) << type;
    std::set<std::string> seen;
    for (uint32_t i = 0; i < op->parameterCount(); ++i) {
      // A std::string cannot be built from a null pointer, so this check comes first; insert then
      // reports false for a repeated name.
      ASSERT_NE(op->parameter(i)->name, nullptr);
      EXPECT_TRUE(seen.insert(op->parameter(i)->name).second) << type << " " << op->parameter(i)->name;
    }
    delete op;
  }
  EXPECT_EQ(OperatorRegistry::instance().create(25), nullptr);
}

TEST_F(BitmapLoading, ProjectWithEveryTypeLoadsAndEvaluates) {
  // The integers 5 and 4 are size exponents: 2^5 x 2^4 gives 32 x 16. The noise source uses the
  // same pair, so all branches agree in size.
  auto flat = [](float r) {
    ProjectRecord f(1);
    f.set(0, ProjectValue::ofInt(5)).set(1, ProjectValue::ofInt(4)).set(2, ProjectValue::ofFloats({r, 0.5f, 0, 1}));
    return f;
  };
  ProjectRecord noise(2);
  noise.set(0, ProjectValue::ofInt(5)).set(1, ProjectValue::ofInt(4)).set(8, ProjectValue::ofInt(3));
  ProjectRecord rect(4);
  rect.input(flat(0.2f)).set(1, ProjectValue::ofFloats({1, 0, 0, 1}));
  ProjectRecord dots(6);
  dots.input(std::move(rect)).set(2, ProjectValue::ofInt(100));
  ProjectRecord line(21);
  line.input(std::move(dots)).set(2, ProjectValue::ofFloat(3.0f));
  ProjectRecord blur(8);
  blur.input(std::move(line)).set(0, ProjectValue::ofInt(1));
  ProjectRecord normals(10);
  normals.input(ProjectRecord(11).input(ProjectRecord(12).input(std::move(noise)).set(2, ProjectValue::ofFloat(1.5f))));
  ProjectRecord lit(7);
  lit.input(ProjectRecord(23).input(ProjectRecord(13).input(flat(0.9f)).set(0, ProjectValue::ofInt(4))))
      .input(std::move(normals));
  ProjectRecord channels(24);
  channels.input(std::move(lit)).input(std::move(blur)).set(4, ProjectValue::ofInt(1));
  ProjectRecord combine(9);
  // Operation 6 is the maximum, which the last check relies on. This flat input also comes last in
  // pre-order, which is how it is found again.
  combine.input(std::move(channels)).input(flat(0.1f)).set(0, ProjectValue::ofInt(6));
  ProjectRecord root(103);
  root.input(std::move(combine));

  std::vector<uint8_t> block;
  std::string error;
  ASSERT_TRUE(ProjectWriter().write(root, block, &error)) << error;
  LoadResult result = loadProject(block.data(), block.size());
  ASSERT_TRUE(result.ok) << result.error;

  std::set<int32_t> types;
  OperatorStore* store = storeAt(0);
  for (uint32_t i = 0; i < store->operatorCount(); ++i) {
    Operator* op = store->operatorAt(i);
    // The test root has no entry in ParameterCounts, so at() below would throw for it.
    if (op->typeId() == 103) continue;
    types.insert(op->typeId());
    EXPECT_EQ(op->category(), CategoryBitmap);
    EXPECT_EQ(op->parameterCount(), ParameterCounts.at(op->typeId()));
  }
  // Since at() throws for a type outside the table, equal sizes mean the two sets of types are the
  // same.
  EXPECT_EQ(types.size(), ParameterCounts.size());

  // Pre-order ids: 2 is the combiner, 3 the channel copy, 4 the light.
  auto* top = static_cast<BitmapOperator*>(findOperatorOf(2, CategoryBitmap));
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->typeId(), 9);
  // Only the top is evaluated here, so the pixel counts below hold only if evaluation reaches down
  // through its inputs to the leaves.
  top->evaluate(nullptr, 0.0f, nullptr, nullptr);
  EXPECT_EQ(top->bitmap.width, 32u);
  EXPECT_EQ(top->bitmap.height, 16u);
  for (uint32_t i = 0; i < store->operatorCount(); ++i) {
    Operator* op = store->operatorAt(i);
    if (op->category() == CategoryBitmap) {
      EXPECT_EQ(static_cast<BitmapOperator*>(op)->bitmap.pixelCount, 512u) << op->id;
    }
  }
  // The last flat input (0.1, 0.5, 0, 1) loaded its colour.
  auto* last = static_cast<BitmapOperator*>(store->operatorAt(store->operatorCount() - 1));
  EXPECT_EQ(last->typeId(), 1);
  EXPECT_EQ(last->bitmap.at(0, 0), test::px8(26, 128, 0, 255));
  // Max with it keeps at least its green everywhere.
  for (const BitmapPixel& p : test::pixelsOf(top)) ASSERT_GE(p.g, 128 * 257);
}

}  // namespace
}  // namespace valcor
