/*
 * Tests the audio effect units on small hand-made signals, then the node trees that combine them
 * and the operators that build those trees. The units work in place on a stereo buffer, and the
 * results are compared with values worked out by hand. The operator tests add operators, link the
 * store and process only the last one, which brings its inputs up to date. The lifetime tests
 * compare counts of live units before and after a change, because operators and the synthesizer's
 * tree can hold the same unit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/audio_effects.h"
#include "audio/synthesizer.h"
#include "ops/budget.h"
#include "ops/registry.h"
#include "support.h"

namespace valcor {
namespace {

// Two silent channels of n samples. The buffer points into the vectors, so it has to be taken
// again after a channel is resized.
struct Stereo {
  explicit Stereo(size_t n) : left(n, 0.0f), right(n, 0.0f) {}
  StereoBuffer buffer() { return StereoBuffer{left.data(), right.data()}; }
  std::vector<float> left, right;
};

TEST(DelayUnitTest, EchoesEveryDelayAfterTheOneSampleTap) {
  DelayUnit unit;
  const float values[3] = {0.01f, 0.02f, 0.5f};
  unit.setParameters(values, 3);
  unit.setSampleRate(1000);
  // Delays are given in seconds: 0.01 x 1000 Hz = 10 samples on the left, 0.02 x 1000 Hz = 20 on
  // the right.
  ASSERT_EQ(unit.delaySamples[0], 10);
  ASSERT_EQ(unit.delaySamples[1], 20);
  Stereo s(64);
  s.left[0] = s.right[0] = 1.0f;
  unit.process(s.buffer(), 64);
  for (size_t n = 0; n < 64; ++n) {
    // Each echo is half the one before, and the first comes at sample 1. Sample 21 is thus the
    // third echo on the left (0.125) but only the second on the right (0.25). Powers of two are
    // exact in a float, which allows EXPECT_EQ.
    float left = n == 0 ? 1.0f : n == 1 ? 0.5f : n == 11 ? 0.25f : n == 21 ? 0.125f : n == 31 ? 0.0625f : 0.0f;
    if (n == 41) left = 0.03125f;
    if (n == 51) left = 0.015625f;
    if (n == 61) left = 0.0078125f;
    float right = n == 0 ? 1.0f : n == 1 ? 0.5f : n == 21 ? 0.25f : n == 41 ? 0.125f : n == 61 ? 0.0625f : 0.0f;
    EXPECT_EQ(s.left[n], left) << n;
    EXPECT_EQ(s.right[n], right) << n;
  }
}

TEST(DelayUnitTest, ZeroDelayAndShrinkingDelayStayInTheRing) {
  DelayUnit unit;
  const float zero[3] = {0.0f, 0.0f, 0.5f};
  unit.setParameters(zero, 3);
  unit.setSampleRate(100);
  Stereo s(8);
  s.left[0] = 1.0f;
  unit.process(s.buffer(), 8);
  // Position 0 is written and read at once: x + 0.5 (ring + x), repeatedly.
  EXPECT_EQ(s.left[0], 1.5f);
  EXPECT_EQ(s.left[1], 0.25f);
  const float longer[3] = {0.9f, 0.9f, 0.5f};
  unit.setParameters(longer, 3);
  unit.setSampleRate(100);
  Stereo t(200);
  unit.process(t.buffer(), 200);
  // 0.9 s at 100 Hz ran the indexes through a ring of about 90 samples. The ring now shrinks to
  // about 5, so positions left over from the longer one have to come back below 5.
  const float shorter[3] = {0.05f, 0.05f, 0.5f};
  unit.setParameters(shorter, 3);
  unit.setSampleRate(100);
  unit.process(t.buffer(), 200);
  EXPECT_LT(unit.writeIndex[0], 5);
  EXPECT_LT(unit.readIndex[0], 5);
}

TEST(ReverbUnitTest, FirstReflectionsArriveAtTheCombLengths) {
  ReverbUnit unit;
  const float values[4] = {0.5f, 0.5f, 0.5f, 0.75f};
  unit.setParameters(values, 4);
  unit.setSampleRate(44100);
  Stereo s(1400);
  s.left[0] = 1.0f;
  unit.process(s.buffer(), 1400);
  // Only the left input gets an impulse, yet both outputs must show the reflection, so the combs
  // are fed from both channels together.
  const float reflection = 0.015f * unit.wet1 + 0.015f * unit.wet2;
  EXPECT_EQ(s.left[0], unit.dry);
  // The right combs are 23 samples longer than the left ones (1116 + 23 = 1139, 1188 + 23 = 1211).
  // The third right reflection is due at 1277 + 23 = 1300, just past the loop.
  for (size_t n = 1; n < 1300; ++n) {
    bool leftComb = n == 1116 || n == 1188 || n == 1277;
    bool rightComb = n == 1139 || n == 1211;
    EXPECT_EQ(s.left[n], leftComb ? reflection : 0.0f) << n;
    EXPECT_EQ(s.right[n], rightComb ? reflection : 0.0f) << n;
  }
}

TEST(ReverbUnitTest, ParametersMapToTheReverberatorSettings) {
  ReverbUnit unit;
  const float values[4] = {1.0f, 1.0f, 1.0f, 0.0f};
  unit.setParameters(values, 4);
  unit.setSampleRate(44100);
  EXPECT_FLOAT_EQ(unit.feedback, 0.98f);
  EXPECT_FLOAT_EQ(unit.damp1, 0.4f);
  EXPECT_FLOAT_EQ(unit.damp2, 0.6f);
  // Checking the sum keeps the test independent of how the wet level is divided between the two
  // gains.
  EXPECT_FLOAT_EQ(unit.wet1 + unit.wet2, 3.0f);
  EXPECT_EQ(unit.dry, 0.0f);
}

TEST(ShaperUnitTest, AmountZeroIsTheIdentityAndClipsBeyond) {
  ShaperUnit unit;
  const float amount = 0.0f;
  unit.setParameters(&amount, 1);
  unit.setSampleRate(44100);
  Stereo s(8);
  // 0.5 and -0.25 are whole multiples of 1/32768 and come back exactly. 0.1 lies between two steps
  // (3276.8), hence the tolerance below. The NAN has to become 0 on both sides, or the final
  // comparison of the channels would fail, as NAN never equals itself.
  const float in[8] = {0.5f, -0.25f, 0.0f, -0.0f, 3.0f, -7.0f, NAN, 0.1f};
  for (int i = 0; i < 8; ++i) s.left[size_t(i)] = s.right[size_t(i)] = in[i];
  unit.process(s.buffer(), 8);
  EXPECT_EQ(s.left[0], 0.5f);
  EXPECT_EQ(s.left[1], -0.25f);
  EXPECT_EQ(s.left[2], 0.0f);
  EXPECT_EQ(s.left[3], 0.0f);
  EXPECT_EQ(s.left[4], 32767.0f / 32768.0f);
  EXPECT_EQ(s.left[5], -32767.0f / 32768.0f);
  EXPECT_EQ(s.left[6], 0.0f);
  EXPECT_NEAR(s.left[7], 0.1f, 1.0f / 32767.0f);
  EXPECT_EQ(s.left, s.right);
}

TEST(FilterUnitTest, OpenFiltersPassTheBlockUnchanged) {
  struct Case {
    // Kind 0 is a low-pass, open at cutoff 1; kind 0.5 is a high-pass, open at cutoff 0. At 0.3
    // either one has to alter the signal.
    float kind, cutoff;
    bool passes;
  } cases[] = {{0.0f, 1.0f, true}, {0.5f, 0.0f, true}, {0.0f, 0.3f, false}, {0.5f, 0.3f, false}};
  for (const Case& c : cases) {
    FilterUnit unit;
    const float values[3] = {c.kind, c.cutoff, 0.2f};
    unit.setParameters(values, 3);
    unit.setSampleRate(44100);
    Stereo s(64);
    for (size_t i = 0; i < 64; ++i) s.left[i] = s.right[i] = (i % 2 ? 0.5f : -0.5f);
    std::vector<float> before = s.left;
    unit.process(s.buffer(), 64);
    // Compares for exact equality, so an open filter may not change even the last bit of a sample.
    EXPECT_EQ(s.left == before, c.passes) << c.kind << " " << c.cutoff;
  }
}

TEST(FlangerUnitTest, AnyDepthStaysInsideTheRing) {
  // The huge and the NAN depth would send an unchecked read position far outside the ring.
  for (float depth : {0.0f, 1.0f, 1000.0f, NAN}) {
    FlangerUnit unit;
    const float values[4] = {0.25f, 0.25f, depth, 0.5f};
    unit.setParameters(values, 4);
    unit.setSampleRate(44100);
    Stereo s(384);
    for (size_t i = 0; i < 384; ++i) s.left[i] = s.right[i] = std::sin(float(i) * 0.1f);
    for (int b = 0; b < 20; ++b) unit.process(s.buffer(), 384);
    // Written as two comparisons joined by and, so a NAN sample fails too.
    for (float v : s.left) EXPECT_TRUE(v >= -1.0f && v <= 1.0f) << depth;
  }
}

TEST(GainUnitTest, ScalesBothChannels) {
  GainUnit unit;
  const float g = 0.25f;
  unit.setParameters(&g, 1);
  Stereo s(2);
  s.left = {1.0f, -2.0f};
  s.right = {4.0f, 8.0f};
  unit.process(s.buffer(), 2);
  EXPECT_EQ(s.left, (std::vector<float>{0.25f, -0.5f}));
  EXPECT_EQ(s.right, (std::vector<float>{1.0f, 2.0f}));
}

// ---- Trees and operators ----------------------------------------------------

struct Blocks {
  Blocks() {
    for (int i = 0; i < 32; ++i) pairs[i][0] = pairs[i][1] = nullptr;
  }
  // Fills a slot with a constant, negated on the right so that swapped channels would show. Slots
  // never given keep null pointers, meaning no block.
  void give(int slot, float value) {
    storage[slot][0].assign(384, value);
    storage[slot][1].assign(384, -value);
    pairs[slot][0] = storage[slot][0].data();
    pairs[slot][1] = storage[slot][1].data();
  }
  std::vector<float> storage[32][2];
  float* pairs[32][2];
};

TEST(ProcessTree, LeafCopiesItsInstrumentAndGroupsSum) {
  Blocks blocks;
  blocks.give(3, 0.25f);
  blocks.give(5, 0.5f);
  AudioNode group;
  for (int s : {3, 5, 7, 40}) {
    AudioNode* leaf = new AudioNode();
    leaf->source = s;
    group.children.append(leaf);
  }
  Stereo out(384);
  // The leftover 9 shows that a leaf overwrites the buffer: adding to it would give 9.25.
  out.left.assign(384, 9.0f);
  uint8_t consumed[32] = {};
  processTree(*group.children[0], blocks.pairs, out.buffer(), consumed, 384);
  EXPECT_EQ(out.left[0], 0.25f);
  out.left.assign(384, 0.0f);
  out.right.assign(384, 0.0f);
  processTree(group, blocks.pairs, out.buffer(), consumed, 384);
  // Slot 7 has no block and slot 40 is no slot: both are silence.
  EXPECT_EQ(out.left[10], 0.75f);
  EXPECT_EQ(out.right[10], -0.75f);
  EXPECT_EQ(consumed[3], 1);
  EXPECT_EQ(consumed[5], 1);
  // Slot 7 is marked although it had nothing to play: the marks follow the leaves visited, not the
  // sound found.
  EXPECT_EQ(consumed[7], 1);
  EXPECT_EQ(consumed[4], 0);
}

class AudioOperators : public ::testing::Test {
 protected:
  // Operators and stores are global, so each test clears them before it starts as well as after it
  // ends.
  void SetUp() override {
    destroyAll();
    registerAudioEffectOperators();
    store = addStore(new OperatorStore(0));
  }
  void TearDown() override { destroyAll(); }
  // Ids count up from 1 in order of creation, which lets a test find an operator by number. The
  // type must be an audio effect, as the cast is unchecked. Inputs are only listed here; linkAll
  // has to run before processing.
  AudioEffectOperator* add(int32_t type, std::initializer_list<Operator*> inputs = {}) {
    Operator* op = OperatorRegistry::instance().create(type);
    op->id = ++nextId;
    for (Operator* in : inputs) op->inputs.append(in);
    store->insert(op);
    return static_cast<AudioEffectOperator*>(op);
  }
  OperatorStore* store = nullptr;
  int32_t nextId = 0;
};

TEST_F(AudioOperators, EveryTypeHasItsParameters) {
  struct Case {
    int32_t type;
    uint32_t parameters;
    // A unitKind of -1 marks the types without a unit of their own, 166 and 167.
    int32_t unitKind;
  } cases[] = {{160, 1, 6}, {161, 1, 1}, {162, 4, 5}, {163, 3, 2}, {165, 4, 4}, {166, 0, -1}, {167, 1, -1}, {168, 3, 7}};
  for (const Case& c : cases) {
    AudioEffectOperator* op = add(c.type);
    EXPECT_EQ(op->typeIdValue(), c.type);
    EXPECT_EQ(op->categoryFlag(), 256);
    EXPECT_EQ(op->parameterCount(), c.parameters) << c.type;
    EXPECT_EQ(op->unit() != nullptr ? op->unit()->kind() : -1, c.unitKind) << c.type;
    EXPECT_EQ(op->result(), &op->node);
  }
}

TEST_F(AudioOperators, ChainEndsInTheLastNodeWithClonesBeforeItsOwnUnit) {
  AudioEffectOperator* source = add(167);
  source->parameter(0)->setInt(0, 4);
  AudioEffectOperator* a = add(163, {source});
  AudioEffectOperator* b = add(160, {a});
  store->linkAll();
  b->process(nullptr, 0.0f, nullptr, nullptr);
  EXPECT_EQ(b->node.source, 4);
  ASSERT_EQ(b->node.units.size(), 2u);
  EXPECT_EQ(b->node.units[0]->kind(), 2);
  // The unit of an input is cloned, so b's chain does not share processing state with a's own
  // unit.
  EXPECT_NE(b->node.units[0], a->unit());
  EXPECT_EQ(b->node.units[1], b->unit());
  // A structural copy duplicates the nodes but points at the same unit objects.
  AudioNode* copy = structuralCopy(b->node);
  EXPECT_EQ(copy->units[1], b->unit());
  EXPECT_EQ(copy->source, 4);
  delete copy;
}

TEST_F(AudioOperators, MixersFedTheSameMixerTwiceStopAtTheTreeBound) {
  std::vector<std::string> warnings;
  static std::vector<std::string>* sink = &warnings;
  setWarningSink([](const std::string& line) { sink->push_back(line); });
  AudioEffectOperator* level = add(167);
  // Each mixer is one node plus two copies of the level below: 1, 3, 7 and so on, 2^(n+1) - 1 at
  // level n. Level n has id n + 1, as the leaf took id 1.
  for (int n = 0; n < 24; ++n) level = add(166, {level, level});
  store->linkAll();
  level->process(nullptr, 0.0f, nullptr, nullptr);
  // Level 11 (id 12) holds 4095 nodes, level 12 would hold 8191: it stays
  // empty with a warning, the levels above it grow again from one node, and
  // level 24 (id 25) is refused in turn.
  auto entries = [](int32_t id) { return treeEntries(static_cast<AudioEffectOperator*>(findOperator(id))->node); };
  EXPECT_EQ(entries(12), 4095u);
  EXPECT_EQ(entries(13), 1u);
  EXPECT_EQ(entries(24), 4095u);
  EXPECT_EQ(entries(25), 1u);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[1].find("operator 25 (MixerAudioEffect"), std::string::npos) << warnings[1];
  EXPECT_NE(warnings[0].find("operator 13 (MixerAudioEffect, type 166): its audio effect tree would hold more than 4096"),
            std::string::npos)
      << warnings[0];
  setWarningSink(nullptr);
}

TEST_F(AudioOperators, ALongChainOfMixersKeepsTheTreesBounded) {
  setWarningSink([](const std::string&) {});
  AudioEffectOperator* level = add(162, {add(167)});
  // Each mixer copies the whole tree below it. Without a bound the nth would hold about n nodes,
  // some 50 million over the chain.
  for (int n = 0; n < 10000; ++n) level = add(166, {level});
  store->linkAll();
  level->process(nullptr, 0.0f, nullptr, nullptr);
  int64_t live = int64_t(AudioNode::liveCount()) + int64_t(AudioEffectUnit::liveCount());
  // Each of the 10002 operators (leaf, effect and 10000 mixers) has a node of its own even when
  // its tree is refused, so these come on top of the limit.
  EXPECT_LE(live, MaximumLiveAudioEntries + 10002);
  uint64_t largest = 0;
  for (uint32_t i = 0; i < store->operatorCount(); ++i) {
    uint64_t entries = treeEntries(static_cast<AudioEffectOperator*>(store->operatorAt(i))->node);
    largest = entries > largest ? entries : largest;
  }
  EXPECT_LE(largest, uint64_t(MaximumAudioTreeEntries));
  setWarningSink(nullptr);
}

TEST(AudioUnits, BuffersComeWithTheFirstBlockNotWithTheUnit) {
  // Every pre-execute clones the units below it: a clone that never plays
  // must cost no more than its object.
  EXPECT_LT(sizeof(ShaperUnit), 1024u);
  EXPECT_LT(sizeof(FlangerUnit), 1024u);
  EXPECT_LT(sizeof(ReverbUnit), 1024u);
  ShaperUnit shaper;
  FlangerUnit flanger;
  // The size checks see only the objects themselves; the null pointers show that construction
  // allocated no buffer either.
  EXPECT_EQ(shaper.table, nullptr);
  EXPECT_EQ(flanger.ring, nullptr);
  Stereo s(16);
  s.left[0] = 0.5f;
  shaper.setSampleRate(44100);
  shaper.process(s.buffer(), 16);
  flanger.setSampleRate(44100);
  flanger.process(s.buffer(), 16);
  EXPECT_NE(shaper.table, nullptr);
  EXPECT_NE(flanger.ring, nullptr);
}

TEST_F(AudioOperators, MixerHoldsCopiesOfItsInputs) {
  AudioEffectOperator* s1 = add(167);
  AudioEffectOperator* s2 = add(167);
  s2->parameter(0)->setInt(0, 2);
  AudioEffectOperator* mixer = add(166, {s1, s2});
  store->linkAll();
  mixer->process(nullptr, 0.0f, nullptr, nullptr);
  ASSERT_EQ(mixer->node.children.size(), 2u);
  // Children keep the order of the inputs, so the second is the copy of s2.
  EXPECT_EQ(mixer->node.children[1]->source, 2);
  EXPECT_EQ(mixer->node.units.size(), 0u);
}

TEST_F(AudioOperators, ReExecutionFreesClonesNoTreeUses) {
  AudioEffectOperator* source = add(167);
  AudioEffectOperator* a = add(162, {source});
  AudioEffectOperator* b = add(160, {a});
  store->linkAll();
  b->process(nullptr, 0.0f, nullptr, nullptr);
  Synthesizer synthesizer(nullptr, false);
  synthesizer.setEffectTree(&b->node);
  // Unit 0 is the clone of a's unit, and unit 1 is b's own.
  AudioEffectUnit* heard = b->node.units[0];
  int32_t live = AudioEffectUnit::liveCount();
  for (int frame = 0; frame < 50; ++frame) {
    // Marking a as changed makes the next process rebuild b's chain with a fresh clone.
    a->markChanged();
    b->process(nullptr, float(frame), nullptr, nullptr);
  }
  // The tree's clone is kept for the synthesizer; later ones are freed.
  EXPECT_EQ(AudioEffectUnit::liveCount(), live + 1);
  EXPECT_EQ(heard->treeReferences, 1);
  synthesizer.renderBlocks(2);
  synthesizer.setEffectTree(nullptr);
  // Dropping the tree releases the heard clone, while the newest stays in b's node, so the count
  // is back where it was.
  EXPECT_EQ(AudioEffectUnit::liveCount(), live);
}

TEST_F(AudioOperators, DestroyedOperatorsLeaveTheSynthesizerTreeWorking) {
  AudioEffectOperator* source = add(167);
  AudioEffectOperator* gain = add(160, {source});
  store->linkAll();
  gain->process(nullptr, 0.0f, nullptr, nullptr);
  int32_t before = AudioEffectUnit::liveCount();
  Synthesizer synthesizer(nullptr, false);
  synthesizer.setEffectTree(&gain->node);
  destroyAll();
  // The operators and their nodes are gone, but the synthesizer has its own nodes, and their
  // reference keeps the gain unit alive until the tree is dropped.
  EXPECT_EQ(AudioEffectUnit::liveCount(), before);
  synthesizer.renderBlocks(1);
  synthesizer.setEffectTree(nullptr);
  EXPECT_EQ(AudioEffectUnit::liveCount(), before - 1);
}

}  // namespace
}  // namespace valcor
