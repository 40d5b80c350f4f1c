/*
 * Checks the instrument's sound from its parts up to whole voices: the lookup tables, envelope
 * stepping, filter coefficients, wave shape, then notes played through a full instrument. The
 * voice tests share one path: start from the plain patch bytes, change a few by index, apply them
 * to an instrument, send notes, and render blocks of 384 samples. Every render advances the
 * instrument, so the position of each block in a test matters. Many comparisons are exact on
 * floats, so even a reordering of the arithmetic can fail them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/instrument.h"
#include "base/scalar.h"
#include "support.h"

namespace valcor {
namespace {

using test::applyBytes;
using test::plainPatchBytes;

// Both channels start at zero, so any nonzero sample in a rendered block came from the instrument.
struct Block {
  std::vector<float> left = std::vector<float>(384, 0.0f);
  std::vector<float> right = std::vector<float>(384, 0.0f);
};

// Renders the next 384 samples. Calls that drop the result still count, because they move phases,
// gain ramps and envelopes on by one block.
Block renderBlock(Instrument& instrument) {
  Block b;
  instrument.render(b.left.data(), b.right.data(), 384);
  return b;
}

TEST(SynthesizerTables, NoteTableIsTheEqualTemperedScaleFromC) {
  const float* table = noteTable();
  for (int n = 0; n < 128; ++n) {
    // The index is cast to long double so that pow runs in that precision and the single rounding
    // happens in the conversion to float. The product for note 69 then rounds to exactly 440.
    long double expected = 8.175798915636872L * std::pow(1.059463094359L, (long double)n);
    EXPECT_EQ(table[n], float(expected)) << "note " << n;
  }
  EXPECT_EQ(table[69], 440.0f);
}

TEST(SynthesizerTables, NoiseTableStartsWithTheSeededSequence) {
  const float* table = noiseTable();
  // Park-Miller from state 2 (seed 1), in 64-bit arithmetic.
  uint64_t state = 2;
  for (int i = 0; i < 8; ++i) {
    state = state * 16807u % 2147483647u;
    // The state is divided by 2^31 although the modulus is 2^31 - 1, and rounded to float before
    // scaling; both affect the last bits. First entry: 2 x 16807 = 33614, u = 0.00001565, and
    // (1.0258 - 32766) / 32767 = -0.99994.
    double u = float(double(state) / 2147483648.0);
    float expected = float((65538.0 * u - 32766.0) / 32767.0);
    EXPECT_EQ(table[i], expected) << "entry " << i;
  }
  EXPECT_NEAR(table[0], -0.99997, 1e-4);
}

// One envelope run. Stages count up from 0 attack, 1 decay, 2 sustain and 3 release to 4 finished.
// A case passes only if the stage changes at step stepsBefore + 1, neither earlier nor later.
struct EnvelopeCase {
  const char* name;
  int32_t startStage;
  float startLevel;
  float attack, decay, sustain, release, curve;
  int32_t stepsBefore;  // still in the start stage after this many steps
  int32_t nextStage;    // reached at the following step
};

// Each step covers 384 samples at 44100 Hz. For the linear release, 1 - 2 x 0.4333 = 0.1333 is
// still positive after two steps, and the third crosses zero. For curve 1, 0.5667^12 is about
// 0.0011, just above the 0.001 threshold, so twelve steps stay in release and the thirteenth ends
// it.
TEST(Envelope, StagesChangeAtTheirSteps) {
  // Attack 0.5: step -log10(0.94 x 0.125) x 0.192 = 0.1785, so 1 is passed at
  // step 6. Release 0 with curve 0: -0.4333 per step reaches 0 at step 3;
  // with curve 1 the level falls by that fraction: 0.5667^13 <= 0.001.
  // Decay 0 is the full -1 step.
  const EnvelopeCase cases[] = {
      {"attack 0 is immediate", 0, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 0, 1},
      {"attack 0.5", 0, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f, 5, 1},
      {"decay 0", 1, 1.0f, 0.0f, 0.0f, 0.4f, 0.5f, 1.0f, 0, 2},
      {"release 0, linear", 3, 1.0f, 0.0f, 0.0f, 0.4f, 0.0f, 0.0f, 2, 4},
      {"release 0, curve 1", 3, 1.0f, 0.0f, 0.0f, 0.4f, 0.0f, 1.0f, 12, 4},
  };
  for (const EnvelopeCase& c : cases) {
    Envelope e{c.startLevel, c.startStage};
    for (int i = 0; i < c.stepsBefore; ++i) {
      stepEnvelope(e, 384, c.attack, c.decay, c.sustain, c.release, c.curve, 44100);
      EXPECT_EQ(e.stage, c.startStage) << c.name << " step " << i + 1;
    }
    stepEnvelope(e, 384, c.attack, c.decay, c.sustain, c.release, c.curve, 44100);
    EXPECT_EQ(e.stage, c.nextStage) << c.name;
  }
}

TEST(Envelope, SustainHoldsAndFinishedStaysSilent) {
  Envelope e{1.0f, 1};
  // Decay 0 would take the level from 1 to 0 in this step, so a result of 0.4 shows that the fall
  // stops at the sustain level.
  stepEnvelope(e, 384, 0, 0, 0.4f, 0, 1, 44100);
  EXPECT_EQ(e.stage, 2);
  EXPECT_FLOAT_EQ(e.level, 0.4f);
  for (int i = 0; i < 10; ++i) stepEnvelope(e, 384, 0, 0, 0.4f, 0, 1, 44100);
  EXPECT_FLOAT_EQ(e.level, 0.4f);
  Envelope done{0.0f, 4};
  stepEnvelope(done, 384, 0, 0, 0.4f, 0, 1, 44100);
  EXPECT_EQ(done.stage, 4);
  EXPECT_EQ(done.level, 0.0f);
}

TEST(Envelope, TimesAboveTheRangeCannotRunAway) {
  Envelope e{0.0f, 0};
  // 2.55 is what a patch byte of 255 becomes at one hundredth per unit, so these are the largest
  // settings a patch can carry.
  for (int i = 0; i < 1000; ++i) stepEnvelope(e, 384, 2.55f, 2.55f, 2.55f, 2.55f, 2.55f, 44100);
  EXPECT_TRUE(e.level >= 0.0f && e.level <= 1.0f) << e.level;
  // Forces the release from whatever level the loop above left. The step limit below turns a
  // release that never ends into a failed check instead of a hang.
  e.stage = 3;
  for (int i = 0; i < 100000 && e.stage != 4; ++i) stepEnvelope(e, 384, 2.55f, 2.55f, 2.55f, 2.55f, 1.0f, 44100);
  EXPECT_EQ(e.stage, 4);
}

// The audio-EQ-cookbook high-pass, with log10(2) in the bandwidth term and
// bandwidth 1 - resonance.
TEST(VoiceFilterSetUp, HighPassMatchesTheCookbook) {
  // The square law maps these cutoffs from 30 Hz at 0 through 2530 Hz at 0.5 to 10030 Hz at 1.
  const float cutoffs[] = {0.0f, 0.1f, 0.3114f, 0.5f, 1.0f};
  const float resonances[] = {0.0f, 0.5f, 0.95f};
  for (float c : cutoffs) {
    for (float q : resonances) {
      double f0 = double(c) * c * 10000.0 + 30.0;
      double w0 = 2.0 * 3.14159265358979323846 * f0 / 44100.0;
      double bw = 1.0 - double(q);
      double alpha = std::sin(w0) * std::sinh(std::log10(2.0) / 2.0 * bw * w0 / std::sin(w0));
      double a0 = 1.0 + alpha;
      VoiceFilter f;
      f.setHighPass(c, q, 44100);
      EXPECT_EQ(f.kind, 0);
      // The coefficients are worked out in double and rounded once to float, and they must match
      // bit for bit.
      EXPECT_EQ(f.b0, float((1.0 + std::cos(w0)) / 2.0 / a0));
      EXPECT_EQ(f.b1, float(-(1.0 + std::cos(w0)) / a0));
      EXPECT_EQ(f.b2, float((1.0 + std::cos(w0)) / 2.0 / a0));
      EXPECT_EQ(f.a1, float(-2.0 * std::cos(w0) / a0));
      EXPECT_EQ(f.a2, float((1.0 - alpha) / a0));
    }
  }
}

// Out-of-range settings must give the coefficients of the nearest limit: cutoff 2.55 acts as 1 and
// resonance 2 as 0.95. The low-pass at cutoff 1 is tuned to 20030 Hz, so f = 0.9084 and k =
// 0.9499.
TEST(VoiceFilterSetUp, ClampsCutoffAndResonance) {
  VoiceFilter high, clamped;
  high.setHighPass(1.0f, 0.95f, 44100);
  clamped.setHighPass(2.55f, 2.0f, 44100);
  EXPECT_EQ(high.b0, clamped.b0);
  EXPECT_EQ(high.a2, clamped.a2);
  VoiceFilter low;
  low.setLowPass(1.0f, 0.0f, 44100);
  double f = 2.0 * 20030.0 / 44100.0;
  EXPECT_EQ(low.k, float(3.6 * f - 1.6 * f * f - 1.0));
  EXPECT_EQ(low.r, 0.0f);
}

TEST(VoiceFilterRun, HighPassRemovesDirectCurrent) {
  VoiceFilter f;
  f.setHighPass(0.3f, 0.0f, 44100);
  std::vector<float> l(4096, 1.0f), r(4096, 1.0f);
  // The filter works in place. The high-pass numerator coefficients sum to zero, so a constant
  // input decays to silence once the start transient has died away. Equal inputs must also leave
  // both channels equal.
  f.run(l.data(), r.data(), 4096);
  EXPECT_NEAR(l.back(), 0.0f, 1e-4f);
  EXPECT_EQ(l, r);
}

TEST(WaveShapeTest, TriangleFromOneLinearBreakpoint) {
  std::vector<uint8_t> bytes = plainPatchBytes();
  float p[99];
  // Patch bytes are hundredths: 50 becomes 0.5. The product is taken in double and then narrowed
  // to float.
  for (int i = 0; i < 99; ++i) p[i] = float(double(bytes[size_t(i)]) * double(0.01f));
  float ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  WaveShape shape;
  rebuildShape(shape, p, ones);
  // One breakpoint gives three points because both ends of the cycle count too. Segment i joins
  // point i - 1 to point i, so segment numbers begin at 1.
  ASSERT_EQ(shape.pointCount, 3);
  EXPECT_EQ(shape.points[1].x, 0.5f);
  EXPECT_EQ(shape.points[1].y, 1.0f);
  EXPECT_EQ(shape.points[2].x, 1.0f);
  EXPECT_EQ(shape.points[2].y, 0.0f);
  EXPECT_EQ(shape.segmentType[1], 1);
  EXPECT_EQ(shape.segmentType[2], 1);
}

TEST(WaveShapeTest, NaturalSplinePassesThroughThePointsWithZeroEndCurvature) {
  float p[99] = {};
  p[0] = 0.34f;  // two breakpoints
  p[1] = 0.25f;
  p[2] = 1.0f;
  p[3] = 1.0f;
  p[4] = 2.0f / 3.0f;
  p[5] = 0.0f;
  p[6] = 1.0f;
  p[13] = 1.0f;
  float ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  WaveShape s;
  rebuildShape(s, p, ones);
  ASSERT_EQ(s.pointCount, 4);
  for (int seg = 1; seg < s.pointCount; ++seg) {
    float d = s.points[seg].x - s.points[seg - 1].x;
    // Evaluates the segment's cubic by Horner's rule at its full width d. The constant term is the
    // left point's y, so the start matches by construction and only the right end needs checking.
    float end = ((s.splineCubic[seg] * d + s.splineQuadratic[seg]) * d + s.splineLinear[seg]) * d +
                s.points[seg - 1].y;
    EXPECT_NEAR(end, s.points[seg].y, 1e-5f) << "segment " << seg;
  }
  // The second derivative at a segment's start is twice its quadratic coefficient, so zero here
  // means no curvature at the left end.
  EXPECT_EQ(s.splineQuadratic[1], 0.0f);
  // Curvature at the end of the last segment: 2b + 6a d = 0.
  float d = s.points[3].x - s.points[2].x;
  EXPECT_NEAR(2.0f * s.splineQuadratic[3] + 6.0f * s.splineCubic[3] * d, 0.0f, 1e-3f);
}

TEST(InstrumentVoices, PolyphonyOneStealsVoiceZero) {
  std::vector<uint8_t> b = plainPatchBytes();
  // Byte 18 at 0 gives round(0 x 15 + 1) = 1 voice, so the second note must take voice 0 although
  // the first is still held.
  b[18] = 0;
  Instrument instrument;
  applyBytes(instrument, b);
  instrument.noteOn(60, 100, 0, 0);
  renderBlock(instrument);
  instrument.noteOn(64, 100, 0, 0);
  EXPECT_EQ(instrument.voice(0).note, 64);
  EXPECT_TRUE(instrument.voice(0).gate);
  EXPECT_FALSE(instrument.voice(1).gate);
}

TEST(InstrumentVoices, FreeVoiceFirstThenTheOldest) {
  Instrument instrument;
  std::vector<uint8_t> b = plainPatchBytes();
  b[18] = 7;  // round(0.07 x 15 + 1) = 2 voices
  applyBytes(instrument, b);
  instrument.noteOn(60, 100, 0, 0);
  renderBlock(instrument);
  instrument.noteOn(62, 100, 0, 0);
  renderBlock(instrument);
  // Both voices are held by now, so the third note replaces 60, the older of the two, and 62 keeps
  // playing.
  instrument.noteOn(64, 100, 0, 0);
  EXPECT_EQ(instrument.voice(0).note, 64);
  EXPECT_EQ(instrument.voice(1).note, 62);
}

TEST(InstrumentVoices, PatchWithoutEnvelopeStopsTheBlockAfterNoteOff) {
  Instrument instrument;
  applyBytes(instrument, plainPatchBytes());
  instrument.noteOn(60, 128, 0, 0);
  Block held = renderBlock(instrument);
  EXPECT_TRUE(test::anyNonZero(held.left));
  instrument.noteOff(60);
  // Without an envelope nothing fades: the first block after the note-off is already silent
  // throughout, and the voice stops sounding.
  Block after = renderBlock(instrument);
  EXPECT_FALSE(test::anyNonZero(after.left));
  EXPECT_FALSE(instrument.voice(0).sounding);
}

TEST(InstrumentVoices, PatchWithEnvelopeReleasesOverBlocks) {
  std::vector<uint8_t> b = plainPatchBytes();
  test::addLevelEnvelope(b);
  // Written after addLevelEnvelope, so these two values stand whatever that helper stores.
  b[52] = 100;  // sustain 1
  b[53] = 50;   // release 0.5
  Instrument instrument;
  applyBytes(instrument, b);
  instrument.noteOn(60, 128, 0, 0);
  for (int i = 0; i < 4; ++i) renderBlock(instrument);
  instrument.noteOff(60);
  Block first = renderBlock(instrument);
  EXPECT_TRUE(test::anyNonZero(first.left));
  EXPECT_TRUE(instrument.voice(0).sounding);
  int blocks = 0;
  // The voice keeps sounding after its note-off until the release has finished. The limit keeps an
  // endless release from hanging the test.
  while (instrument.voice(0).sounding && blocks < 10000) {
    renderBlock(instrument);
    ++blocks;
  }
  EXPECT_GT(blocks, 1);
  EXPECT_LT(blocks, 10000);
}

TEST(InstrumentVoices, FixedFrequencyIgnoresTheNote) {
  std::vector<uint8_t> b = plainPatchBytes();
  // A nonzero byte 15 sets the pitch itself: 0.3^2 x 0.01 = 0.0009 cycles per sample, whatever
  // note is played.
  b[15] = 30;
  std::vector<std::vector<float>> outputs;
  for (int note : {30, 60, 90}) {
    Instrument instrument;
    applyBytes(instrument, b);
    instrument.noteOn(note, 128, 0, 0);
    renderBlock(instrument);
    outputs.push_back(renderBlock(instrument).left);
  }
  EXPECT_TRUE(test::anyNonZero(outputs[0]));
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_EQ(outputs[0], outputs[2]);
}

TEST(InstrumentVoices, PanSilencesOneSide) {
  struct PanCase {
    uint8_t pan;
    bool leftSounds, rightSounds;
  } cases[] = {{0, true, false}, {100, false, true}, {50, true, true}};
  for (const PanCase& c : cases) {
    std::vector<uint8_t> b = plainPatchBytes();
    b[16] = c.pan;
    Instrument instrument;
    applyBytes(instrument, b);
    instrument.noteOn(60, 128, 0, 0);
    Block out = renderBlock(instrument);
    EXPECT_EQ(test::anyNonZero(out.left), c.leftSounds) << int(c.pan);
    EXPECT_EQ(test::anyNonZero(out.right), c.rightSounds) << int(c.pan);
  }
}

TEST(InstrumentVoices, TriangleWaveRisesTwiceThePhase) {
  std::vector<uint8_t> b = plainPatchBytes();
  b[15] = 10;  // fixed: (0.1)^2 x 0.01 = 0.0001 cycles per sample
  Instrument instrument;
  applyBytes(instrument, b);
  instrument.noteOn(60, 128, 0, 0);
  renderBlock(instrument);  // the gain ramps up during the first block
  Block second = renderBlock(instrument);
  float increment = 0.1f * 0.1f * 0.01f;
  for (int k = 0; k < 384; k += 50) {
    // The discarded first block already advanced the phase by 384 samples, so sample 0 here is at
    // 0.0384. Sample 350, the last one checked, is at 0.0734, still on the rising half, where the
    // triangle climbs from 0 to 1 over half a cycle.
    float phase = float(384 + k) * increment;
    EXPECT_NEAR(second.left[size_t(k)], 2.0f * phase, 1e-4f) << k;
  }
}

// The four-state pass and the sixteen-lane pool (as far as the processor
// runs it) give the samples of one state at a time.
TEST(InstrumentVoices, EveryEngineGivesTheSamplesOfOneStateAtATime) {
  struct Case {
    uint8_t unison, layers, shape;
  } cases[] = {{20, 40, 34}, {100, 100, 100}, {7, 0, 0}, {0, 100, 67}};
  for (const Case& c : cases) {
    std::vector<uint8_t> b = plainPatchBytes();
    b[0] = c.shape;
    // Spreads fixed values between 0 and 100 over the shape bytes, such as 17 for byte 1 and 102 %
    // 101 = 1 for byte 6.
    for (int i = 1; i <= 12; ++i) b[size_t(i)] = uint8_t(17 * i % 101);
    b[13] = 100;
    b[17] = 40;
    b[19] = c.unison;
    b[20] = 60;
    b[21] = c.layers;
    b[23] = 20;
    std::vector<float> outputs[3];
    // Has to come before the seeding in the loop; a table build after seedRandom would replace the
    // seed and the runs would no longer start alike.
    buildSynthesizerTables();  // it reseeds the generator
    const Instrument::Engine engines[3] = {Instrument::Engine::OneState, Instrument::Engine::FourStates,
                                           Instrument::Engine::Wide};
    for (int vector = 0; vector < 3; ++vector) {
      // Seeded again for each engine, so that all three start from the same random sequence and
      // their samples can be compared exactly.
      seedRandom(5);
      Instrument instrument;
      applyBytes(instrument, b);
      instrument.engine = engines[vector];
      instrument.noteOn(60, 128, 0, 0);
      instrument.noteOn(67, 90, 0, 0);
      for (int k = 0; k < 6; ++k) {
        Block out = renderBlock(instrument);
        outputs[vector].insert(outputs[vector].end(), out.left.begin(), out.left.end());
        outputs[vector].insert(outputs[vector].end(), out.right.begin(), out.right.end());
      }
    }
    EXPECT_TRUE(test::anyNonZero(outputs[0]));
    EXPECT_EQ(outputs[0], outputs[1]) << int(c.unison) << " " << int(c.layers);
    EXPECT_EQ(outputs[0], outputs[2]) << int(c.unison) << " " << int(c.layers);
  }
}

// Five voices with both filters: four are filtered together, one alone; the
// result equals five instruments playing one note each, summed in order.
TEST(InstrumentVoices, FiltersOfManyVoicesMatchOneVoiceEach) {
  std::vector<uint8_t> b = plainPatchBytes();
  b[38] = 100;
  b[39] = 40;
  b[40] = 60;
  b[41] = 100;
  b[42] = 30;
  b[43] = 20;
  const int notes[5] = {40, 47, 52, 59, 64};
  Instrument together;
  applyBytes(together, b);
  // The notes start in the same order as the single instruments are summed below. Float addition
  // depends on order, so another order could change the last bits and break the exact comparison.
  for (int n : notes) together.noteOn(n, 100, 0, 0);
  Instrument alone[5];
  for (int i = 0; i < 5; ++i) {
    applyBytes(alone[i], b);
    alone[i].noteOn(notes[i], 100, 0, 0);
  }
  for (int block = 0; block < 4; ++block) {
    Block all = renderBlock(together);
    Block sum;
    for (Instrument& i : alone) {
      Block one = renderBlock(i);
      for (size_t k = 0; k < 384; ++k) {
        sum.left[k] += one.left[k];
        sum.right[k] += one.right[k];
      }
    }
    EXPECT_TRUE(test::anyNonZero(all.left));
    EXPECT_EQ(all.left, sum.left) << block;
    EXPECT_EQ(all.right, sum.right) << block;
  }
}

TEST(InstrumentVoices, ExtremeParametersStayInBounds) {
  // Every byte at 255: 16 voices, 6 layers x 16 unisons, octave index 20.
  std::vector<uint8_t> b(99, 255);
  Instrument instrument;
  applyBytes(instrument, b);
  // Twenty notes exceed the 16 voices, so some must be replaced, and the last note, 19 x 7 = 133,
  // lies past the 128 entries checked in the note table.
  for (int n = 0; n < 20; ++n) instrument.noteOn(n * 7, 128, 5, 1.0f);
  for (int i = 0; i < 8; ++i) {
    Block out = renderBlock(instrument);
    for (float v : out.left) EXPECT_FALSE(std::isinf(v));
  }
  // Byte 255 would ask for round(2.55 x 15 + 1) = 39 voices; the count stops at 16.
  EXPECT_EQ(instrument.usableVoices(), 16);
}

// The points up to 0.5 lie on 4 x level^2, for example 4 x 0.0625 = 0.25. At 1 that curve would
// give 4, but the gain is 11, so the law is steeper towards the top.
TEST(LevelLaw, HalfIsUnityAndOneIsEleven) {
  EXPECT_EQ(levelGain(0.5f), 1.0f);
  EXPECT_EQ(levelGain(1.0f), 11.0f);
  EXPECT_EQ(levelGain(0.25f), 0.25f);
  EXPECT_EQ(levelGain(0.0f), 0.0f);
}

}  // namespace
}  // namespace valcor
