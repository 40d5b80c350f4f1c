/*
 * Checks that a project block survives being turned into source text and compiled again, byte for
 * byte. Blocks come from several places: records built by hand, generated at random or nested to
 * the limit, compiled source, and altered copies of a compiled block. Most are first given to the
 * loader and the loaded operators destroyed, so that the round trip is tried on blocks the loader
 * takes. expectRoundTrip then does the comparison for all of them. Random parts use fixed seeds
 * and demand a minimum number of blocks that were really compared.
 */
#include <cmath>
#include <limits>
#include <random>

#include "audio/song.h"
#include "author/decompiler.h"
#include "author/graph.h"
#include "author_test.h"
#include "ops/loader.h"
#include "ops/registry.h"

namespace valcor::test {
namespace {

// The type id of ScalarKey, used as a simple operator to hang on links and animations.
constexpr int32_t ScalarKeyType = 146;

// A value of the code that differs from the parameter's default.
ProjectValue otherValue(const ParameterInfo& p, uint32_t salt) {
  // Types without a case below get this value as it is. Both callers sort out labels and links
  // before they ask.
  ProjectValue v;
  switch (p.type) {
    case ParameterType::Integer:
    case ParameterType::Integer2:
    case ParameterType::Integer3:
    case ParameterType::Integer4:
      // The first component rises by 3 to 7, which is enough to make the value differ from the
      // default. Each further one lies 7 lower, which brings in negative numbers: salt 0 adds 3,
      // -4, -11 and -18.
      for (int k = 0; k < 4; ++k) v.ints[size_t(k)] = p.defaultInts[size_t(k)] + 3 + int32_t(salt % 5) - 7 * k;
      return v;
    case ParameterType::SmallInteger:
    case ParameterType::FlagBits:
    case ParameterType::Boolean:
      // Stays within one byte. A default of 255 with salt 0 wraps to 0, and since 1 to 3 is added,
      // a default within the byte range is not met again.
      v.ints[0] = (p.defaultInts[0] + 1 + int32_t(salt % 3)) & 0xFF;
      return v;
    case ParameterType::Float:
    case ParameterType::Float2:
    case ParameterType::Float3:
    case ParameterType::Float4:
      // Salt 0 adds 0.75, -0.75, -2.25 and -3.75. The offsets are odd multiples of a quarter, so
      // none of them is zero.
      for (int k = 0; k < 4; ++k)
        v.floats[size_t(k)] = p.defaultFloats[size_t(k)] + 0.75f + float(salt % 7) - 1.5f * float(k);
      return v;
    case ParameterType::ColorRgb:
    case ParameterType::ColorRgba:
      // Channels are made from bytes, so they are values that a colour with eight bits per channel
      // can have. The cast wraps: salt 16 gives 272, which becomes 16.
      v.floats = {decodeColorChannel(uint8_t(17 * salt)), decodeColorChannel(128), decodeColorChannel(3),
                  decodeColorChannel(uint8_t(200 + salt % 50))};
      return v;
    case ParameterType::String:
    case ParameterType::Text:
      // A quote, a line break and a backslash, the characters that a quoted string in the source
      // has to escape.
      v.text = "text \"" + std::to_string(salt) + "\"\n\\";
      return v;
    case ParameterType::Buffer:
      // Begins as the short program outv t, - and goes on with a byte that depends on the salt, so
      // the buffer is not just that program.
      v.bytes = {0x14, 0xC0, 0x00, uint8_t(salt)};
      return v;
    case ParameterType::NamedList:
      return ProjectValue::ofNamedList("list" + std::to_string(salt), {1, 2, uint8_t(salt)});
    case ParameterType::SongData: {
      // A small but complete song: one instrument, one pattern with a note, and one placement of
      // that pattern. Its name is given both inside the data and beside it.
      SongWriter w;
      w.setName("Song" + std::to_string(salt));
      w.addInstrument(1, std::vector<uint8_t>(99, uint8_t(salt)));
      // The pattern has to exist first, as the note and the placement are entered under the number
      // returned here.
      int32_t p0 = w.addPattern(4, 1);
      w.setNote(p0, 0, 1, 60, 1, 100);
      w.addPlacement(p0, 0, 0);
      std::vector<uint8_t> bytes;
      w.write(bytes);
      return ProjectValue::ofSong("Song" + std::to_string(salt), bytes);
    }
    default:
      return v;
  }
}

// Decompiles the block, compiles the text and expects the same bytes.
void expectRoundTrip(const std::vector<uint8_t>& block, const std::string& what) {
  std::string text, error;
  ASSERT_TRUE(decompileBlock(block, text, error)) << what << ": " << error;
  CompileResult r = compileSourceText(text, "decompiled.valcor");
  ASSERT_TRUE(r.ok) << what << "\n" << r.diagnostics.format() << text;
  // Compares the stored bytes and not the meaning: a different order of records or a default
  // written out would already fail.
  EXPECT_EQ(r.block, block) << what << "\n" << text;
  // And once more from the compiled block.
  std::string again;
  ASSERT_TRUE(decompileBlock(r.block, again, error));
  EXPECT_EQ(again, text) << what;
}

// Every registered type, every parameter away from its default, links to a
// nested operator and the first animatable parameter driven by a path.
TEST(RoundTrip, EveryOperatorTypeWithNonDefaultParameters) {
  startUp();
  TypeTable types;
  Array<int32_t> ids = OperatorRegistry::instance().typeIds();
  // The loop below would pass without checking anything if the registry were empty.
  ASSERT_GT(ids.size(), 40u);
  for (int32_t typeId : ids) {
    const TypeInfo* info = types.byId(typeId);
    ASSERT_NE(info, nullptr);
    ProjectRecord op(typeId);
    bool animated = false;
    // Each parameter takes one of four ways: a label is passed over, a link gets a nested
    // operator, the first one that can be animated gets a path, and the others get a value.
    for (uint32_t i = 0; i < info->parameters.size(); ++i) {
      const ParameterInfo& p = info->parameters[i];
      if (p.type == ParameterType::Label) continue;
      if (p.type == ParameterType::Link) {
        // The parameter's index serves as the key's value, so links that changed places would show
        // up in the bytes.
        op.link(i, ProjectRecord(ScalarKeyType).set(2, ProjectValue::ofFloat(float(i))));
        continue;
      }
      if (!animated && (isFloatAnimated(p.type) || isIntegerAnimated(p.type))) {
        op.animate(i, ProjectRecord(ScalarKeyType).set(0, ProjectValue::ofFloat(2)), int32_t(i % 3));
        animated = true;
        continue;
      }
      // The type id is part of the salt, so the same parameter position gets varying values from
      // type to type.
      op.set(i, otherValue(p, i + uint32_t(typeId)));
    }
    ProjectRecord root(103);
    root.input(std::move(op));
    // When the type under test is itself 103, two of them are nested; the outer one gets a text of
    // its own.
    if (typeId == 103) root.set(1, ProjectValue::ofText("outer"));
    std::vector<uint8_t> block;
    std::string error;
    ASSERT_TRUE(ProjectWriter().write(root, block, &error)) << info->name << ": " << error;
    // Makes sure that the block is one the loader takes before the text form is judged by it.
    LoadResult loaded = loadProject(block.data(), block.size());
    ASSERT_TRUE(loaded.ok) << info->name << ": " << loaded.error;
    destroyAll();
    expectRoundTrip(block, info->name);
  }
}

// Random graphs: operators of random registered types, nested or referring
// to operators already complete, random values, links and animations.
class RandomProject {
 public:
  explicit RandomProject(uint32_t seed) : rng(seed) {
    startUp();
    Array<int32_t> ids = OperatorRegistry::instance().typeIds();
    // 103 is left out of the pool, so it occurs as the root and not inside a project.
    for (int32_t id : ids)
      if (id != 103) typeIds.push_back(id);
    // Animations draw from this smaller pool, since they need an operator of the path category.
    for (int32_t id : typeIds)
      if (types.byId(id)->category == CategoryPath) pathTypes.push_back(id);
  }

