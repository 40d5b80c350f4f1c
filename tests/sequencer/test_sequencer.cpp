/*
 * Checks the timeline and the sequencer operator that fills it. The first tests drive a bare
 * Timeline: adding items, merging, and looking up what is active. The playback tests put entries
 * on a sequencer's inputs, run one full evaluation so that their items are merged into its
 * timeline, then call process with a global time and check which entries ran, at what local time,
 * and whether the sequencer executed again. Audio is a fake registered through setSequencerAudio,
 * which lets tests count locks and hand-overs. The last test takes a graph through writer and
 * loader before playing it.
 */
#include <string>
#include <vector>

#include "ops/loader.h"
#include "ops/writer.h"
#include "support.h"

namespace valcor {
namespace {

using test::CountingSequencer;
using test::FakeAudio;
using test::ProbeOperator;
using test::SequencerTest;
using test::TestEntry;

// Value-initialised, so the fields a test leaves alone are never indeterminate.
TimelineItem itemAt(float start, float duration) {
  TimelineItem item{};
  item.start = start;
  item.duration = duration;
  return item;
}

// ---- Timeline --------------------------------------------------------------------

TEST(Timeline, StartsEmptyWithFourToThree) {
  Timeline timeline;
  EXPECT_EQ(timeline.endTime, 0.0f);
  EXPECT_EQ(timeline.aspect, 1.3333334f);
  EXPECT_EQ(timeline.targetA, nullptr);
  EXPECT_EQ(timeline.targetB, nullptr);
  for (const auto& track : timeline.tracks) EXPECT_TRUE(track.empty());
}

// The latest end, 24 + 17 = 41, belongs to the second item; the third ends at 6. An end time taken
// from the last item added would fail here.
TEST(Timeline, EndTimeIsTheLatestItemEnd) {
  Timeline timeline;
  timeline.addItem(itemAt(0, 24), 0);
  timeline.addItem(itemAt(24, 17), 3);
  timeline.addItem(itemAt(5, 1), 15);
  EXPECT_EQ(timeline.endTime, 41.0f);
  timeline.clear();
  EXPECT_EQ(timeline.endTime, 0.0f);
  for (const auto& track : timeline.tracks) EXPECT_TRUE(track.empty());
  // Clearing drops the items but keeps the track's storage, so a rebuild can reuse it.
  EXPECT_GT(timeline.tracks[0].capacity, 0u);
}

TEST(Timeline, TrackNumbersOutsideTheSixteenAreIgnored) {
  Timeline timeline;
  // -1 and 16 lie just outside the valid range 0 to 15. An item that was wrongly accepted would
  // show as an end time of 50.
  for (int32_t track : {-1, 16, 1000}) timeline.addItem(itemAt(0, 50), track);
  EXPECT_EQ(timeline.endTime, 0.0f);
  for (const auto& t : timeline.tracks) EXPECT_TRUE(t.empty());
  EXPECT_EQ(timeline.activeItem(1, -1), nullptr);
  EXPECT_EQ(timeline.activeItem(1, 16), nullptr);
}

// The two windows on track 4 are [10, 15) and [12, 22). From 12 up to 15 both contain the time and
// the item added first wins; at exactly 15 the first has ended, so the second takes over.
TEST(Timeline, ActiveItemExcludesTheEndAndPrefersTheFirstAdded) {
  Timeline timeline;
  TimelineItem first = itemAt(10, 5);
  first.blendMode = 1;
  TimelineItem second = itemAt(12, 10);
  second.blendMode = 2;
  timeline.addItem(first, 4);
  timeline.addItem(second, 4);
  struct Case {
    float t;
    int32_t blendMode;  // 0: nothing active
  };
  const Case cases[] = {{9.99f, 0}, {10, 1}, {12, 1}, {14.99f, 1}, {15, 2}, {21.99f, 2}, {22, 0}};
  for (const Case& c : cases) {
    const TimelineItem* item = timeline.activeItem(c.t, 4);
    if (c.blendMode == 0) {
      EXPECT_EQ(item, nullptr) << c.t;
    } else {
      ASSERT_NE(item, nullptr) << c.t;
      EXPECT_EQ(item->blendMode, c.blendMode) << c.t;
    }
  }
  // The lookup is per track: 12 is inside both items, but they are on track 4.
  EXPECT_EQ(timeline.activeItem(12, 5), nullptr);
  // With the end excluded, an item of zero duration has an empty window and is not active even at
  // its own start.
  Timeline zero;
  zero.addItem(itemAt(3, 0), 0);
  EXPECT_EQ(zero.activeItem(3, 0), nullptr);
}

// Merging appends: the items of b follow those already on the same track, in the order b held
// them, and track 7 stays track 7. The end time becomes the larger one, here 2 + 30 = 32.
TEST(Timeline, MergeKeepsTrackNumbersAndOrder) {
  Timeline a, b;
  a.addItem(itemAt(0, 1), 2);
  b.addItem(itemAt(1, 1), 2);
  b.addItem(itemAt(2, 30), 7);
  b.addItem(itemAt(3, 1), 2);
  a.merge(b);
  ASSERT_EQ(a.tracks[2].size(), 3u);
  EXPECT_EQ(a.tracks[2][0].start, 0.0f);
  EXPECT_EQ(a.tracks[2][1].start, 1.0f);
  EXPECT_EQ(a.tracks[2][2].start, 3.0f);
  ASSERT_EQ(a.tracks[7].size(), 1u);
  EXPECT_EQ(a.endTime, 32.0f);
  // Here source and destination are the same arrays. The merge must fix the count before appending
  // and survive the storage moving as it grows; three items then become six instead of the loop
  // chasing its own tail.
  a.merge(a);
  EXPECT_EQ(a.tracks[2].size(), 6u);
}

// ---- Sequencer operator ----------------------------------------------------------------

TEST_F(SequencerTest, SequencerTypeAndParameters) {
  EXPECT_STREQ(OperatorRegistry::instance().nameOf(103), "SequencerOperator");
  auto* seq = create<SequencerOperator>(103);
  EXPECT_EQ(seq->typeIdValue(), 103);
  EXPECT_EQ(seq->categoryFlag(), CategorySequencer);
  struct Row {
    const char* name;
    ParameterType code;
    float minimum, maximum;
  };
  // Rows stand in parameter index order. The tests below, like saved projects, address parameters
  // by index, so reordering them breaks both: 0 is the aspect, 2 the loading sequence, 4 the song,
  // 5 the effect tree.
  const Row rows[] = {{"aspectRatio", ParameterType::SmallInteger, 0, 0}, {"name", ParameterType::String, 0, 0},
                      {"loadingSequence", ParameterType::Link, 0, 0},     {"songLabel", ParameterType::Label, 0, 0},
                      {"song", ParameterType::SongData, 0, 255},          {"audioEffectTree", ParameterType::Link, 0, 0}};
  ASSERT_EQ(seq->parameterCount(), 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_STREQ(seq->parameter(i)->name, rows[i].name);
    EXPECT_EQ(seq->parameter(i)->type, rows[i].code);
    EXPECT_EQ(seq->parameter(i)->minimum, rows[i].minimum);
    EXPECT_EQ(seq->parameter(i)->maximum, rows[i].maximum);
  }
  EXPECT_STREQ(seq->name(), "Unnamed");
  EXPECT_EQ(seq->parameter(0)->asInt(), 0);
  EXPECT_EQ(seq->parameter(2)->linkId(), 0);
  EXPECT_STREQ(seq->parameter(4)->asText(), "");
  // The result is the address of a Timeline pointer, not of the timeline itself, so a reader
  // dereferences once to reach it. timelineOf must arrive at the same object.
  EXPECT_EQ(*static_cast<Timeline**>(seq->result()), &seq->timeline());
  EXPECT_EQ(timelineOf(seq), &seq->timeline());
}

TEST_F(SequencerTest, AspectRatioSetting) {
  struct Case {
    int32_t setting;
    float aspect;
  };
  // Setting 1 gives 16:9 and 2 gives 16:10. The other values tried, including negative and large
  // ones, fall back to 4:3.
  const Case cases[] = {{0, 1.3333334f}, {1, 1.7777778f}, {2, 1.6f}, {3, 1.3333334f}, {255, 1.3333334f}, {-1, 1.3333334f}};
  for (const Case& c : cases) {
    // A new sequencer for each case, so an aspect left by the previous setting can't hide a
    // missing fallback.
    auto* seq = make<SequencerOperator>();
    seq->parameter(0)->setInt(0, c.setting);
    seq->executeNow(nullptr);
    EXPECT_EQ(seq->timeline().aspect, c.aspect) << c.setting;
  }
}

TEST_F(SequencerTest, LoadingSequenceMustBeASequencer) {
  auto* seq = make<SequencerOperator>();
  EXPECT_EQ(seq->loadingSequence(), nullptr);
  auto* loading = make<SequencerOperator>();
  seq->parameter(2)->setInt(0, loading->id);
  EXPECT_EQ(seq->loadingSequence(), loading);
  // The link id names an existing operator of the wrong kind here, and no operator at all with
  // 9999 below. Both give null, so callers have one case to check.
  seq->parameter(2)->setInt(0, make<ProbeOperator>(CategoryEffect)->id);
  EXPECT_EQ(seq->loadingSequence(), nullptr);
  seq->parameter(2)->setInt(0, 9999);
  EXPECT_EQ(seq->loadingSequence(), nullptr);
}

// A sequencer with entries on its inputs, linked and fully evaluated once.
struct Show {
  CountingSequencer* sequencer;
  std::vector<TestEntry*> entries;
};

// Shared set-up for the playback tests: entry builds an input and startUp brings the finished
// graph to the state in which frames are played. Add all inputs and links before calling startUp.
class SequencerPlayback : public SequencerTest {
 protected:
  // Parameters 0, 1 and 2 of an entry are start, duration and track. Parameter 3, left at its
  // default here, ends up in the item's blendParams.x, which the animation tests rely on.
  TestEntry* entry(float start, float duration, int32_t track) {
    auto* e = make<TestEntry>();
    e->parameter(0)->setFloat(0, start);
    e->parameter(1)->setFloat(0, duration);
    e->parameter(2)->setInt(0, track);
    return e;
  }

