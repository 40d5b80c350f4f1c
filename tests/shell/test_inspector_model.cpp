// The inspector's panels without a display: the graph tree of a small
// project with a shared operator, the parameters and their widgets, edits
// that re-evaluate only what depends on them, write-back into a source file,
// and the timeline bar.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "author/compiler.h"
#include "ops/loader.h"
#include "ops/registry.h"
#include "sequencer/frame_stepper.h"
#include "shell/inspector.h"
#include "shell/inspector_model.h"
#include "shell/manual_ticks.h"
#include "shell/startup.h"

namespace valcor {
namespace {

// @wood is used by the blur and by the combine: shared.
constexpr const char* SharedSource = R"(wood = NoiseBitmap { widthExponent: 4 heightExponent: 4 seed: 3 }
soft = BlurBitmap(@wood)
mix = CombineBitmap(@soft, @wood) { mode: average }
other = FlatBitmap { widthExponent: 3 heightExponent: 3 fillColor: #ff8000 }
spin = TransformKey { time: 1s rotation: (0, 90deg, 0) }
orb = TransformMesh(CylinderMesh { caps: top | bottom }) { rotation: path(@spin, rotation) scale: (1, 2, 3) }
project = SequencerOperator(
  BitmapEntry(@mix) { duration: 8 },
  BitmapEntry(@other) { start: 8 duration: 4 track: 2 filter: false },
  unchecked(@orb)
) { name: "Shared" }
)";

// The row of the parameter with the name, or null.
const ParameterRow* rowNamed(const ParametersModel& model, const std::string& name) {
  // The pointer returned points into the model's own rows, so the model must stay alive for as
  // long as the row is used. If two rows had the same name, the first would win.
  for (const ParameterRow& r : model.rows())
    if (r.name == name) return &r;
  return nullptr;
}

// Gives a test a started-up program and destroys the operators afterwards. The graph is global,
// reached through rootOperator() and findOperator(), so operators left behind by one test would be
// found by the next.
class InspectorModel : public ::testing::Test {
 protected:
  void SetUp() override { startUp(); }
  void TearDown() override { destroyAll(); }