  ProjectRecord root() {
    ProjectRecord r(103);
    // The root has id 1. The list of finished ids is not emptied here, so each project takes a new
    // generator, as the test below does.
    nextId = 1;
    fill(r, *types.byId(103), 0);
    return r;
  }

 private:
  // Gives 0 to n - 1 and needs n of at least 1, because n - 1 would wrap at 0. The distribution is
  // left to the standard library, so a seed can give other projects on another one.
  uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }

  ProjectRecord make(int32_t type, int depth) {
    ProjectRecord r(type);
    // Counted before the record is filled, so that a parent has a lower id than what is nested in
    // it, as in the block's pre-order numbering.
    ++nextId;
    fill(r, *types.byId(type), depth);
    return r;
  }

  // A reference to a complete operator, or a record nested here.
  template <typename Add>
  void connect(int depth, const std::vector<int32_t>& pool, Add add) {
    // About one in three connections refers back once something is finished; before that every one
    // is nested.
    if (!closed.empty() && pick(3) == 0) {
      add(ProjectReference::to(closed[pick(uint32_t(closed.size()))]));
      return;
    }
    int32_t id = nextId + 1;
    ProjectRecord nested = make(pool[pick(uint32_t(pool.size()))], depth + 1);
    (void)id;
    add(ProjectReference::of(std::move(nested)));
  }

