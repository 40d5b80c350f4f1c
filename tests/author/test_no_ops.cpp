// What would load and do nothing is reported when the source compiles, at
// the place it was written, with the way to mend it.
#include <string>

#include "author_test.h"
#include "author/decompiler.h"
#include "ops/writer.h"

namespace valcor::test {
namespace {

std::string messagesOf(const CompileResult& r) { return r.diagnostics.format(); }

TEST(SilentNoOps, ReportedWhereWrittenWithTheFix) {
  const struct Case {
    std::string source;
    bool compiles;
    std::string said;  // a part of the messages, with its file:line:column
  } cases[] = {
      // Nothing can come out without the input: an error.
      {"project = SequencerOperator(BitmapEntry(cells = DotsBitmap { density: 10 }))\n", false,
       "test.valcor:1:41: error: 'cells' (DotsBitmap) draws onto an input bitmap and has none, so it makes nothing; "
       "give it one: DotsBitmap(@bitmapName) { ... }, or DotsBitmap(none) to keep it without"},
      {"project = SequencerOperator(unchecked(MeshModel()))\n", false,
       "test.valcor:1:39: error: MeshModel draws an input mesh and has none"},
      {"project = SequencerOperator(\n  unchecked(BlurBitmap))\n", false,
       "test.valcor:2:13: error: BlurBitmap blurs an input bitmap and has none"},
      {"project = SequencerOperator(EffectEntry)\n", false, "error: EffectEntry shows an input effect and has none"},
      // Something still comes out: a warning.
      {"project = SequencerOperator(EffectEntry(SceneEffect))\n", true,
       "test.valcor:1:41: warning: SceneEffect renders an input model and has none"},
      {"m = MaterialMesh(SphereMesh)\nproject = SequencerOperator(unchecked(MeshModel(@m)))\n", true,
       "test.valcor:1:1: warning: 'm' (MaterialMesh) has no input 2 (the MaterialOperator the faces get"},
      // A one-key particle path is not read.
      {"project = SequencerOperator(unchecked(sparks = ParticleModel {\n  sizePath: ScalarKey { value: 1 }\n}))\n", true,
       "test.valcor:2:3: warning: 'sizePath' of 'sparks' (ParticleModel) has one key, so it is not read"},
      {"project = SequencerOperator(unchecked(ParticleModel { colorPath: MergePath(ColorKey { time: 0.5 }, ColorKey { time: 0.5 }) }))\n", true,
       "warning: 'colorPath' of ParticleModel has keys all at one time"},
      // Too large to allocate.
      {"project = SequencerOperator(BitmapEntry(big = FlatBitmap { widthExponent: 13 heightExponent: 12 }))\n", false,
       "test.valcor:1:60: error: 'big' (FlatBitmap) would be 8192 x 4096 pixels, more than the 16777216 (2^24)"},
      {"project = SequencerOperator(BitmapEntry(NoiseBitmap { heightExponent: 30 }))\n", false,
       "error: NoiseBitmap would be 256 x 1073741824 pixels"},
      // Parameters the type does not read, never or in the mode it has.
      {"project = SequencerOperator(BitmapEntry(FlatBitmap) { blendMode: multiply blendParameters: (1, 0.5) })\n",
       true,
       "test.valcor:1:75: warning: 'blendParameters' of BitmapEntry is ignored with blendMode 2: only the blend modes "
       "add and subtract weigh the tracks"},
      {"project = SequencerOperator(BitmapEntry(ColorMathBitmap(FlatBitmap) { mode: invert color: #f00 }))\n", true,
       "warning: 'color' of ColorMathBitmap is ignored with mode 4: grey and invert do not use the colour"},
      {"project = SequencerOperator(unchecked(ParticleModel { unusedLink: SphereMesh }))\n", true,
       "warning: 'unusedLink' of ParticleModel is stored but never read; leave it out"},
      {"project = SequencerOperator(unchecked(ReverbAudioEffect(none) { wet: 0.3 width: 1 }))\n", true,
       "test.valcor:1:74: warning: 'width' of ReverbAudioEffect has no audible effect"},
      // A diffusion that makes the fluid black.
      {"project = SequencerOperator(unchecked(FluidMesh(PointMesh(SphereMesh) { diffusion: 0.5 })))\n", true,
       "test.valcor:1:73: warning: diffusion 0.5 of PointMesh spreads its colour so thin that the fluid shows black"},
  };
  for (const Case& c : cases) {
    CompileResult r = compileText(c.source);
    EXPECT_EQ(r.ok, c.compiles) << c.source << messagesOf(r);
    EXPECT_NE(messagesOf(r).find(c.said), std::string::npos) << c.source << messagesOf(r);
  }
}

// A particle path that merges itself is a cycle, reported as one, and the
// key check does not follow it round.
TEST(SilentNoOps, ACycleThroughAParticlePathIsOneError) {
  CompileResult r = compileText(
      "loop = MergePath(ScalarKey, unchecked(@loop))\n"
      "project = SequencerOperator(unchecked(ParticleModel { sizePath: @loop }))\n");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(firstOf(r, Severity::Error).find("cycle"), std::string::npos) << r.diagnostics.format();
}

// What is in order draws no message of these kinds.
TEST(SilentNoOps, SoundSourcesAreQuiet) {
  const char* const sources[] = {
      "project = SequencerOperator(BitmapEntry(DotsBitmap(FlatBitmap) { density: 10 }))\n",
      "project = SequencerOperator(BitmapEntry(FlatBitmap { widthExponent: 12 heightExponent: 12 }))\n",
      "project = SequencerOperator(unchecked(ParticleModel { sizePath: MergePath(ScalarKey { value: 1 }, ScalarKey { time: 1 }) }))\n",
      "project = SequencerOperator(unchecked(ParticleModel { rotationPath: Float4Track }))\n",
      "project = SequencerOperator(unchecked(FluidMesh(PointMesh(SphereMesh) { diffusion: 0.05 })))\n",
      "project = SequencerOperator(unchecked(TransformMesh(none) { scale: (2, 2, 2) })))\n",
      "project = SequencerOperator(BitmapEntry(FlatBitmap) { blendMode: subtract blendParameters: (1, 0.5) })\n",
      "project = SequencerOperator(BitmapEntry(ColorMathBitmap(FlatBitmap) { mode: multiply color: #f00 }))\n",
  };
  for (const char* source : sources) {
    CompileResult r = compileText(source);
    for (const Diagnostic& d : r.diagnostics.all())
      for (const char* word : {"and has none", "not read", "pixels", "black", "has no input", "ignored", "never read"})
        EXPECT_EQ(d.message.find(word), std::string::npos) << source << r.diagnostics.format(d);
  }
}

// A block whose operator has no input decompiles to '(none)', which compiles
// back to the same block.
TEST(SilentNoOps, DecompiledOperatorsWithoutInputsCompileBack) {
  CompileResult r = compileText(around("TransformMesh(none) { scale: (2, 2, 2) }"));
  ASSERT_TRUE(r.ok) << r.diagnostics.format();
  std::string text, error;
  ASSERT_TRUE(decompileBlock(r.block, text, error)) << error;
  EXPECT_NE(text.find("TransformMesh(none)"), std::string::npos) << text;
  CompileResult again = compileText(text);
  ASSERT_TRUE(again.ok) << again.diagnostics.format();
  EXPECT_EQ(again.block, r.block);
}

// A SceneEffect written without an aspect takes the production's, so that
// its spheres stay round; one written with an aspect keeps it.
TEST(SceneAspect, DefaultsToTheProductions) {
  const struct {
    const char* production;
    const char* scene;
    int32_t stored;  // -1: nothing stored (the default)
  } cases[] = {
      {"aspect16x9", "", 1},
      {"aspect16x10", "", 2},
      {"aspect4x3", "", -1},
      {"aspect16x9", "aspect: aspect4x3", 0},
      {"aspect16x9", "aspect: aspect16x10", 2},
      {"aspect16x9", "aspect: default", -1},
  };
  for (const auto& c : cases) {
    std::string source = std::string("project = SequencerOperator(EffectEntry(view = SceneEffect(MeshModel(SphereMesh)) { ") +
                         c.scene + " })) { aspectRatio: " + c.production + " }\n";
    CompileResult r = compileText(source);
    ASSERT_TRUE(r.ok) << source << r.diagnostics.format();
    const GraphOperator& view = r.graph.at(r.operatorIds.at("view"));
    auto aspect = view.values.find(1);
    EXPECT_EQ(aspect == view.values.end() ? -1 : aspect->second.ints[0], c.stored) << source;
    // Decompiled and compiled again, the block is the same.
    std::string text, error;
    ASSERT_TRUE(decompileBlock(r.block, text, error)) << error;
    CompileResult again = compileText(text);
    ASSERT_TRUE(again.ok) << text << again.diagnostics.format();
    EXPECT_EQ(again.block, r.block) << text;
  }
}

// A block whose SceneEffect stores no aspect under a 16:9 production keeps
// the 4:3 default through decompiling and compiling.
TEST(SceneAspect, ABlockWithoutOneKeepsTheDefault) {
  startUp();
  ProjectRecord model(71);
  model.input(ProjectRecord(35));
  ProjectRecord scene(120);
  scene.input(std::move(model));
  ProjectRecord entry(130);
  entry.input(std::move(scene));
  ProjectRecord root;
  root.set(0, ProjectValue::ofInt(1));
  std::vector<uint8_t> block;
  std::string error, text;
  root.input(std::move(entry));
  ASSERT_TRUE(ProjectWriter().write(root, block, &error)) << error;
  ASSERT_TRUE(decompileBlock(block, text, error)) << error;
  EXPECT_NE(text.find("aspect: default"), std::string::npos) << text;
  CompileResult again = compileText(text);
  ASSERT_TRUE(again.ok) << text << again.diagnostics.format();
  EXPECT_EQ(again.block, block) << text;
}

}  // namespace
}  // namespace valcor::test
