// The rendered sound of the pinned songs, block for block: a change to the
// synthesizer's arithmetic that alters any sample shows here.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "audio/voice_lanes.h"
#include "pinned_songs.h"

namespace valcor {
namespace {

struct PinnedCase {
  const char* name;
  void (*build)(pinned::Rig&);
  int32_t blocks;
  uint64_t pcm, mix;
};

// Every voice engine renders the pinned samples: the wide one with the
// AVX-512 and the AVX2 kernels where the processor has them (elsewhere it is
// the four-state one), the four-state and the one-state engines.
TEST(PinnedSongs, RenderTheSameSamples) {
  const PinnedCase cases[] = {
      {"dense", &pinned::denseSong, 115, 0x2116502e27222a32ull, 0x33b37bb6b54aa54full},
      {"typical", &pinned::typicalSong, 230, 0x587398360286988eull, 0x5d8eebcb04d2e511ull},
      {"patches", &pinned::patchSong, 100, 0xb675f48311182e94ull, 0xa9d779cbc1e890f4ull},
      {"effects", &pinned::effectSong, 100, 0xbd17ff9601a3b7c5ull, 0x7e2a55dbcb8c85d4ull},
  };
  struct Run {
    Instrument::Engine engine;
    bool narrow;
  } runs[] = {{Instrument::Engine::Wide, false},
              {Instrument::Engine::Wide, true},
              {Instrument::Engine::FourStates, false},
              {Instrument::Engine::OneState, false}};
  for (const Run& run : runs) {
    Instrument::Engine engine = run.engine;
    lanes::preferNarrowKernels(run.narrow);
    for (const PinnedCase& c : cases) {
      pinned::Rig rig;
      c.build(rig);
      for (int32_t s = 0; s < InstrumentSlotCount; ++s)
        if (rig.synthesizer.instrument(s) != nullptr) rig.synthesizer.instrument(s)->engine = engine;
      pinned::Digest d = pinned::renderDigest(rig, c.blocks);
      char got[64];
      std::snprintf(got, sizeof(got), "0x%016" PRIx64 ", 0x%016" PRIx64, d.pcm, d.mix);
      EXPECT_EQ(d.pcm, c.pcm) << c.name << " engine " << int(engine) << " now renders " << got;
      EXPECT_EQ(d.mix, c.mix) << c.name << " engine " << int(engine) << " now renders " << got;
    }
  }
  lanes::preferNarrowKernels(false);
}

}  // namespace
}  // namespace valcor