  // In the order the block stores a record: inputs, links, animations, values.
  void fill(ProjectRecord& r, const TypeInfo& info, int depth) {
    // Kept now, because nested records move nextId on. If the root holds record 2 and that holds
    // 3, nextId is 3 when the root is done, but the id to list is still 1.
    int32_t self = nextId;
    // Up to two inputs, and none from depth 4 on. Links and animations have the same limit, which
    // ends the recursion.
    uint32_t inputs = depth < 4 ? pick(3) : 0;
    for (uint32_t i = 0; i < inputs; ++i)
      connect(depth, typeIds, [&](ProjectReference ref) { r.inputs.push_back(ref); });
    for (uint32_t i = 0; i < info.parameters.size(); ++i) {
      if (info.parameters[i].type != ParameterType::Link || depth >= 4 || pick(2) != 0) continue;
      connect(depth, typeIds, [&](ProjectReference ref) { r.links[i] = ref; });
    }
    std::vector<uint32_t> valued;
    for (uint32_t i = 0; i < info.parameters.size(); ++i) {
      const ParameterInfo& p = info.parameters[i];
      if (p.type == ParameterType::Label || p.type == ParameterType::Link) continue;
      // 0 asks for an animation and 1 for a value; 2 and 3 leave the default. A 0 also leaves the
      // default where the type cannot be animated or the depth limit is reached.
      uint32_t choice = pick(4);
      if (choice == 0 && depth < 4 && (isFloatAnimated(p.type) || isIntegerAnimated(p.type))) {
        // Only nested paths, so that a reference never names something else.
        ProjectRecord path = make(pathTypes[pick(uint32_t(pathTypes.size()))], depth + 1);
        r.animations.push_back(ProjectAnimation{i, ProjectReference::of(std::move(path)), int32_t(pick(3))});
      } else if (choice == 1) {
        r.set(i, otherValue(p, pick(1000)));
      }
    }
    // The id joins the pool only when the record is complete, so it cannot be drawn while the
    // record itself is being filled.
    closed.push_back(self);
  }

  std::mt19937 rng;
  TypeTable types;
  std::vector<int32_t> typeIds, pathTypes;
  std::vector<int32_t> closed;
  // The id given last, not the next free one: make raises it first and then uses it.
  int32_t nextId = 0;
};

TEST(RoundTrip, RandomlyGeneratedProjects) {
  int tested = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    RandomProject generator(seed);
    ProjectRecord root = generator.root();
    std::vector<uint8_t> block;
    std::string error;
    ASSERT_TRUE(ProjectWriter().write(root, block, &error)) << seed << ": " << error;
    LoadResult loaded = loadProject(block.data(), block.size());
    destroyAll();
    if (!loaded.ok) continue;  // a reference into an open record can close a cycle
    expectRoundTrip(block, "seed " + std::to_string(seed));
    ++tested;
  }
  // Projects that the loader refuses are skipped, so at least 30 of the 40 seeds must have been
  // compared.
  EXPECT_GE(tested, 30);
}