  // Links are resolved before anything is evaluated. The full evaluation reaches entries whose
  // window does not contain time 0, so that the timeline is complete from the start; the flag is
  // then cleared because later process calls should follow the windows.
  void startUp(CountingSequencer* seq) {
    store->linkAll();
    seq->setFullEvaluation(true);
    EXPECT_TRUE(seq->process(nullptr, 0, nullptr, nullptr));
    seq->setFullEvaluation(false);
  }
};

TEST_F(SequencerPlayback, FullEvaluationMergesEntryTimelines) {
  auto* seq = make<CountingSequencer>();
  TestEntry* a = entry(0, 24, 0);
  TestEntry* b = entry(24, 17, 0);
  TestEntry* c = entry(3, 2, 9);
  for (Operator* e : {(Operator*)a, (Operator*)b, (Operator*)c}) seq->inputs.append(e);
  seq->parameter(0)->setInt(0, 1);
  startUp(seq);
  const SequencerTimeline& timeline = seq->timeline();
  EXPECT_EQ(seq->executions, 1);
  EXPECT_EQ(timeline.endTime, 41.0f);
  EXPECT_EQ(timeline.aspect, 1.7777778f);
  ASSERT_EQ(timeline.tracks[0].size(), 2u);
  EXPECT_EQ(timeline.tracks[0][0].source, a);
  EXPECT_EQ(timeline.tracks[0][1].source, b);
  ASSERT_EQ(timeline.tracks[9].size(), 1u);
  // At 24 entry a, which covers [0, 24), has just ended and b begins, so back-to-back entries
  // leave no gap.
  EXPECT_EQ(timeline.activeItem(24, 0)->source, b);
}

TEST_F(SequencerPlayback, EntriesAreEvaluatedInsideTheirWindowAtLocalTime) {
  auto* seq = make<CountingSequencer>();
  TestEntry* e = entry(10, 5, 0);
  seq->inputs.append(e);
  startUp(seq);
  e->processTimes.clear();
  struct Case {
    float time;
    bool evaluated;
    float local;
  };
  // Unlike the lookup of the active item, evaluation includes the end of the window: at 15 the
  // entry still runs, at local time 15 - 10 = 5. Just outside either end it is not processed.
  const Case cases[] = {{9.99f, false, 0}, {10, true, 0}, {12.5f, true, 2.5f}, {15, true, 5}, {15.01f, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    e->processTimes.clear();
    seq->process(nullptr, c.time, nullptr, nullptr);
    if (c.evaluated) {
      ASSERT_EQ(e->processTimes.size(), 1u);
      EXPECT_EQ(e->processTimes[0], c.local);
    } else {
      EXPECT_TRUE(e->processTimes.empty());
    }
  }
  // The item is drawn only for 10 <= t < 15.
  EXPECT_NE(seq->timeline().activeItem(10, 0), nullptr);
  EXPECT_EQ(seq->timeline().activeItem(15, 0), nullptr);
}

TEST_F(SequencerPlayback, OverlappingEntriesAreBothEvaluated) {
  auto* seq = make<CountingSequencer>();
  TestEntry* first = entry(0, 10, 3);
  TestEntry* second = entry(5, 10, 3);
  seq->inputs.append(first);
  seq->inputs.append(second);
  startUp(seq);
  seq->process(nullptr, 7, nullptr, nullptr);
  // Nothing is cleared after startUp, so a single time also means that the full evaluation
  // recorded none.
  ASSERT_EQ(first->processTimes.size(), 1u);
  ASSERT_EQ(second->processTimes.size(), 1u);
  // Each entry gets the global time less its own start: 7 - 0 = 7 and 7 - 5 = 2. Being hidden
  // behind the first item doesn't stop the second from being evaluated.
  EXPECT_EQ(first->processTimes[0], 7.0f);
  EXPECT_EQ(second->processTimes[0], 2.0f);
  EXPECT_EQ(seq->timeline().activeItem(7, 3)->source, first);
}

TEST_F(SequencerPlayback, NothingChangedMeansTheSequencerDoesNotExecute) {
  auto* seq = make<CountingSequencer>();
  seq->inputs.append(entry(0, 100, 1));
  startUp(seq);
  EXPECT_EQ(seq->executions, 1);
  // The entry is processed at each of these times, but nothing in it changes, so process returns
  // false and the timeline is left as built.
  for (float t : {1.0f, 2.0f, 2.0f}) EXPECT_FALSE(seq->process(nullptr, t, nullptr, nullptr)) << t;
  EXPECT_EQ(seq->executions, 1);
  EXPECT_EQ(seq->timeline().tracks[1].size(), 1u);
}

// The path runs from 0 at time 0 to 1 at time 10. Global time 7 is local time 5 for an entry
// starting at 2, which gives 0.5.
TEST_F(SequencerPlayback, AnAnimatedEntryRebuildsTheTimeline) {
  auto* seq = make<CountingSequencer>();
  TestEntry* e = entry(2, 10, 1);
  seq->inputs.append(e);
  MergePath* path = create<MergePath>(144);
  path->inputs.append(scalarKey(0, 0));
  path->inputs.append(scalarKey(10, 1));
  test::animateBy(e->parameter(3), path);
  startUp(seq);
  EXPECT_TRUE(seq->process(nullptr, 7, nullptr, nullptr));  // local time 5
  EXPECT_EQ(e->executions, 2);
  EXPECT_EQ(seq->executions, 2);
  // Still one item: executing again replaces the timeline's contents. Without that, each animated
  // frame would add another copy.
  ASSERT_EQ(seq->timeline().tracks[1].size(), 1u);
  EXPECT_EQ(seq->timeline().tracks[1][0].blendParams.x, 0.5f);
  // The same time gives the same animated value, so neither operator has a reason to execute.
  EXPECT_FALSE(seq->process(nullptr, 7, nullptr, nullptr));
  EXPECT_EQ(seq->executions, 2);
}

TEST_F(SequencerPlayback, InputsThatAreNotEntriesAreIgnored) {
  auto* seq = make<CountingSequencer>();
  auto* probe = make<ProbeOperator>(CategoryBitmap);
  auto* key = scalarKey(0, 1);
  seq->inputs.append(probe);
  seq->inputs.append(entry(0, 5, 2));
  seq->inputs.append(key);
  seq->inputs.append(nullptr);
  startUp(seq);
  EXPECT_EQ(seq->timeline().tracks[2].size(), 1u);
  EXPECT_EQ(seq->timeline().endTime, 5.0f);
  probe->processTimes.clear();
  seq->process(nullptr, 1, nullptr, nullptr);
  EXPECT_TRUE(probe->processTimes.empty());
  // Foreign and null inputs are skipped but not removed, so input indices stay as they were.
  EXPECT_EQ(seq->inputCount(), 4u);
}

TEST_F(SequencerPlayback, AudioEffectLinksAreEvaluatedUnderTheLock) {
  setSequencerAudio(FakeAudio::interface());
  auto* seq = make<CountingSequencer>();
  auto* loading = make<CountingSequencer>();
  auto* effect = make<ProbeOperator>(CategoryAudioEffect);
  seq->parameter(2)->setInt(0, loading->id);
  seq->parameter(5)->setInt(0, effect->id);
  // Only linked, not started up, so the process call below is the first execution and the counts
  // start at zero.
  store->linkAll();
  FakeAudio& audio = FakeAudio::current();

  EXPECT_TRUE(seq->process(nullptr, 3, nullptr, nullptr));
  EXPECT_EQ(audio.locks, 1);
  EXPECT_EQ(audio.unlocks, 1);
  EXPECT_EQ(audio.depth, 0);
  ASSERT_EQ(effect->processTimes.size(), 1u);
  EXPECT_EQ(effect->processTimes[0], 3.0f);  // global time
  ASSERT_EQ(effect->executedLocked.size(), 1u);
  EXPECT_TRUE(effect->executedLocked[0]);
  EXPECT_EQ(loading->executions, 1);  // the loading sequence runs, without the lock

  // The lock is taken anew for each process call and released before it returns.
  seq->process(nullptr, 4, nullptr, nullptr);
  EXPECT_EQ(audio.locks, 2);
  EXPECT_EQ(audio.unlocks, 2);

  // With no audio registered the effect is still evaluated, just unlocked.
  setSequencerAudio(nullptr);
  seq->process(nullptr, 5, nullptr, nullptr);
  EXPECT_EQ(effect->processTimes.size(), 3u);
  EXPECT_EQ(audio.locks, 2);
}

TEST_F(SequencerPlayback, SongAndEffectTreeAreHandedOverWhenChanged) {
  setSequencerAudio(FakeAudio::interface());
  auto* seq = make<CountingSequencer>();
  auto* effect = make<ProbeOperator>(CategoryAudioEffect);
  seq->parameter(4)->setText("Tune");
  seq->parameter(5)->setInt(0, effect->id);
  startUp(seq);
  FakeAudio& audio = FakeAudio::current();
  ASSERT_EQ(audio.songs.size(), 1u);
  EXPECT_EQ(audio.songs[0], "Tune");
  ASSERT_EQ(audio.trees.size(), 1u);
  // The audio side receives the effect's result, not the operator.
  EXPECT_EQ(audio.trees[0], effect->result());

  // Executing again with the parameters unchanged hands nothing over.
  seq->markChanged();
  seq->process(nullptr, 1, nullptr, nullptr);
  EXPECT_EQ(seq->executions, 2);
  EXPECT_EQ(audio.songs.size(), 1u);
  EXPECT_EQ(audio.trees.size(), 1u);

  // A link to something that is not an audio effect hands over no tree.
  seq->parameter(5)->setInt(0, make<ProbeOperator>(CategoryBitmap)->id);
  seq->parameter(5)->setChanged(true);
  seq->executeNow(nullptr);
  ASSERT_EQ(audio.trees.size(), 2u);
  // Null is handed over explicitly, so the tree given before doesn't stay in use.
  EXPECT_EQ(audio.trees[1], nullptr);
}

TEST_F(SequencerPlayback, NoAudioRegisteredSkipsTheHandOver) {
  auto* seq = make<CountingSequencer>();
  seq->parameter(4)->setText("Tune");
  seq->parameter(5)->setInt(0, make<ProbeOperator>(CategoryAudioEffect)->id);
  startUp(seq);
  EXPECT_TRUE(FakeAudio::current().songs.empty());
  EXPECT_EQ(seq->executions, 1);
}

// ---- A graph from project data --------------------------------------------------------

TEST_F(SequencerPlayback, LoadedProjectPlays) {
  // The loader creates operators from the type ids in the block, so the test's own entry type has
  // to be registered before loading.
  OperatorRegistry::instance().registerType(TestEntry::TypeId, "TestEntry",
                                            [] { return static_cast<Operator*>(new TestEntry()); });
  setSequencerAudio(FakeAudio::interface());
  // A path (144) with two keys (146), whose parameter 0 is the time and 2 the value: 2 at time 0,
  // rising to 3 at time 10.
  ProjectRecord level(144);
  level.input(ProjectRecord(146).set(0, ProjectValue::ofFloat(0)).set(2, ProjectValue::ofFloat(2)));
  level.input(ProjectRecord(146).set(0, ProjectValue::ofFloat(10)).set(2, ProjectValue::ofFloat(3)));
  ProjectRecord root;
  // The start is left unset and defaults to 0, so the timeline ends at 20 and local time equals
  // global time.
  root.input(ProjectRecord(TestEntry::TypeId)
                 .set(1, ProjectValue::ofFloat(20))
                 .set(2, ProjectValue::ofInt(2))
                 .animate(3, level));
  root.link(2, ProjectRecord(103).set(1, ProjectValue::ofText("Loading")));
  root.set(0, ProjectValue::ofInt(1)).set(1, ProjectValue::ofText("Demo")).set(4, ProjectValue::ofSongName("Tune"));
  std::vector<uint8_t> block;
  std::string error;
  ASSERT_TRUE(ProjectWriter().write(root, block, &error)) << error;
  LoadResult loaded = loadProject(block.data(), block.size());
  ASSERT_TRUE(loaded.ok) << loaded.error;

  auto* seq = dynamic_cast<SequencerOperator*>(rootOperator());
  ASSERT_NE(seq, nullptr);
  EXPECT_STREQ(seq->name(), "Demo");
  ASSERT_NE(seq->loadingSequence(), nullptr);
  EXPECT_STREQ(seq->loadingSequence()->name(), "Loading");
  auto* e = dynamic_cast<TestEntry*>(seq->inputOf(0, CategorySequencerEntry));
  ASSERT_NE(e, nullptr);

  seq->setFullEvaluation(true);
  EXPECT_TRUE(seq->process(nullptr, 0, nullptr, nullptr));
  seq->setFullEvaluation(false);
  EXPECT_EQ(seq->timeline().aspect, 1.7777778f);
  EXPECT_EQ(seq->timeline().endTime, 20.0f);
  ASSERT_EQ(seq->timeline().tracks[2].size(), 1u);
  // The loading sequence executes first and offers its own, empty, song name.
  EXPECT_EQ(FakeAudio::current().songs, (std::vector<std::string>{"", "Tune"}));

  EXPECT_TRUE(seq->process(nullptr, 5, nullptr, nullptr));
  // Halfway between the keys: 2 + (3 - 2) * 5 / 10 = 2.5. The value must reach both the entry's
  // parameter and the rebuilt item.
  EXPECT_EQ(e->parameter(3)->asFloat(), 2.5f);
  EXPECT_EQ(seq->timeline().tracks[2][0].blendParams.x, 2.5f);
  EXPECT_FALSE(seq->process(nullptr, 5, nullptr, nullptr));
  // 25 is past the entry's end at 20, so the entry isn't evaluated and nothing is rebuilt.
  EXPECT_FALSE(seq->process(nullptr, 25, nullptr, nullptr));
}

}  // namespace
}  // namespace valcor
