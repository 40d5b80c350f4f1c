/*
 * Exercises operator parameters: their stored values and bounds, and the way they follow an
 * animation path. The plain tests work on a bare operator. The Animated fixture puts a path with
 * id 50 and a leaf with id 60 into one store, and a parameter of the leaf reaches the path through
 * pathId when animate(time) is called. The path's own parameters hold the sample that the
 * registered sampler returns, and a shared counter shows whether the sampler ran.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "test_types.h"

namespace valcor {
namespace {

using test::registerTestTypes;

class Bare : public Operator {
 public:
  void execute(GraphicsDevice*) override {}
};

TEST(Parameter, CreationDefaultsAndRanges) {
  Bare op;
  // The bounds arrive as 5 and 1 and are stored sorted, so minimum is 1 and maximum is 5.
  OperatorParameter* f = op.addParameter("f", ParameterType::Float, 5, 1, 2.0f);
  EXPECT_EQ(f->minimum, 1.0f);
  EXPECT_EQ(f->maximum, 5.0f);
  EXPECT_EQ(f->asFloat(), 2.0f);
  EXPECT_TRUE(f->changed);
  EXPECT_FALSE(f->animated);
  EXPECT_EQ(f->channel, 1);
  EXPECT_EQ(f->lastTime, -1.0f);
  EXPECT_EQ(f->owner, &op);

  OperatorParameter* s = op.addParameter("s", ParameterType::SmallInteger, 0, 12, 8.0f);
  EXPECT_EQ(s->asInt(), 8);
  OperatorParameter* b = op.addParameter("b", ParameterType::Boolean, 0, 1, 1.0f);
  EXPECT_EQ(b->value[0], 1);
  // A boolean uses one byte of the value storage; the rest must read as zero, not as leftover
  // memory.
  for (int i = 1; i < ParameterValueBytes; ++i) ASSERT_EQ(b->value[i], 0) << i;

  // Halves go to the even neighbour: 2.5 gives 2 but 3.5 gives 4. Truncation would fail on 3.5,
  // and rounding halves away from zero would fail on 2.5. The range 0 to 0 does not clamp these
  // defaults.
  const struct {
    float in;
    int32_t out;
  } rounding[] = {{2.5f, 2}, {3.5f, 4}, {-2.5f, -2}, {2.4f, 2}};
  for (const auto& r : rounding) {
    EXPECT_EQ(op.addParameter("i", ParameterType::Integer3, 0, 0, Vector4{r.in, r.in, r.in, 0})->asInt(2), r.out);
  }
  // The components survive exactly although the range is 0 to 255; storing 0.75 as a byte would
  // lose precision.
  OperatorParameter* c = op.addParameter("c", ParameterType::ColorRgba, 0, 255, Vector4{0.25f, 0.5f, 0.75f, 1});
  EXPECT_EQ(c->asVector4().z, 0.75f);
}

TEST(Parameter, TextParametersCopyAtMost64Bytes) {
  Bare op;
  std::string longText(100, 'q');
  // The limit of 64 holds for the default text. A later setText() may fill the storage up to one
  // byte less than ParameterValueBytes, which leaves room for the terminator.
  OperatorParameter* p = op.addTextParameter("t", ParameterType::String, longText.c_str());
  EXPECT_EQ(std::strlen(p->asText()), 64u);
  EXPECT_EQ(p->minimum, 0.0f);
  EXPECT_EQ(p->maximum, 0.0f);
  p->setText(std::string(600, 'r').c_str());
  EXPECT_EQ(std::strlen(p->asText()), size_t(ParameterValueBytes - 1));
}

TEST(Parameter, BufferIsOwnedAndReleasedOnce) {
  Bare op;
  OperatorParameter* p = op.addTextParameter("program", ParameterType::Buffer, "");
  EXPECT_EQ(p->bufferLength(), 0u);
  EXPECT_EQ(p->bufferBytes(), nullptr);
  auto* bytes = static_cast<uint8_t*>(allocate(3));
  bytes[0] = 9;
  // The block comes from allocate() and is handed over here, so the test must not release it
  // itself.
  p->setBuffer(3, bytes);
  // Growing the array copies records; the block stays with the record in it.
  for (int i = 0; i < 40; ++i) op.addParameter("x", ParameterType::Float, 0, 1, 0.0f);
  // Fetched again by index, because adding 40 parameters may have moved the records and left p
  // dangling.
  EXPECT_EQ(op.parameter(0)->bufferLength(), 3u);
  EXPECT_EQ(op.parameter(0)->bufferBytes()[0], 9);
}

class Animated : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears stores left by an earlier test before ids 50 and 60 are used again. The fixture
    // deletes nothing itself; TearDown leaves that to destroyAll().
    destroyAll();
    registerTestTypes();
    store = addStore(new OperatorStore(0));
    path = new test::TestPathOperator();
    path->id = 50;
    store->insert(path);
    owner = new test::LeafOperator();
    owner->id = 60;
    store->insert(owner);
    test::samplerCalls() = 0;
  }
  void TearDown() override { destroyAll(); }

  // Adds one more parameter to the leaf, so a pointer from an earlier call should not be used
  // afterwards. Clearing changed matters: with it set, animate() samples even at an unchanged
  // time.
  OperatorParameter* animatedParameter(ParameterType type, float minimum, float maximum, int32_t channel = 1) {
    OperatorParameter* p = owner->addParameter("p", type, minimum, maximum, 0.0f);
    p->animated = true;
    p->pathId = 50;
    p->channel = channel;
    p->changed = false;
    return p;
  }

  // Stores the sample in the path's parameters 0, 1 and 2, where sampleTestPath() reads it. The
  // sample therefore stays the same at all times until the next call.
  void setSample(Vector4 value, Vector4 rotation = {}, Vector4 scale = {1, 1, 1, 0}) {
    path->parameter(0)->setFloat(0, value.x), path->parameter(0)->setFloat(1, value.y);
    path->parameter(0)->setFloat(2, value.z), path->parameter(0)->setFloat(3, value.w);
    path->parameter(1)->setFloat(0, rotation.x), path->parameter(1)->setFloat(1, rotation.y);
    path->parameter(1)->setFloat(2, rotation.z), path->parameter(1)->setFloat(3, rotation.w);
    path->parameter(2)->setFloat(0, scale.x), path->parameter(2)->setFloat(1, scale.y);
    path->parameter(2)->setFloat(2, scale.z), path->parameter(2)->setFloat(3, scale.w);
  }

  OperatorStore* store = nullptr;
  Operator* path = nullptr;
  Operator* owner = nullptr;
};

TEST_F(Animated, ChannelsPickTheirComponents) {
  setSample({1, 2, 3, 99}, {7, 8, 9, 0}, {4, 5, 6, 0});
  const struct {
    int32_t channel;
    // Channel 1 takes value x, y, z and then rotation x, giving 1, 2, 3, 7; the 99 in value w is
    // not used. Channel 0 takes rotation and then scale x. Channels 2 and -3 both take scale,
    // followed by 1.
    Vector4 expected;
  } cases[] = {{1, {1, 2, 3, 7}}, {0, {7, 8, 9, 4}}, {2, {4, 5, 6, 1}}, {-3, {4, 5, 6, 1}}};
  for (const auto& c : cases) {
    OperatorParameter* p = animatedParameter(ParameterType::Float3, -100, 100, c.channel);
    ASSERT_TRUE(p->animate(1.0f));
    Vector4 v = p->asVector4();
    EXPECT_EQ(v.x, c.expected.x) << c.channel;
    EXPECT_EQ(v.y, c.expected.y) << c.channel;
    EXPECT_EQ(v.z, c.expected.z) << c.channel;
    EXPECT_EQ(v.w, c.expected.w) << "the fourth float is written too, channel " << c.channel;
    EXPECT_TRUE(p->changed);
    EXPECT_EQ(p->lastTime, 1.0f);
  }
}

TEST_F(Animated, SameTimeWithoutChangeDoesNotSample) {
  setSample({1, 0, 0, 0});
  OperatorParameter* p = animatedParameter(ParameterType::Float, -10, 10);
  // Reports a change because the sample 1 differs from the default 0.
  EXPECT_TRUE(p->animate(2.0f));
  p->changed = false;
  int calls = test::samplerCalls();
  EXPECT_FALSE(p->animate(2.0f));
  EXPECT_EQ(test::samplerCalls(), calls);
  // A new time with the same value samples, moves lastTime, reports no change.
  EXPECT_FALSE(p->animate(3.0f));
  EXPECT_EQ(test::samplerCalls(), calls + 1);
  EXPECT_EQ(p->lastTime, 3.0f);
  EXPECT_FALSE(p->changed);
  // Marked changed at the same time: sampled again.
  p->changed = true;
  EXPECT_FALSE(p->animate(3.0f));
  EXPECT_EQ(test::samplerCalls(), calls + 2);
}

TEST_F(Animated, IntegersRoundAndCompareAsIntegers) {
  OperatorParameter* p = animatedParameter(ParameterType::Integer, -100, 100);
  p->setInt(0, 2);
  const struct {
    float sample;
    bool changed;
    int32_t value;
  } steps[] = {{2.4f, false, 2}, {2.6f, true, 3}, {2.5f, true, 2}, {3.5f, true, 4}};
  float time = 1.0f;
  for (const auto& s : steps) {
    setSample({s.sample, 0, 0, 0});
    EXPECT_EQ(p->animate(time), s.changed) << s.sample;
    EXPECT_EQ(p->asInt(), s.value) << s.sample;
    time += 1.0f;
  }
}

TEST_F(Animated, ValuesAreClampedToTheRange) {
  setSample({-5, 0.5f, 20, 0}, {3, 0, 0, 0});
  OperatorParameter* f = animatedParameter(ParameterType::Float4, 0, 10);
  f->animate(1.0f);
  EXPECT_EQ(f->asFloat(0), 0.0f);
  EXPECT_EQ(f->asFloat(1), 0.5f);
  EXPECT_EQ(f->asFloat(2), 10.0f);
  // The fourth component comes from rotation x, here 3, and lies within the range.
  EXPECT_EQ(f->asFloat(3), 3.0f);
  OperatorParameter* i = animatedParameter(ParameterType::Integer2, 1, 4);
  i->animate(1.0f);
  EXPECT_EQ(i->asInt(0), 1);
  // An Integer2 has its third component written and clamped as well: 20 becomes 4.
  EXPECT_EQ(i->asInt(2), 4);
}

TEST_F(Animated, ColourWithChannelOneTakesAlphaFromRotation) {
  setSample({1, 0.5f, 0.25f, 0}, {0.75f, 0, 0, 0});
  OperatorParameter* c = animatedParameter(ParameterType::ColorRgba, 0, 255);
  c->animate(1.0f);
  // Alpha is rotation x, 0.75, and not value w, which is 0.
  EXPECT_EQ(c->asFloat(3), 0.75f);
  EXPECT_EQ(c->asFloat(1), 0.5f);
}

TEST_F(Animated, CodesThatCannotAnimateAndMissingPaths) {
  setSample({1, 1, 1, 1});
  OperatorParameter* text = animatedParameter(ParameterType::String, 0, 0);
  EXPECT_FALSE(text->animate(1.0f));
  OperatorParameter* orphan = animatedParameter(ParameterType::Float, -1, 1);
  orphan->pathId = 12345;
  EXPECT_FALSE(orphan->animate(4.0f));
  // A missing path still moves lastTime, even though no change is reported.
  EXPECT_EQ(orphan->lastTime, 4.0f);
  // An animation path that is not a path operator counts as absent.
  OperatorParameter* wrongKind = animatedParameter(ParameterType::Float, -1, 1);
  // Id 60 is the leaf itself: it exists in the store, but its category is bitmap, not path.
  wrongKind->pathId = 60;
  int calls = test::samplerCalls();
  EXPECT_FALSE(wrongKind->animate(4.0f));
  EXPECT_EQ(test::samplerCalls(), calls);
}

}  // namespace
}  // namespace valcor