// The loader accepts an input that names an operator made later (it finds
// nothing and keeps the input absent); the source says so with unchecked.
TEST(RoundTrip, InputNamingAnOperatorMadeLater) {
  startUp();
  ProjectRecord root(103);
  // The root is 1, the record of type 1 becomes 2 and the one of type 35 becomes 3. The first
  // input therefore names an operator that comes after it.
  root.input(3).input(ProjectRecord(1)).input(ProjectRecord(35));
  std::vector<uint8_t> block;
  ASSERT_TRUE(ProjectWriter().write(root, block));
  LoadResult loaded = loadProject(block.data(), block.size());
  destroyAll();
  ASSERT_TRUE(loaded.ok);
  std::string text, error;
  ASSERT_TRUE(decompileBlock(block, text, error));
  EXPECT_NE(text.find("unchecked(@sphereMesh)"), std::string::npos) << text;
  expectRoundTrip(block, "forward input");
}

// Source forms that the decompiler writes differently (key lists, formulas,
// songs) still give the same block after a second compile.
TEST(RoundTrip, CompileDecompileCompile) {
  // Brings together forms with more than one spelling: a colour in hex, an angle in degrees, key
  // lists, a formula, a song in rows, and operators named apart or in place and used again.
  const char* source =
      "song tune { tempo: 100 instrument 0 { level: 0.5 } pattern a {\n C-4 00 .. | ---\n === .. .. | D-4 00 40\n}\n"
      "  track 0 { a a } }\n"
      "wood = NoiseBitmap { seed: 4 startColor: #204080 }\n"
      "project = SequencerOperator(\n"
      "  unchecked(BlurBitmap(@wood) { gain: keys spline { 0s: 1, 1s: 2, 2s: 1 } }),\n"
      "  unchecked(TransformMesh(ball = SphereMesh { radius: 2 }) { scale: expr { value = (1 + sin(t), 1, 1) } }),\n"
      "  unchecked(MergeMesh(@ball, TransformMesh(@ball) { rotation: (0, 45deg, 0) })),\n"
      "  unchecked(CombineBitmap(@wood, FlatBitmap { fillColor: (1, 0, 0, 0.5) }) { mode: multiply })\n"
      ") { name: \"Round trip\" aspectRatio: aspect16x9 song: @tune }\n";
  CompileResult first = compileText(source);
  ASSERT_TRUE(first.ok) << first.diagnostics.format();
  expectRoundTrip(first.block, "source");
}

}  // namespace
}  // namespace valcor::test

namespace valcor::test {
namespace {

TEST(RoundTrip, InfinitiesAndNotANumber) {
  startUp();
  ProjectRecord root(103);
  float inf = std::numeric_limits<float>::infinity();
  // Not a number is unequal even to itself; the check still works because it compares the block's
  // bytes and not floats.
  root.input(ProjectRecord(37).set(0, ProjectValue::ofFloats({inf, -inf, std::nanf(""), 0})));
  std::vector<uint8_t> block;
  ASSERT_TRUE(ProjectWriter().write(root, block));
  expectRoundTrip(block, "non-finite floats");
}

}  // namespace
}  // namespace valcor::test

