// Times written in the song's beats and bars: entry times, durations, key
// times and formulas follow the tempo of the song the project plays.
#include <cmath>
#include <string>

#include "author_test.h"

namespace valcor::test {
namespace {

// Source text for a minimal project whose sequencer plays a song at the given tempo. The entry
// text is pasted in as the sequencer's input, and 'song: @tune' is what ties the beats in it to
// that tempo.
std::string withSong(int tempo, const std::string& entry) {
  return "song tune { tempo: " + std::to_string(tempo) +
         " pattern p { C-4 00 .. } track 0 { p } }\n"
         "project = SequencerOperator(" +
         entry + ") { song: @tune }\n";
}

// The name must be one the source gives to an operator, as 'e = ...' does below. The reference
// points into r, so r has to outlive it.
const GraphOperator& named(const CompileResult& r, const std::string& name) {
  return r.graph.at(r.operatorIds.at(name));
}

TEST(MusicalTime, BeatsAndBarsFollowTheTempo) {
  const struct {
    int tempo;
    const char* written;
    // A beat lasts 60 / tempo seconds and a bar is four beats: 3bar at 90 is 12 * 60 / 90 = 8 s,
    // and 16bar at 125 is 64 * 0.48 = 30.72 s.
    float seconds;
  } cases[] = {
      {120, "1beat", 0.5f}, {120, "4beat", 2.0f}, {120, "1bar", 2.0f},  {120, "2.5bar", 5.0f},
      {60, "1beat", 1.0f},  {90, "3bar", 8.0f},   {125, "16bar", 30.72f}, {140, "0beat", 0.0f},
  };
  for (const auto& c : cases) {
    std::string source = withSong(c.tempo, std::string("e = BitmapEntry(FlatBitmap) { start: ") + c.written +
                                               " duration: " + c.written + " }");
    CompileResult r = compileText(source);
    ASSERT_TRUE(r.ok) << source << r.diagnostics.format();
    const GraphOperator& e = named(r, "e");
    // Parameters 0 and 1 are the start and the duration, both written with the same time, so one
    // expected value serves for both.
    for (uint32_t index : {0u, 1u}) {
      // A parameter with no stored value counts as 0, so 0beat passes whether or not the zero is
      // stored, while a lost nonzero time fails.
      float stored = e.values.count(index) != 0 ? e.values.at(index).floats[0] : 0.0f;
      EXPECT_FLOAT_EQ(stored, c.seconds) << c.tempo << " " << c.written << " parameter " << index;
    }
  }
}

TEST(MusicalTime, KeyTimesAndFormulas) {
  // Plain seconds and musical units mix in one key list. At 120 a beat is 0.5 s, so 2beat is 1 s
  // and 1bar is 2 s.
  CompileResult r = compileText(withSong(
      120, "EffectEntry(SceneEffect(MeshModel(ball = SphereMesh { radius: keys { 0: 1, 2beat: 2, 1bar: 3 } })))"));
  ASSERT_TRUE(r.ok) << r.diagnostics.format();
  // The keys of the radius: ScalarKeys at 0, 1 s and 2 s under a MergePath.
  std::vector<float> times;
  // The times are gathered in graph order, so the comparison below checks the order of the keys
  // too.
  for (const GraphOperator& op : r.graph.operators)
    if (op.typeId == 146) times.push_back(op.values.count(0) != 0 ? op.values.at(0).floats[0] : 0.0f);
  EXPECT_EQ(times, (std::vector<float>{0.0f, 1.0f, 2.0f}));
  // A formula in beats compiles with the song's tempo.
  CompileResult formula =
      compileText(withSong(100, "EffectEntry(SceneEffect(MeshModel(SphereMesh { radius: expr { value = 1 + fract(bar) } })))"));
  EXPECT_TRUE(formula.ok) << formula.diagnostics.format();
}

TEST(MusicalTime, WithoutASongBeatsAreAnError) {
  const struct {
    const char* source;
    const char* error;
  } cases[] = {
      {"project = SequencerOperator(BitmapEntry(FlatBitmap) { duration: 4bar })",
       "test.valcor:1:65: error: 'bar' counts the song's beats, and the project has no song ('song: @name')"},
      {"project = SequencerOperator(unchecked(SphereMesh { radius: keys { 0: 1, 1beat: 2 } }))",
       "error: 'beat' counts the song's beats, and the project has no song"},
      {"project = SequencerOperator(unchecked(SphereMesh { radius: expr { value = beat } }))",
       "error: 'beat' counts the song's beats, and the project has no song"},
  };
  for (const auto& c : cases) {
    CompileResult r = compileText(c.source);
    EXPECT_FALSE(r.ok) << c.source;
    // The expected text may match anywhere in the first error; only the first case pins the line
    // and column as well.
    EXPECT_NE(firstOf(r, Severity::Error).find(c.error), std::string::npos) << c.source << "\n"
                                                                            << r.diagnostics.format();
  }
}

}  // namespace
}  // namespace valcor::test
