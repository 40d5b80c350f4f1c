/*
 * Holds the registered operator types to a fixed table, then checks what `valcor types` prints
 * about them. The catalogue tests work in this process: startUp() comes first, then the registry
 * is compared with the table in both directions, so an id present on one side alone fails. The
 * tool tests instead run the program through test::runValcor() and look at its exit code and
 * captured text. Adding or changing a type therefore touches the table, its expected size and the
 * reference page together.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "ops/registry.h"
#include "shell/startup.h"
#include "tool_run.h"
#include "tools/types_tool.h"

namespace valcor {
namespace {

struct CatalogueType {
  const char* name;
  // A single bit per category, from 1 for bitmaps up to 256 for audio effects; compared for
  // equality with categoryFlag().
  int32_t category;
  uint32_t parameters;
};

// Every type the program registers: id -> name, category flag, parameters.
const std::map<int32_t, CatalogueType>& catalogue() {
  // Built on the first call and shared by reference afterwards, so iterators from separate
  // catalogue() calls belong to the same map and can be compared.
  static const std::map<int32_t, CatalogueType> types = {
      {1, {"FlatBitmap", 1, 3}},          {2, {"NoiseBitmap", 1, 9}},
      {4, {"RectBitmap", 1, 2}},          {6, {"DotsBitmap", 1, 4}},
      {7, {"LightBitmap", 1, 6}},         {8, {"BlurBitmap", 1, 3}},
      {9, {"CombineBitmap", 1, 1}},       {10, {"NormalsBitmap", 1, 1}},
      {11, {"TransformBitmap", 1, 4}},    {12, {"AdjustBitmap", 1, 4}},
      {13, {"ColorMathBitmap", 1, 2}},    {21, {"LineBitmap", 1, 5}},
      {23, {"AlphaBitmap", 1, 1}},        {24, {"ChannelsBitmap", 1, 5}},
      {25, {"FluidBitmap", 1, 3}},        {30, {"GridMesh", 2, 2}},
      {33, {"DeleteMesh", 2, 2}},         {34, {"CylinderMesh", 2, 8}},
      {35, {"SphereMesh", 2, 2}},         {37, {"TransformMesh", 2, 6}},
      {38, {"MergeMesh", 2, 0}},          {40, {"UvTransformMesh", 2, 3}},
      {41, {"MaterialMesh", 2, 2}},       {43, {"SelectMesh", 2, 7}},
      {45, {"CloneMesh", 2, 4}},          {46, {"InvertMesh", 2, 0}},
      {50, {"JitterMesh", 2, 3}},         {57, {"TextMesh", 2, 5}},
      {58, {"FluidMesh", 2, 15}},         {60, {"BendMesh", 2, 11}},
      {61, {"RadialCloneMesh", 2, 3}},    {62, {"UvMapMesh", 2, 6}},
      {63, {"PointMesh", 2, 4}},          {70, {"ParticleModel", 4, 20}},
      {71, {"MeshModel", 4, 1}},          {72, {"TransformModel", 4, 4}},
      {73, {"MergeModel", 4, 0}},         {74, {"RepeatModel", 4, 4}},
      {75, {"LightModel", 4, 9}},         {76, {"RingModel", 4, 3}},
      {90, {"MaterialOperator", 8, 32}},  {103, {"SequencerOperator", 16, 6}},
      {110, {"BlurEffect", 32, 3}},       {111, {"ColorEffect", 32, 6}},
      {112, {"DistortEffect", 32, 8}},    {113, {"DownsampleEffect", 32, 3}},
      {114, {"RadialBlurEffect", 32, 4}}, {116, {"FogEffect", 32, 6}},
      {117, {"DepthBlendEffect", 32, 3}}, {118, {"AmbientOcclusionEffect", 32, 6}},
      {119, {"CombineEffect", 32, 3}},    {120, {"SceneEffect", 32, 8}},
      {130, {"EffectEntry", 64, 8}},      {131, {"BitmapEntry", 64, 11}},
      {140, {"TransformKey", 128, 5}},    {141, {"VectorKey", 128, 3}},
      {142, {"Float4Track", 128, 12}},    {143, {"ExpressionKey", 128, 2}},
      {144, {"MergePath", 128, 0}},       {145, {"ColorKey", 128, 3}},
      {146, {"ScalarKey", 128, 3}},       {160, {"GainAudioEffect", 256, 1}},
      {161, {"ShaperAudioEffect", 256, 1}}, {162, {"ReverbAudioEffect", 256, 4}},
      {163, {"DelayAudioEffect", 256, 3}},  {165, {"FlangerAudioEffect", 256, 4}},
      {166, {"MixerAudioEffect", 256, 0}},  {167, {"SourceAudioEffect", 256, 1}},
      {168, {"FilterAudioEffect", 256, 3}},
  };
  return types;
}

// A map keeps one entry per key, so a row that reuses an id vanishes silently; the fixed size
// exposes that. A new row needs this number raised too.
TEST(CatalogueTest, TheCatalogueHas69Types) { EXPECT_EQ(catalogue().size(), 69u); }

// Walks from the registry to the table; EveryCatalogueTypeIsRegistered walks the other way.
TEST(CatalogueTest, EveryRegisteredTypeIsInTheCatalogueWithItsNameCategoryAndParameters) {
  startUp();
  const OperatorRegistry& registry = OperatorRegistry::instance();
  for (int32_t id : registry.typeIds()) {
    // ASSERT leaves the test when the id is unknown, before the end iterator could be dereferenced
    // below.
    auto it = catalogue().find(id);
    ASSERT_NE(it, catalogue().end()) << "type " << id << " is registered but not in the catalogue";
    const CatalogueType& expected = it->second;
    // Compares the characters, not the pointers.
    EXPECT_STREQ(registry.nameOf(id), expected.name) << id;
    // The caller owns the created operator, hence the delete at the end of each pass.
    Operator* op = registry.create(id);
    ASSERT_NE(op, nullptr) << id;
    EXPECT_EQ(op->typeIdValue(), id);
    EXPECT_EQ(op->categoryFlag(), expected.category) << expected.name;
    EXPECT_EQ(op->parameterCount(), expected.parameters) << expected.name;
    // A type with no parameters, such as MergeMesh, skips this loop.
    for (uint32_t i = 0; i < op->parameterCount(); ++i)
      EXPECT_NE(op->parameter(i)->name, nullptr) << expected.name << " parameter " << i;
    delete op;
  }
}

TEST(CatalogueTest, EveryCatalogueTypeIsRegistered) {
  startUp();
  // Gathers every absentee before the check, so one failure lists them all, for example " 38
  // MergeMesh 73 MergeModel".
  std::string missing;
  for (const auto& [id, type] : catalogue())
    if (!OperatorRegistry::instance().isRegistered(id)) missing += " " + std::to_string(id) + " " + type.name;
  EXPECT_TRUE(missing.empty()) << "not registered:" << missing;
}

TEST(CatalogueTest, IdsOutsideTheCatalogueHaveNoFactory) {
  startUp();
  // Covers negative and zero ids, gaps such as 3 and 5, and ids past the table's highest, 168.
  for (int32_t id = -1; id <= 300; ++id)
    if (catalogue().count(id) == 0) {
      EXPECT_EQ(OperatorRegistry::instance().create(id), nullptr) << id;
    }
}

TEST(TypesToolTest, ListsEachTypeWithItsParameters) {
  test::ToolRun run = test::runValcor("types");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The bracketed number is the category flag: type 2 has category 1 and nine parameters in the
  // table. The closing newline pins the end of the line, so parameters=90 would not match.
  EXPECT_NE(run.out.find("2 NoiseBitmap Bitmap (1) parameters=9\n"), std::string::npos);
  EXPECT_NE(run.out.find("  2 octaves Integer range 1 ... 10 default 7\n"), std::string::npos);
  EXPECT_NE(run.out.find("38 MergeMesh Mesh (2) parameters=0\n"), std::string::npos);
  EXPECT_NE(run.out.find("103 SequencerOperator Sequencer (16) parameters=6\n"), std::string::npos);
}

TEST(TypesToolTest, TheReferencePageInTheTreeIsCurrent) {
  test::ToolRun run = test::runValcor("types --markdown");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // readText() gives an empty string when the file can't be opened, which then differs from any
  // real output.
  std::string page = test::readText(std::string(VALCOR_SOURCE_DIR) + "/docs/operators.md");
  EXPECT_EQ(page, run.out) << "docs/operators.md is out of date: run `make docs`";
  // Also keeps two empty texts from passing as equal.
  EXPECT_NE(run.out.find("| 146 | [`ScalarKey`](#146-scalarkey) | Path | 3 |"), std::string::npos);
}

// `valcor types NAME` prints that type's part of the reference, which
// answers what the inputs are for and what the parameters mean.
TEST(TypesToolTest, OneTypeOrTheInstrumentParametersOnRequest) {
  // Each row pairs the command's arguments with text its output must contain. The arguments are
  // pasted into a shell command, so a character special to the shell would need quoting.
  const struct {
    const char* arguments;
    const char* expected;
  } cases[] = {
      {"types DotsBitmap", "1. Bitmap (required): the bitmap drawn onto"},
      {"types LineBitmap", "1. Bitmap (required): the bitmap drawn onto"},
      {"types FluidMesh", "the `emitter` link is the stirring mesh"},
      {"types ParticleModel", "key times 0 (birth) ... 1 (death), at least two keys"},
      {"types instrument", "| 16 | `pan` | stereo position of the oscillators: 0 hard left, 0.5 the centre"},
      {"types instrument", "| 24 | `octave` | octave shift: round(v x 8) steps from four octaves up (0)"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after one fails.
  for (const auto& c : cases) {
    test::ToolRun run = test::runValcor(c.arguments);
    EXPECT_EQ(run.exitCode, 0) << c.arguments << ": " << run.err;
    EXPECT_NE(run.out.find(c.expected), std::string::npos) << c.arguments << "\n" << run.out;
  }
  // The section is the page's own.
  test::ToolRun one = test::runValcor("types ScalarKey");
  // The output must occur in the page as one unbroken run, so even a difference in spacing fails.
  std::string page = test::readText(std::string(VALCOR_SOURCE_DIR) + "/docs/operators.md");
  EXPECT_NE(page.find(one.out), std::string::npos);
}

TEST(TypesToolTest, AnUnknownTypeNameFailsWithTheNearestName) {
  // One letter short of DotsBitmap, so the suggestion has a close match to find.
  test::ToolRun run = test::runValcor("types DotBitmap");
  // An ordinary exit with status 1; runValcor() reports -1 when the program did not exit normally.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(run.out.empty());
  EXPECT_EQ(run.err, "valcor types: no operator type 'DotBitmap'; did you mean 'DotsBitmap'?\n");
}

}  // namespace
}  // namespace valcor
