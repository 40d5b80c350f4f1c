// The effect framework: how trees run into the target pool, the sweep after
// a run, the per-run scene cache, and how effect operators build trees
// within their limits.
#include <chrono>

#include "effects/filter_effects.h"
#include "effects/scene_effects.h"
#include "effects_support.h"
#include "ops/registry.h"
#include "render/scene.h"
#include "sequencer/entry_operators.h"
#include "sequencer/support.h"

namespace valcor::testing {
namespace {

class Framework : public EffectTest {};

Vector4 red(int32_t, int32_t) { return {1, 0, 0, 1}; }
Vector4 green(int32_t, int32_t) { return {0, 1, 0, 1}; }

TEST_F(Framework, ALeafAloneIsDrawnIntoTheTargetUnchanged) {
  // One texel per pixel, with both ramps running from 0 to 1, so any shift, flip or filtering
  // breaks the exact comparison.
  Texture* input = makeTexture(16, 8, [](int32_t x, int32_t y) { return Vector4{x / 15.0f, y / 7.0f, 0.5f, 1}; });
  ImageNode node(input);
  EXPECT_EQ(maxDifference(runInto(&node, {16, 8}), readImage(input)), 0.0f);
  delete input;
}

TEST_F(Framework, SiblingResultsOfOneSizeHoldDistinctSlots) {
  Texture* a = makeTexture(8, 8, red);
  Texture* b = makeTexture(8, 8, green);
  // Mode 0 adds the images weighted by the two factors, here both 1.
  auto* combine = new CombineNode(0, Vector2{1, 1});
  combine->addInput(new ImageNode(a));
  combine->addInput(new ImageNode(b));
  // Red + green: had the second child reused the first one's slot, the sum
  // would be green + green.
  Image result = runInto(combine, {8, 8});
  EXPECT_EQ(result.at(3, 3)[0], 1.0f);
  EXPECT_EQ(result.at(3, 3)[1], 1.0f);
  EXPECT_EQ(result.at(3, 3)[2], 0.0f);
  delete combine;
  delete a;
  delete b;
}

TEST_F(Framework, CombineWithOneInputReturnsThatImage) {
  Texture* a = makeTexture(8, 8, red);
  // The mode and the weights would darken the image if they were applied. With nothing to merge,
  // they must not be.
  auto* combine = new CombineNode(2, Vector2{0.5f, 0.5f});
  combine->addInput(new ImageNode(a));
  EXPECT_EQ(maxDifference(runInto(combine, {8, 8}), readImage(a)), 0.0f);
  delete combine;
  delete a;
}

TEST_F(Framework, CombineMergesEveryFurtherInputOntoTheRunningImage) {
  Texture* a = makeTexture(8, 8, [](int32_t, int32_t) { return Vector4{0.8f, 0.4f, 0.2f, 1}; });
  Texture* b = makeTexture(8, 8, [](int32_t, int32_t) { return Vector4{0.4f, 0.8f, 0.0f, 1}; });
  Texture* c = makeTexture(8, 8, [](int32_t, int32_t) { return Vector4{0.0f, 0.4f, 0.8f, 1}; });
  auto* combine = new CombineNode(0, Vector2{0.5f, 0.5f});
  for (Texture* t : {a, b, c}) combine->addInput(new ImageNode(t));
  Image result = runInto(combine, {8, 8});
  // ((a w0 + b w1) w0 + c w1), each step rounded to the 8-bit target.
  const float av[3] = {0.8f, 0.4f, 0.2f}, bv[3] = {0.4f, 0.8f, 0.0f}, cv[3] = {0.0f, 0.4f, 0.8f};
  for (int k = 0; k < 3; ++k) {
    auto q = [](float v) { return std::round(v * 255.0f) / 255.0f; };
    // Earlier inputs are weighted again at every merge. For red, 0.8 and 0.4 give 0.6, and merging
    // the third input's 0 gives 0.3, so the first image counts for only a quarter. The rounding
    // covers the inputs as stored and the intermediate target.
    float first = q(q(av[k]) * 0.5f + q(bv[k]) * 0.5f);
    EXPECT_NEAR(result.at(4, 4)[k], first * 0.5f + q(cv[k]) * 0.5f, 1.0f / 255.0f) << k;
  }
  delete combine;
  for (Texture* t : {a, b, c}) delete t;
}

TEST_F(Framework, SlotsAreReusedAcrossRunsByExactSize) {
  Texture* input = makeTexture(16, 16, red);
  auto* blur = new DirectionalBlurNode(2, 0, Vector2{1, 0});
  blur->addInput(new ImageNode(input));
  // The first run fills the pool. Everything after it has to find what it needs there.
  runInto(blur, {16, 16});
  uint32_t size = targetPoolSize();
  std::vector<const Texture*> textures;
  for (uint32_t i = 0; i < size; ++i) textures.push_back(targetPoolSlot(i)->texture);
  for (int run = 0; run < 3; ++run) runInto(blur, {16, 16});
  // Must hold before the loop, which indexes the pool up to the old size. Comparing texture
  // pointers slot by slot shows that nothing was dropped and created anew, nor reordered.
  ASSERT_EQ(targetPoolSize(), size);
  for (uint32_t i = 0; i < size; ++i) EXPECT_EQ(targetPoolSlot(i)->texture, textures[i]);
  delete blur;
  delete input;
}

TEST_F(Framework, TheSweepDropsUnusedSlotsOfTheRootAndKeepsInnerOnes) {
  Texture* input = makeTexture(16, 16, red);
  // Kept in a variable because the test later finds the leaf's slot by its owner.
  auto* leaf = new ImageNode(input);
  auto* blur = new DirectionalBlurNode(1, 0, Vector2{1, 0});
  blur->addInput(leaf);
  // The root's blur makes a slot it uses; an extra one it creates and never
  // uses goes in the sweep.
  blur->device = &device();
  // No pass of the run asks for 5 x 5, and slots match by exact size, so this one stays unused.
  // The odd size also identifies it afterwards.
  RenderTargetSlot* spare = acquireTarget(blur, Size{5, 5});
  ASSERT_NE(spare, nullptr);
  runInto(blur, {16, 16});
  bool spareLeft = false, leafSlot = false;
  for (uint32_t i = 0; i < targetPoolSize(); ++i) {
    if (targetPoolSlot(i)->texture->size() == Size{5, 5}) spareLeft = true;
    if (targetPoolSlot(i)->owner == leaf) leafSlot = true;
  }
  EXPECT_FALSE(spareLeft);
  EXPECT_TRUE(leafSlot);
  // An inner node's slot survives a run that did not use it ...
  ImageNode other(makeTexture(4, 4, green));
  // This tree has neither the leaf nor the blur in it, so the leaf's slot sits idle for one run.
  runInto(&other, {4, 4});
  leafSlot = false;
  for (uint32_t i = 0; i < targetPoolSize(); ++i) leafSlot |= targetPoolSlot(i)->owner == leaf;
  EXPECT_TRUE(leafSlot);
  // ... but not 60 of them in a row.
  for (uint32_t run = 1; run < TargetIdleRunLimit; ++run) runInto(&other, {4, 4});
  leafSlot = false;
  for (uint32_t i = 0; i < targetPoolSize(); ++i) leafSlot |= targetPoolSlot(i)->owner == leaf;
  EXPECT_FALSE(leafSlot);
  // The node holds the only pointer to this texture, so it is deleted through the node, after the
  // last run that draws it.
  delete other.image;
  delete blur;
  delete input;
}

TEST_F(Framework, AcquireNeverHandsBackTheExcludedSlot) {
  // The node is never evaluated and needs no image; it serves only as the owner of the slots. Its
  // device is set by hand because no run does it.
  ImageNode node(nullptr);
  node.device = &device();
  RenderTargetSlot* first = acquireTarget(&node, Size{8, 8});
  ASSERT_NE(first, nullptr);
  // Neither locked nor excluded, the slot is handed out again for the same size and owner.
  EXPECT_EQ(acquireTarget(&node, Size{8, 8}), first);
  // The third argument names the slot the caller is still reading from. Handing it back would make
  // a pass sample the texture it draws into.
  RenderTargetSlot* second = acquireTarget(&node, Size{8, 8}, first);
  EXPECT_NE(second, first);
  first->locked = true;
  // A locked slot is passed over without being named, so the request falls to the second one.
  EXPECT_EQ(acquireTarget(&node, Size{8, 8}), second);
  first->locked = false;
}

TEST_F(Framework, ARunWithoutATreeClearsTheTarget) {
  Texture* target = device().createTexture(8, 8, true, false, false, Argb8);
  RenderStateCache::setRenderTarget(0, target, 0);
  // The clear acts on the target bound on the device, so the cached target has to be flushed
  // first. Starting from white proves that the zeros come from the run and not from a fresh
  // texture.
  RenderStateCache::flushRenderState(false);
  device().clear(ClearColor, Color::White);
  runEffectChain(nullptr, 0.0f, target, &renderContext());
  for (float v : readImage(target).texels) EXPECT_EQ(v, 0.0f);
  // The cache was given this texture as a render target and must drop it before the texture is
  // deleted.
  RenderStateCache::forgetResource(target);
  delete target;
}

TEST_F(Framework, ANodeMissingAnInputImageYieldsNothing) {
  auto* blur = new DirectionalBlurNode(1, 0, Vector2{1, 0});
  // An input that is null still takes its place in the list. The blur then has no image to sample,
  // and the target ends up cleared, alpha included.
  blur->addInput(nullptr);
  for (float v : runInto(blur, {8, 8}).texels) EXPECT_EQ(v, 0.0f);
  delete blur;
}

TEST_F(Framework, TheSceneCacheRendersASharedViewOncePerRun) {
  SceneView view;
  auto* combine = new CombineNode(0, Vector2{1, 1});
  combine->addInput(new ScenePassNode(&view));
  combine->addInput(new ScenePassNode(&view));
  // The counter is not reset for each test, so only differences from this value mean anything.
  uint32_t before = sceneRenderCount();
  runInto(combine, {backSize, backSize});
  EXPECT_EQ(sceneRenderCount() - before, 1u);
  // Every run starts with an empty cache.
  runInto(combine, {backSize, backSize});
  EXPECT_EQ(sceneRenderCount() - before, 2u);
  SceneView another;
  auto* pair = new CombineNode(0, Vector2{1, 1});
  pair->addInput(new ScenePassNode(&view));
  pair->addInput(new ScenePassNode(&another));
  // Two different views cannot share a render, so this run adds two and the total goes from 2 to
  // 4.
  runInto(pair, {backSize, backSize});
  EXPECT_EQ(sceneRenderCount() - before, 4u);
  delete pair;
  delete combine;
}

// Operators built by hand, as the loader would link them.
class EffectOperators : public test::SequencerTest {
 protected:
  void SetUp() override {
    test::SequencerTest::SetUp();
    registerEffectOperators();
    registerEntryOperators();
  }
  void TearDown() override {
    test::SequencerTest::TearDown();
    // Comes after the base tear-down, so trees retired while it runs are released too.
    releaseRetired();
  }
  // Creates an operator and appends its inputs in the given order. The inputs are not usable yet:
  // a test calls store->linkAll() once all operators exist, and only then evaluates. T must be the
  // class that belongs to the type id.
  template <class T = EffectOperator>
  T* effect(int32_t typeId, std::initializer_list<Operator*> inputs = {}) {
    T* op = create<T>(typeId);
    for (Operator* input : inputs) op->inputs.append(input);
    return op;
  }
};

TEST_F(EffectOperators, EachTypeHasItsParametersAndCategory) {
  struct Case {
    int32_t type;
    uint32_t parameters;
  };
  const Case cases[] = {{110, 3}, {111, 6}, {112, 8}, {113, 3}, {114, 4},
                        {116, 6}, {117, 3}, {118, 6}, {119, 3}, {120, 8}};
  for (const Case& c : cases) {
    Operator* op = effect(c.type);
    EXPECT_EQ(op->category(), CategoryEffect) << c.type;
    EXPECT_EQ(op->typeId(), c.type);
    EXPECT_EQ(op->parameterCount(), c.parameters) << c.type;
  }
}

TEST_F(EffectOperators, BlurBuildsHorizontalUnderVerticalOrOneOrNone) {
  struct Case {
    int32_t direction;
    std::vector<int32_t> directionsFromRoot;
  };
  // Direction 2 puts the vertical node at the root with the horizontal one below it, so the
  // horizontal passes run first. Direction 3 adds nothing, and the chain is just the scene.
  const Case cases[] = {{0, {0}}, {1, {1}}, {2, {1, 0}}, {3, {}}};
  for (const Case& c : cases) {
    auto* scene = effect(SceneEffectTypeId);
    auto* blur = effect(BlurEffectTypeId, {scene});
    blur->parameter(0)->setInt(0, 3);
    blur->parameter(1)->setInt(0, 2);
    // The two step components differ, so a node that took the wrong one is caught: horizontal must
    // see (2, 0) and vertical (0, 5).
    blur->parameter(1)->setInt(1, 5);
    blur->parameter(2)->setInt(0, c.direction);
    store->linkAll();
    // Building a tree needs no graphics context; the device matters only when the tree runs.
    blur->evaluate(nullptr, 0, nullptr, nullptr);
    EffectNode* node = blur->chain;
    for (int32_t direction : c.directionsFromRoot) {
      auto* directional = dynamic_cast<DirectionalBlurNode*>(node);
      ASSERT_NE(directional, nullptr) << c.direction;
      EXPECT_EQ(directional->direction, direction);
      EXPECT_EQ(directional->passCount, 3);
      EXPECT_EQ(directional->step.x, direction == 0 ? 2.0f : 0.0f);
      EXPECT_EQ(directional->step.y, direction == 1 ? 5.0f : 0.0f);
      // Walks down one input per expected node. What is left at the end has to be the scene pass,
      // so a surplus blur node fails as well.
      node = node->input(0);
    }
    EXPECT_NE(dynamic_cast<ScenePassNode*>(node), nullptr) << c.direction;
  }
}

TEST_F(EffectOperators, AnInputOfAnotherKindCountsAsAbsent) {
  auto* probe = make<test::ProbeOperator>(CategoryBitmap);
  auto* colour = effect(ColorEffectTypeId, {probe});
  auto* lone = effect(RadialBlurEffectTypeId);
  auto* entry = create<EffectEntry>(EffectEntryTypeId);
  entry->inputs.append(make<test::ProbeOperator>(CategoryMesh));
  store->linkAll();
  // A bitmap in place of an effect, no input and a mesh under an entry should all behave alike: no
  // chain, no crash.
  for (Operator* op : {(Operator*)colour, (Operator*)lone, (Operator*)entry}) op->evaluate(nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(static_cast<EffectOperator*>(colour)->chain, nullptr);
  EXPECT_EQ(static_cast<EffectOperator*>(lone)->chain, nullptr);
  // The entry still places its item, only without a source, so code that reads the timeline has to
  // expect a null one.
  ASSERT_EQ(entry->timeline.tracks[0].size(), 1u);
  EXPECT_EQ(entry->timeline.tracks[0][0].source, nullptr);
}

TEST_F(EffectOperators, SceneAspectCodesOutsideTheTableMeanFourToThree) {
  // Codes 3, 255 and -1 lie past both ends of the table and fall back to the value of code 0.
  const std::pair<int32_t, float> cases[] = {{0, 4.0f / 3.0f}, {1, 16.0f / 9.0f}, {2, 1.6f},
                                             {3, 4.0f / 3.0f}, {-1, 4.0f / 3.0f}, {255, 4.0f / 3.0f}};
  for (auto [code, aspect] : cases) {
    auto* scene = effect(SceneEffectTypeId);
    scene->parameter(1)->setInt(0, code);
    scene->evaluate(nullptr, 0, nullptr, nullptr);
    auto* node = dynamic_cast<ScenePassNode*>(scene->chain);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->view->camera.aspect, aspect) << code;
  }
}

TEST_F(EffectOperators, ClonesShareTheSceneViewOfTheirOperator) {
  auto* scene = effect(SceneEffectTypeId);
  auto* combine = effect(CombineEffectTypeId, {scene, scene});
  store->linkAll();
  combine->evaluate(nullptr, 0, nullptr, nullptr);
  ASSERT_EQ(combine->chain->inputCount(), 2u);
  auto* first = dynamic_cast<ScenePassNode*>(combine->chain->input(0));
  auto* second = dynamic_cast<ScenePassNode*>(combine->chain->input(1));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The nodes are separate copies, but the view is one object. That is what lets the scene cache
  // render it once for both branches of a run.
  EXPECT_EQ(first->view, second->view);
  EXPECT_NE(first, scene->chain);
}

TEST_F(EffectOperators, ATreeThatWouldPassTheNodeLimitIsRefused) {
  // Each combine merges the previous chain with itself: 2^(k+1) - 1 nodes
  // at level k, so level 15 holds 65535 and level 16 would hold 131071.
  Operator* previous = effect(SceneEffectTypeId);
  std::vector<EffectOperator*> levels;
  // Level k is stored at levels[k - 1], so levels[14] is the last that fits and levels[15] the
  // first refused.
  for (int k = 1; k <= 30; ++k) {
    auto* combine = effect(CombineEffectTypeId, {previous, previous});
    levels.push_back(combine);
    previous = combine;
  }
  store->linkAll();
  auto start = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStderr();
  // Evaluating the last operator pulls in all the levels below it.
  previous->evaluate(nullptr, 0, nullptr, nullptr);
  std::string warnings = ::testing::internal::GetCapturedStderr();
  // Without the limit, level 30 would hold 2^31 - 1 nodes. The time bound fails if the refusal
  // comes only after the copying.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ASSERT_NE(levels[14]->chain, nullptr);
  EXPECT_EQ(levels[14]->chain->subtreeSize(), 65535u);
  // The levels above the refused one have no input chains left to merge, so they stay empty too.
  for (size_t k = 15; k < levels.size(); ++k) EXPECT_EQ(levels[k]->chain, nullptr) << "level " << k + 1;
  // The warning has to name the operator at which the limit was met, not the one whose evaluation
  // was asked for.
  EXPECT_NE(warnings.find("effect operator " + std::to_string(levels[15]->id) + " (CombineEffect)"),
            std::string::npos)
      << warnings;
}

TEST_F(EffectOperators, AmbientOcclusionWithoutANoiseBitmapBuildsNoNode) {
  auto* scene = effect(SceneEffectTypeId);
  auto* occlusion = effect(AmbientOcclusionEffectTypeId, {scene});
  store->linkAll();
  occlusion->evaluate(nullptr, 0, nullptr, nullptr);
  // The scene comes through unchanged: an effect that cannot be built hands on its input instead
  // of blanking the picture.
  EXPECT_NE(dynamic_cast<ScenePassNode*>(occlusion->chain), nullptr);
}

TEST_F(EffectOperators, DepthBlendNeedsTwoEffectInputs) {
  auto* scene = effect(SceneEffectTypeId);
  // With one input the operator hands on that input's chain. The same scene linked twice is enough
  // to count as two inputs.
  auto* one = effect(DepthBlendEffectTypeId, {scene});
  auto* two = effect(DepthBlendEffectTypeId, {scene, scene});
  store->linkAll();
  one->evaluate(nullptr, 0, nullptr, nullptr);
  two->evaluate(nullptr, 0, nullptr, nullptr);
  EXPECT_NE(dynamic_cast<ScenePassNode*>(one->chain), nullptr);
  auto* blend = dynamic_cast<DepthBlendNode*>(two->chain);
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(blend->inputCount(), 2u);
}

}  // namespace
}  // namespace valcor::testing
