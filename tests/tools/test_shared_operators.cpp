// Operators shown by two overlapping entries are evaluated at two local
// times in one frame: whatever the first evaluation handed on must still be
// there when the frame is drawn, and in the frames after. Each case is a
// small project played frame by frame on the headless device; the
// AddressSanitizer build turns a use after free into a failure. Bitmaps
// larger than the device takes are played the same way.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "author/compiler.h"
#include "fuzz/fuzz_playback.h"
#include "fuzz/fuzz_support.h"

namespace valcor {
namespace {

struct SharedCase {
  const char* name;
  const char* source;
  std::vector<float> times;
};

std::vector<float> frames(float fps, float until) {
  std::vector<float> times;
  for (int k = 0; float(k) / fps <= until + 1e-4f; ++k) times.push_back(float(k) / fps);
  return times;
}

void PrintTo(const SharedCase& c, std::ostream* out) { *out << c.name; }

class SharedOperators : public ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedOperators, PlayWithoutTouchingWhatWasReplaced) {
  const SharedCase& c = GetParam();
  uint64_t budget = fuzz::prepare();
  CompileResult compiled = compileSourceText(c.source, "shared.valcor");
  ASSERT_TRUE(compiled.ok) << c.source;
  RenderContext* context = fuzz::playbackContext();
  ASSERT_NE(context, nullptr);
  LoadResult loaded = loadProject(compiled.block.data(), compiled.block.size());
  ASSERT_TRUE(loaded.ok) << loaded.error;
  EXPECT_TRUE(fuzz::playLoadedProject(context, c.times));
  destroyAll();
  releaseAllTargets();
  EXPECT_EQ(retiredCount(), 0u);
  setWarningSink(nullptr);
  setContentBudget(budget);
}

const SharedCase sharedCases[] = {
    // An effect chain whose gain follows a path, shown from 0 and from 1.
    {"EffectChain",
     "key = ScalarKey { value: 2 }\n"
     "chain = ColorEffect(SceneEffect(MeshModel(SphereMesh))) { gain: path(@key) }\n"
     "project = SequencerOperator(EffectEntry(@chain) { start: 1 }, EffectEntry(@chain))\n",
     frames(1, 1)},
    // One animated bitmap behind two bitmap entries, each with its texture.
    {"BitmapTexture",
     "tex = FlatBitmap { widthExponent: 2 heightExponent: 2 fillColor: path(ColorKey { color: #a6b682ce }) }\n"
     "project = SequencerOperator(BitmapEntry(@tex) { start: 0.25 }, BitmapEntry(@tex))\n",
     frames(10, 0.4f)},
    // A model with an animated mesh, shown through a transform by one entry
    // and directly by the other.
    {"RenderMesh",
     "model = MeshModel(SphereMesh { radius: keys { 0s: 1, 10s: 2 } })\n"
     "project = SequencerOperator(EffectEntry(SceneEffect(TransformModel(@model))) { start: 1 },\n"
     "                            EffectEntry(SceneEffect(@model)))\n",
     frames(1, 1)},
    // Textures a material and a particle system make from an animated
    // bitmap, in scenes shown by two entries.
    {"MaterialTexture",
     "tex = FlatBitmap { widthExponent: 2 heightExponent: 2 fillColor: keys { 0s: #ff0000ff, 1s: #00ff00ff } }\n"
     "model = MeshModel(MaterialMesh(SphereMesh, MaterialOperator { albedoMap: @tex }))\n"
     "project = SequencerOperator(EffectEntry(SceneEffect(@model)) { start: 0.25 }, "
     "EffectEntry(SceneEffect(@model)))\n",
     frames(10, 0.4f)},
    {"ParticleTexture",
     "tex = FlatBitmap { widthExponent: 2 heightExponent: 2 fillColor: keys { 0s: #ff0000ff, 1s: #00ff00ff } }\n"
     "model = ParticleModel { texture: @tex }\n"
     "project = SequencerOperator(EffectEntry(SceneEffect(@model)) { start: 0.25 }, "
     "EffectEntry(SceneEffect(@model)))\n",
     frames(10, 0.4f)},
    // Bitmaps four times wider than the device's largest texture, shown by
    // an entry and sampled as occlusion noise.
    {"WideBitmapEntry",
     "wide = FlatBitmap { widthExponent: 16 heightExponent: 0 }\n"
     "project = SequencerOperator(BitmapEntry(@wide) { start: 0.25 }, BitmapEntry(@wide))\n",
     frames(4, 0.5f)},
    {"WideOcclusionNoise",
     "wide = FlatBitmap { widthExponent: 16 heightExponent: 0 }\n"
     "view = SceneEffect(MeshModel(SphereMesh))\n"
     "project = SequencerOperator(EffectEntry(AmbientOcclusionEffect(@view) { noise: @wide }))\n",
     frames(4, 0.25f)},
};

INSTANTIATE_TEST_SUITE_P(Cases, SharedOperators, ::testing::ValuesIn(sharedCases),
                         [](const ::testing::TestParamInfo<SharedCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace valcor