namespace valcor::test {
namespace {

// Blocks the loader accepts, whatever their bytes: mutations of a real one.
TEST(RoundTrip, MutatedBlocksTheLoaderAccepts) {
  startUp();
  CompileResult r = compileText(
      "song tune { tempo: 100 instrument 0 { level: 0.5 } pattern a {\n C-4 00 .. | ---\n === .. .. | D-4 00 40\n}\n"
      "  track 0 { a a } }\n"
      "wood = NoiseBitmap { seed: 4 startColor: #204080 }\n"
      "project = SequencerOperator(\n"
      "  unchecked(BlurBitmap(@wood) { gain: keys spline { 0s: 1, 1s: 2, 2s: 1 } }),\n"
      "  unchecked(TextMesh { text: \"Hi\" fontName: \"Serif\" }),\n"
      "  unchecked(TransformMesh(ball = SphereMesh { radius: 2 }) { scale: expr { value = (1 + sin(t), 1, 1) } }),\n"
      "  unchecked(CombineBitmap(@wood, FlatBitmap { fillColor: (1, 0, 0, 0.5) }) { mode: multiply })\n"
      ") { name: \"Mutations\" aspectRatio: aspect16x9 song: @tune }\n");
  ASSERT_TRUE(r.ok) << r.diagnostics.format();
  std::mt19937 rng(5);
  int accepted = 0;
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<uint8_t> block = r.block;
    // One to three bytes per trial. More changes would leave fewer blocks that still load.
    int flips = 1 + int(rng() % 3);
    // Writes at offsets 44 to size - 2, so the first 44 bytes and the last one stay as they are.
    // In a block of 1000 bytes that is 44 to 998. The new byte can happen to equal the old one.
    for (int k = 0; k < flips; ++k) block[44 + rng() % (block.size() - 45)] = uint8_t(rng());
    LoadResult loaded = loadProject(block.data(), block.size());
    destroyAll();
    // A block that loads with warnings is passed over too, as is one that is not recognised as a
    // block.
    if (!loaded.ok || !loaded.warnings.empty() || !looksLikeBlock(block.data(), block.size())) continue;
    // Stream bytes past what the records read cannot be told apart.
    ProjectGraph graph;
    std::string error;
    ASSERT_TRUE(readProjectGraph(block.data(), block.size(), graph, error)) << error;
    // Reading the graph and writing it again drops bytes that no record uses. The text cannot
    // carry those, so the round trip is asked of this rewritten block and not of the altered one.
    std::vector<uint8_t> canonical;
    ASSERT_TRUE(writeProjectGraph(graph, canonical, error)) << error;
    expectRoundTrip(canonical, "mutation " + std::to_string(trial));
    ++accepted;
  }
  // Guards against a test in which nearly every altered block was skipped.
  EXPECT_GT(accepted, 25);
}

}  // namespace
}  // namespace valcor::test

namespace valcor::test {
namespace {

// The deepest block the loader takes: 1,024 records nested in one another.
TEST(RoundTrip, DeepestNesting) {
  startUp();
  // The innermost record. With the 1022 wrapped around it and the root, this makes 1024.
  ProjectRecord chain(35);
  for (int i = 0; i < 1022; ++i) {
    ProjectRecord outer(46);
    // Moved and not copied: copying would duplicate the whole chain again for each level.
    outer.input(std::move(chain));
    chain = std::move(outer);
  }
  ProjectRecord root(103);
  root.input(std::move(chain));
  std::vector<uint8_t> block;
  ASSERT_TRUE(ProjectWriter().write(root, block));
  ASSERT_TRUE(loadProject(block.data(), block.size()).ok);
  destroyAll();
  expectRoundTrip(block, "deep");
}

}  // namespace
}  // namespace valcor::test

namespace valcor::test {
namespace {

// Two animation records for one parameter: the loader keeps the last; the
// source keeps both, the earlier one unchecked.
TEST(RoundTrip, ParameterAnimatedTwice) {
  startUp();
  ProjectRecord sphere(35);
  // The two paths differ only in their value, 1 and 2, so the text shows which of them was marked
  // as unchecked.
  sphere.animate(1, ProjectRecord(146).set(2, ProjectValue::ofFloat(1)), 0);
  sphere.animate(1, ProjectRecord(146).set(2, ProjectValue::ofFloat(2)), 0);
  ProjectRecord root(103);
  root.input(std::move(sphere));
  std::vector<uint8_t> block;
  ASSERT_TRUE(ProjectWriter().write(root, block));
  ASSERT_TRUE(loadProject(block.data(), block.size()).ok);
  destroyAll();
  std::string text, error;
  ASSERT_TRUE(decompileBlock(block, text, error));
  // The path with value 1 was added first, so it is the one to be marked. Channel 0 is written as
  // rotation.
  EXPECT_NE(text.find("radius: unchecked(path(ScalarKey { value: 1 }, rotation))"), std::string::npos) << text;
  expectRoundTrip(block, "animated twice");
  // Without unchecked, the compiler refuses a second animation of the same parameter.
  EXPECT_FALSE(compileText(around("SphereMesh { radius: path(ScalarKey) radius: path(ScalarKey) }")).ok);
}

}  // namespace
}  // namespace valcor::test
