/*
 * Compiles short source texts and checks what comes back: the wording and position of errors and
 * warnings, or the values stored in the graph. Most tests go through compileText, which registers
 * the operator types first, and many wrap one operator with around, so that an operator of any
 * category can sit under the root. Tables pair a source with its complete first message, so a
 * change of wording, type name or column shows up here. The later tests feed in extreme nesting,
 * non-finite numbers and randomly damaged text, and ask for a diagnosed or valid result rather
 * than one exact message.
 */
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "author_test.h"

namespace valcor::test {
namespace {

// Each bad source and the first error it gives, with file, line and column.
TEST(SourceErrors, NameLineColumnAndWhatWasExpected) {
  // Lines and columns count from 1. In the first row 'project' and the space after it fill columns
  // 1 to 8, so the unexpected name is reported at 1:9. An error at the end of the text points just
  // past it: the row that ends in an open brace has 29 characters and is reported at 1:30.
  const struct {
    const char* source;
    const char* error;
  } cases[] = {
      // Syntax.
      {"project SequencerOperator {}",
       "test.valcor:1:9: error: expected '=' after the name 'project', found name 'SequencerOperator'"},
      {"3 = SphereMesh",
       "test.valcor:1:1: error: expected a definition ('name = Type { ... }'), 'song' or 'include', found number 3"},
      {"project = SequencerOperator {\n  name \"x\"\n}",
       "test.valcor:2:8: error: expected ':' after a parameter name, found a string"},
      {"project = SequencerOperator {\n  name: \"x\n}",
       "test.valcor:2:9: error: string is not closed: expected '\"' before the end of the line"},
      {"project = SequencerOperator {",
       "test.valcor:1:30: error: expected a parameter name or '}', found the end of the file"},
      {"project = SequencerOperator(@a @b)",
       "test.valcor:1:32: error: expected ',' or ')' after an input, found reference '@b'"},
      {"/* open", "test.valcor:1:1: error: comment is not closed: expected '*/' before the end of the file"},
      // A number too long for the 32 bits a track number has (found by fuzzing).
      {"song s {\n  track 4444444444444444444444444444444444444444444444444 { }\n}",
       "test.valcor:2:9: error: expected the track number (a whole number of at most ten digits), found number "
       "4444444444444444444444444444444444444444444444444"},
      // What a newcomer writes, and how to write it.
      {"project = SequencerOperator(unchecked(TransformMesh(none) { rotation: 50 deg }))",
       "test.valcor:1:74: error: write the unit right after the number, without a space: '50deg'"},
      {"project = SequencerOperator(unchecked(TransformMesh(none) { rotation: (-1 turn, 0, 0) }))",
       "test.valcor:1:75: error: write the unit right after the number, without a space: '-1turn'"},
      {"project = SequencerOperator { aspectRatio: 16x9 }",
       "test.valcor:1:44: error: '16x9' is not a value: an aspect ratio is a name ('aspect16x9') and a size is a "
       "vector ('(16, 9)')"},
      {"inclde \"parts.valcor\"\nproject = SequencerOperator",
       "test.valcor:1:1: error: unknown statement 'inclde'; did you mean 'include'?"},
      {"project = SequencerOperator(BitmapEntry(FlatBitmap { fillColor: #fff4e }))",
       "test.valcor:1:65: error: '#fff4e' has 5 hex digits; 'fillColor' of FlatBitmap (ColorRgba) expects #rgb, "
       "#rgba, #rrggbb or #rrggbbaa"},
      {"project = SequencerOperator(BitmapEntry(FlatBitmap { fillColor: #ffgg00 }))",
       "test.valcor:1:65: error: '#ffgg00' has a character that is not a hex digit; 'fillColor' of FlatBitmap "
       "(ColorRgba) expects #rgb, #rgba, #rrggbb or #rrggbbaa"},
      {"ball = SphereMesh\nproject = SequencerOperator(unchecked(MeshModel(ball)))",
       "test.valcor:2:49: error: 'ball' is not an operator type; to use the operator named 'ball', write '@ball'"},
      // Names, with the valid one suggested.
      {"project = SequencerOperator(unchecked(SphereMesch))",
       "test.valcor:1:39: error: unknown operator type 'SphereMesch'; did you mean 'SphereMesh'?"},
      {"project = SequencerOperator(unchecked(TorusMesh))",
       "test.valcor:1:39: error: unknown operator type 'TorusMesh'; the types that end in the same word are GridMesh, "
       "DeleteMesh, CylinderMesh, SphereMesh, TransformMesh, MergeMesh, UvTransformMesh, MaterialMesh, SelectMesh, "
       "CloneMesh, InvertMesh, JitterMesh, TextMesh, FluidMesh, BendMesh, RadialCloneMesh, UvMapMesh and PointMesh"},
      {"project = SequencerOperator(unchecked(SphereMesh { radus: 2 }))",
       "test.valcor:1:52: error: unknown parameter 'radus' of SphereMesh; did you mean 'radius'?"},
      {"project = SequencerOperator(unchecked(CombineBitmap(none) { mode: avrage }))",
       "test.valcor:1:67: error: 'avrage' is not a value of CombineBitmap.mode; did you mean 'average'?"},
      {"project = SequencerOperator(unchecked(@bal))\nball = SphereMesh",
       "test.valcor:1:39: error: '@bal' names no operator; did you mean '@ball'?"},
      // Values the parameter's kind cannot hold.
      {"project = SequencerOperator(unchecked(NoiseBitmap { octaves: 2.5 }))",
       "test.valcor:1:62: error: 'octaves' of NoiseBitmap (Integer) holds whole numbers, not 2.500000"},
      {"project = SequencerOperator(unchecked(FlatBitmap { fillColor: \"red\" }))",
       "test.valcor:1:63: error: 'fillColor' of FlatBitmap (ColorRgba) expects a colour: #rrggbb, #rrggbbaa or (red, "
       "green, blue, alpha) from 0 to 1"},
      {"project = SequencerOperator(unchecked(SphereMesh { segments: (8, 4, 2) }))",
       "test.valcor:1:62: error: 'segments' of SphereMesh (Integer2) expects 2 numbers in parentheses, such as (1, 2)"},
      {"project = SequencerOperator(unchecked(FlatBitmap { widthExponent: 300 }))",
       "test.valcor:1:67: error: 'widthExponent' of FlatBitmap (SmallInteger) holds 0 ... 255, not 300"},
      // A number among flags is checked as one written alone.
      {"project = SequencerOperator(unchecked(CylinderMesh { caps: 7777777777777777777777 | bottom }))",
       "test.valcor:1:60: error: 'caps' of CylinderMesh (FlagBits) holds 0 ... 255, not 7.77777777777778e+21"},
      {"project = SequencerOperator(unchecked(SphereMesh { radius: 2parsec }))",
       "test.valcor:1:60: error: unknown unit 'parsec'; the units are s, ms, min, beat, bar, deg, rad, turn and %"},
      // The graph.
      {"project = SequencerOperator(unchecked(BlurBitmap(SphereMesh)))",
       "test.valcor:1:50: error: input 1 of BlurBitmap must be a Bitmap operator, not a Mesh operator"},
      {"project = SequencerOperator(EffectEntry(FlatBitmap))",
       "test.valcor:1:41: error: input 1 of EffectEntry must be an Effect operator, not a Bitmap operator"},
      {"a = BlurBitmap(@b)\nb = BlurBitmap(@a)\nproject = SequencerOperator(unchecked(@a))",
       "test.valcor:1:1: error: cycle: @a (BlurBitmap) -> @b (BlurBitmap) -> @a (BlurBitmap)"},
      {"ball = SphereMesh",
       "test.valcor:1:1: error: the source has no 'project = SequencerOperator { ... }' definition, the root of the "
       "production"},
      {"a = SphereMesh\na = GridMesh\nproject = SequencerOperator(unchecked(@a))",
       "test.valcor:2:1: error: 'a' is defined twice (first defined at test.valcor:1:1)"},
      {"project = SequencerOperator(unchecked(SphereMesh { radius: path(@ball) }))\nball = SphereMesh",
       "test.valcor:1:65: error: an animation must be a Path operator, not a Mesh operator"},
      {"project = SequencerOperator(unchecked(BlurBitmap(@x)), unchecked(x = FlatBitmap))",
       "test.valcor:1:50: error: input '@x' refers to an operator defined later in place; an input must come after its "
       "definition (or define it at the top level)"},
  };
  for (const auto& c : cases) {
    CompileResult r = compileText(c.source);
    EXPECT_FALSE(r.ok) << c.source;
    // The whole formatted message is compared, position included. Only the first error counts, so
    // a row says nothing about further errors its source may give; with no error at all firstOf
    // returns an empty string and the comparison fails.
    EXPECT_EQ(firstOf(r, Severity::Error), c.error) << c.source;
  }
}

TEST(SourceErrors, SemanticErrorsAreAllReported) {
  // The text from around ends in a newline, so the definition of x starts on a line of its own.
  // The count is exact: a compile that gave up at its first error would report 1 here.
  CompileResult r = compileText(around("SphereMesh { radus: 1 segmnts: (1, 2) }") + "x = GridMesh { size: 3 }\n");
  EXPECT_EQ(r.diagnostics.errors(), 2);
}

TEST(SourceWarnings, RangeDefaultsAndUnusedOperators) {
  const struct {
    const char* source;
    const char* warning;
    // Rows that leave this out get false, so only a row that says true asks for the pedantic
    // check.
    bool pedantic = false;
  } cases[] = {
      {"project = SequencerOperator(unchecked(NoiseBitmap { octaves: 20 }))",
       "test.valcor:1:62: warning: value 20 of NoiseBitmap.octaves is outside its range 1 ... 10 (stored as given)"},
      {"project = SequencerOperator(unchecked(SphereMesh { radius: 0.5 }))",
       "test.valcor:1:52: warning: parameter 'radius' of SphereMesh is written with its default value", true},
      // Only a pedantic check mentions a default written out.
      {"project = SequencerOperator(unchecked(SphereMesh { radius: 0.5 }))", ""},
      {"project = SequencerOperator\nspare = GridMesh",
       "test.valcor:2:1: warning: operator 'spare' is not used by the project and is not stored"},
      {"project = SequencerOperator\nsong quiet { }",
       "test.valcor:2:1: warning: song 'quiet' is not used by the project and is not stored"},
      {"project = SequencerOperator(unchecked(SphereMesh(GridMesh)))",
       "test.valcor:1:50: warning: SphereMesh reads no inputs; input 1 is ignored"},
  };
  for (const auto& c : cases) {
    // compileText takes no options, so this loop calls compileSourceText itself and has to
    // register the operator types first, as compileText would.
    startUp();
    CompileOptions options;
    options.pedantic = c.pedantic;
    CompileResult r = compileSourceText(c.source, "test.valcor", options);
    // A warning must not fail the compile: each row has to give a usable result as well as its
    // message.
    EXPECT_TRUE(r.ok) << c.source << "\n" << r.diagnostics.format();
    EXPECT_EQ(firstOf(r, Severity::Warning), c.warning) << c.source;
  }
}

// Messages come in the order of the lines they name, whatever order the
// operators are placed in; a range that leaves out its default (a
// BitmapEntry's duration) does not flag the values below it.
TEST(SourceWarnings, InSourceOrderAndOnlyForRealRanges) {
  CompileResult r = compileText(
      "project = SequencerOperator(\n"
      "  BitmapEntry(@late) { duration: 4 },\n"
      "  unchecked(NoiseBitmap { octaves: 11 })\n"
      ")\n"
      "late = NoiseBitmap { octaves: 12 }\n"
      "early = NoiseBitmap { octaves: 13 }\n");
  std::vector<int32_t> lines;
  for (const Diagnostic& d : r.diagnostics.all()) lines.push_back(d.where.line);
  EXPECT_EQ(lines, (std::vector<int32_t>{3, 5, 6})) << r.diagnostics.format();
  EXPECT_EQ(r.diagnostics.format().find("duration"), std::string::npos) << r.diagnostics.format();
  r = compileText(around("EffectEntry(SceneEffect(MeshModel(SphereMesh))) { duration: 0.001 }"));
  // This is the other half of the duration check: EffectEntry.duration has a range that does
  // apply, and 0.001 lies below its lower end of 0.01. Only a part of the message is searched for,
  // which leaves its position and ending open.
  EXPECT_NE(firstOf(r, Severity::Warning).find("value 0.001 of EffectEntry.duration is outside its range 0.01"),
            std::string::npos)
      << r.diagnostics.format();
}

// #rgb and #rgba stand for each digit doubled.
TEST(SourceValues, ShortColours) {
  // The expected floats are red, green, blue and alpha. In #f80 the digit 8 becomes 0x88, which is
  // 136 of 255 or about 0.533, and the missing alpha counts as 1; #f808 gives alpha the same
  // 0.533.
  const struct {
    const char* op;
    std::array<float, 4> floats;
  } cases[] = {
      {"FlatBitmap { fillColor: #f80 }", {1, 0x88 / 255.0f, 0, 1}},
      {"FlatBitmap { fillColor: #f808 }", {1, 0x88 / 255.0f, 0, 0x88 / 255.0f}},
      {"FlatBitmap { fillColor: #ff8800 }", {1, 0x88 / 255.0f, 0, 1}},
  };
  for (const auto& c : cases) {
    CompileResult r = compileText(around(c.op));
    // An assertion rather than an expectation, because the loop below reads the graph, which is
    // only worth reading after a successful compile.
    ASSERT_TRUE(r.ok) << c.op << r.diagnostics.format();
    // The root is operator 1, so the one that around puts inside it is 2. Values are looked up by
    // parameter number, and 2 is fillColor of FlatBitmap. The small tolerance allows for rounding
    // in the division by 255.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(r.graph.at(2).values.at(2).floats[size_t(k)], c.floats[size_t(k)], 1e-6f) << c.op;
  }
}

// A value out of range is stored as given: the operators use it.
TEST(SourceWarnings, OutOfRangeValuesAreStored) {
  CompileResult r = compileText(around("NoiseBitmap { octaves: 20 }"));
  ASSERT_TRUE(r.ok);
  // The range of octaves ends at 10, so a compiler that clamped would store 10 here instead of 20.
  EXPECT_EQ(r.graph.at(2).values.at(2).ints[0], 20);
}

}  // namespace
}  // namespace valcor::test

