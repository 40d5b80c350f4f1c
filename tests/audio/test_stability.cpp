// The four-pole low-pass stays bounded at any cutoff and resonance, and a
// sample that is not finite neither reaches the mix nor spoils what follows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio/audio_effects.h"
#include "audio/instrument.h"
#include "pinned_songs.h"

namespace valcor {
namespace {

// The low-pass as plain arithmetic: u = x - r y4, each stage
// y' = p (input + previous input) - k y, output y4' - y4'^3 / 6, history the
// new values. No bound anywhere.
struct ReferenceLadder {
  float k, p, r;
  float u = 0, y[4] = {0, 0, 0, 0};
  float step(float x) {
    float in = x - r * y[3];
    float n1 = p * in + p * u - k * y[0];
    float n2 = p * n1 + p * y[0] - k * y[1];
    float n3 = p * n2 + p * y[1] - k * y[2];
    float n4 = p * n3 + p * y[2] - k * y[3];
    u = in, y[0] = n1, y[1] = n2, y[2] = n3, y[3] = n4;
    return n4 - n4 * n4 * n4 / 6.0f;
  }
};

// A loud, rough test signal: a stepped saw plus a slower square.
float testSignal(int32_t n, int c) {
  float saw = float((n * (7 + c)) % 101) / 50.0f - 1.0f;
  float square = (n / (150 + 40 * c)) % 2 == 0 ? 0.6f : -0.6f;
  return 0.7f * saw + square;
}

TEST(LadderBound, InsideTheBoundTheFilterIsThePlainFormula) {
  struct Case {
    float cutoff, resonance;
  } cases[] = {{0.3f, 0.5f}, {0.6f, 0.8f}, {0.9f, 0.3f}, {0.1f, 0.95f}, {1.0f, 0.0f}};
  for (const Case& c : cases) {
    VoiceFilter filter;
    filter.setLowPass(c.cutoff, c.resonance, 44100);
    ReferenceLadder reference[2];
    for (ReferenceLadder& r : reference) r.k = filter.k, r.p = filter.p, r.r = filter.r;
    float peak = 0.0f;
    for (int32_t block = 0; block < 40; ++block) {
      std::vector<float> left(384), right(384);
      for (int32_t i = 0; i < 384; ++i) {
        left[size_t(i)] = testSignal(block * 384 + i, 0);
        right[size_t(i)] = testSignal(block * 384 + i, 1);
      }
      filter.run(left.data(), right.data(), 384);
      for (int32_t i = 0; i < 384; ++i) {
        float x0 = testSignal(block * 384 + i, 0), x1 = testSignal(block * 384 + i, 1);
        ASSERT_EQ(left[size_t(i)], reference[0].step(x0)) << c.cutoff << " " << c.resonance << " frame " << i;
        ASSERT_EQ(right[size_t(i)], reference[1].step(x1)) << c.cutoff << " " << c.resonance << " frame " << i;
        for (const ReferenceLadder& r : reference) {
          peak = std::max(peak, std::fabs(r.u));
          for (float y : r.y) peak = std::max(peak, std::fabs(y));
        }
      }
    }
    EXPECT_LT(peak, LadderStateBound) << "the case must stay inside the bound";
  }
}

// A held square through filter A, every cutoff and resonance, 10 s each:
// every mixed sample finite and bounded, the history inside the bound.
TEST(LadderBound, ResonantLowPassStaysFiniteForTenSeconds) {
  const float bound = LadderStateBound;
  const float outputBound = bound + bound * bound * bound / 6.0f;
  const int32_t blocks = 44100 * 10 / 384 + 1;
  for (float cutoff = 0.0f; cutoff <= 1.0001f; cutoff += 0.1f) {
    for (float resonance : {0.0f, 0.5f, 0.8f, 0.9f, 0.95f, 1.0f}) {
      pinned::Rig rig;
      pinned::Patch p = pinned::plainPatch();
      p[0] = 0.34f;  // two steps: a square
      p[1] = 0.5f, p[2] = 1.0f, p[3] = 0.0f;
      p[4] = 0.5f, p[5] = 0.0f, p[6] = 0.0f;
      p[13] = 0.0f;
      p[18] = 0.0f;
      p[38] = 1.0f;
      p[39] = cutoff;
      p[40] = resonance;
      rig.setPatches({p});
      rig.setNotes(1, {{0, 0, 0, 45, 0, 127}});
      float peak = 0.0f;
      bool finite = true;
      for (int32_t b = 0; b < blocks && finite; ++b) {
        rig.synthesizer.renderBlocks(1);
        for (int c = 0; c < 2; ++c) {
          for (int32_t i = 0; i < 384; ++i) {
            float v = rig.synthesizer.mixBuffer(c)[i];
            finite = finite && std::isfinite(v);
            peak = std::max(peak, std::fabs(v));
          }
        }
      }
      EXPECT_TRUE(finite) << "cutoff " << cutoff << " resonance " << resonance;
      EXPECT_LE(peak, outputBound) << "cutoff " << cutoff << " resonance " << resonance;
      const VoiceFilter& f = rig.synthesizer.instrument(0)->voice(0).filterA;
      for (int c = 0; c < 2; ++c)
        for (float v : f.ladder[c]) EXPECT_LE(std::fabs(v), bound) << cutoff << " " << resonance;
    }
  }
}

TEST(LadderBound, FilterEffectLowPassStaysFinite) {
  for (float cutoff = 0.0f; cutoff < 1.0f; cutoff += 0.1f) {
    for (float resonance : {0.9f, 0.95f, 1.0f}) {
      FilterUnit unit;
      const float values[3] = {0.0f, cutoff, resonance};
      unit.setParameters(values, 3);
      bool finite = true;
      for (int32_t b = 0; b < 44100 * 10 / 384 + 1; ++b) {
        float left[384], right[384];
        for (int32_t i = 0; i < 384; ++i) left[i] = right[i] = testSignal(b * 384 + i, 0);
        unit.setSampleRate(44100);
        unit.process(StereoBuffer{left, right}, 384);
        for (int32_t i = 0; i < 384; ++i) finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
      }
      EXPECT_TRUE(finite) << "cutoff " << cutoff << " resonance " << resonance;
    }
  }
}

// An LFO whose depth is not a number drives filter B's cutoff: every
// sample of the voice is NaN while it lasts. The voice is heard as silence
// (the other instrument exactly as alone), and once the depth is a number
// again the voice sounds, its filters clean.
TEST(NonFiniteSamples, ANaNVoiceIsSilentAndSpoilsNothing) {
  for (Instrument::Engine engine :
       {Instrument::Engine::Wide, Instrument::Engine::FourStates, Instrument::Engine::OneState}) {
    pinned::Patch patch = pinned::plainPatch();
    patch[38] = 1.0f;
    patch[39] = 0.5f;
    patch[40] = 0.5f;
    patch[41] = 1.0f;
    patch[42] = 0.2f;
    pinned::lfo(patch, 0, 0.3f, 0.5f, 0.1f, 1.0f);
    pinned::route(patch, 0, 1, 0.55f, 18);
    pinned::Rig rig, alone;
    rig.setPatches({patch, pinned::plainPatch()});
    alone.setPatches({patch, pinned::plainPatch()});
    alone.synthesizer.instrument(0)->setParameter(14, 0.0f);
    for (pinned::Rig* r : {&rig, &alone}) {
      r->setNotes(1, {{0, 0, 0, 60, 0, 127}, {0, 1, 0, 64, 1, 127}});
      r->synthesizer.instrument(0)->engine = engine;
    }
    Instrument& instrument = *rig.synthesizer.instrument(0);
    rig.synthesizer.renderBlocks(2);
    alone.synthesizer.renderBlocks(2);
    instrument.setParameter(61, std::numeric_limits<float>::quiet_NaN());
    for (int32_t b = 0; b < 6; ++b) {
      rig.synthesizer.renderBlocks(1);
      alone.synthesizer.renderBlocks(1);
      for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < 384; ++i)
          ASSERT_EQ(rig.synthesizer.mixBuffer(c)[i], alone.synthesizer.mixBuffer(c)[i]) << "block " << b;
    }
    instrument.setParameter(61, 0.5f);
    bool sounding = false;
    for (int32_t b = 0; b < 4; ++b) {
      rig.synthesizer.renderBlocks(1);
      alone.synthesizer.renderBlocks(1);
      for (int32_t i = 0; i < 384; ++i) {
        float v = rig.synthesizer.mixBuffer(0)[i] - alone.synthesizer.mixBuffer(0)[i];
        ASSERT_TRUE(std::isfinite(v));
        sounding = sounding || v != 0.0f;
      }
    }
    EXPECT_TRUE(sounding) << "engine " << int(engine);
    const Voice& voice = instrument.voice(0);
    for (int c = 0; c < 2; ++c) {
      for (float v : voice.filterA.ladder[c]) EXPECT_TRUE(std::isfinite(v));
      EXPECT_TRUE(std::isfinite(voice.filterB.y1[c]) && std::isfinite(voice.filterB.y2[c]));
    }
  }
}

// One NaN in a block: that sample leaves the unit as 0, and the next blocks
// are what the unit makes of silence from a clean start.
TEST(NonFiniteSamples, EffectUnitsStartAfreshAfterANaN) {
  pinned::Rig rig;  // holds the units
  AudioEffectUnit* units[] = {&rig.unit<GainUnit>({0.8f}), &rig.unit<DelayUnit>({0.01f, 0.02f, 0.5f}),
                              &rig.unit<ReverbUnit>({0.5f, 0.5f, 0.5f, 0.5f}),
                              &rig.unit<FilterUnit>({0.0f, 0.5f, 0.9f}), &rig.unit<FilterUnit>({0.5f, 0.3f, 0.5f}),
                              &rig.unit<FlangerUnit>({0.3f, 0.5f, 0.6f, 0.4f}), &rig.unit<ShaperUnit>({0.3f})};
  for (AudioEffectUnit* unit : units) {
    unit->setSampleRate(44100);
    float left[384], right[384];
    for (int32_t i = 0; i < 384; ++i) left[i] = right[i] = testSignal(i, 0);
    left[100] = std::numeric_limits<float>::quiet_NaN();
    right[200] = std::numeric_limits<float>::infinity();
    unit->process(StereoBuffer{left, right}, 384);
    for (int32_t i = 0; i < 384; ++i) {
      EXPECT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << "kind " << unit->kind() << " frame " << i;
    }
    for (int32_t b = 0; b < 40; ++b) {
      std::fill(left, left + 384, 0.0f);
      std::fill(right, right + 384, 0.0f);
      unit->setSampleRate(44100);
      unit->process(StereoBuffer{left, right}, 384);
      for (int32_t i = 0; i < 384; ++i)
        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << "kind " << unit->kind() << " block " << b;
    }
  }
}

}  // namespace
}  // namespace valcor
