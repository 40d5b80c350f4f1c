/*
 * Checks that a project block turns into a linked operator graph, or is rejected without leaving a
 * store behind. Well-formed cases are described as nested ProjectRecord values and pass through
 * the writer and the loader; malformed ones are given as raw bytes per stream, joined by blockOf
 * and handed to loadProject. Operators get ids in the order their records are read, starting with
 * 1 for the root, and references between records use those ids. Types, stores, named lists and the
 * song handler are global, so the fixture resets all but the types around each test. Problems that
 * can be tolerated appear as warnings, others as an error text naming the record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "test_types.h"

namespace valcor {
namespace {

using test::blockOf;
using test::writeAndLoad;

// A handler left over from one test would receive the song bytes of the next, so TearDown removes
// it along with the stores and lists.
class Loading : public ::testing::Test {
 protected:
  void SetUp() override {
    test::registerTestTypes();
    destroyAll();
    clearNamedLists();
  }
  void TearDown() override {
    destroyAll();
    clearNamedLists();
    setSongDataHandler(nullptr);
  }
  // Bypasses the writer, which refuses some of the input that the loader has to cope with.
  LoadResult loadStreams(const StreamBytes& s) {
    std::vector<uint8_t> block = blockOf(s);
    return loadProject(block.data(), block.size());
  }
  // A failed load leaves no store, so the count is checked before store 0 is touched.
  uint32_t operatorCount() { return storeCount() == 0 ? 0 : storeAt(0)->operatorCount(); }
};

TEST(Registry, FirstRegistrationWins) {
  test::registerTestTypes();
  auto& registry = OperatorRegistry::instance();
  // Static, so both creators can set it without captures and keep the plain function form used for
  // registration.
  static int which = 0;
  auto first = []() -> Operator* {
    which = 1;
    return new test::LeafOperator();
  };
  auto second = []() -> Operator* {
    which = 2;
    return new test::LeafOperator();
  };
  EXPECT_TRUE(registry.registerType(5, "First", first));
  // A refused registration leaves no trace: the creator, the name and the name lookup all remain
  // those of the first call.
  EXPECT_FALSE(registry.registerType(5, "Second", second));
  delete registry.create(5);
  EXPECT_EQ(which, 1);
  EXPECT_STREQ(registry.nameOf(5), "First");
  EXPECT_EQ(registry.typeIdOf("First"), 5);
  EXPECT_EQ(registry.typeIdOf("Second"), -1);
  // Type 3 has to stay unregistered, because the tests for unknown types further down rely on it.
  EXPECT_EQ(registry.create(3), nullptr);
  EXPECT_EQ(registry.nameOf(3), nullptr);
}

TEST_F(Loading, TwentyOneByteProjectLoadsTwoSequencers) {
  StreamBytes s;
  s[1] = {0x00, 0x68, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  LoadResult r = loadStreams(s);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.warnings.empty());
  ASSERT_EQ(operatorCount(), 2u);
  Operator* root = rootOperator();
  EXPECT_EQ(root->id, 1);
  EXPECT_EQ(root->typeId(), 103);
  // The second sequencer hangs on link parameter 2, so it does not count as an input even though
  // its record is nested in the root's.
  EXPECT_EQ(root->inputCount(), 0u);
  EXPECT_EQ(root->parameter(0)->asInt(), 1);
  EXPECT_EQ(root->parameter(2)->linkId(), 2);
  EXPECT_EQ(root->parameter(5)->linkId(), 0);
  EXPECT_STREQ(root->parameter(1)->asText(), "Unnamed");
  Operator* second = findOperator(2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->typeId(), 103);
  EXPECT_EQ(second->parameter(0)->asInt(), 0);
  EXPECT_EQ(root->linkTarget(2, CategorySequencer), second);
  ASSERT_EQ(second->linkers.size(), 1u);
  // Linking also fills the reverse direction: the target lists the id of the operator that links
  // to it.
  EXPECT_EQ(second->linkers[0], 1);
}

// A null pointer with length 0 stands for an absent block and gives a default project, while a
// real pointer with length 0 is an error, as the next test shows.
TEST_F(Loading, EmptyBlockCreatesOnlyTheRoot) {
  LoadResult r = loadProject(nullptr, 0);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(operatorCount(), 1u);
  EXPECT_EQ(rootOperator()->id, 1);
}

TEST_F(Loading, ABlockTooShortOrTooLongIsNotAProjectBlock) {
  struct Case {
    size_t length;
    const char* error;
  } cases[] = {
      {0, "an empty file is not a project block"},
      {3, "not a project block: 3 bytes cannot hold the 4-byte length of the first stream"},
      {4, ""},
      {MaximumBlockBytes, ""},
      {MaximumBlockBytes + 1, "not a project block: 1073741825 bytes is more than the 1024 MiB a block may hold"},
      {size_t(1) << 32, "not a project block: 4294967296 bytes is more than the 1024 MiB a block may hold"},
  };
  for (const Case& c : cases) EXPECT_EQ(checkBlockLength(c.length), c.error) << c.length;
  const uint8_t bytes[3] = {0, 0, 0};
  LoadResult r = loadProject(bytes, 3);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, cases[1].error);
  EXPECT_EQ(storeCount(), 0u);
  // A present block of length 0 is an empty file, not the absent block.
  r = loadProject(bytes, 0);
  EXPECT_FALSE(r.ok);
  // Four zero bytes: stream 0 is empty and the rest are clamped to nothing.
  std::vector<uint8_t> four(4, 0);
  r = loadProject(four.data(), four.size());
  EXPECT_TRUE(r.ok) << r.error;
}

TEST_F(Loading, LoadingTwiceStartsAgain) {
  ProjectRecord root;
  root.input(ProjectRecord(1)).input(ProjectRecord(1));
  ASSERT_TRUE(writeAndLoad(root).ok);
  OperatorStore* first = storeAt(0);
  EXPECT_EQ(operatorCount(), 3u);
  ASSERT_TRUE(writeAndLoad(ProjectRecord()).ok);
  // The second load replaces the store instead of adding one, and ids start at 1 again.
  EXPECT_EQ(storeCount(), 1u);
  EXPECT_NE(storeAt(0), nullptr);
  EXPECT_EQ(operatorCount(), 1u);
  EXPECT_EQ(rootOperator()->id, 1);
  (void)first;
}

TEST_F(Loading, IdsArePreOrderAndUsersAreInIdOrder) {
  // root(1) <- a(2) <- leaf(3); b(4) and c(5) also use leaf 3.
  ProjectRecord a(2);
  a.input(ProjectRecord(1));
  ProjectRecord root;
  // Passing a record nests a new operator, while passing a number refers to an existing one by id.
  // Three of the five operators thus share leaf 3.
  root.input(std::move(a)).input(ProjectRecord(2).input(3)).input(ProjectRecord(2).input(3));
  LoadResult r = writeAndLoad(root);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(operatorCount(), 5u);
  // Indexed by id - 1, since ids start at 1.
  const int32_t types[] = {103, 2, 1, 2, 2};
  for (int32_t id = 1; id <= 5; ++id) EXPECT_EQ(findOperator(id)->typeId(), types[id - 1]) << id;
  Operator* leaf = findOperator(3);
  ASSERT_EQ(leaf->users.size(), 3u);
  EXPECT_EQ(leaf->users[0]->id, 2);
  EXPECT_EQ(leaf->users[1]->id, 4);
  EXPECT_EQ(leaf->users[2]->id, 5);
}

TEST_F(Loading, AnimationMarkerIsTheTypeItselfAndLinkersRepeat) {
  ProjectRecord op(2);
  // The nested path becomes operator 3, after the root and this operator. The second animate call
  // reuses it by that id.
  op.animate(6, ProjectRecord(146)).animate(7, 3);
  ProjectRecord root;
  root.input(std::move(op));
  LoadResult r = writeAndLoad(root);
  ASSERT_TRUE(r.ok) << r.error;
  Operator* path = findOperator(3);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->typeId(), 146);
  Operator* animated = findOperator(2);
  EXPECT_TRUE(animated->parameter(6)->animated);
  EXPECT_EQ(animated->parameter(7)->pathId, 3);
  // There is one entry per animated parameter, not per operator, so 2 appears twice.
  ASSERT_EQ(path->linkers.size(), 2u);
  EXPECT_EQ(path->linkers[0], 2);
  EXPECT_EQ(path->linkers[1], 2);
}

// Sets nearly every parameter of one type 2 operator and compares what comes back. Exact
// comparison is used where the stored form keeps the value; the others allow for the rounding of a
// shorter encoding.
TEST_F(Loading, EveryCodeRoundTripsThroughTheWriter) {
  ProjectRecord op(2);
  op.set(0, ProjectValue::ofInt(-123456789))
      .set(1, ProjectValue::ofInt(200))
      .set(2, ProjectValue::ofInt(0xA5))
      .set(3, ProjectValue::ofInt(1))
      .set(4, ProjectValue::ofText("hello"))
      .set(5, ProjectValue::ofText(std::string(255, 'w')))
      .set(6, ProjectValue::ofFloat(24.0f))
      .set(7, ProjectValue::ofFloats({-1.5f, 0.25f, 0, 0}))
      .set(8, ProjectValue::ofFloats({3.14159f, 2.71828f, -1e6f, 0}))
      .set(9, ProjectValue::ofFloats({0.1f, 0.2f, 0.3f, 0.4f}))
      .set(10, ProjectValue::ofFloats({1.0f, 128.0f / 255.0f, 0.0f, 0.0f}))
      .set(11, ProjectValue::ofFloats({0.2f, 0.4f, 0.6f, 0.8f}))
      .set(12, ProjectValue::ofInts({1, -2, 0, 0}))
      .set(13, ProjectValue::ofInts({3, 4, 5, 0}))
      .set(14, ProjectValue::ofInts({6, 7, 8, INT32_MIN}))
      .set(17, ProjectValue::ofBytes({0x14, 0xC0, 0x00}))
      .set(18, ProjectValue::ofNamedList("list", {1, 2, 3}))
      .set(19, ProjectValue::ofSongName("tune"));
  // Id 3 is the leaf nested under parameter 20. Parameter 16 names it before its record has been
  // read, so references can only be resolved once all records are in.
  op.link(16, 3).link(20, ProjectRecord(1));  // a link may name a later operator
  ProjectRecord root;
  root.input(std::move(op));
  LoadResult r = writeAndLoad(root);
  ASSERT_TRUE(r.ok) << r.error;
  Operator* o = findOperator(2);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->parameter(0)->asInt(), -123456789);
  EXPECT_EQ(o->parameter(1)->asInt(), 200);
  EXPECT_EQ(o->parameter(2)->asByte(), 0xA5);
  EXPECT_EQ(o->parameter(3)->asByte(), 1);
  EXPECT_STREQ(o->parameter(4)->asText(), "hello");
  EXPECT_EQ(std::string(o->parameter(5)->asText()), std::string(255, 'w'));
  EXPECT_EQ(o->parameter(6)->asFloat(), 24.0f);
  EXPECT_EQ(o->parameter(7)->asFloat(0), -1.5f);
  EXPECT_EQ(o->parameter(7)->asFloat(1), 0.25f);
  EXPECT_EQ(o->parameter(7)->asFloat(2), 3.0f) << "unread components keep the default";
  const float float3[] = {3.14159f, 2.71828f, -1e6f};
  // The tolerance grows with the value, because the rounding error is relative: about 0.0001 for
  // 3.14159 but 31 for -1e6.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(o->parameter(8)->asFloat(i), float3[i], std::fabs(float3[i]) * 3.1e-5f);
  EXPECT_NEAR(o->parameter(9)->asFloat(3), 0.4f, 1e-5f);
  EXPECT_EQ(o->parameter(10)->asFloat(0), 1.0f);
  EXPECT_FLOAT_EQ(o->parameter(10)->asFloat(1), 0.50196081f);
  EXPECT_EQ(o->parameter(10)->asFloat(2), 0.0f);
  EXPECT_EQ(o->parameter(10)->asFloat(3), 1.0f) << "loading an RGB colour sets alpha to 1";
  // Half a step of an 8-bit channel, the largest error that rounding to the nearest of 255 steps
  // can cause.
  EXPECT_NEAR(o->parameter(11)->asFloat(3), 0.8f, 0.5f / 255.0f);
  EXPECT_EQ(o->parameter(12)->asInt(1), -2);
  EXPECT_EQ(o->parameter(13)->asInt(2), 5);
  EXPECT_EQ(o->parameter(13)->asInt(3), 4) << "Integer3 leaves the fourth default";
  EXPECT_EQ(o->parameter(14)->asInt(3), INT32_MIN);
  EXPECT_EQ(o->parameter(16)->linkId(), 3);
  ASSERT_EQ(o->parameter(17)->bufferLength(), 3u);
  EXPECT_EQ(o->parameter(17)->bufferBytes()[1], 0xC0);
  EXPECT_STREQ(o->parameter(18)->asText(), "list");
  EXPECT_STREQ(o->parameter(19)->asText(), "tune");
  EXPECT_EQ(o->parameter(20)->linkId(), 3);
  ASSERT_EQ(namedListCount(), 1u);
  EXPECT_STREQ(namedListAt(0)->name, "list");
  // Only parameter 18 carried a list, so the other names, such as the song's, must not create one.
  EXPECT_EQ(namedListAt(0)->bytes->size(), 3u);
}

TEST_F(Loading, SongBytesGoToTheRegisteredHandler) {
  static std::vector<uint8_t> received;
  static std::string name;
  received.clear();
  ProjectRecord root;
  root.set(4, ProjectValue::ofSong("tune", {9, 8, 7}));
  ASSERT_TRUE(writeAndLoad(root).ok);
  EXPECT_STREQ(rootOperator()->parameter(4)->asText(), "tune") << "without a handler the name is kept";
  // The handler has no captures, so it delivers its results through the two static variables. It
  // copies the bytes before returning, as they are only handed over as a pointer and a length.
  setSongDataHandler([](const uint8_t* bytes, uint32_t length, const char* n, std::string&) {
    received.assign(bytes, bytes + length);
    name = n;
    return true;
  });
  ASSERT_TRUE(writeAndLoad(root).ok);
  EXPECT_EQ(received, (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_EQ(name, "tune");
  // A handler that rejects the bytes fails the load with its reason.
  setSongDataHandler([](const uint8_t*, uint32_t, const char*, std::string& error) {
    error = "widths above 32 bits";
    return false;
  });
  LoadResult rejected = writeAndLoad(root);
  EXPECT_FALSE(rejected.ok);
  // The loader puts the record, the parameter and the song name in front of the handler's own
  // reason.
  EXPECT_EQ(rejected.error, "record 1: parameter 4 (song): song \"tune\" rejected: widths above 32 bits");
  EXPECT_EQ(storeCount(), 0u);
}

TEST_F(Loading, NamedListsKeepTheFirstOfEachName) {
  // Longer than the 64-byte name field. The same name with "tail" added differs only beyond byte
  // 64, so it counts as a duplicate and its list {4} is dropped.
  std::string longName(80, 'n');
  ProjectRecord root;
  root.input(ProjectRecord(2).set(18, ProjectValue::ofNamedList("a", {1})))
      .input(ProjectRecord(2).set(18, ProjectValue::ofNamedList("a", {2, 2})))
      .input(ProjectRecord(2).set(18, ProjectValue::ofNamedList(longName, {3})))
      .input(ProjectRecord(2).set(18, ProjectValue::ofNamedList(longName + "tail", {4})));
  ASSERT_TRUE(writeAndLoad(root).ok);
  ASSERT_EQ(namedListCount(), 2u);
  EXPECT_EQ(namedListAt(0)->bytes->size(), 1u);
  // Names are compared over their 64-byte field, which holds no terminator here.
  EXPECT_EQ((*namedListAt(1)->bytes)[0], 3);
  // A bounded length is required here: with all 64 bytes used, a plain string function would read
  // past the field.
  EXPECT_EQ(textLengthN(namedListAt(1)->name, 64), 64u);
}

TEST_F(Loading, DanglingInputReferenceGivesNullInputAndWarning) {
  ProjectRecord root;
  root.input(7);
  LoadResult r = writeAndLoad(root);
  ASSERT_TRUE(r.ok) << r.error;
  // The slot is kept and holds null, so the positions of other inputs would not shift. Code that
  // walks the inputs must therefore expect null.
  ASSERT_EQ(rootOperator()->inputCount(), 1u);
  EXPECT_EQ(rootOperator()->input(0), nullptr);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find("operator 7"), std::string::npos);
}

// One rejected block: a label for failure output, the raw streams, and a text that has to occur
// somewhere in the loader's error.
struct BadBlock {
  const char* what;
  StreamBytes streams;
  const char* error;
};

TEST_F(Loading, InvalidBlocksAreRejectedWithTheRecord) {
  std::vector<BadBlock> cases;
  {
    BadBlock b{"unknown type", {}, "record 2: unknown operator type 3"};
    b.streams[1] = {4};  // input marker 4 nests type 3
    cases.push_back(b);
  }
  {
    BadBlock b{"nesting", {}, "record 1025: records nested deeper than 1024"};
    // The root is record 1 and each byte opens one level more, so record 1024 is the deepest
    // allowed and the next one fails. The 5000 bytes make sure that the depth limit is reached
    // before the data runs out.
    b.streams[1].assign(5000, 0x02);  // every record nests another type 1 record
    cases.push_back(b);
  }
  {
    BadBlock b{"buffer past stream", {}, "record 2: parameter 17 (buffer): Buffer of 300 bytes runs past the end of stream 9"};
    // Root: input marker 3 nests type 2; that record: no inputs, two absent links,
    // no animations, then 17 absent values and a present Buffer.
    b.streams[1] = {3, 0, 0, 0, 0};
    for (int i = 0; i < 17; ++i) b.streams[1].push_back(0);
    b.streams[1].push_back(1);
    // The length is split over two streams, low byte here and high byte in stream 3: 44 + 1 * 256
    // = 300. Stream 9 holds just three bytes, so the length must be checked before copying.
    b.streams[2] = {44};
    b.streams[3] = {1};
    b.streams[9] = {1, 2, 3};
    cases.push_back(b);
  }
  {
    BadBlock b{"list past stream", {}, "record 1: parameter 4 (song): list of 4000 bytes runs past the end of stream 1"};
    // Root: no inputs, two absent links, no animations, four absent values,
    // then a song with its data flag set.
    b.streams[1] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
    // Split the same way: 0xA0 + 0x0F * 256 = 160 + 3840 = 4000.
    b.streams[2] = {0xA0};
    b.streams[3] = {0x0F};
    b.streams[9] = {0};
    cases.push_back(b);
  }
  {
    // The records themselves are readable here; the fault only appears once the link is resolved
    // to the operator that holds it.
    BadBlock b{"root is its own loading sequence", {}, "cycle through operator 1 (TestRoot, type 103)"};
    b.streams[1] = {0, 1, 0};  // no inputs; link 2 references id 1
    b.streams[2] = {1};
    b.streams[3] = {0};
    cases.push_back(b);
  }
  {
    BadBlock b{"too many operators", {}, "record 1000001: more than 1000000 operators in one block"};
    // The root's inputs: a million and one nested leaves without sections.
    for (uint32_t i = 0; i < MaximumOperators + 1; ++i) b.streams[1].insert(b.streams[1].end(), {2, 0, 0});
    cases.push_back(b);
  }
  for (const BadBlock& c : cases) {
    LoadResult r = loadStreams(c.streams);
    EXPECT_FALSE(r.ok) << c.what;
    // A substring is enough, so a case may leave out the surrounding text.
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.what << ": " << r.error;
    EXPECT_EQ(storeCount(), 0u) << c.what << ": everything built is destroyed";
  }
}

TEST_F(Loading, CyclesThroughLinksPathsAndInputsAreRejected) {
  // An operator linking itself.
  ProjectRecord self(2);
  // The operator is record 2, right after the root, so this link points back at itself.
  self.link(16, 2);
  ProjectRecord root;
  root.input(std::move(self));
  LoadResult r = writeAndLoad(root);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("cycle through operator 2"), std::string::npos) << r.error;

  // A path whose parameter is animated by the operator it animates.
  ProjectRecord path(146);
  // The path is nested as record 3 and refers back to 2, the operator it drives. The cycle runs
  // through two animations without any link or input.
  path.animate(0, 2);
  ProjectRecord op(2);
  op.animate(6, std::move(path));
  ProjectRecord root2;
  root2.input(std::move(op));
  r = writeAndLoad(root2);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("cycle"), std::string::npos) << r.error;

  // A link forward to an operator whose input comes back.
  ProjectRecord a(2);
  a.link(16, 3);
  ProjectRecord root3;
  // The second input is record 3. Operator 2 links forward to it and it takes 2 as input, so the
  // cycle mixes both kinds of reference and is visible only after both are read.
  root3.input(std::move(a)).input(ProjectRecord(2).input(2));
  r = writeAndLoad(root3);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(storeCount(), 0u);
}

TEST_F(Loading, AnimationOfAMissingParameterIsReadAndDiscarded) {
  // The root has six parameters; parameter 9 does not exist. Its nested path
  // record is still read so that the records after it stay in step.
  // Root: no inputs, links 0 and 0, animation of parameter 9 by a nested
  // type 146 record (no inputs, no animations, three absent values), end of
  // animations, then the values: parameter 0 present with 2, five absent.
  StreamBytes s;
  // The animation marker is 10 for parameter 9, one above the index, which leaves 0 free to end
  // the list.
  s[1] = {0, 0, 0, 10, 146, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0};
  LoadResult r = loadStreams(s);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find("parameter 9"), std::string::npos) << r.warnings[0];
  // Only the animation is dropped: the stray path still becomes operator 2, so later ids match
  // what the references in the block assume.
  EXPECT_EQ(operatorCount(), 2u);
  EXPECT_EQ(findOperator(2)->typeId(), 146);
  EXPECT_EQ(rootOperator()->parameter(0)->asInt(), 2) << "the values after the stray record are read in step";
  for (uint32_t i = 0; i < rootOperator()->parameterCount(); ++i) EXPECT_FALSE(rootOperator()->parameter(i)->animated);
}

TEST_F(Loading, TruncatedContainerIsClampedWithAWarning) {
  StreamBytes s;
  s[1] = {0, 0, 0, 0, 1, 2};
  std::vector<uint8_t> block = blockOf(s);
  // The length stored for stream 1 now exceeds what is left, so it is cut down to the available
  // bytes. The load still succeeds and the warning is the only sign of the loss.
  block.resize(30);  // cuts into stream 1
  LoadResult r = loadProject(block.data(), block.size());
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_FALSE(r.warnings.empty());
  EXPECT_NE(r.warnings[0].find("clamped"), std::string::npos);
}

TEST_F(Loading, TextValuesAreAlwaysTerminated) {
  ProjectRecord root;
  root.set(1, ProjectValue::ofText(std::string(300, 'x')));
  ASSERT_TRUE(writeAndLoad(root).ok);
  // Of 300 characters 255 survive, the same length that the round-trip test above uses as its
  // longest text.
  EXPECT_EQ(std::strlen(rootOperator()->parameter(1)->asText()), 255u);
}

TEST_F(Loading, WriterRejectsWhatTheFormatCannotHold) {
  test::registerTestTypes();
  std::vector<uint8_t> block;
  std::string error;
  ProjectWriter writer;
  EXPECT_FALSE(writer.write(ProjectRecord().input(ProjectRecord(3)), block, &error));
  EXPECT_NE(error.find("unknown operator type 3"), std::string::npos) << error;
  // References are stored as a low and a high byte, so an id above 65535 cannot be written.
  EXPECT_FALSE(writer.write(ProjectRecord().input(70000), block, &error));
  // Parameter 1 of the root holds text, and the writer checks the declared parameter type before
  // it accepts a reference.
  EXPECT_FALSE(writer.write(ProjectRecord().link(1, 2), block, &error));
  EXPECT_NE(error.find("not a Link"), std::string::npos) << error;
  // The length of the song data has the same two-byte form, so 70000 bytes are refused instead of
  // being written with a truncated length.
  EXPECT_FALSE(writer.write(ProjectRecord().set(4, ProjectValue::ofSong("s", std::vector<uint8_t>(70000))), block, &error));
}

}  // namespace
}  // namespace valcor