namespace valcor::test {
namespace {

// Nesting beyond what a block can hold is refused, never a crash.
TEST(SourceErrors, DeepNestingIsRefused) {
  // Each definition takes the next one as its input, from a0 down to a1500, which puts 1501
  // operators in one line below the root, well past the limit of 1024. The references all point
  // forward, which is allowed between top-level definitions.
  std::string chain;
  for (int i = 0; i < 1500; ++i) chain += "a" + std::to_string(i) + " = InvertMesh(@a" + std::to_string(i + 1) + ")\n";
  chain += "a1500 = SphereMesh\nproject = SequencerOperator(unchecked(@a0))\n";
  CompileResult r = compileText(chain);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(firstOf(r, Severity::Error).find("nested deeper than the 1024 levels a project block can hold"),
            std::string::npos)
      << firstOf(r, Severity::Error);

  // This nests brackets within a single value instead of operators, so the depth has to be caught
  // while the text is parsed, before there is any graph to measure.
  std::string brackets =
      "project = SequencerOperator { name: " + std::string(5000, '(') + "1" + std::string(5000, ')') + " }";
  r = compileText(brackets);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(firstOf(r, Severity::Error).find("expected less nesting"), std::string::npos)
      << firstOf(r, Severity::Error);
}

TEST(SourceValues, InfinitiesAndNotANumber) {
  CompileResult r = compileText(around("TransformMesh(none) { translation: (inf, -inf, nan) }"));
  ASSERT_TRUE(r.ok) << r.diagnostics.format();
  const ProjectValue& v = r.graph.at(2).values.at(0);
  // isinf accepts both signs, so the comparison with 0 is what tells inf from -inf.
  EXPECT_TRUE(std::isinf(v.floats[0]) && v.floats[0] > 0);
  EXPECT_TRUE(std::isinf(v.floats[1]) && v.floats[1] < 0);
  // A NaN is unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(v.floats[2]));
}

}  // namespace
}  // namespace valcor::test

