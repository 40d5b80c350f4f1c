// Frame playback: the letterboxed output, the texture item rectangle, the
// compositing modes on known colours, the end of the timeline, the entry
// types, and two overlapping entries sharing one animated effect chain.
#include <cmath>
#include <cstring>

#include "bitmap/bitmap.h"
#include "effects/filter_effects.h"
#include "effects/scene_effects.h"
#include "effects_support.h"
#include "gfx/render_state.h"
#include "mesh/mesh_operators.h"
#include "sequencer/entry_operators.h"
#include "sequencer/support.h"

namespace valcor::testing {
namespace {

TEST(FitOutput, TheLargestPictureOfTheAspectIsCentredInTheBackBuffer) {
  struct Case {
    int32_t width, height;
    float aspect;
    Size output;
    int32_t rect[4];
  };
  // The rectangle is left, top, right, bottom. For 1280 x 1024 at 16:9 the width limits: 1280 /
  // (16/9) = 720 rows, and (1024 - 720) / 2 = 152 rows stay free above and below. For 1920 x 1080
  // at 4:3 the height limits, and the bars of 240 are at the sides.
  const Case cases[] = {
      {1280, 1024, 16.0f / 9.0f, {1280, 720}, {0, 152, 1280, 872}},
      {800, 600, 16.0f / 9.0f, {800, 450}, {0, 75, 800, 525}},
      {800, 600, 4.0f / 3.0f, {800, 600}, {0, 0, 800, 600}},
      {1920, 1080, 4.0f / 3.0f, {1440, 1080}, {240, 0, 1680, 1080}},
      {1920, 1200, 1.6f, {1920, 1200}, {0, 0, 1920, 1200}},
      {64, 64, 4.0f / 3.0f, {64, 48}, {0, 8, 64, 56}},
  };
  for (const Case& c : cases) {
    int32_t rect[4];
    EXPECT_EQ(fitOutputSize(c.width, c.height, c.aspect, rect), c.output) << c.width << " x " << c.height;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(rect[i], c.rect[i]) << c.width << " x " << c.height << " [" << i << "]";
  }
}

TEST(TextureItems, FractionsBecomePixelRectanglesCountedFromTheBottom) {
  struct Case {
    Vector4 fractions;
    Size size;
    Rect expected;
  };
  // Rows run downwards, so a height fraction f becomes (1 - f) x height and the two ends swap: 0
  // to 0.5 of 100 rows gives 50 to 100. In the extreme case 1e30 stops at 64, which gives (1 - 64)
  // x 10 = -630, and NAN counts as 0, which gives 10.
  const Case cases[] = {
      {{0, 0, 1, 1}, {640, 480}, {0, 0, 640, 480}},
      {{0, 0.2f, 1, 0.8f}, {1000, 500}, {0, 100, 1000, 400}},
      {{0.25f, 0, 0.5f, 0.5f}, {100, 100}, {25, 50, 50, 100}},
      // Stored values far outside the target stop at 64 target sizes.
      {{-1e37f, NAN, 1e37f, 1e30f}, {100, 10}, {-6400, -630, 6400, 10}},
  };
  for (const Case& c : cases) {
    TimelineItem item{};
    item.rect = c.fractions;
    Rect r = textureItemRect(item, c.size);
    EXPECT_EQ(r.x0, c.expected.x0);
    EXPECT_EQ(r.y0, c.expected.y0);
    EXPECT_EQ(r.x1, c.expected.x1);
    EXPECT_EQ(r.y1, c.expected.y1);
  }
}

// Rounds to the nearest 8-bit level. It does not clamp, since the inputs here already lie between
// 0 and 1.
float quantised(float v) { return std::round(v * 255.0f) / 255.0f; }

class Playback : public EffectTest {
 protected:
  // Builds an item that covers the whole target with its whole texture. The source can be a
  // texture or an effect tree and kind says which, so a test that replaces one has to replace the
  // other.
  TimelineItem textureItem(Texture* texture, float start, float duration, int32_t mode, Vector2 params) {
    TimelineItem item{};
    item.source = texture;
    item.filter = true;
    item.rect = Vector4{0, 0, 1, 1};
    item.uvScale = Vector2{1, 1};
    item.addressMode = Clamp;
    item.kind = TimelineTextureItem;
    item.start = start;
    item.duration = duration;
    item.blendMode = mode;
    item.blendParams = params;
    return item;
  }
  // Plays one whole frame and returns the pixels of the back buffer. The picture is already
  // letterboxed there, so pixel (32, 32) is in its middle while the top and bottom rows are bars.
  // The frame start is checked with EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  std::vector<uint8_t> play(SequencerTimeline& timeline, float t, bool* finished = nullptr) {
    EXPECT_TRUE(device().beginFrame());
    bool done = timeline.play(t, &renderContext());
    if (finished != nullptr) *finished = done;
    return presentAndRead();
  }
};

TEST_F(Playback, CompositingModesOnKnownColours) {
  const Vector4 lower{0.6f, 0.3f, 0.2f, 0.5f};
  Texture* lowerTexture = makeTexture(4, 4, [&](int32_t, int32_t) { return lower; });
  struct Case {
    int32_t mode;
    Vector2 params;
    Vector4 item;
  };
  // The names refer to luminance against the lower colour: 0.427 and 0.185 against 0.359. Single
  // channels go the other way, red 0.3 against 0.6 for instance, so modes 3 and 4 are shown to
  // pick a whole colour and not the larger or smaller channel.
  const Vector4 lighter{0.3f, 0.5f, 0.1f, 0.4f};
  const Vector4 darker{0.1f, 0.2f, 0.3f, 0.8f};
  const Case cases[] = {
      {0, {1, 1}, lighter},      {0, {0.5f, 0.25f}, lighter}, {1, {1, 1}, lighter}, {1, {1, 0.5f}, darker},
      {2, {1, 1}, lighter},      {3, {1, 1}, lighter},        {3, {1, 1}, darker},  {4, {1, 1}, lighter},
      {4, {1, 1}, darker},       {5, {1, 1}, darker},         {9, {1, 1}, lighter},
  };
  // The weights add up to 1, so a grey has its own value as luminance.
  auto lum = [](const float* c) { return 0.222f * c[0] + 0.707f * c[1] + 0.071f * c[2]; };
  for (const Case& c : cases) {
    Texture* itemTexture = makeTexture(4, 4, [&](int32_t, int32_t) { return c.item; });
    SequencerTimeline timeline;
    // Lower tracks are composited first, so track 2 is the background that the item on track 5
    // blends onto.
    timeline.addItem(textureItem(lowerTexture, 0, 10, 0, {1, 1}), 2);
    timeline.addItem(textureItem(itemTexture, 0, 10, c.mode, c.params), 5);
    std::vector<uint8_t> rgba = play(timeline, 1.0f);

    // The lower track lands on opaque black, so the composition below the
    // item is its colour with alpha 1.
    const float B[4] = {quantised(lower.x), quantised(lower.y), quantised(lower.z), 1.0f};
    const float A[4] = {quantised(c.item.x), quantised(c.item.y), quantised(c.item.z), quantised(c.item.w)};
    float expected[4];
    for (int k = 0; k < 4; ++k) {
      float v;
      switch (c.mode) {
        // With factors 0.5 and 0.25 red becomes 0.6 x 0.5 + 0.3 x 0.25 = 0.375.
        case 0: v = B[k] * c.params.x + A[k] * c.params.y; break;
        // May go below zero: green is 0.3 - 0.5 = -0.2 for the lighter item, which the clamp below
        // turns into 0.
        case 1: v = B[k] * c.params.x - A[k] * c.params.y; break;
        case 2: v = B[k] * A[k]; break;
        case 3: v = lum(A) >= lum(B) ? A[k] : B[k]; break;
        case 4: v = lum(A) <= lum(B) ? A[k] : B[k]; break;
        // Mode 5 and the unlisted mode 9 share this rule. The item's colour is added as it is, not
        // multiplied by its alpha: for the darker item red is 0.6 x 0.2 + 0.1 = 0.22.
        default: v = B[k] * (1.0f - A[3]) + A[k]; break;
      }
      expected[k] = std::fmin(std::fmax(v, 0.0f), 1.0f);
    }
    uint32_t pixel = pixelAt(rgba, 32, 32);
    for (int k = 0; k < 3; ++k) {
      // The pixel holds red in its top byte, then green, blue and alpha, hence the shifts by 24,
      // 16 and 8.
      float got = float((pixel >> (24 - 8 * k)) & 255) / 255.0f;
      EXPECT_NEAR(got, expected[k], 1.5f / 255.0f) << "mode " << c.mode << " channel " << k;
    }
    // The state cache may still refer to this texture. It has to let go before the deletion, or
    // the texture of the next case could be mistaken for it at the same address.
    RenderStateCache::forgetResource(itemTexture);
    delete itemTexture;
  }
  RenderStateCache::forgetResource(lowerTexture);
  delete lowerTexture;
}

TEST_F(Playback, AFrameIsTimedPassByPassEffectsAndCompositingIncluded) {
  // One effect track (a blur over an image) and one bitmap track: the
  // frame's figures name the blur, the bitmap track and the compositing
  // next to the renderer's passes, and the bracket counts one frame.
  Texture* image = makeTexture(8, 8, [](int32_t x, int32_t) { return Vector4{x / 8.0f, 0.5f, 0.2f, 1}; });
  auto* blur = new DirectionalBlurNode(2, 0, Vector2{1, 0});
  blur->addInput(new ImageNode(image));
  SequencerTimeline timeline;
  TimelineItem effect = textureItem(nullptr, 0, 10, 0, {1, 1});
  // The helper fills in a texture item, so kind and source are both changed to turn it into an
  // effect item.
  effect.kind = TimelineEffectItem;
  effect.source = blur;
  timeline.addItem(effect, 1);
  timeline.addItem(textureItem(image, 0, 10, 0, {1, 1}), 2);
  // The context is shared between tests, so the frame count is compared with its value before this
  // frame.
  const uint32_t before = renderContext().passTimes().frames;
  play(timeline, 1.0f);
  const PassTimes& times = renderContext().passTimes();
  EXPECT_EQ(times.frames, before + 1);
  auto find = [&](const char* name) {
    for (int32_t g = 0; g < times.count; ++g)
      if (std::string(times.names[g]) == name) return g;
    return -1;
  };
  // No scene is drawn in this frame, so the renderer's pass is only looked up by name. The three
  // passes that do run must also show a time above zero.
  EXPECT_GE(find("G-buffer"), 0);
  for (const char* name : {"blur", "bitmap tracks", "compositing"}) {
    const int32_t g = find(name);
    ASSERT_GE(g, 0) << name;
    EXPECT_GT(times.cpuMs[g], 0.0f) << name;
  }
  delete blur;
  RenderStateCache::forgetResource(image);
  delete image;
}

TEST_F(Playback, ThePictureIsLetterboxedAndABitmapRectangleCoversItsPart) {
  Texture* white = makeTexture(4, 4, [](int32_t, int32_t) { return Vector4{1, 1, 1, 1}; });
  SequencerTimeline timeline;
  TimelineItem item = textureItem(white, 0, 10, 0, {1, 1});
  // The left half of a picture 64 pixels wide is columns 0 to 31. The checks below sit on either
  // side of that edge and just inside the bars.
  item.rect = Vector4{0, 0, 0.5f, 1};
  timeline.addItem(item, 0);
  std::vector<uint8_t> rgba = play(timeline, 0.5f);
  // 4:3 in 64 x 64: rows 8 ... 55 hold the picture; its left half is white.
  EXPECT_EQ(pixelAt(rgba, 16, 4), 0x000000FFu);
  EXPECT_EQ(pixelAt(rgba, 16, 60), 0x000000FFu);
  EXPECT_EQ(pixelAt(rgba, 16, 9), 0xFFFFFFFFu);
  EXPECT_EQ(pixelAt(rgba, 16, 54), 0xFFFFFFFFu);
  EXPECT_EQ(pixelAt(rgba, 31, 32), 0xFFFFFFFFu);
  EXPECT_EQ(pixelAt(rgba, 32, 32), 0x000000FFu);
  RenderStateCache::forgetResource(white);
  delete white;
}

TEST_F(Playback, PastTheEndTheFrameIsBlackAndFinished) {
  Texture* white = makeTexture(4, 4, [](int32_t, int32_t) { return Vector4{1, 1, 1, 1}; });
  SequencerTimeline timeline;
  timeline.addItem(textureItem(white, 0, 1, 0, {1, 1}), 0);
  struct Case {
    float t;
    bool finished;
    bool black;
  };
  // At exactly the end the item is no longer active, but playback goes on.
  const Case cases[] = {{0.5f, false, false}, {1.0f, false, true}, {1.5f, true, true}};
  for (const Case& c : cases) {
    bool finished = false;
    std::vector<uint8_t> rgba = play(timeline, c.t, &finished);
    EXPECT_EQ(finished, c.finished) << c.t;
    EXPECT_EQ(pixelAt(rgba, 32, 32) == 0x000000FFu, c.black) << c.t;
  }
  SequencerTimeline empty;
  bool finished = false;
  // An empty timeline ends at 0, so any later time is past its end.
  play(empty, 0.01f, &finished);
  EXPECT_TRUE(finished);
  RenderStateCache::forgetResource(white);
  delete white;
}

// A 256 x 256 bitmap whose pixels encode their position.
class PatternBitmap : public BitmapOperator {
 public:
  void execute(GraphicsDevice*) override {
    resize(256, 256);
    // 257 spreads 0 to 255 over the full 16-bit range, as 255 x 257 = 65535, so a texel reads back
    // as x / 255. Blue is no multiple of 257: stored in 8 bits it would return as 18 / 255 =
    // 0.0706 instead of 0.0711 and miss the tolerance.
    for (uint32_t y = 0; y < 256; ++y)
      for (uint32_t x = 0; x < 256; ++x) bitmap.at(x, y) = Color{uint16_t(x * 257), uint16_t(y * 257), 4660, 65535};
  }
};

class Entries : public test::SequencerTest {
 protected:
  // The render context and the device state are put in order before the base class sets up its
  // store, and the operator types are registered before any test creates one.
  void SetUp() override {
    renderContext();
    resetState();
    test::SequencerTest::SetUp();
    registerEffectOperators();
    registerEntryOperators();
    registerMeshOperators();
    registerRenderOperators();
    connectRenderDevice();
  }
  void TearDown() override {
    // The operators go first, then the pooled targets, and the state is reset last.
    test::SequencerTest::TearDown();
    releaseAllTargets();
    resetState();
  }
};

TEST_F(Entries, ASceneEffectAloneShowsItsSceneUnchanged) {
  Operator* sphere = create<Operator>(35);
  Operator* model = create<Operator>(71);
  // The operators form one line from sphere to model to light to scene effect, each the input of
  // the next.
  model->inputs.append(sphere);
  Operator* light = create<Operator>(75);
  light->inputs.append(model);
  light->parameter(0)->setFloat(2, 6.0f);
  auto* scene = create<EffectOperator>(SceneEffectTypeId);
  scene->inputs.append(light);
  scene->parameter(4)->setFloat(2, 3.0f);
  store->linkAll();
  scene->evaluate(&renderContext(), 0, nullptr, nullptr);
  auto* node = dynamic_cast<ScenePassNode*>(scene->chain);
  ASSERT_NE(node, nullptr);
  ASSERT_NE(node->view->scene, nullptr);

  Texture* direct = device().createTexture(backSize, backSize, true, false, false, Argb8);
  // Renders the node's own view without the effect framework. The scene pass run as a tree must
  // match it bit for bit, so the framework may neither filter nor shift the image.
  renderContext().renderScene(node->view, direct, 0.0f);
  Image expected = readImage(direct);
  // The sphere fills the middle: the comparison is not one of black images.
  EXPECT_GT(expected.at(backSize / 2, backSize / 2)[0], 0.2f);
  EXPECT_EQ(maxDifference(runInto(node, {backSize, backSize}), expected), 0.0f);
  RenderStateCache::forgetResource(direct);
  delete direct;
}

TEST_F(Entries, BitmapEntryUploadsItsBitmapIntoOneTexture) {
  auto* bitmap = make<PatternBitmap>();
  auto* entry = create<BitmapEntry>(BitmapEntryTypeId);
  entry->inputs.append(bitmap);
  store->linkAll();
  // Resources of other tests may still be listed, so the test counts only what is added to this
  // number.
  uint32_t before = resourceList().size();
  entry->evaluate(&renderContext(), 0, nullptr, nullptr);
  ASSERT_NE(entry->texture, nullptr);
  EXPECT_EQ(entry->texture->size(), (Size{256, 256}));
  EXPECT_EQ(entry->texture->format(), Rgba16);
  std::vector<float> texels = readTexture(*entry->texture, 256, 256);
  // Corners and inner positions together catch a flipped image, swapped axes or a wrong row
  // length.
  for (uint32_t y : {0u, 17u, 255u})
    for (uint32_t x : {0u, 100u, 255u}) {
      const float* p = &texels[size_t(y * 256 + x) * 4];
      EXPECT_NEAR(p[0], float(x) / 255.0f, 1e-4f);
      EXPECT_NEAR(p[1], float(y) / 255.0f, 1e-4f);
      EXPECT_NEAR(p[2], 4660.0f / 65535.0f, 1e-4f);
    }
  // Defaults: the whole bitmap over the whole target, clamped, bilinear.
  ASSERT_EQ(entry->timeline.tracks[0].size(), 1u);
  const TimelineItem& item = entry->timeline.tracks[0][0];
  EXPECT_EQ(item.kind, TimelineTextureItem);
  EXPECT_EQ(item.rect.x, 0.0f);
  EXPECT_EQ(item.rect.w, 1.0f);
  EXPECT_EQ(item.uvOffset.x, 0.0f);
  EXPECT_EQ(item.uvScale.y, 1.0f);
  EXPECT_EQ(item.addressMode, Clamp);
  EXPECT_TRUE(item.filter);

  // Marking the bitmap forces a second upload. Whether the entry refills its texture or replaces
  // it, only one may remain once retired resources are released.
  bitmap->markChanged();
  entry->evaluate(&renderContext(), 0, nullptr, nullptr);
  releaseRetired();
  EXPECT_EQ(resourceList().size(), before + 1);
}

TEST_F(Entries, EffectEntryPlacesItsChainOnItsTrack) {
  auto* scene = create<EffectOperator>(SceneEffectTypeId);
  auto* entry = create<EffectEntry>(EffectEntryTypeId);
  entry->inputs.append(scene);
  // Parameters 0 to 2 are start, duration and track. Parameter 6 is the blend mode and 7 holds the
  // two blend factors, of which only the first is set, so the second shows its default of 1.
  entry->parameter(0)->setFloat(0, 24);
  entry->parameter(1)->setFloat(0, 17);
  entry->parameter(2)->setInt(0, 7);
  entry->parameter(6)->setInt(0, 3);
  entry->parameter(7)->setFloat(0, 0.25f);
  store->linkAll();
  entry->evaluate(nullptr, 0, nullptr, nullptr);
  ASSERT_EQ(entry->timeline.tracks[7].size(), 1u);
  const TimelineItem& item = entry->timeline.tracks[7][0];
  // The item points at the operator's own tree, not at a copy. That is why a rebuilt chain has to
  // be retired with care while an item still refers to it.
  EXPECT_EQ(item.source, scene->chain);
  EXPECT_EQ(item.kind, TimelineEffectItem);
  EXPECT_EQ(item.start, 24.0f);
  EXPECT_EQ(item.duration, 17.0f);
  EXPECT_EQ(item.blendMode, 3);
  EXPECT_EQ(item.blendParams.x, 0.25f);
  EXPECT_EQ(item.blendParams.y, 1.0f);
  // The timeline ends with its last item: 24 + 17 = 41.
  EXPECT_EQ(entry->timeline.endTime, 41.0f);
}

// Outside a frame nothing can still show a replaced tree: it goes at once
// instead of waiting for a playback that may never come (the tools evaluate
// operators on their own).
TEST_F(Entries, TreesReplacedOutsideAFrameGoAtOnce) {
  auto* scene = create<EffectOperator>(SceneEffectTypeId);
  auto* colour = create<EffectOperator>(111);
  colour->inputs.append(scene);
  store->linkAll();
  for (float t : {0.0f, 1.0f, 2.0f}) {
    // Marks the operator as changed, so each evaluation builds a new tree and has an old one to
    // get rid of.
    colour->markChanged();
    colour->evaluate(nullptr, t, nullptr, nullptr);
    EXPECT_NE(colour->chain, nullptr);
    EXPECT_EQ(retiredCount(), 0u) << t;
  }
}

// Two entries active at once show one animated chain at their own local
// times: the second evaluation rebuilds the tree the first entry's item
// holds. The frame must still run both trees (AddressSanitizer checks).
TEST_F(Entries, OverlappingEntriesSharingAnAnimatedChainPlaySafely) {
  auto* seq = make<SequencerOperator>();
  auto* scene = create<EffectOperator>(SceneEffectTypeId);
  auto* colour = create<EffectOperator>(111);
  colour->inputs.append(scene);
  colour->parameter(2)->setFloat(0, 0.5f);  // contrast: black becomes 0.25 grey
  MergePath* path = create<MergePath>(144);
  // The path runs from 0.5 to 1.0 over ten units of time, so the animated parameter differs
  // between the local times of the two entries and the shared chain is built anew for each.
  path->inputs.append(scalarKey(0, 0.5f));
  path->inputs.append(scalarKey(10, 1.0f));
  test::animateBy(colour->parameter(1), path);
  EffectEntry* entries[2];
  for (int i = 0; i < 2; ++i) {
    entries[i] = create<EffectEntry>(EffectEntryTypeId);
    entries[i]->inputs.append(colour);
    // Entry i starts at time i on track i. At t = 5 the entries ask for the chain at local times 5
    // and 4.
    entries[i]->parameter(0)->setFloat(0, float(i));
    entries[i]->parameter(2)->setInt(0, i);
    seq->inputs.append(entries[i]);
  }
  store->linkAll();
  seq->setFullEvaluation(true);
  // One full evaluation at time 0 comes before the first frame; the frames below then run with it
  // switched off.
  seq->process(&renderContext(), 0, nullptr, nullptr);
  seq->setFullEvaluation(false);

  for (float t : {5.0f, 5.5f, 6.0f}) {
    // The frame has to be open before the sequencer runs. Inside a frame a replaced tree is kept
    // until playback, whereas outside one it is freed at once and the first item would be left
    // with a dangling source.
    ASSERT_TRUE(device().beginFrame());
    seq->process(&renderContext(), t, nullptr, nullptr);
    const TimelineItem* first = seq->timeline().activeItem(t, 0);
    const TimelineItem* second = seq->timeline().activeItem(t, 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Different sources show that the second entry rebuilt the chain, while the first item still
    // holds the earlier tree. That tree now counts as retired.
    EXPECT_NE(first->source, second->source);
    EXPECT_GT(retiredCount(), 0u);
    seq->timeline().play(t, &renderContext());
    // Playback has run both trees by now, so it can release the retired ones.
    EXPECT_EQ(retiredCount(), 0u);
    // The scene is black, so contrast 0.5 gives (0 - 0.5) x 0.5 + 0.5 = 0.25, about 64 of 255, on
    // each track. The sum is 128 at all three times although the chain is animated.
    std::vector<uint8_t> rgba = presentAndRead();
    // Two tracks of 0.25 grey added together.
    EXPECT_NEAR(float(pixelAt(rgba, 32, 32) >> 24), 128.0f, 2.0f) << t;
  }
}

}  // namespace
}  // namespace valcor::testing
