/*
 * Checks keyed paths from the key list up to the operators and parameters that use them. Keys are
 * kept sorted by time; samplePath picks or blends the keys around a time, and BakedPath stores
 * such samples in a table for lookup. Path operators rebuild their key list when they execute, and
 * animated parameters then sample that list. An expression key points to an ExpressionProgram that
 * keeps registers per caller, so tests with a counting program depend on how often, and for whom,
 * the path was sampled.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "base/quaternion.h"
#include "base/scalar.h"
#include "sequencer/path.h"
#include "support.h"

namespace valcor {
namespace {

using test::program;
using test::SequencerTest;

void expectVector(const Vector4& actual, const Vector4& expected) {
  EXPECT_EQ(actual.x, expected.x);
  EXPECT_EQ(actual.y, expected.y);
  EXPECT_EQ(actual.z, expected.z);
  EXPECT_EQ(actual.w, expected.w);
}

void expectDefaultSample(const PathSample& s) {
  expectVector(s.value, {0, 0, 0, 0});
  expectVector(s.scale, {1, 1, 1, 0});
  expectVector(s.rotation, {0, 0, 0, 0});
  EXPECT_EQ(s.orientation, (Quaternion{0, 0, 0, 1}));
}

// A colour byte as the project data decodes it: c * 257 * 65537 / 2^32,
// which is c / 255 to within one unit in the last place.
float colorByte(uint32_t c) { return float(double(c * 257u * 65537u) / 4294967296.0); }

// Puts the value in x alone, so a test can read a key back as one number. Interpolation 0 is
// linear and 1 is the spline.
void addValueKey(PathKeyList& keys, float time, float value, int32_t interpolation = 0) {
  addSampleKey(keys, time, {value, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}, interpolation);
}

// The key holds a bare pointer, so the program must outlive the lists that contain the key. The
// braces zero the fields not set here.
PathKey expressionKeyAt(float time, ExpressionProgram* program) {
  PathKey key{};
  key.kind = PathKeyExpression;
  key.time = time;
  key.program = program;
  return key;
}

// Outputs input 0, the time the program runs at.
const std::vector<uint8_t> OutputTime = {0x14, 0xC0, 0x00};

// ---- Key lists ----------------------------------------------------------------

TEST(PathKeys, InsertionIsSortedAndKeepsTheOrderOfEqualTimes) {
  PathKeyList keys;
  const float times[] = {5, 1, 5, 3, 1, 5};
  // Each key carries its insertion index as its value. Sorting 5, 1, 5, 3, 1, 5 gives the two 1s
  // (indices 1, 4), the 3 (index 3), then the 5s (0, 2, 5). Equal times must stay in insertion
  // order because samplePath returns the first of them.
  for (int i = 0; i < 6; ++i) addValueKey(keys, times[i], float(i));
  const float expectedTags[] = {1, 4, 3, 0, 2, 5};
  ASSERT_EQ(keys.size(), 6u);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(keys[i].sample.value.x, expectedTags[i]) << "position " << i;
}

TEST(PathKeys, FirstAndLastKeyTimesAreZeroForAnEmptyList) {
  PathKeyList keys;
  EXPECT_EQ(firstKeyTime(keys), 0.0f);
  EXPECT_EQ(lastKeyTime(keys), 0.0f);
  addValueKey(keys, 7, 0);
  addValueKey(keys, 2, 0);
  EXPECT_EQ(firstKeyTime(keys), 2.0f);
  EXPECT_EQ(lastKeyTime(keys), 7.0f);
}

TEST(PathKeys, SampleKeyOrientationComesFromTheRotation) {
  PathKeyList keys;
  addSampleKey(keys, 1, {1, 2, 3, 0}, {0.5f, -0.25f, 1, 0}, {2, 2, 2, 0}, 3);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].kind, PathKeySample);
  EXPECT_EQ(keys[0].interpolation, 3);
  EXPECT_EQ(keys[0].sample.orientation, fromEuler(0.5f, -0.25f, 1));
}

// ---- Sampling -----------------------------------------------------------------

TEST(SamplePath, EmptyListGivesTheDefaultSample) {
  PathKeyList keys;
  expectDefaultSample(samplePath(keys, 3, nullptr));
}

TEST(SamplePath, SingleKeyGivesItsSampleAtEveryTime) {
  PathKeyList keys;
  addSampleKey(keys, 5, {1, 2, 3, 0}, {0.1f, 0.2f, 0.3f, 0}, {4, 5, 6, 0}, 0);
  for (float t : {0.0f, 5.0f, 100.0f}) {
    PathSample s = samplePath(keys, t, nullptr);
    expectVector(s.value, {1, 2, 3, 0});
    expectVector(s.rotation, {0.1f, 0.2f, 0.3f, 0});
    expectVector(s.scale, {4, 5, 6, 0});
    EXPECT_EQ(s.orientation, keys[0].sample.orientation);
  }
}

TEST(SamplePath, SingleExpressionKeyRunsAtItsOwnTime) {
  ExpressionProgram program;
  program.bytes.resize(3);
  for (uint32_t i = 0; i < 3; ++i) program.bytes[i] = OutputTime[i];
  PathKeyList keys;
  addKey(keys, expressionKeyAt(5, &program));
  // With a single key the query time is ignored: the program runs at the key's time 5 and outputs
  // 5 even for queries at 0 and 100.
  for (float t : {0.0f, 5.0f, 100.0f}) expectVector(samplePath(keys, t, nullptr).value, {5, 5, 5, 5});
}

TEST(SamplePath, LinearInterpolationBetweenKeys) {
  PathKeyList keys;
  addSampleKey(keys, 0, {0, 0, 0, 5}, {0, 0, 0, 0}, {1, 1, 1, 0}, 0);
  addSampleKey(keys, 10, {10, 20, -10, 5}, {1, 0, 0, 0}, {3, 1, 1, 0}, 0);
  struct Case {
    float t;
    Vector4 value, rotation, scale;
  };
  const Case cases[] = {
      {2.5f, {2.5f, 5, -2.5f, 0}, {0.25f, 0, 0, 0}, {1.5f, 1, 1, 0}},
      {7.5f, {7.5f, 15, -7.5f, 0}, {0.75f, 0, 0, 0}, {2.5f, 1, 1, 0}},
      // At and beyond the ends the stored samples come back unchanged.
      {10.0f, {10, 20, -10, 5}, {1, 0, 0, 0}, {3, 1, 1, 0}},
      {12.0f, {10, 20, -10, 5}, {1, 0, 0, 0}, {3, 1, 1, 0}},
      {0.0f, {0, 0, 0, 5}, {0, 0, 0, 0}, {1, 1, 1, 0}},
      {-3.0f, {0, 0, 0, 5}, {0, 0, 0, 0}, {1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    PathSample s = samplePath(keys, c.t, nullptr);
    expectVector(s.value, c.value);
    expectVector(s.rotation, c.rotation);
    expectVector(s.scale, c.scale);
  }
  // Orientation is interpolated on its own as a quaternion and is not rebuilt from the blended
  // angles.
  EXPECT_EQ(samplePath(keys, 2.5f, nullptr).orientation,
            slerp(keys[0].sample.orientation, keys[1].sample.orientation, 0.25f));
}

TEST(SamplePath, EqualTimesGiveTheFirstInsertedKey) {
  PathKeyList keys;
  for (int i = 1; i <= 3; ++i) addValueKey(keys, 2, float(i));
  EXPECT_EQ(samplePath(keys, 2, nullptr).value.x, 1.0f);
}

// In the middle of a segment the four keys weigh -1, 9, 9 and -1 sixteenths, as in a Catmull-Rom
// spline. At 0.5 key 0 stands in for its missing neighbour: (0 + 0 + 9 * 1 - 2) / 16 = 0.4375. At
// 2.5 key 3 counts twice: (-1 + 18 + 27 - 3) / 16 = 2.5625. The weights add up to 1, which keeps
// the scale at 1.
TEST(SamplePath, SplineThroughFourKeys) {
  PathKeyList keys;
  for (int i = 0; i < 4; ++i) addValueKey(keys, float(i), float(i), 1);
  struct Case {
    float t;
    float value;
  };
  // The end segments use their own end key in place of the missing neighbour.
  const Case cases[] = {{1.5f, 1.5f}, {0.5f, 0.4375f}, {2.5f, 2.5625f}};
  for (const Case& c : cases) {
    PathSample s = samplePath(keys, c.t, nullptr);
    EXPECT_EQ(s.value.x, c.value) << c.t;
    expectVector(s.scale, {1, 1, 1, 0});
  }
}

TEST(SamplePath, ExpressionKeyInsideTheRangeRunsAtTheSampleTime) {
  ExpressionProgram program;
  program.bytes.resize(3);
  for (uint32_t i = 0; i < 3; ++i) program.bytes[i] = OutputTime[i];
  PathKeyList keys;
  addKey(keys, expressionKeyAt(1, &program));
  addValueKey(keys, 10, 99);
  // Between the keys the earlier one decides: its program runs at 4, and the output is returned
  // without blending towards 99. Before the first key the program runs at the key's own time, so a
  // query at 0 gives 1.
  expectVector(samplePath(keys, 4, nullptr).value, {4, 4, 4, 4});
  expectVector(samplePath(keys, 0, nullptr).value, {1, 1, 1, 1});
  EXPECT_EQ(samplePath(keys, 11, nullptr).value.x, 99.0f);
}

TEST(SamplePath, UnknownKindsAndUncomparableTimesGiveTheDefaultSample) {
  PathKeyList keys;
  addValueKey(keys, 0, 1);
  addValueKey(keys, 10, 2);
  expectDefaultSample(samplePath(keys, std::numeric_limits<float>::quiet_NaN(), nullptr));
  // An unknown kind spoils the times its key governs, which are those before it, as it is the
  // first key, and those up to the next key. The query at 10 lands on the intact last key.
  keys[0].kind = 7;
  expectDefaultSample(samplePath(keys, 5, nullptr));
  expectDefaultSample(samplePath(keys, -1, nullptr));
  EXPECT_EQ(samplePath(keys, 10, nullptr).value.x, 2.0f);
}

// ---- Baked paths ----------------------------------------------------------------

TEST(BakedPath, KeysAtOneAndThreeGiveTwoHundredSamples) {
  // Two seconds at 100 samples per second give 200 samples. Both ends are sampled, so there are
  // 199 steps, and sample 100 lies at 1 + 100 * 2 / 199 rather than at exactly 2. Queries outside
  // the range take the nearest end, and NaN takes the first sample.
  PathKeyList keys;
  addValueKey(keys, 1, 1);
  addValueKey(keys, 3, 3);
  BakedPath baked;
  baked.bake(keys);
  const float step = 2.0f / 199.0f;
  ASSERT_EQ(baked.samples.size(), 200u);
  EXPECT_EQ(baked.startTime, 1.0f);
  EXPECT_EQ(baked.endTime, 3.0f);
  EXPECT_EQ(baked.inverseStep, 1.0f / step);
  EXPECT_EQ(baked.samples[0].value.x, 1.0f);
  EXPECT_NEAR(baked.samples[199].value.x, 3.0f, 1e-5f);
  EXPECT_NEAR(baked.samples[100].value.x, 1.0f + 100 * step, 1e-5f);
  EXPECT_EQ(baked.lookup(0).value.x, baked.samples[0].value.x);
  EXPECT_EQ(baked.lookup(1).value.x, baked.samples[0].value.x);
  EXPECT_EQ(baked.lookup(4).value.x, baked.samples[199].value.x);
  EXPECT_EQ(baked.lookup(1 + 50 * step).value.x, baked.samples[50].value.x);
  EXPECT_EQ(baked.lookup(std::numeric_limits<float>::quiet_NaN()).value.x, baked.samples[0].value.x);
}

TEST(BakedPath, SampleCountsFromKeyTimesAreBounded) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<float> times;
    uint32_t samples;
  };
  // The count is the span times 100, rounded: 0.004 s gives 0 and 0.006 s gives 1, neither enough
  // for a table, while 0.02 s gives the smallest table of 2. A huge or infinite span must be
  // capped before it becomes an integer, which could not hold it. A NaN time sorts last and so
  // becomes the end time, which makes the span NaN.
  const Case cases[] = {
      {"no keys", {}, 0},
      {"one key", {4}, 0},
      {"span 0.004 s", {0, 0.004f}, 0},
      {"span 0.006 s gives a single sample", {0, 0.006f}, 0},
      {"span 0.02 s", {0, 0.02f}, 2},
      {"huge span", {0, 1e30f}, uint32_t(MaximumBakedSamples)},
      {"infinite span", {0, std::numeric_limits<float>::infinity()}, uint32_t(MaximumBakedSamples)},
      {"NaN key time", {0, nan}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathKeyList keys;
    for (float t : c.times) addValueKey(keys, t, 7);
    BakedPath baked;
    baked.bake(keys);
    EXPECT_EQ(baked.samples.size(), c.samples);
    if (c.samples == 0) expectDefaultSample(baked.lookup(0));
  }
}

TEST(BakedPath, ExplicitCountsBelowTwoMakeNoTable) {
  PathKeyList keys;
  addValueKey(keys, 0, 7);
  addValueKey(keys, 1, 8);
  struct Case {
    int32_t count;
    uint32_t samples;
  };
  // The step is the range divided by count - 1, so a count of 1 would divide by zero; two samples,
  // one for each end, are the least that make a table.
  const Case cases[] = {{-3, 0}, {0, 0}, {1, 0}, {2, 2}, {11, 11}, {100000, uint32_t(MaximumBakedSamples)}};
  BakedPath baked;
  for (const Case& c : cases) {
    // The same table is reused, so a smaller count must also shrink it.
    baked.bakeRange(keys, 0, 1, c.count);
    EXPECT_EQ(baked.samples.size(), c.samples) << c.count;
    if (c.samples == 0)
      expectDefaultSample(baked.lookup(0.5f));
    else
      EXPECT_EQ(baked.lookup(2).value.x, baked.samples[c.samples - 1].value.x);
  }
}

TEST(BakedPath, TheTableIsTheCallerOfExpressionKeys) {
  ExpressionProgram program;
  program.bytes.resize(3);
  for (uint32_t i = 0; i < 3; ++i) program.bytes[i] = OutputTime[i];
  PathKeyList keys;
  addKey(keys, expressionKeyAt(0, &program));
  addValueKey(keys, 1, 0);
  BakedPath baked;
  // Three samples over 0 to 0.5 fall on 0, 0.25 and 0.5, all before the key at 1, so they come
  // from the expression key. They share one state because the caller is the address of the table.
  baked.bakeRange(keys, 0, 0.5f, 3);
  ASSERT_EQ(program.states.size(), 1u);
  EXPECT_EQ(program.states[0].caller, &baked);
  EXPECT_EQ(baked.samples[1].value.x, 0.25f);
}

// ---- Path operator types ----------------------------------------------------------

struct ParameterRow {
  int32_t typeId;
  uint32_t index;
  const char* name;
  ParameterType code;
  float minimum, maximum;
  Vector4 defaultValue;
};

constexpr float Big = 1e37f;
constexpr ParameterType F = ParameterType::Float, F3 = ParameterType::Float3, F4 = ParameterType::Float4,
                        Small = ParameterType::SmallInteger, Label = ParameterType::Label;

// Type 142 repeats label, time and value for its four keys, so key n has its time at index 3n - 2
// and its value at 3n - 1: 10 and 11 for key 4. Operators are addressed by these indices, so
// inserting a parameter shifts the ones after it. Colours have a range of 0 to 255 although a full
// channel is stored as 1.
const ParameterRow ParameterRows[] = {
    {140, 0, "time", F, 0, Big, {0, 0, 0, 0}},
    {140, 1, "interpolation", Small, 0, 0, {0, 0, 0, 0}},
    {140, 2, "position", F3, -Big, Big, {0, 0, 0, 0}},
    {140, 3, "rotation", F3, -Big, Big, {0, 0, 0, 0}},
    {140, 4, "scale", F3, -Big, Big, {1, 1, 1, 0}},
    {141, 0, "time", F, 0, Big, {0, 0, 0, 0}},
    {141, 1, "interpolation", Small, 0, 0, {0, 0, 0, 0}},
    {141, 2, "value", F3, -Big, Big, {0, 0, 0, 0}},
    {142, 0, "key1Label", Label, 0, 0, {0, 0, 0, 0}},
    {142, 1, "time1", F, 0, Big, {0, 0, 0, 0}},
    {142, 2, "value1", F4, -Big, Big, {0, 0, 0, 1}},
    {142, 3, "key2Label", Label, 0, 0, {0, 0, 0, 0}},
    {142, 4, "time2", F, 0, Big, {0.3333f, 0, 0, 0}},
    {142, 5, "value2", F4, -Big, Big, {0.5f, 0, 0, 1}},
    {142, 6, "key3Label", Label, 0, 0, {0, 0, 0, 0}},
    {142, 7, "time3", F, 0, Big, {0.6666f, 0, 0, 0}},
    {142, 8, "value3", F4, -Big, Big, {0.5f, 0, 0, 1}},
    {142, 9, "key4Label", Label, 0, 0, {0, 0, 0, 0}},
    {142, 10, "time4", F, 0, Big, {1, 0, 0, 0}},
    {142, 11, "value4", F4, -Big, Big, {1, 0, 0, 1}},
    {143, 0, "time", F, 0, Big, {0, 0, 0, 0}},
    {143, 1, "program", ParameterType::Buffer, 0, 0, {0, 0, 0, 0}},
    {145, 0, "time", F, 0, Big, {0, 0, 0, 0}},
    {145, 1, "interpolation", Small, 0, 0, {0, 0, 0, 0}},
    {145, 2, "color", ParameterType::ColorRgba, 0, 255, {1, 1, 1, 1}},
    {146, 0, "time", F, 0, Big, {0, 0, 0, 0}},
    {146, 1, "interpolation", Small, 0, 0, {0, 0, 0, 0}},
    {146, 2, "value", F, -Big, Big, {0, 0, 0, 0}},
};

TEST_F(SequencerTest, PathTypesAreRegisteredWithTheirNames) {
  struct Type {
    int32_t id;
    const char* name;
    uint32_t parameters;
  };
  const Type types[] = {{140, "TransformKey", 5}, {141, "VectorKey", 3}, {142, "Float4Track", 12},
                        {143, "ExpressionKey", 2}, {144, "MergePath", 0},  {145, "ColorKey", 3},
                        {146, "ScalarKey", 3}};
  for (const Type& t : types) {
    SCOPED_TRACE(t.name);
    EXPECT_STREQ(OperatorRegistry::instance().nameOf(t.id), t.name);
    Operator* op = create<Operator>(t.id);
    EXPECT_EQ(op->typeIdValue(), t.id);
    EXPECT_EQ(op->categoryFlag(), CategoryPath);
    EXPECT_EQ(op->parameterCount(), t.parameters);
  }
  EXPECT_EQ(pathSampler(), &samplePathOperator);
}

TEST_F(SequencerTest, PathParametersHaveTheirCodesRangesDefaultsAndNames) {
  for (const ParameterRow& row : ParameterRows) {
    SCOPED_TRACE(std::to_string(row.typeId) + " #" + std::to_string(row.index));
    Operator* op = create<Operator>(row.typeId);
    const OperatorParameter* p = op->parameter(row.index);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, row.name);
    EXPECT_EQ(p->type, row.code);
    EXPECT_EQ(p->minimum, row.minimum);
    EXPECT_EQ(p->maximum, row.maximum);
    // Labels and buffers have no default to compare, so the zeros in their rows go unread.
    if (row.code == Small) {
      EXPECT_EQ(p->asInt(), 0);
    } else if (row.code != Label && row.code != ParameterType::Buffer) {
      expectVector(p->asVector4(), row.defaultValue);
    }
  }
}

TEST_F(SequencerTest, SingleKeyTypesBuildOneSampleKey) {
  struct Case {
    const char* name;
    int32_t typeId;
    // Sets the parameters special to the type. Time and interpolation are parameters 0 and 1 in
    // all three types, so the loop sets them.
    std::function<void(Operator*)> setUp;
    Vector4 value, rotation, scale;
  };
  const Case cases[] = {
      {"TransformKey", 140,
       [](Operator* op) {
         op->parameter(2)->setFloat(3, 9);  // the unused fourth float stays out of the key
         for (int i = 0; i < 3; ++i) {
           op->parameter(2)->setFloat(i, float(i + 1));
           op->parameter(3)->setFloat(i, 0.25f * float(i));
           op->parameter(4)->setFloat(i, 2.0f);
         }
       },
       {1, 2, 3, 0}, {0, 0.25f, 0.5f, 0}, {2, 2, 2, 0}},
      {"VectorKey", 141,
       [](Operator* op) {
         for (int i = 0; i < 4; ++i) op->parameter(2)->setFloat(i, float(i + 4));
       },
       {4, 5, 6, 0}, {0, 0, 0, 0}, {1, 1, 1, 0}},
      {"ScalarKey", 146, [](Operator* op) { op->parameter(2)->setFloat(0, -2.5f); }, {-2.5f, 0, 0, 0}, {0, 0, 0, 0},
       {1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathOperator* op = create<PathOperator>(c.typeId);
    op->parameter(0)->setFloat(0, 3.5f);
    op->parameter(1)->setInt(0, 1);
    c.setUp(op);
    // Twice: the category step clears the list, so there is still one key.
    op->executeNow(nullptr);
    op->executeNow(nullptr);
    ASSERT_EQ(op->keys.size(), 1u);
    const PathKey& key = op->keys[0];
    EXPECT_EQ(key.kind, PathKeySample);
    EXPECT_EQ(key.interpolation, 1);
    EXPECT_EQ(key.time, 3.5f);
    expectVector(key.sample.value, c.value);
    expectVector(key.sample.rotation, c.rotation);
    expectVector(key.sample.scale, c.scale);
    EXPECT_EQ(key.sample.orientation, fromEuler(c.rotation.x, c.rotation.y, c.rotation.z));
    EXPECT_EQ(pathKeys(op), &op->keys);
    // The result points at a variable that holds the address of the list, not at the list itself,
    // hence the double pointer.
    EXPECT_EQ(*static_cast<PathKeyList**>(op->result()), &op->keys);
  }
}

// The fourth float of a track value travels in rotation.x, because the key's value uses x, y and
// z: (1, 2, 3, 4) becomes value (1, 2, 3, 0) and rotation (4, 0, 0, 0). The three keys left at
// their defaults have a fourth float of 1.
TEST_F(SequencerTest, Float4TrackBuildsFourLinearKeys) {
  Float4Track* track = create<Float4Track>(142);
  track->parameter(10)->setFloat(0, 2);
  for (int i = 0; i < 4; ++i) track->parameter(11)->setFloat(i, float(i + 1));
  build(track);
  ASSERT_EQ(track->keys.size(), 4u);
  const float times[] = {0, 0.3333f, 0.6666f, 2};
  const Vector4 values[] = {{0, 0, 0, 0}, {0.5f, 0, 0, 0}, {0.5f, 0, 0, 0}, {1, 2, 3, 0}};
  const float alphas[] = {1, 1, 1, 4};
  for (uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const PathKey& key = track->keys[k];
    EXPECT_EQ(key.time, times[k]);
    EXPECT_EQ(key.interpolation, 0);
    expectVector(key.sample.value, values[k]);
    expectVector(key.sample.rotation, {alphas[k], 0, 0, 0});
    expectVector(key.sample.scale, {1, 1, 1, 0});
  }
}

TEST_F(SequencerTest, ColorKeyQuantisesChannelsToBytes) {
  ColorKey* key = create<ColorKey>(145);
  OperatorParameter* color = key->parameter(2);
  // Channels are rounded to bytes: 0.5 * 255 = 127.5 gives 128, and 0.25 * 255 = 63.75 gives 64.
  // The fourth channel goes to rotation.x, as in Float4Track.
  const float channels[] = {1, 0.5f, 0, 0.25f};
  for (int i = 0; i < 4; ++i) color->setFloat(i, channels[i]);
  build(key);
  ASSERT_EQ(key->keys.size(), 1u);
  expectVector(key->keys[0].sample.value, {1, colorByte(128), 0, 0});
  expectVector(key->keys[0].sample.rotation, {colorByte(64), 0, 0, 0});
  EXPECT_FLOAT_EQ(key->keys[0].sample.value.y, 128.0f / 255.0f);
  EXPECT_FLOAT_EQ(key->keys[0].sample.rotation.x, 64.0f / 255.0f);

  // Out-of-range channels wrap as bytes do: 510 -> 254, -1 -> 255.
  color->setFloat(0, 2.0f);
  color->setFloat(1, -1.0f / 255.0f);
  key->executeNow(nullptr);
  EXPECT_EQ(key->keys[0].sample.value.x, colorByte(254));
  // Byte 255 decodes to exactly 1: 255 * 257 * 65537 is 2^32 - 1, and that divided by 2^32 rounds
  // to 1 as a float.
  EXPECT_EQ(key->keys[0].sample.value.y, 1.0f);
}

TEST_F(SequencerTest, ExpressionKeyCopiesItsProgramAndKeepsStates) {
  ExpressionKey* key = create<ExpressionKey>(143);
  key->parameter(0)->setFloat(0, 2);
  // Register 0 += 1, then output it.
  test::setBufferBytes(key->parameter(1), program({{0x00, 0x80, 0x40}, test::floatBytes(1), {0x14, 0x80, 0x00}}));
  build(key);
  ASSERT_EQ(key->keys.size(), 1u);
  EXPECT_EQ(key->keys[0].kind, PathKeyExpression);
  EXPECT_EQ(key->keys[0].time, 2.0f);
  EXPECT_EQ(key->keys[0].program, &key->program);
  EXPECT_EQ(key->program.bytes.size(), 10u);
  EXPECT_EQ(samplePath(key->keys, 0, this).value.x, 1.0f);

  // An empty buffer keeps the program; the caller's registers carry over.
  test::setBufferBytes(key->parameter(1), {});
  key->executeNow(nullptr);
  EXPECT_EQ(key->program.bytes.size(), 10u);
  EXPECT_EQ(samplePath(key->keys, 0, this).value.x, 2.0f);

  test::setBufferBytes(key->parameter(1), OutputTime);
  key->executeNow(nullptr);
  EXPECT_EQ(key->program.bytes.size(), 3u);
  // The 2 now comes from the key's time; the counter would have reached 3. The single state below
  // shows that replacing the bytes does not discard what is kept for a known caller.
  EXPECT_EQ(samplePath(key->keys, 0, this).value.x, 2.0f);
  EXPECT_EQ(key->program.states.size(), 1u);
}

TEST_F(SequencerTest, MergePathInsertsTheKeysOfItsPathInputsInOrder) {
  MergePath* early = create<MergePath>(144);
  early->inputs.append(scalarKey(0, 10));
  early->inputs.append(scalarKey(4, 14));
  MergePath* merged = create<MergePath>(144);
  merged->inputs.append(early);
  merged->inputs.append(scalarKey(2, 12));
  merged->inputs.append(make<test::ProbeOperator>(CategoryBitmap));  // not a path: ignored
  merged->inputs.append(nullptr);
  merged->inputs.append(scalarKey(2, 22));
  // Building the outer merge must also fill the inner one. Input order settles ties, so 12 stays
  // before 22 at time 2, while the inner key at 4 is inserted before both and still ends up last.
  build(merged);
  const float times[] = {0, 2, 2, 4};
  const float values[] = {10, 12, 22, 14};
  ASSERT_EQ(merged->keys.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(merged->keys[i].time, times[i]);
    EXPECT_EQ(merged->keys[i].sample.value.x, values[i]);
  }
  merged->executeNow(nullptr);
  // Still 4, because the list is cleared before the inputs are inserted again.
  EXPECT_EQ(merged->keys.size(), 4u);
}

TEST_F(SequencerTest, MergesOfMergesStopAtTheKeyCap) {
  // Each level is fed the previous one twice: 2^24 keys uncapped.
  MergePath* level = create<MergePath>(144);
  level->inputs.append(scalarKey(1, 1));
  for (int n = 0; n < 24; ++n) {
    MergePath* next = create<MergePath>(144);
    next->inputs.append(level);
    next->inputs.append(level);
    level = next;
  }
  level->inputs.append(scalarKey(0, 7));  // past the cap: dropped
  build(level);
  ASSERT_EQ(level->keys.size(), MaximumPathKeys);
  // The extra key has time 0 and would sort to the front, so finding time 1 throughout shows that
  // it was left out.
  for (const PathKey& key : level->keys) ASSERT_EQ(key.time, 1.0f);
}

TEST(PathKeys, NaNTimesSortAfterEveryNumber) {
  PathKeyList keys;
  // A plain less-than is false both ways for NaN, so such a key could settle anywhere and break
  // the order that sampling depends on. Placing NaN after infinity keeps the numbers sorted, and
  // the two NaN keys, indices 1 and 4, keep their insertion order.
  const float times[] = {2, NAN, 1, INFINITY, NAN, 3};
  for (int i = 0; i < 6; ++i) addValueKey(keys, times[i], float(i));
  const float expectedTags[] = {2, 0, 5, 3, 1, 4};
  ASSERT_EQ(keys.size(), 6u);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(keys[i].sample.value.x, expectedTags[i]) << "position " << i;
}

TEST_F(SequencerTest, SamplerReadsOnlyPathOperators) {
  ScalarKey* key = scalarKey(0, 6);
  build(key);
  EXPECT_EQ(samplePathOperator(key, 1, nullptr).value.x, 6.0f);
  expectDefaultSample(samplePathOperator(nullptr, 1, nullptr));
  Operator* other = make<test::ProbeOperator>(CategoryMesh);
  // Operators outside the path category offer no key list, so the sampler falls back on the
  // default sample instead of reading their result as keys.
  EXPECT_EQ(pathKeys(other), nullptr);
  expectDefaultSample(samplePathOperator(other, 1, nullptr));
}

// ---- Parameters animated through real paths ---------------------------------------

class AnimatedOperator : public Operator {
 public:
  // Tests reach these parameters by index, 0 for the vector up to 4 for b, so a new one belongs at
  // the end. The count starts at 2, which the rounding test relies on.
  AnimatedOperator() {
    addParameter("vector", ParameterType::Float3, -Big, Big, Vector4{0, 0, 0, 0});
    addParameter("count", ParameterType::Integer, -Big, Big, 2.0f);
    addParameter("tint", ParameterType::ColorRgba, 0, 255, Vector4{0, 0, 0, 0});
    addParameter("a", ParameterType::Float, -Big, Big, 0.0f);
    addParameter("b", ParameterType::Float, -Big, Big, 0.0f);
  }
  int32_t categoryFlag() const override { return CategoryMesh; }
  void execute(GraphicsDevice*) override { ++executions; }
  int executions = 0;
};

// The parameter's change flag cleared, as its owner's execute step leaves it.
void settle(OperatorParameter* p) { p->setChanged(false); }

TEST_F(SequencerTest, ChannelsPickPartsOfATransformSample) {
  TransformKey* key = create<TransformKey>(140);
  for (int i = 0; i < 3; ++i) {
    key->parameter(2)->setFloat(i, float(i + 1));
    key->parameter(3)->setFloat(i, float(i + 7));
    key->parameter(4)->setFloat(i, float(i + 4));
  }
  build(key);
  struct Case {
    int32_t channel;
    Vector4 expected;
  };
  // A channel selects three floats and takes the fourth from the x of the part that follows: the
  // value gets rotation.x, 7, and the rotation gets scale.x, 4. The scale comes last, so its
  // fourth float is 1. Channel -4 gives the same result as 2.
  const Case cases[] = {{1, {1, 2, 3, 7}}, {0, {7, 8, 9, 4}}, {2, {4, 5, 6, 1}}, {-4, {4, 5, 6, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    AnimatedOperator* owner = make<AnimatedOperator>();
    OperatorParameter* vector = owner->parameter(0);
    test::animateBy(vector, key, c.channel);
    EXPECT_TRUE(vector->animate(1));
    expectVector(vector->asVector4(), c.expected);
  }
}

TEST_F(SequencerTest, IntegerParameterChangesOnlyWhenTheRoundedValueDoes) {
  MergePath* path = create<MergePath>(144);
  path->inputs.append(scalarKey(0, 2));
  path->inputs.append(scalarKey(10, 3));
  build(path);
  AnimatedOperator* owner = make<AnimatedOperator>();
  // The path climbs from 2 to 3 over ten seconds. At time 4 the rounded value is the 2 already
  // held, so no change is reported, yet lastTime still moves to 4: a time counts as sampled even
  // when the value stays put.
  OperatorParameter* count = owner->parameter(1);
  test::animateBy(count, path);
  settle(count);
  EXPECT_FALSE(count->animate(4));  // 2.4
  EXPECT_EQ(count->asInt(), 2);
  EXPECT_EQ(count->lastTime, 4.0f);
  EXPECT_TRUE(count->animate(6));  // 2.6
  EXPECT_EQ(count->asInt(), 3);
}

TEST_F(SequencerTest, ColourParameterTakesAlphaFromAColourKey) {
  ColorKey* key = create<ColorKey>(145);
  const float channels[] = {1, 0.5f, 0, 0.25f};
  for (int i = 0; i < 4; ++i) key->parameter(2)->setFloat(i, channels[i]);
  build(key);
  AnimatedOperator* owner = make<AnimatedOperator>();
  OperatorParameter* tint = owner->parameter(2);
  test::animateBy(tint, key);
  EXPECT_TRUE(tint->animate(0.5f));
  expectVector(tint->asVector4(), {1, colorByte(128), 0, colorByte(64)});
}

// Register 0 += 1 and output it: each sample of the caller counts up by one.
std::vector<uint8_t> counterProgram() {
  return program({{0x00, 0x80, 0x40}, test::floatBytes(1), {0x14, 0x80, 0x00}});
}

TEST_F(SequencerTest, RepeatedTimeDoesNotSampleThePathAgain) {
  ExpressionKey* key = create<ExpressionKey>(143);
  test::setBufferBytes(key->parameter(1), counterProgram());
  build(key);
  AnimatedOperator* owner = make<AnimatedOperator>();
  OperatorParameter* a = owner->parameter(3);
  test::animateBy(a, key);
  EXPECT_TRUE(a->animate(1));
  EXPECT_EQ(a->asFloat(), 1.0f);
  settle(a);
  EXPECT_FALSE(a->animate(1));
  EXPECT_EQ(a->asFloat(), 1.0f);
  // The skipped call ran no program: the counter moves on from 1, not from 2.
  EXPECT_TRUE(a->animate(2));
  EXPECT_EQ(a->asFloat(), 2.0f);
}

TEST_F(SequencerTest, ParametersOnOneExpressionKeyKeepSeparateRegisters) {
  ExpressionKey* key = create<ExpressionKey>(143);
  test::setBufferBytes(key->parameter(1), counterProgram());
  build(key);
  AnimatedOperator* owner = make<AnimatedOperator>();
  OperatorParameter* a = owner->parameter(3);
  OperatorParameter* b = owner->parameter(4);
  test::animateBy(a, key);
  test::animateBy(b, key);
  // The parameter itself is the caller, so each one counts alone. With shared registers b would
  // read 2 in the first frame. The time has to differ in each frame because a repeated time is not
  // sampled again.
  for (int frame = 1; frame <= 3; ++frame) {
    EXPECT_TRUE(a->animate(float(frame)));
    EXPECT_TRUE(b->animate(float(frame)));
    EXPECT_EQ(a->asFloat(), float(frame));
    EXPECT_EQ(b->asFloat(), float(frame));
  }
  ASSERT_EQ(key->program.states.size(), 2u);
  EXPECT_EQ(key->program.states[0].caller, a);
  EXPECT_EQ(key->program.states[1].caller, b);
}

TEST_F(SequencerTest, GraphEvaluationFollowsAPathOverTime) {
  MergePath* path = create<MergePath>(144);
  path->inputs.append(scalarKey(0, 0));
  path->inputs.append(scalarKey(10, 20));
  AnimatedOperator* owner = make<AnimatedOperator>();
  test::animateBy(owner->parameter(3), path);
  // The path is not built separately here, so evaluating the owner has to execute it as well.
  store->linkAll();
  owner->evaluate(nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(owner->executions, 1);
  // Halfway through the ten seconds the path gives 10, and that change makes the owner execute
  // again. The evaluation after it repeats the time, finds nothing changed and leaves the count at
  // 2.
  EXPECT_TRUE(owner->evaluate(nullptr, 5, nullptr, nullptr));
  EXPECT_EQ(owner->parameter(3)->asFloat(), 10.0f);
  EXPECT_EQ(owner->executions, 2);
  EXPECT_FALSE(owner->evaluate(nullptr, 5, nullptr, nullptr));
  EXPECT_EQ(owner->executions, 2);
}

TEST_F(SequencerTest, ASampleTakenBeforeThePathBuiltItsKeysIsRefreshed) {
  // At start-up every parameter samples its path before the path executes,
  // so the first sample sees no keys. The next evaluation, even at the same
  // time, must sample again.
  Operator* path = scalarKey(0, 5);
  AnimatedOperator* owner = make<AnimatedOperator>();
  test::animateBy(owner->parameter(3), path);
  store->linkAll();
  EXPECT_TRUE(owner->evaluate(nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(owner->executions, 1);
  // The value goes from the default 0 to 5, so the owner executes a second time. Skipping repeated
  // times therefore cannot rest on the time alone: a sample taken from an unbuilt path must not
  // count as final. By the third evaluation it is settled.
  EXPECT_TRUE(owner->evaluate(nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(owner->parameter(3)->asFloat(), 5.0f);
  EXPECT_EQ(owner->executions, 2);
  EXPECT_FALSE(owner->evaluate(nullptr, 0, nullptr, nullptr));
}

}  // namespace
}  // namespace valcor