namespace valcor::test {
namespace {

// Damaged sources give messages, never a crash: random edits of a source
// that uses most of the language.
TEST(SourceErrors, DamagedSourcesNeverCrash) {
  // The undamaged text covers songs, patterns, hex numbers, colours, key lists, expressions, flags
  // and string escapes. It also names b in place and refers to it further on, the order that
  // in-place definitions require.
  const std::string source =
      "song s { tempo: 120 instrument 0 { level: 50% mod0Source: lfo1 } pattern p {\n"
      " C-4 00 7f | ---\n === .. .. | D#5 00 40\n} track 0 { p at 8 p } }\n"
      "wood = NoiseBitmap { seed: 0x2a startColor: #ff8800 endColor: (0, 0, 0.5, 1) }\n"
      "project = SequencerOperator(\n"
      "  unchecked(BlurBitmap(@wood) { gain: keys spline { 0s: 1, 1500ms: 2 } }),\n"
      "  unchecked(TransformMesh(b = SphereMesh { radius: 2 }) { rotation: expr { r0.x = r0.x + dt; value = (0, "
      "sin(r0.x), 0) } }),\n"
      "  unchecked(CylinderMesh { caps: top | bottom text: \"a\\x41\" }), unchecked(@b)\n"
      ") { name: \"Damage\" aspectRatio: aspect16x9 song: @s }\n";
  // Mostly punctuation that the language gives a meaning to, so that an edit tends to hit the
  // structure of the source and not just a name.
  const char alphabet[] = "{}()[],:=|+-*/;.@#\"\\ \n\tabcxyz019_CDE-";
  // The fixed seed makes each run try the same 400 damaged texts, so a failure can be repeated.
  // Adding or removing a call to rng changes every text after it.
  std::mt19937 rng(7);
  for (int trial = 0; trial < 400; ++trial) {
    std::string text = source;
    int edits = 1 + int(rng() % 4);
    for (int k = 0; k < edits; ++k) {
      // The text cannot become empty, which would make this a division by zero: at most four edits
      // remove at most 8 characters each, 32 in all, from a source of several hundred.
      size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0:
          // The size of the array includes its terminating zero; subtracting 1 keeps that from
          // being picked. The character drawn may equal the one it replaces, so a trial can leave
          // the text as it was.
          text[at] = alphabet[rng() % (sizeof(alphabet) - 1)];
          break;
        case 1:
          text.insert(at, 1, alphabet[rng() % (sizeof(alphabet) - 1)]);
          break;
        default:
          // Removes 1 to 8 characters; near the end of the text erase stops at the last one.
          text.erase(at, 1 + rng() % 8);
          break;
      }
    }
    CompileResult r = compileText(text);
    // Some edits leave a valid source, for instance one inside a name or a number, so success is
    // not an error here. It only has to come with a block that holds something.
    if (r.ok) {
      EXPECT_FALSE(r.block.empty());
    }
    for (const Diagnostic& d : r.diagnostics.all()) EXPECT_FALSE(d.message.empty());
  }
}

}  // namespace
}  // namespace valcor::test
