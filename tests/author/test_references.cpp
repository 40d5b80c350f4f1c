/*
 * Compiles small sources and checks how references and includes turn into the compiled graph. The
 * first tests go through compileText and look operators up by id, checking which reference holds
 * an operator nested and which only names its id. The SourceFiles tests write real files into a
 * temporary folder, call startUp() and pass the path of main.valcor to compileSourceFile. Failures
 * are compared as whole messages, so file, line, column and wording are part of what is checked.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "author_test.h"

namespace valcor::test {
namespace {

// The graph's flat operator list is scanned, so an operator stored twice is counted twice however
// it is referred to.
int32_t countOfType(const ProjectGraph& g, int32_t type) {
  int32_t n = 0;
  for (const GraphOperator& op : g.operators) n += op.typeId == type ? 1 : 0;
  return n;
}

TEST(SourceReferences, SharedOperatorIsStoredOnceAndNestedAtFirstUse) {
  CompileResult r = compileText(
      "wood = NoiseBitmap { seed: 3 }\n"
      "project = SequencerOperator(unchecked(BlurBitmap(@wood)), unchecked(CombineBitmap(@wood, @wood)))\n");
  ASSERT_TRUE(r.ok) << r.diagnostics.format();
  EXPECT_EQ(countOfType(r.graph, 2), 1);
  // Ids are a pre-order numbering: project 1, BlurBitmap 2, wood 3 (nested
  // at its first use), CombineBitmap 4 referring to 3 twice.
  EXPECT_EQ(r.operatorIds.at("wood"), 3);
  // Lookup is by id, so at(2) is BlurBitmap, the first to use wood and therefore the one that
  // holds it.
  EXPECT_TRUE(r.graph.at(2).inputs[0].nested);
  ASSERT_EQ(r.graph.at(4).inputs.size(), 2u);
  for (const GraphReference& in : r.graph.at(4).inputs) {
    EXPECT_EQ(in.id, 3);
    EXPECT_FALSE(in.nested);
  }
}

TEST(SourceReferences, NamedInPlaceAndLinkedLater) {
  // A link may name an operator defined in place further on; the block
  // stores the id it will have.
  CompileResult r = compileText(
      "project = SequencerOperator(unchecked(FluidBitmap { fluid: @sim }), unchecked(sim = FluidMesh { speed: 2 }))\n");
  ASSERT_TRUE(r.ok) << r.diagnostics.format();
  // Project is 1 and FluidBitmap 2. The mesh would get 3 whether it was nested under the link or
  // under the sequencer, so the nested flags below are what tell the two apart.
  EXPECT_EQ(r.operatorIds.at("sim"), 3);
  EXPECT_EQ(r.graph.at(2).links.at(2).id, 3);
  EXPECT_FALSE(r.graph.at(2).links.at(2).nested);
  EXPECT_TRUE(r.graph.at(1).inputs[1].nested);
}

TEST(SourceReferences, AnimationInlineByReferenceAndKeys) {
  CompileResult r = compileText(
      "spin = VectorKey { value: (0, 1, 0) }\n"
      "project = SequencerOperator(unchecked(TransformMesh(SphereMesh) {\n"
      "  rotation: path(@spin, rotation)\n"
      "  scale: keys spline { 0s: (1, 1, 1), 1s: (2, 2, 2), 3s: (1, 1, 1) }\n"
      "}))\n");
  ASSERT_TRUE(r.ok) << r.diagnostics.format();
  const GraphOperator& t = r.graph.at(2);
  // One animation comes from the named path and one from the key list, in the order written:
  // rotation, then scale.
  ASSERT_EQ(t.animations.size(), 2u);
  EXPECT_EQ(t.animations[0].parameter, 1u);
  EXPECT_EQ(t.animations[0].channel, 0);
  EXPECT_EQ(r.graph.at(t.animations[0].path.id).typeId, 141);
  // Three keys under one merge path, each a vector key with spline interpolation.
  const GraphOperator& merge = r.graph.at(t.animations[1].path.id);
  EXPECT_EQ(merge.typeId, 144);
  ASSERT_EQ(merge.inputs.size(), 3u);
  const GraphOperator& second = r.graph.at(merge.inputs[1].id);
  EXPECT_EQ(second.typeId, 141);
  // The second key is '1s: (2, 2, 2)': value 0 holds its time, 1.0, value 1 the interpolation, and
  // value 2 the vector, of which the second component is read.
  EXPECT_FLOAT_EQ(second.values.at(0).floats[0], 1.0f);
  EXPECT_EQ(second.values.at(1).ints[0], 1);
  EXPECT_FLOAT_EQ(second.values.at(2).floats[1], 2.0f);
}

class SourceFiles : public ::testing::Test {
 protected:
  // The process id keeps test processes running at the same time out of each other's files. The
  // trailing slash is needed because names are appended directly.
  std::string folder = ::testing::TempDir() + "author_includes_" + std::to_string(::getpid()) + "/";
  void SetUp() override { std::filesystem::create_directories(folder); }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::string write(const std::string& name, const std::string& text) {
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the path is returned. An existing file of that name is replaced.
    std::ofstream(folder + name) << text;
    return folder + name;
  }
};

TEST_F(SourceFiles, IncludesShareOneNamespaceAndAreReadOnce) {
  write("textures.valcor", "include \"common.valcor\"\nwood = BlurBitmap(@base)\n");
  write("common.valcor", "base = NoiseBitmap { seed: 9 }\n");
  std::string main = write("main.valcor",
                           "include \"textures.valcor\"\ninclude \"common.valcor\"\n"
                           "project = SequencerOperator(unchecked(@wood))\n");
  startUp();
  CompileResult r = compileSourceFile(main);
  ASSERT_TRUE(r.ok) << r.diagnostics.format();
  // common.valcor is reached twice, through textures.valcor and from main.valcor, but counts once:
  // main, textures and common make 3. The operators are likewise project, wood and base.
  EXPECT_EQ(r.files.size(), 3u);
  EXPECT_EQ(r.graph.operators.size(), 3u);
}

TEST_F(SourceFiles, IncludeCyclesAreRefused) {
  write("a.valcor", "include \"b.valcor\"\n");
  write("b.valcor", "\n  include \"a.valcor\"\n");
  std::string main = write("main.valcor", "include \"a.valcor\"\nproject = SequencerOperator\n");
  startUp();
  CompileResult r = compileSourceFile(main);
  EXPECT_FALSE(r.ok);
  // The place is that of the include that closes the cycle, on the second line after two spaces.
  // The chain starts at the repeated file, so main.valcor is left out.
  EXPECT_EQ(firstOf(r, Severity::Error),
            folder + "b.valcor:2:3: error: include cycle: a.valcor -> b.valcor -> a.valcor");
}

// A chain of includes, each file including the next, is refused past 100
// files open at once with one error where the chain goes too deep, rather
// than running out of stack.
TEST_F(SourceFiles, IncludesNestedTooDeepAreOneError) {
  const int files = 2000;
  for (int i = 0; i < files; ++i)
    write("chain" + std::to_string(i) + ".valcor",
          (i + 1 < files ? "include \"chain" + std::to_string(i + 1) + ".valcor\"\n" : std::string()) + "x" +
              std::to_string(i) + " = FlatBitmap\n");
  std::string main = write("main.valcor", "include \"chain0.valcor\"\nproject = SequencerOperator(unchecked(@x0))\n");
  startUp();
  CompileResult r = compileSourceFile(main);
  EXPECT_FALSE(r.ok);
  // main.valcor is the first open file and chain0 the second, so chain98 is the 100th. Its include
  // of chain99 would open the 101st and is the statement reported.
  EXPECT_EQ(firstOf(r, Severity::Error), folder + "chain98.valcor:1:1: error: includes nested deeper than 100 files: "
                                                  "include the files from fewer levels");
  // Unused definitions such as x1 must add no warnings here. The message is cut to 600 characters
  // so that a failure with many diagnostics stays readable.
  EXPECT_EQ(r.diagnostics.all().size(), 1u) << r.diagnostics.format().substr(0, 600);
}

TEST_F(SourceFiles, MissingIncludeNamesTheStatement) {
  std::string main = write("main.valcor", "project = SequencerOperator\ninclude \"nothing.valcor\"\n");
  startUp();
  CompileResult r = compileSourceFile(main);
  EXPECT_EQ(firstOf(r, Severity::Error), main + ":2:1: error: cannot read included file 'nothing.valcor'");
}

// Only regular files are read: a device or a folder named by an include would
// otherwise be read without end or fail late.
TEST_F(SourceFiles, IncludesOfDevicesAndFoldersAreRefused) {
  const std::string fifo = folder + "pipe.valcor";
  // Opening a FIFO for reading normally blocks until a writer appears, so a compiler that opened
  // it without checking its type would hang here instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (const std::string& target : {std::string("/dev/zero"), folder, fifo}) {
    std::string main = write("main.valcor", "project = SequencerOperator\ninclude \"" + target + "\"\n");
    startUp();
    CompileResult r = compileSourceFile(main);
    EXPECT_EQ(firstOf(r, Severity::Error), main + ":2:1: error: cannot read included file '" + target + "'");
  }
}

}  // namespace
}  // namespace valcor::test
