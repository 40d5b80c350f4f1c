#include "author_test.h"

namespace valcor::test {
namespace {

// The inputs and links the language checks are those of each type's
// catalogue entry, for the types the old name tables left out among them.
TEST(CatalogueRules, InputsAndLinksOfTheWrongCategoryAreRefused) {
  const struct {
    const char* op;
    const char* error;
  } cases[] = {
      // The density emitters of a fluid are meshes.
      {"FluidMesh(FlatBitmap)", "input 1 of FluidMesh must be a Mesh operator, not a Bitmap operator"},
      // The stirring mesh and the obstacle are links to meshes.
      {"FluidMesh { emitter: FlatBitmap }",
       "link 'emitter' of FluidMesh must be a Mesh operator, not a Bitmap operator"},
      {"FluidMesh { obstacle: FlatBitmap }",
       "link 'obstacle' of FluidMesh must be a Mesh operator, not a Bitmap operator"},
      {"ParticleModel { emitter: NoiseBitmap }",
       "link 'emitter' of ParticleModel must be a Mesh operator, not a Bitmap operator"},
      {"ParticleModel { sizePath: SphereMesh }",
       "link 'sizePath' of ParticleModel must be a Path operator, not a Mesh operator"},
      // The second input of a material assignment is a material.
      {"MaterialMesh(SphereMesh, FlatBitmap)",
       "input 2 of MaterialMesh must be a Material operator, not a Bitmap operator"},
      {"LightBitmap(FlatBitmap, SphereMesh)", "input 2 of LightBitmap must be a Bitmap operator, not a Mesh operator"},
  };
  for (const auto& c : cases) {
    CompileResult r = compileText(around(c.op));
    std::string all = r.diagnostics.format();
    EXPECT_NE(all.find(c.error), std::string::npos) << c.op << "\n" << all;
  }
}

TEST(CatalogueRules, InputsPastTheLastOneATypeReadsAreReported) {
  const struct {
    const char* op;
    const char* warning;
  } cases[] = {
      {"FlatBitmap(FlatBitmap)", "FlatBitmap reads no inputs; input 1 is ignored"},
      {"DotsBitmap(FlatBitmap, FlatBitmap)", "DotsBitmap reads only 1 input; input 2 is ignored"},
      {"ChannelsBitmap(FlatBitmap, FlatBitmap, FlatBitmap)", "ChannelsBitmap reads only 2 inputs; input 3 is ignored"},
      {"SourceAudioEffect(GainAudioEffect)", "SourceAudioEffect reads no inputs; input 1 is ignored"},
  };
  for (const auto& c : cases) {
    CompileResult r = compileText(around(c.op));
    EXPECT_NE(r.diagnostics.format().find(c.warning), std::string::npos) << c.op << "\n" << r.diagnostics.format();
  }
  // Types that read any number take them all.
  CompileResult merged = compileText(around("MergeMesh(SphereMesh, GridMesh, SphereMesh { radius: 2 })"));
  EXPECT_EQ(merged.diagnostics.format().find("ignored"), std::string::npos) << merged.diagnostics.format();
}

}  // namespace
}  // namespace valcor::test
