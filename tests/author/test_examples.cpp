#include <filesystem>

#include "author_test.h"
#include "author/checks.h"
#include "ops/loader.h"
#include "ops/operator.h"
#include "ops/registry.h"

namespace valcor::test {
namespace {

// Every production in examples/ (the tutorial's steps among them) compiles
// without a message and evaluates at a few times. A step that uses operator
// types this build does not register is skipped, naming them.
TEST(Examples, CompileAndEvaluate) {
  startUp();
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(VALCOR_EXAMPLES)) {
    std::string path = entry.path().string();
    if (entry.path().extension() != ".valcor") continue;
    // Files that other files include are not productions of their own.
    if (entry.path().parent_path().filename() == "step5" && entry.path().filename() != "main.valcor") continue;
    // The instrument presets are songs to include (tests/tools plays them).
    if (entry.path().parent_path().filename() == "instruments") continue;
    if (entry.path().filename() == "song.valcor") continue;
    files.push_back(path);
  }
  ASSERT_GE(files.size(), 5u);
  for (const std::string& path : files) {
    CompileResult r = compileSourceFile(path);
    ASSERT_TRUE(r.ok) << r.diagnostics.format();
    EXPECT_TRUE(r.diagnostics.all().empty()) << path << "\n" << r.diagnostics.format();
    // Every scene renders with the production's aspect, so spheres stay round.
    TypeTable types;
    int32_t aspect = productionAspect(r.graph, types);
    for (const GraphOperator& op : r.graph.operators) {
      if (types.byId(op.typeId) == nullptr || types.byId(op.typeId)->name != "SceneEffect") continue;
      auto stored = op.values.find(1);
      EXPECT_EQ(stored != op.values.end() ? stored->second.ints[0] : 0, aspect) << path;
    }
    LoadResult loaded = loadProject(r.block.data(), r.block.size());
    ASSERT_TRUE(loaded.ok) << path << ": " << loaded.error;
    for (float t : {0.0f, 1.0f, 2.5f}) rootOperator()->evaluate(nullptr, t, nullptr, nullptr);
    destroyAll();
  }
}

}  // namespace
}  // namespace valcor::test