  // Compiles and loads; the names of the compile result.
  OperatorNames load(const std::string& text, CompileResult& compiled, const std::string& file = "test.valcor") {
    // The default name works as a switch: with it the text is compiled from memory, and with
    // another name the file on disk is compiled and the text argument is not read. Tests that
    // write back need the second way, since they change a real file.
    compiled = file == "test.valcor" ? compileSourceText(text, file) : compileSourceFile(file);
    // EXPECT rather than ASSERT, because the fatal gtest macros return without a value and cannot
    // be used in a function that returns one. A failed compile therefore still goes on to the load
    // below.
    EXPECT_TRUE(compiled.ok) << compiled.diagnostics.format();
    LoadResult loaded = loadProject(compiled.block.data(), compiled.block.size());
    EXPECT_TRUE(loaded.ok) << loaded.error;
    return operatorNamesOf(compiled);
  }
  Operator* named(const CompileResult& compiled, const std::string& name) {
    // A lookup with find, since the compile result is const and a name it lacks must give null
    // instead of a new entry. The id found is then resolved to the live operator, so this works
    // only between a load and destroyAll().
    auto found = compiled.operatorIds.find(name);
    return found != compiled.operatorIds.end() ? findOperator(found->second) : nullptr;
  }
};

// Rows come in depth-first order: an operator, then its inputs, then the path that animates it, as
// with the cylinder before spin under orb. The wood operator is reached twice and gets two rows,
// the second marked as already listed above. The unchecked() wrapper around orb adds no row of its
// own.
TEST_F(InspectorModel, GraphListsTheTreeWithSharedOperatorsMarked) {
  CompileResult compiled;
  OperatorNames names = load(SharedSource, compiled);
  GraphPanelModel graph(rootOperator(), names);
  std::vector<std::string> lines;
  // Two spaces for each level of depth, so that one string comparison checks both the label and
  // the place in the tree.
  for (const GraphRow& row : graph.rows()) lines.push_back(std::string(size_t(row.depth) * 2, ' ') + graph.label(row));
  // The unnamed operators are listed by id and type, under their parents.
  std::vector<std::string> expected = {
      "project (SequencerOperator)",
      "  #" + std::to_string(rootOperator()->input(0)->id) + " BitmapEntry",
      "    mix (CombineBitmap)",
      "      soft (BlurBitmap)",
      "        wood (NoiseBitmap)  [shared]",
      "      wood (NoiseBitmap)  [shared, above]",
      "  #" + std::to_string(rootOperator()->input(1)->id) + " BitmapEntry",
      "    other (FlatBitmap)",
      "  orb (TransformMesh)",
      "    #" + std::to_string(named(compiled, "orb")->input(0)->id) + " CylinderMesh",
      "    spin (TransformKey)",
  };
  // Fatal on purpose: the loop below indexes both lists with one counter and would read past the
  // shorter one.
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << i;
  // Parents point at the row above at one level less.
  for (const GraphRow& row : graph.rows())
    if (row.parent >= 0) { EXPECT_EQ(graph.rows()[size_t(row.parent)].depth, row.depth - 1); }
}

TEST_F(InspectorModel, GraphOfABlockWithoutNamesShowsIdsAndTypes) {
  CompileResult compiled;
  load(SharedSource, compiled);
  // An empty name table stands for a block loaded without its source. Labels must then fall back
  // to the id and type.
  GraphPanelModel graph(rootOperator(), {});
  ASSERT_FALSE(graph.rows().empty());
  EXPECT_EQ(graph.label(graph.rows()[0]), "#1 SequencerOperator");
  for (const GraphRow& row : graph.rows()) {
    EXPECT_TRUE(row.name.empty());
    // rfind with position 0 is a starts-with test. A full comparison would fail on the rows of the
    // shared operator, whose labels go on with a mark after the type.
    EXPECT_EQ(graph.label(row).rfind("#" + std::to_string(row.id) + " " + row.type, 0), 0u) << graph.label(row);
  }
}

// A row is shown if its name, type or category contains the filter, whatever the case of the
// letters, or if a row below it matches. For "blur" only soft matches, by its type, and project,
// the unnamed entry and mix stay because soft hangs under them; wood, which is below the match,
// goes.
TEST_F(InspectorModel, GraphFilterKeepsMatchesAndWhatTheyHangUnder) {
  CompileResult compiled;
  OperatorNames names = load(SharedSource, compiled);
  GraphPanelModel graph(rootOperator(), names);
  struct Case {
    const char* filter;
    std::vector<std::string> names;  // source names of the rows shown, "" for unnamed
  };
  const Case cases[] = {
      {"", {"project", "", "mix", "soft", "wood", "wood", "", "other", "orb", "", "spin"}},
      {"WOOD", {"project", "", "mix", "soft", "wood", "wood"}},
      {"blur", {"project", "", "mix", "soft"}},         // by type
      {"mesh", {"project", "orb", ""}},                 // by category and type
      {"path", {"project", "orb", "spin"}},             // the key's category
      {"nothing like this", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> shown;
    // visible() gives indices into rows(), not operator ids, in the order of the tree.
    for (int32_t i : graph.visible(c.filter)) shown.push_back(graph.rows()[size_t(i)].name);
    EXPECT_EQ(shown, c.names) << c.filter;
  }
}

TEST_F(InspectorModel, ParametersHaveTheirWidgetsAndCurrentValues) {
  CompileResult compiled;
  OperatorNames names = load(SharedSource, compiled);
  Operator* orb = named(compiled, "orb");
  ASSERT_NE(orb, nullptr);
  orb->evaluate(nullptr, 0.0f, nullptr, nullptr);
  // The models below are built after this call, so they show the values that the evaluation at 0.5
  // s left in the parameters.
  orb->evaluate(nullptr, 0.5f, nullptr, nullptr);
  struct Case {
    const char* op;
    const char* parameter;
    WidgetKind widget;
    int32_t components;
  };
  const Case cases[] = {
      {"wood", "octaves", WidgetKind::DragInteger, 1},  {"wood", "falloff", WidgetKind::Drag, 1},
      {"wood", "startColor", WidgetKind::Colour, 4},    {"wood", "widthExponent", WidgetKind::DragInteger, 1},
      {"mix", "mode", WidgetKind::Combo, 1},            {"orb", "scale", WidgetKind::Drag, 3},
      {"orb", "rotation", WidgetKind::Drag, 3},         {"project", "name", WidgetKind::Text, 1},
      {"project", "loadingSequence", WidgetKind::Reference, 1}, {"project", "song", WidgetKind::None, 1},
  };
  for (const Case& c : cases) {
    // The row found next points into this model, so both are made anew in each round and go out of
    // use together.
    ParametersModel model(named(compiled, c.op), names);
    const ParameterRow* row = rowNamed(model, c.parameter);
    ASSERT_NE(row, nullptr) << c.op << "." << c.parameter;
    EXPECT_EQ(row->widget, c.widget) << c.op << "." << c.parameter;
    EXPECT_EQ(row->components, c.components) << c.op << "." << c.parameter;
  }
  ParametersModel mix(named(compiled, "mix"), names);
  const ParameterRow* mode = rowNamed(mix, "mode");
  // The number behind "average" is looked up in the row's own choices, so the test holds whatever
  // value the mode has. It checks that the current value and the list of choices agree.
  auto average = std::find_if(mode->choices.begin(), mode->choices.end(),
                              [](const EnumName& e) { return std::string(e.name) == "average"; });
  ASSERT_NE(average, mode->choices.end());
  EXPECT_EQ(mode->ints[0], average->value);

  // The cylinder's caps are flags; the entry's filter a check box.
  Operator* cylinder = orb->input(0);
  // The cylinder has no name in the source, so it is reached as the first input of orb rather than
  // through named().
  ParametersModel caps(cylinder, names);
  const ParameterRow* capsRow = rowNamed(caps, "caps");
  ASSERT_NE(capsRow, nullptr);
  EXPECT_EQ(capsRow->widget, WidgetKind::Flags);
  EXPECT_GE(capsRow->choices.size(), 2u);

  // The rotation follows the key: animated, with its path, at half way to
  // 90 degrees at 0.5 s of a 1 s key.
  ParametersModel orbModel(orb, names);
  const ParameterRow* rotation = rowNamed(orbModel, "rotation");
  EXPECT_TRUE(rotation->animated);
  EXPECT_EQ(rotation->path.rfind("spin (TransformKey)", 0), 0u) << rotation->path;
  // Component 1 is the one the key turns to 90 degrees. It is compared with the live parameter
  // instead of a fixed angle, because the panel has to show what the operator holds, in the same
  // unit.
  EXPECT_NEAR(rotation->floats[1], orb->parameter(rotation->index)->asFloat(1), 1e-6);
  const ParameterRow* scale = rowNamed(orbModel, "scale");
  EXPECT_FALSE(scale->animated);
  EXPECT_EQ((std::array<float, 3>{scale->floats[0], scale->floats[1], scale->floats[2]}),
            (std::array<float, 3>{1, 2, 3}));
}

int32_t executedCount = 0;
// A progress callback that keeps the total it is told. If an evaluation has nothing to execute and
// does not call it, the count keeps its old value, which is why the test sets it to 0 before it
// relies on it.
void countExecuted(RenderContext*, int32_t, int32_t total, void*) { executedCount = total; }

TEST_F(InspectorModel, AnEditEvaluatesOnlyWhatDependsOnIt) {
  CompileResult compiled;
  OperatorNames names = load(SharedSource, compiled);
  Operator* mix = named(compiled, "mix");
  Operator* other = named(compiled, "other");
  // Both branches are brought up to date first. Without this the first counts would include
  // operators that had simply not been executed yet, besides those the edit touched.
  mix->evaluate(nullptr, 0, nullptr, nullptr);
  other->evaluate(nullptr, 0, nullptr, nullptr);
  struct Case {
    const char* edited;
    const char* parameter;
    float value;
    const char* evaluated;  // which evaluation runs
    int32_t executed;
  };
  // The counts follow the way from the edited operator up to the one evaluated. Editing wood gives
  // 3 and not 4, although mix uses wood both directly and through soft: an operator runs once per
  // evaluation.
  const Case cases[] = {
      {"wood", "seed", 9, "mix", 3},     // wood, soft, mix
      {"soft", "extraPasses", 2, "mix", 2},  // soft, mix
      {"mix", "mode", 0, "mix", 1},
      {"other", "fillColor", 0.25f, "other", 1},
  };
  for (const Case& c : cases) {
    ParametersModel model(named(compiled, c.edited), names);
    const ParameterRow* row = rowNamed(model, c.parameter);
    ASSERT_NE(row, nullptr) << c.parameter;
    // setFloat also serves integer and enum parameters such as seed and mode, so one float column
    // can hold the values of all the cases.
    ASSERT_TRUE(model.setFloat(row->index, 0, c.value)) << c.parameter;
    // The other branch has nothing to do.
    executedCount = 0;
    // Picks the branch that does not contain the edited operator. It is evaluated first, and a
    // result of false with a count of 0 shows that the edit did not spread to it.
    Operator* untouched = std::string(c.evaluated) == "mix" ? other : mix;
    EXPECT_FALSE(untouched->evaluate(nullptr, 0, countExecuted, nullptr)) << c.edited;
    EXPECT_EQ(executedCount, 0) << c.edited;
    EXPECT_TRUE(named(compiled, c.evaluated)->evaluate(nullptr, 0, countExecuted, nullptr));
    EXPECT_EQ(executedCount, c.executed) << c.edited;
    // And once evaluated, nothing is left to do.
    executedCount = 0;
    EXPECT_FALSE(named(compiled, c.evaluated)->evaluate(nullptr, 0, countExecuted, nullptr));
  }
  // Setting the value a parameter already has changes nothing.
  ParametersModel wood(named(compiled, "wood"), names);
  // The call still returns true, because the value is acceptable. What must not happen is that
  // wood counts as changed, which the evaluation of mix after it would reveal.
  ASSERT_TRUE(wood.setInt(wood.rows()[0].index, 0, wood.rows()[0].ints[0]));
  EXPECT_FALSE(mix->evaluate(nullptr, 0, countExecuted, nullptr));
}

TEST_F(InspectorModel, EditsAreClampedAndRefusedWhereTheyCannotApply) {
  CompileResult compiled;
  OperatorNames names = load(SharedSource, compiled);
  Operator* wood = named(compiled, "wood");
  ParametersModel model(wood, names);
  // Finds a parameter's index by name. A missing name is reported with ADD_FAILURE, which does not
  // return, so the lambda can go on to give a value; 0u has the type of the index, as both returns
  // must agree for the deduced type.
  auto index = [&](const char* name) {
    for (const ParameterRow& r : model.rows())
      if (r.name == name) return r.index;
    ADD_FAILURE() << name;
    return 0u;
  };
  // A value out of range is still applied, at the nearest limit, and so returns true: 50 becomes
  // 10 here, -3 becomes 0 for the falloff and 7 becomes 1 for a colour component.
  EXPECT_TRUE(model.setInt(index("octaves"), 0, 50));
  EXPECT_EQ(wood->parameter(index("octaves"))->asInt(0), 10);
  EXPECT_TRUE(model.setFloat(index("falloff"), 0, -3));
  EXPECT_EQ(wood->parameter(index("falloff"))->asFloat(0), 0.0f);
  EXPECT_TRUE(model.setFloat(index("startColor"), 2, 7));
  EXPECT_EQ(wood->parameter(index("startColor"))->asFloat(2), 1.0f);
  // This parameter is stored in a byte. 300 has to be clamped to 255 before it is stored, as a
  // plain conversion to a byte would wrap it to 44.
  EXPECT_TRUE(model.setInt(index("widthExponent"), 0, 300));
  EXPECT_EQ(wood->parameter(index("widthExponent"))->asByte(), 255);
  // NaN is refused rather than clamped: it compares false with both limits, so there is no nearest
  // one to choose.
  EXPECT_FALSE(model.setFloat(index("falloff"), 0, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(model.setFloat(index("falloff"), 1, 1));    // a scalar has one component
  // A colour has the components 0 to 3, so 4 is one past the end. The next call does the same for
  // a parameter index that the operator does not have.
  EXPECT_FALSE(model.setFloat(index("startColor"), 4, 1));
  EXPECT_FALSE(model.setFloat(999, 0, 1));
  // The animated rotation belongs to its path; the root's name is text.
  ParametersModel orb(named(compiled, "orb"), names);
  for (const ParameterRow& r : orb.rows())
    if (r.name == "rotation") { EXPECT_FALSE(orb.setFloat(r.index, 0, 1)); }
  ParametersModel root(rootOperator(), names);
  for (const ParameterRow& r : root.rows()) {
    // These three widgets have no number to edit, so setInt must refuse them. The loop goes by the
    // widget kind and so covers whatever parameters the root has.
    if (r.widget == WidgetKind::Text || r.widget == WidgetKind::Reference || r.widget == WidgetKind::None) {
      EXPECT_FALSE(root.setInt(r.index, 0, 1)) << r.name;
    }
  }
}

// The keys go from (1, 1, 1) at 0 s to (3, 5, 1) at 2 s in a straight line. At time t that gives x
// = 1 + t and y = 1 + 2t, while z stays at 1.
TEST_F(InspectorModel, APathPlotsItsValuesAroundTheTime) {
  CompileResult compiled;
  OperatorNames names = load("grow = TransformMesh(SphereMesh) { scale: keys { 0s: (1, 1, 1), 2s: (3, 5, 1) } }\n"
                             "project = SequencerOperator(unchecked(@grow))\n",
                             compiled);
  Operator* grow = named(compiled, "grow");
  grow->evaluate(nullptr, 0, nullptr, nullptr);
  ParametersModel model(grow, names);
  const ParameterRow* scale = rowNamed(model, "scale");
  ASSERT_TRUE(scale != nullptr && scale->animated);
  Operator* path = findOperator(grow->parameter(scale->index)->pathId);
  // Five samples from one second before to one second after the time 1, both ends included, hence
  // a step of half a second. The 3 asks for three components.
  PathCurve curve = samplePathCurve(path, 1.0f, 1.0f, 5, 3);
  ASSERT_EQ(curve.times, (std::vector<float>{0, 0.5f, 1, 1.5f, 2}));
  for (size_t i = 0; i < curve.times.size(); ++i) {
    EXPECT_NEAR(curve.values[i].x, 1 + curve.times[i], 1e-5) << i;
    EXPECT_NEAR(curve.values[i].y, 1 + 2 * curve.times[i], 1e-5) << i;
  }
  // The range spans the components together: the low is the 1 they start from and the high is the
  // 5 that y reaches at 2 s.
  EXPECT_NEAR(curve.low, 1, 1e-5);
  EXPECT_NEAR(curve.high, 5, 1e-5);
  // Not a path, or no room for a curve: nothing.
  EXPECT_TRUE(samplePathCurve(grow, 1, 1, 5).times.empty());
  EXPECT_TRUE(samplePathCurve(path, 1, 0, 5).times.empty());
  // A request for about a million samples is turned down with an empty curve, like a span of 0 or
  // an operator that is not a path.
  EXPECT_TRUE(samplePathCurve(path, 1, 1, 1 << 20).times.empty());
}

// The time each frame evaluates an operator at: its entry's local time, the
// later entry's where two active ones share it, nothing outside them; there
// a preview holds the nearest entry's first or last moment.
TEST_F(InspectorModel, FrameEvaluationTimeIsTheLastActiveEntrysLocalTime) {
  CompileResult compiled;
  // wood is reached through two entries: directly from 0 to 6 s, and under the blur from 2 to 4 s.
  // At 3 s both are active and the later one gives 3 - 2 = 1. At 4 s it still counts, with 2, so
  // an entry's end belongs to it; at 4.5 s the first entry is left, with 4.5. spare hangs under no
  // entry at all.
  load("wood = NoiseBitmap { widthExponent: 3 heightExponent: 3 seed: 3 }\n"
       "project = SequencerOperator(\n"
       "  BitmapEntry(@wood) { duration: 6 },\n"
       "  BitmapEntry(BlurBitmap(@wood)) { start: 2 duration: 2 track: 1 },\n"
       "  BitmapEntry(lone = FlatBitmap { widthExponent: 3 heightExponent: 3 }) { start: 5 duration: 1 track: 2 },\n"
       "  unchecked(spare = FlatBitmap)\n"
       ") { name: \"Times\" }\n",
       compiled);
  struct Case {
    const char* name;
    float t;
    bool reached;
    float at;  // the frame's time, or the preview's held one
  } cases[] = {
      {"wood", 1.0f, true, 1.0f},   {"wood", 3.0f, true, 1.0f},   {"wood", 4.0f, true, 2.0f},
      {"wood", 4.5f, true, 4.5f},   {"wood", 7.0f, false, 6.0f},  {"lone", 5.5f, true, 0.5f},
      {"lone", 3.0f, false, 0.0f},  {"lone", 9.0f, false, 1.0f},  {"spare", 1.0f, false, 1.0f},
      {"project", 1.0f, false, 1.0f},
  };
  for (const Case& c : cases) {
    // No expected time is negative, so -1 shows up as a failure if a function reports success
    // without setting its output.
    float at = -1.0f, held = -1.0f;
    Operator* op = named(compiled, c.name);
    EXPECT_EQ(frameEvaluationTime(rootOperator(), op, c.t, at), c.reached) << c.name << " at " << c.t;
    // Both functions must agree on whether the frame reaches the operator, but this one sets a
    // time in either case. wood at 7 s gives false and holds 6, the end of the entry that finished
    // last; an operator outside the entries gets the time unchanged.
    EXPECT_EQ(previewTimeOf(rootOperator(), op, c.t, held), c.reached) << c.name << " at " << c.t;
    EXPECT_FLOAT_EQ(held, c.at) << c.name << " at " << c.t;
    if (c.reached) {
      EXPECT_FLOAT_EQ(at, c.at) << c.name << " at " << c.t;
    }
  }
  float at = 0;
  EXPECT_FALSE(frameEvaluationTime(nullptr, named(compiled, "wood"), 1.0f, at));
  EXPECT_FALSE(frameEvaluationTime(rootOperator(), nullptr, 1.0f, at));
}

// The redraw throttle of rendered previews, draw by draw: while the time
// runs on, every eighth new frame; redraws of the same frame count for
// nothing; standing still, a jump, a new selection or size, or an edit makes
// the picture at once; a result that does not follow the time only after a
// change.
TEST(PreviewScheduleTest, RendersEveryEighthFrameWhilePlayingAndCatchesUpOtherwise) {
  // The schedule tells operators apart by address alone. Two separate ints therefore do as
  // operators, and their values play no part.
  const int a = 0, b = 0;
  struct Step {
    const char* what;
    const void* shown;
    float time;
    bool running;
    int32_t width;
    bool followsTime;
    bool invalidate;
    bool due;
  };
  const float f = 1.0f / 30.0f;
  std::vector<Step> steps = {{"the first draw", &a, 10.0f, true, 100, true, false, true}};
  // Seven new frames that must wait, with the third drawn twice. If the repeat were counted, the
  // seventh new frame would be taken for the eighth and its picture would come too early.
  for (int i = 1; i <= 7; ++i) {
    steps.push_back({"a new frame before the eighth", &a, 10.0f + float(i) * f, true, 100, true, false, false});
    if (i == 3) steps.push_back({"the same frame drawn again", &a, 10.0f + 3 * f, true, 100, true, false, false});
  }
  // The steps are one continuous story for one schedule, so their order matters. A picture made
  // for a pause or a seek restarts the count: the frame after it is not due.
  std::vector<Step> rest = {
      {"the eighth new frame", &a, 10.0f + 8 * f, true, 100, true, false, true},
      {"one frame on", &a, 10.0f + 9 * f, true, 100, true, false, false},
      {"paused at a new time", &a, 10.0f + 10 * f, false, 100, true, false, true},
      {"paused, drawn again", &a, 10.0f + 10 * f, false, 100, true, false, false},
      {"playing on", &a, 10.0f + 11 * f, true, 100, true, false, false},
      {"a seek back", &a, 2.0f, true, 100, true, false, true},
      {"a frame on", &a, 2.0f + f, true, 100, true, false, false},
      {"a seek ahead", &a, 20.0f, true, 100, true, false, true},
      {"a frame on", &a, 20.0f + f, true, 100, true, false, false},
      {"another operator", &b, 20.0f + 2 * f, true, 100, true, false, true},
      {"another size", &b, 20.0f + 3 * f, true, 120, true, false, true},
      {"an edit", &b, 20.0f + 4 * f, true, 120, true, true, true},
      {"an edit while paused at the same time", &b, 20.0f + 4 * f, false, 120, true, true, true},
      {"still paused", &b, 20.0f + 4 * f, false, 120, true, false, false},
  };
  steps.insert(steps.end(), rest.begin(), rest.end());
  // Nine new frames, one more than it takes to make a picture that follows the time. They also
  // begin with a jump from about 20.1 s to 21 s, which is no reason to redraw a fixed result
  // either.
  for (int i = 1; i <= 9; ++i)
    steps.push_back({"a fixed result playing on", &b, 21.0f + float(i) * f, true, 120, false, false, false});
  std::vector<Step> fixed = {
      {"a fixed result paused", &b, 22.0f, false, 120, false, false, false},
      {"a fixed result after a seek", &b, 5.0f, true, 120, false, false, false},
      {"a fixed result after an edit", &b, 5.0f + f, true, 120, false, true, true},
      {"a fixed result of another operator", &a, 5.0f + 2 * f, true, 120, false, false, true},
  };
  steps.insert(steps.end(), fixed.begin(), fixed.end());

  PreviewSchedule schedule;
  float made = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    // Invalidation has to come before the question, since it makes the very next draw due. One
    // edit is good for one picture: the step called "still paused" is not due again.
    if (s.invalidate) schedule.invalidate();
    EXPECT_EQ(schedule.due(s.shown, s.time, s.running, s.width, 60, s.followsTime), s.due) << i << ": " << s.what;
    // Tracks the time of the last picture from the expected results, not from the schedule's
    // answers. madeAt() must keep that time through the draws that were not due.
    if (s.due) made = s.time;
    EXPECT_EQ(schedule.madeAt(), made) << i << ": " << s.what;
  }
}

// A picture that costs more than a twentieth of the frames it is spread
// over is made less often while playing, within 8 ... 64 frames apart.
TEST(PreviewScheduleTest, CostlyPicturesAreSpacedByTheirCost) {
  // The interval is the picture's cost divided by the frame's, times 20, kept within 8 to 64. 0.03
  // / 0.02 is 1.5 frames and gives 30; 0.2 / 0.02 gives 200 and is cut to 64; 0.001 / 0.02 gives 1
  // and is raised to 8. The pair 1e300 and 1e-300 overflows to infinity and must still end at 64.
  // The rows share one schedule, so the unmeasured ones at the end depend on the 30 set just
  // before them.
  struct Case {
    double picture, frame;
    int32_t interval;
  } cases[] = {
      {0.001, 0.02, 8}, {0.008, 0.02, 8}, {0.02, 0.02, 20}, {0.2, 0.02, 64}, {1e300, 1e-300, 64},
      {0.03, 0.02, 30},
      // Nothing measured: as it was.
      {0.0, 0.02, 30}, {0.02, 0.0, 30}, {std::nan(""), 0.02, 30}, {0.02, -1.0, 30},
  };
  PreviewSchedule schedule;
  EXPECT_EQ(schedule.interval(), PreviewSchedule::PlayingInterval);
  for (const Case& c : cases) {
    schedule.measured(c.picture, c.frame);
    EXPECT_EQ(schedule.interval(), c.interval) << c.picture << " s a picture, " << c.frame << " s a frame";
  }
  // Spaced 30 frames apart: the 29th new frame waits, the 30th makes it.
  const int op = 0;
  // The interval is still 30 from the last valid row of the table. This first draw is due at once
  // and starts the count.
  ASSERT_TRUE(schedule.due(&op, 0.0f, true));
  for (int i = 1; i < 30; ++i) EXPECT_FALSE(schedule.due(&op, float(i) / 30.0f, true)) << i;
  EXPECT_TRUE(schedule.due(&op, 1.0f, true));
}

TEST(InspectorLiteral, FindsTheExtentOfTheLiteralAtAPlace) {
  struct Case {
    const char* line;
    int32_t column;
    const char* literal;  // null: no literal there
  };
  // Columns count from 1, so the 3 in the first case is at column 15. A literal ends before
  // trailing spaces and before a bar with nothing after it. Brackets inside brackets are matched,
  // an escaped quote does not end a string, and a list that is not closed on the line is no
  // literal.
  const Case cases[] = {
      {"a = X { seed: 3 }", 15, "3"},
      {"a = X { radius: -0.5e-2 }", 17, "-0.5e-2"},
      {"a = X { angle: 90deg }", 16, "90deg"},
      {"a = X { level: 50% }", 16, "50%"},
      {"a = X { color: #ff8000 b: 1 }", 16, "#ff8000"},
      {"a = X { title: \"a \\\" b\" }", 16, "\"a \\\" b\""},
      {"a = X { at: (1, (2), 3) }", 13, "(1, (2), 3)"},
      {"a = X { mode: average }", 15, "average"},
      {"a = X { caps: top | bottom  }", 15, "top | bottom"},
      {"a = X { caps: top |  }", 15, "top"},
      {"a = X { at: (1, 2 }", 13, nullptr},
      {"a = X { at: }", 13, nullptr},
      {"a = X {}", 40, nullptr},
  };
  for (const Case& c : cases) {
    // The line under test is put between two others, so the function has to count lines, and the
    // offsets it returns are offsets into the whole text and not into the line.
    std::string text = std::string("// first line\n") + c.line + "\nlast\n";
    size_t begin = 0, end = 0;
    bool found = findLiteral(text, 2, c.column, begin, end);
    EXPECT_EQ(found, c.literal != nullptr) << c.line;
    if (found && c.literal != nullptr) { EXPECT_EQ(text.substr(begin, end - begin), c.literal) << c.line; }
  }
  size_t begin, end;
  EXPECT_FALSE(findLiteral("x", 5, 1, begin, end));
  EXPECT_FALSE(findLiteral("x", 0, 1, begin, end));
}

std::string readFile(const std::string& path) {
  // Opened as binary because the test compares bytes and offsets, which a translation of line ends
  // would shift. A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(InspectorModel, WriteBackChangesExactlyOneLiteral) {
  // The process id in the name keeps test runs that go on at the same time out of each other's
  // files.
  std::string folder = (std::filesystem::temp_directory_path() / ("valcor_inspector_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(folder);
  std::string file = folder + "/main.valcor";
  // Comments, odd spacing and units around the values stay as written.
  std::string original = std::string("// a project\n") + SharedSource + "  /* the end */\n";
  {
    // The stream is a temporary, destroyed at the end of the statement. The file is thus flushed
    // and closed before it is read.
    std::ofstream(file, std::ios::binary) << original;
  }
  struct Case {
    const char* op;
    const char* parameter;
    float value;
    const char* before;
    const char* after;
  };
  // The cases run one after another on the same file, so a later one sees the earlier edits. The
  // space after "seed: 3 " keeps the search from matching the start of a longer number. An edit of
  // mode by number has to be written as a name, and an edit of red has to leave the other digits
  // of the colour alone.
  const Case cases[] = {
      {"wood", "seed", 41, "seed: 3 ", "seed: 41 "},
      {"other", "fillColor", 0.0f, "#ff8000", "#008000"},   // red to 0
      {"mix", "mode", 6, "mode: average", "mode: max"},
      {"orb", "scale", 2.5f, "scale: (1, 2, 3)", "scale: (2.5, 2, 3)"},
  };
  for (const Case& c : cases) {
    std::string text = readFile(file);
    CompileResult compiled;
    OperatorNames names = load(text, compiled, file);
    ParametersModel model(named(compiled, c.op), names);
    const ParameterRow* row = rowNamed(model, c.parameter);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(model.setFloat(row->index, 0, c.value));
    std::string error;
    // The new value exists only in the live operator, and the compile result says where its
    // literal stands in the file. Both must come from the same compile, or the place would not fit
    // the operator.
    ASSERT_TRUE(writeBackParameter(compiled, *named(compiled, c.op), row->index, error)) << error;
    std::string written = readFile(file);
    size_t at = text.find(c.before);
    ASSERT_NE(at, std::string::npos) << c.before;
    // The text differs from the old one only inside the one literal: the
    // same bytes before it and after it.
    std::string before = c.before, after = c.after;
    // A file shorter than the old text without its literal has lost something else as well.
    // Stopping here also keeps the slices below from starting past the end.
    ASSERT_GE(written.size() + before.size(), text.size());
    EXPECT_EQ(written.substr(0, at), text.substr(0, at)) << c.parameter;
    EXPECT_EQ(written.substr(at, after.size()), after) << c.parameter;
    // The old and new literals can differ in length, so the tail starts at a different offset in
    // each text. Seed 3 to 41 moves the rest of the file by one byte.
    size_t rest = at + before.size();
    EXPECT_EQ(written.substr(at + after.size()), text.substr(rest)) << c.parameter;
    // Compiling the new text stores the edited value, and only that differs.
    destroyAll();
    // The file is compiled but not loaded, as the comparison needs just the two compiled graphs.
    // From here on the row is used without its operator, which has been destroyed; its index and
    // widget kind belong to the model.
    CompileResult again = compileSourceFile(file);
    ASSERT_TRUE(again.ok) << again.diagnostics.format();
    int32_t id = compiled.operatorIds[c.op];
    ASSERT_EQ(again.graph.operators.size(), compiled.graph.operators.size());
    for (size_t k = 0; k < compiled.graph.operators.size(); ++k) {
      for (const auto& [index, value] : compiled.graph.operators[k].values) {
        auto now = again.graph.operators[k].values.find(index);
        // Operator ids start at 1 and the list at 0, so the operator at k has the id k + 1.
        bool edited = int32_t(k + 1) == id && index == row->index;
        if (edited) continue;
        ASSERT_NE(now, again.graph.operators[k].values.end());
        EXPECT_EQ(now->second.ints, value.ints);
        EXPECT_EQ(now->second.floats, value.floats);
      }
    }
    // at() takes the operator's id, unlike the plain index into the list used above.
    auto stored = again.graph.at(id).values.find(row->index);
    if (stored != again.graph.at(id).values.end()) {
      const ParameterRow& r = *row;
      // Drags and colours are stored as floats, seeds and modes as integers, so the widget kind
      // decides which list to read.
      if (r.widget == WidgetKind::Drag || r.widget == WidgetKind::Colour) EXPECT_FLOAT_EQ(stored->second.floats[0], c.value);
      else EXPECT_EQ(stored->second.ints[0], int32_t(c.value));
    }
    destroyAll();
  }
  // Through a link the file it names is changed, with its permissions; the
  // link stays a link.
  {
    std::string link = folder + "/linked.valcor";
    std::filesystem::create_symlink(file, link);
    // Owner read and write plus group read is set explicitly, as it differs from the mode new
    // files commonly get. A file that was replaced without copying its permissions would then be
    // noticed.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    CompileResult compiled;
    OperatorNames names = load(readFile(link), compiled, link);
    ParametersModel model(named(compiled, "wood"), names);
    const ParameterRow* seed = rowNamed(model, "seed");
    ASSERT_TRUE(model.setInt(seed->index, 0, 77));
    std::string error;
    ASSERT_TRUE(writeBackParameter(compiled, *named(compiled, "wood"), seed->index, error)) << error;
    // Writing a new file and renaming it over this path would turn the link into a plain file. The
    // link has to be followed first and its target changed.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(readFile(file).find("seed: 77 "), std::string::npos);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    destroyAll();
  }
  // A value left at its default has no literal to change; a file changed
  // under the inspector is refused, not corrupted.
  {
    CompileResult compiled;
    OperatorNames names = load(readFile(file), compiled, file);
    Operator* wood = named(compiled, "wood");
    std::string error;
    EXPECT_FALSE(writeBackParameter(compiled, *wood, 2, error));  // octaves: not written
    EXPECT_FALSE(error.empty());
    // The compile result still describes the old text, where wood stood on the second line. The
    // new file has one line, so the recorded place no longer exists; the write must fail and leave
    // the bytes as they are.
    std::ofstream(file, std::ios::binary) << "wood = NoiseBitmap {}\n";
    EXPECT_FALSE(writeBackParameter(compiled, *wood, 8, error));
    EXPECT_NE(error.find("no literal there"), std::string::npos) << error;
    EXPECT_EQ(readFile(file), "wood = NoiseBitmap {}\n");
  }
  std::filesystem::remove_all(folder);
}

TEST_F(InspectorModel, TimelineShowsEntriesAndAClickSeeksToItsTime) {
  CompileResult compiled;
  OperatorNames names = load(SharedSource, compiled);
  TimelineModel timeline(rootOperator(), names, 120, 0);
  // Two blocks for three inputs: orb is attached through unchecked() and is not an entry, so it
  // takes no room on the timeline.
  ASSERT_EQ(timeline.blocks().size(), 2u);
  EXPECT_EQ(timeline.blocks()[0].label, "mix (CombineBitmap)");
  EXPECT_EQ(timeline.blocks()[0].track, 0);
  EXPECT_EQ(timeline.blocks()[0].start, 0.0f);
  EXPECT_EQ(timeline.blocks()[0].duration, 8.0f);
  EXPECT_EQ(timeline.blocks()[1].label, "other (FlatBitmap)");
  EXPECT_EQ(timeline.blocks()[1].track, 2);
  EXPECT_EQ(timeline.blocks()[1].start, 8.0f);
  // The count goes up to the highest track in use, so track 1 is included although it is empty.
  EXPECT_EQ(timeline.trackCount(), 3);
  EXPECT_EQ(timeline.blocks()[0].lane, 0);
  EXPECT_EQ(timeline.laneCount(0), 1);
  EXPECT_EQ(timeline.length(), 12.0f);
  // 120 beats a minute: a beat each half second, a bar every 2 s.
  EXPECT_EQ(timeline.bars(), (std::vector<float>{0, 2, 4, 6, 8, 10, 12}));
  // Both ends count: 12 s in steps of 0.5 s are 24 beats and one more at the start, and beat 3
  // lies at 1.5 s.
  EXPECT_EQ(timeline.beats().size(), 25u);
  EXPECT_EQ(timeline.beats()[3], 1.5f);
  EXPECT_TRUE(TimelineModel(rootOperator(), names, 0, 0).bars().empty());

  // Clicks along a bar 600 pixels wide, to frames of a 30 fps grid.
  FrameGrid grid{30, 1};
  struct Click {
    float x;
    float time;
    int64_t frame;
  };
  // The time is x / 600 * 12, and the frame is 30 times that: x = 450 gives 9 s and frame 270.
  // Clicks beyond either end are clamped to 0 or 12 s.
  const Click clicks[] = {{0, 0, 0}, {300, 6, 180}, {450, 9, 270}, {600, 12, 360}, {-20, 0, 0}, {900, 12, 360}};
  for (const Click& c : clicks) {
    float t = timeline.timeAt(c.x, 600);
    EXPECT_FLOAT_EQ(t, c.time) << c.x;
    EXPECT_EQ(grid.frameAtOrBefore(t), c.frame) << c.x;
    // Only a click inside the bar can be turned back into its x; the others lost theirs to the
    // clamping.
    if (c.x >= 0 && c.x <= 600) { EXPECT_FLOAT_EQ(timeline.xOf(t, 600), c.x); }
  }
  // A bar without width has to give 0 instead of a division by zero.
  EXPECT_EQ(timeline.timeAt(10, 0), 0.0f);
}

TEST_F(InspectorModel, OverlappingEntriesOfATrackTakeLanes) {
  CompileResult compiled;
  OperatorNames names = load(R"(flat = FlatBitmap { widthExponent: 2 heightExponent: 2 }
project = SequencerOperator(
  BitmapEntry(@flat) { duration: 10 },
  BitmapEntry(@flat) { start: 5 duration: 10 },
  BitmapEntry(@flat) { start: 10 duration: 5 },
  BitmapEntry(@flat) { start: 12 duration: 2 },
  BitmapEntry(FlatBitmap) { start: 2 duration: 2 track: 1 }
))",
                             compiled);
  TimelineModel timeline(rootOperator(), names, 0, 0);
  std::vector<int32_t> lanes;
  for (const TimelineBlock& b : timeline.blocks()) lanes.push_back(b.lane);
  // An entry takes the first lane that is free at its start. The second overlaps the first and
  // goes to lane 1; the third starts at 10, just as the first ends, and reuses lane 0; the fourth,
  // at 12, finds both taken and opens lane 2. The last is on another track, where lanes start
  // again from 0.
  EXPECT_EQ(lanes, (std::vector<int32_t>{0, 1, 0, 2, 0}));
  EXPECT_EQ(timeline.laneCount(0), 3);
  EXPECT_EQ(timeline.laneCount(1), 1);
  // A track without entries still reports one lane, so a caller gets a row of normal height for
  // it.
  EXPECT_EQ(timeline.laneCount(9), 1);
  // An entry of an unnamed operator is labelled by that operator.
  const TimelineBlock& last = timeline.blocks().back();
  // A block carries the id of its entry, while its label names the operator the entry shows, which
  // is the entry's first input.
  Operator* shown = findOperator(last.id)->input(0);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(last.label, "#" + std::to_string(shown->id) + " FlatBitmap");
}

TEST_F(InspectorModel, TimelineLoopsOneEntryAndKeepsTheRateInItsRange) {
  CompileResult compiled;
  OperatorNames names = load(SharedSource, compiled);
  TimelineModel timeline(rootOperator(), names, 0, 0);
  EXPECT_EQ(timeline.wrap(11.0f), 11.0f);
  timeline.loopBlock(1);
  // Block 1 runs from 8 to 12 s with its end excluded. A time outside goes to the start and is not
  // folded in by its remainder: 13 gives 8, not 9, and 3 gives 8 as well.
  const float wraps[][2] = {{9, 9}, {11.9f, 11.9f}, {12, 8}, {13, 8}, {3, 8}};
  for (const auto& w : wraps) EXPECT_EQ(timeline.wrap(w[0]), w[1]) << w[0];
  // An index without a block ends the loop, after which times pass through unchanged.
  timeline.loopBlock(7);
  EXPECT_EQ(timeline.loopedBlock(), -1);
  EXPECT_EQ(timeline.wrap(13.0f), 13.0f);

  EXPECT_FALSE(timeline.muted());
  // Rates are kept within 0.25 to 2. NaN has no nearest limit and falls back to normal speed.
  const float rates[][2] = {{0.1f, 0.25f}, {3, 2}, {0.5f, 0.5f}, {std::numeric_limits<float>::quiet_NaN(), 1}};
  for (const auto& r : rates) {
    timeline.setRate(r[0]);
    EXPECT_EQ(timeline.rate(), r[1]) << r[0];
  }
  timeline.setRate(1);
  std::vector<float> up, down;
  for (int i = 0; i < 4; ++i) {
    timeline.stepRate(1);
    up.push_back(timeline.rate());
  }
  // Six steps down from 2 for a ladder of 0.25, 0.5, 1, 1.5 and 2, so the last two show that the
  // lowest rate holds.
  for (int i = 0; i < 6; ++i) {
    timeline.stepRate(-1);
    down.push_back(timeline.rate());
  }
  EXPECT_EQ(up, (std::vector<float>{1.5f, 2, 2, 2}));
  EXPECT_EQ(down, (std::vector<float>{1.5f, 1, 0.5f, 0.25f, 0.25f, 0.25f}));
  // Muting follows from the rate alone: the sound is off at 0.25 and comes back at 1 without a
  // call of its own.
  EXPECT_TRUE(timeline.muted());
  timeline.setRate(1);
  EXPECT_FALSE(timeline.muted());
}

// Away from 1x the time runs at the rate with the inner clock (and its
// sound) paused; back at 1x the inner clock goes on from there.
TEST(InspectorRate, TheClockRunsAtTheRateAndHandsBackAtOne) {
  // Both clocks read this one source, so the test can move them together and knows the exact time
  // that passes between two steps.
  test::ManualTicks ticks;
  TickPlaybackClock inner(ticks, 0.0f);
  RateClock clock(inner, ticks);
  struct Step {
    int64_t at;       // ticks
    float setRate;    // 0: unchanged
    float time;       // what the clock shows then
    bool innerPaused;
  };
  // A change of rate must not move the time; it affects what comes after it. From 1000 to 3000
  // ticks at 0.5 the clock goes from 1 to 2 s, and from 3000 to 4000 at 2 it goes from 2 to 4. A
  // request for 0.1 runs at 0.25, so 2000 ticks add 0.5 s.
  const Step steps[] = {
      {1000, 0, 1.0f, false},    {1000, 0.5f, 1.0f, true},  {3000, 0, 2.0f, true},
      {3000, 2, 2.0f, true},     {4000, 0, 4.0f, true},     {4000, 9, 4.0f, true},  // clamped to 2
      {4500, 0, 5.0f, true},     {4500, 0.1f, 5.0f, true},  {6500, 0, 5.5f, true},  // clamped to 0.25
      {6500, 1, 5.5f, false},    {7500, 0, 6.5f, false},
  };
  for (const Step& s : steps) {
    // The ticks are moved before the rate is set, so the time up to this moment is still counted
    // at the old rate.
    ticks.now = s.at;
    if (s.setRate != 0) clock.setRate(s.setRate);
    EXPECT_FLOAT_EQ(clock.time(), s.time) << s.at << " " << s.setRate;
    EXPECT_EQ(inner.isPaused(), s.innerPaused) << s.at << " " << s.setRate;
  }
  // Pause and seek at a rate, and the pause is kept back at 1x.
  clock.setRate(2);
  clock.setPaused(true);
  ticks.now += 1000;
  EXPECT_FLOAT_EQ(clock.time(), 6.5f);
  clock.seek(3);
  EXPECT_FLOAT_EQ(clock.time(), 3.0f);
  clock.setPaused(false);
  // Half a second at twice the speed adds one second to the 3 s just sought. The second that
  // passed during the pause is not made up.
  ticks.now += 500;
  EXPECT_FLOAT_EQ(clock.time(), 4.0f);
  clock.setPaused(true);
  clock.setRate(1);
  // Going back to 1 normally lets the inner clock run again. Here the user's own pause has to win,
  // with the inner clock already moved to the time shown.
  EXPECT_TRUE(inner.isPaused());
  EXPECT_TRUE(clock.isPaused());
  EXPECT_FLOAT_EQ(inner.time(), 4.0f);
}

// The panels fill a 1280 x 720 window without overlapping or leaving it,
// and grow with a larger one.
TEST(InspectorLayoutTest, PanelsFitTheWindowAndScaleWithIt) {
  struct Case {
    int32_t width, height;
    float scale;
  };
  // The scale is relative to 1280 x 720 and does not go below 0.5. A 300 x 200 window would come
  // to less than 0.3, so there the panels still have to fit although the scale no longer shrinks.
  const Case cases[] = {{1280, 720, 1.0f}, {2560, 1440, 2.0f}, {640, 360, 0.5f}, {1920, 1080, 1.5f}, {300, 200, 0.5f}};
  for (const Case& c : cases) {
    InspectorLayout l = inspectorLayout(c.width, c.height);
    EXPECT_FLOAT_EQ(l.scale, c.scale) << c.width;
    const InspectorRect all[] = {l.graph, l.parameters, l.preview, l.timeline, l.passes};
    for (size_t i = 0; i < 5; ++i) {
      const InspectorRect& r = all[i];
      EXPECT_GT(r.width, 0) << c.width << " " << i;
      EXPECT_GT(r.height, 0) << c.width << " " << i;
      EXPECT_GE(r.x, 0) << c.width << " " << i;
      EXPECT_GE(r.y, 0) << c.width << " " << i;
      EXPECT_LE(r.x + r.width, float(c.width)) << c.width << " " << i;
      EXPECT_LE(r.y + r.height, float(c.height)) << c.width << " " << i;
      // Compares a panel with those before it, so a pair is tested once.
      for (size_t k = 0; k < i; ++k) {
        const InspectorRect& o = all[k];
        // Two rectangles are apart if one ends where the other begins or earlier, along either
        // axis. The comparisons include equality, so panels may share an edge.
        bool apart = r.x >= o.x + o.width || o.x >= r.x + r.width || r.y >= o.y + o.height || o.y >= r.y + r.height;
        EXPECT_TRUE(apart) << c.width << ": panels " << k << " and " << i << " overlap";
      }
    }
  }
}

// Levels and scope of a block: peaks and RMS per channel, clamped, with
// samples that are not numbers counted as silence; each scope point keeps
// the sample of largest magnitude of its stretch, sign and all.
TEST(SoundMeter, LevelsAndScopeOfABlock) {
  std::vector<float> sine(400), ramp(400), silence(400, 0.0f), loud(400, 3.0f), broken(400, 0.5f);
  for (size_t k = 0; k < 400; ++k) {
    // A period of 40 samples gives ten whole waves in 400, with a sample right on the crest, so
    // the peak is 1 and the RMS is 1 / sqrt(2).
    sine[k] = std::sin(float(k) * 2.0f * 3.14159265f / 40.0f);
    ramp[k] = -float(k) / 400.0f;
  }
  // Two of the 400 samples count as 0, which leaves an RMS of 0.5 * sqrt(398 / 400), or 0.49875,
  // and the peak at 0.5.
  broken[7] = NAN;
  broken[8] = INFINITY;
  struct Case {
    const char* name;
    const std::vector<float>* left;
    float peak, rms;
  } cases[] = {
      {"silence", &silence, 0.0f, 0.0f},       {"full-scale sine", &sine, 1.0f, 0.7071f},
      {"over full scale", &loud, 1.0f, 1.0f},  {"not numbers", &broken, 0.5f, 0.49875f},
  };
  for (const Case& c : cases) {
    // The right channel is fed silence, so a peak above 0 there would mean that the channels are
    // mixed up.
    SoundLevels levels = measureSound(c.left->data(), silence.data(), 400, 8);
    EXPECT_NEAR(levels.peak[0], c.peak, 1e-3f) << c.name;
    EXPECT_NEAR(levels.rms[0], c.rms, 1e-3f) << c.name;
    EXPECT_EQ(levels.peak[1], 0.0f) << c.name;
    ASSERT_EQ(levels.scope[0].size(), 8u) << c.name;
  }
  SoundLevels ramped = measureSound(ramp.data(), ramp.data(), 400, 4);
  // Stretches of 100 samples: the last (largest) sample of each, negative.
  const float expected[4] = {-99.0f / 400, -199.0f / 400, -299.0f / 400, -399.0f / 400};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(ramped.scope[1][size_t(i)], expected[i]) << i;
  // No samples, or more points than samples.
  EXPECT_TRUE(measureSound(sine.data(), sine.data(), 0, 8).scope[0].empty());
  // A point needs at least one sample, so three samples give three points although eight were
  // asked for.
  EXPECT_EQ(measureSound(sine.data(), sine.data(), 3, 8).scope[0].size(), 3u);
}

// A source names the instrument whose block its preview shows; every other
// operator shows the mix.
TEST_F(InspectorModel, SoundPreviewFollowsTheSourcesInstrument) {
  CompileResult compiled;
  load(R"(strings = SourceAudioEffect { instrument: 3 }
wet = ReverbAudioEffect(@strings)
project = SequencerOperator(unchecked(@wet), unchecked(FlatBitmap)) { name: "Sound" }
)",
       compiled);
  ASSERT_TRUE(rootOperator()->evaluate(nullptr, 0.0f, nullptr, nullptr));
  EXPECT_EQ(soundSlotOf(named(compiled, "strings")), 3);
  // The reverb takes its sound from strings but is no source itself, so it does not inherit the
  // instrument. It gets -1, the value for the mix, as does a null operator.
  EXPECT_EQ(soundSlotOf(named(compiled, "wet")), -1);
  EXPECT_EQ(soundSlotOf(nullptr), -1);
}

}  // namespace
}  // namespace valcor
