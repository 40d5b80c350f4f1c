#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "audio/audio_effects.h"
#include "audio/instrument.h"
#include "audio/sound_output.h"
#include "audio/synthesizer.h"
#include "base/scalar.h"
#include "runtime/runtime.h"
#include "support.h"

namespace valcor {
namespace {

// 1.7 scales to 34000 and is clamped to 32767. The two tiny inputs scale to about 0.5 and 1.5 and
// give 0 and 2, as rounding to the nearest even number does. NaN becomes 0, while the infinities
// saturate like other large values.
TEST(Conversion, ScalesByTwentyThousandAndSaturates) {
  struct Case {
    float in;
    int16_t out;
  } cases[] = {{1.0f, 20000},       {1.7f, 32767},   {-1.7f, -32768}, {-1.0f, -20000}, {0.0f, 0},
               {0.000025f, 0},      {0.000075f, 2},  {NAN, 0},        {INFINITY, 32767}, {-INFINITY, -32768}};
  for (const Case& c : cases) EXPECT_EQ(convertSample(c.in), c.out) << c.in;
}

// The caller owns the returned block. Each listed slot gets its own instrument, loaded from the
// same patch bytes.
InstrumentBlock* plainInstruments(std::initializer_list<int> slots, std::vector<uint8_t> bytes = test::plainPatchBytes()) {
  InstrumentBlock* block = new InstrumentBlock();
  for (int s : slots) {
    block->slots[s] = new Instrument();
    test::applyBytes(*block->slots[s], bytes);
  }
  return block;
}

// One pattern: a note of instrument `slot` at row 0 on `channels` channels.
Song* oneNoteSong(int32_t rows, std::initializer_list<int> slots) {
  Song* song = new Song();
  Pattern* p = song->addPattern(rows, int32_t(slots.size()), -1);
  int c = 0;
  // Channels are counted separately from slots, so the list {2} puts instrument 2 on channel 0.
  for (int s : slots) p->cell(c++, 0) = NoteCell{61, uint8_t(s), 127, 0, 0, 0};
  song->addPlacement(p, 0, 0);
  return song;
}

// Returns only the samples of this call, 768 for each block. The capture lives on the stack, so it
// is detached before returning, and the synthesizer is left without an output.
std::vector<int16_t> renderToCapture(Synthesizer& synthesizer, int32_t blocks) {
  CaptureSoundOutput capture;
  synthesizer.setOutput(&capture);
  synthesizer.renderBlocks(blocks);
  synthesizer.setOutput(nullptr);
  return capture.samples;
}

bool anyNonZero(const std::vector<int16_t>& v) {
  for (int16_t x : v)
    if (x != 0) return true;
  return false;
}

// A synthesizer without thread or output playing a one-note song on the
// given instrument slots.
struct Player {
  Player(std::initializer_list<int> slots, int32_t rows, std::vector<uint8_t> bytes = test::plainPatchBytes())
      : song(oneNoteSong(rows, slots)) {
    // The block is freed when the constructor ends, so later rendering relies on setInstruments
    // keeping nothing that still needs it.
    std::unique_ptr<InstrumentBlock> block(plainInstruments(slots, bytes));
    synthesizer.setInstruments(*block);
    synthesizer.setSong(song.get());
  }
  ~Player() { synthesizer.setEffectTree(nullptr); }
  std::vector<int16_t> render(int32_t blocks) { return renderToCapture(synthesizer, blocks); }
  // Declared before the synthesizer, so it is destroyed after it and the song outlives its player.
  std::unique_ptr<Song> song;
  Synthesizer synthesizer{nullptr, false};
};

TEST(SynthesizerPlayback, SilentAndStillBeforeStart) {
  Player player({0}, 4);
  Synthesizer& synthesizer = player.synthesizer;
  std::vector<int16_t> out = renderToCapture(synthesizer, 10);
  EXPECT_EQ(out.size(), size_t(10 * 384 * 2));
  EXPECT_FALSE(anyNonZero(out));
  EXPECT_EQ(synthesizer.position(), 0u);
  EXPECT_FALSE(synthesizer.instrument(0)->voice(0).gate);
}

TEST(SynthesizerPlayback, StartTriggersRowZeroInTheNextBlock) {
  Player player({0}, 4);
  Synthesizer& synthesizer = player.synthesizer;
  synthesizer.start(0.0f);
  // start alone triggers nothing; the row stays at -1 until a block is rendered.
  EXPECT_EQ(synthesizer.row(), -1);
  std::vector<int16_t> out = renderToCapture(synthesizer, 1);
  EXPECT_EQ(synthesizer.row(), 0);
  EXPECT_TRUE(synthesizer.instrument(0)->voice(0).gate);
  EXPECT_TRUE(anyNonZero(out));
  EXPECT_EQ(synthesizer.position(), 384u);
}

TEST(SynthesizerPlayback, LastRowIsNotTriggeredAgain) {
  Player player({0}, 1);
  Synthesizer& synthesizer = player.synthesizer;
  synthesizer.start(0.0f);
  renderToCapture(synthesizer, 60);  // 0.52 s: four rows' time past the only row
  const Instrument& i = *synthesizer.instrument(0);
  // An age equal to the 60 rendered blocks shows that the note from the first block is still the
  // one in voice 0.
  EXPECT_EQ(i.voice(0).age, 60u);
  EXPECT_FALSE(i.voice(1).gate);
  EXPECT_EQ(synthesizer.row(), 0);
}

// A hit every four rows, each on its own channel so that each takes a new
// voice: hit k sounds from the first block that starts at or after the time
// of its row, never half a row early.
TEST(SynthesizerPlayback, NotesStartOnTheirRowTimes) {
  for (uint32_t tempo : {60u, 120u, 125u, 173u}) {
    const int32_t hits = 8;
    Song* song = new Song();
    song->tempo = tempo;
    Pattern* p = song->addPattern(4 * hits, hits, -1);
    for (NoteCell& c : p->cells) c = NoteCell{0, 255, 0, 0, 0, 0};
    for (int32_t k = 0; k < hits; ++k) p->cell(k, 4 * k) = NoteCell{61, 0, 127, 0, 0, 0};
    song->addPlacement(p, 0, 0);
    std::unique_ptr<Song> owner(song);
    std::unique_ptr<InstrumentBlock> block(plainInstruments({0}));
    Synthesizer synthesizer{nullptr, false};
    synthesizer.setInstruments(*block);
    synthesizer.setSong(song);
    synthesizer.start(0.0f);
    double rate = double(synthesizer.outputRate());
    std::vector<int32_t> onsetBlock;
    int32_t sounding = 0;
    for (int32_t b = 0; int32_t(onsetBlock.size()) < hits && b < 4000; ++b) {
      synthesizer.renderBlocks(1);
      int32_t gated = 0;
      for (int v = 0; v < VoiceCount; ++v) gated += synthesizer.instrument(0)->voice(v).gate ? 1 : 0;
      for (; sounding < gated; ++sounding) onsetBlock.push_back(b);
    }
    ASSERT_EQ(int32_t(onsetBlock.size()), hits) << tempo;
    for (int32_t k = 0; k < hits; ++k) {
      int32_t expected = int32_t(std::ceil(double(song->timeAt(4 * k)) * rate / BlockFrames - 1e-9));
      EXPECT_EQ(onsetBlock[size_t(k)], expected) << "tempo " << tempo << " hit " << k;
      double start = double(onsetBlock[size_t(k)]) * BlockFrames / rate;
      EXPECT_GE(start + 1e-6, double(song->timeAt(4 * k))) << "tempo " << tempo << " hit " << k;
    }
    synthesizer.setSong(nullptr);
  }
}

TEST(SynthesizerPlayback, OfflineRenderingIsDeterministic) {
  std::vector<int16_t> runs[2];
  for (auto& run : runs) {
    std::vector<uint8_t> bytes = test::plainPatchBytes();
    bytes[19] = 30;  // unison: random start phases
    bytes[26] = 50;  // random pitch
    bytes[35] = 50;  // noise
    Player player({0}, 8, bytes);
    player.synthesizer.start(0.0f);
    // The pointer difference is 0 for the first run and 1 for the second, giving the seeds 0 and
    // 1000.
    seedRandom(int32_t(&run - runs) * 1000);  // the caller's generator does not matter
    run = player.render(20);
  }
  EXPECT_EQ(runs[0], runs[1]);
}

// A tree of a gain over instrument 0: gain 0 silences it, while instrument
// 1, outside the tree, is heard dry exactly as without any tree.
// Instruments 0 and 1 playing from the start, 0 through a tree whose gain
// silences it.
struct SilencedFirst {
  SilencedFirst() {
    gain.gain = 0.0f;
    tree.source = 0;
    tree.units.append(&gain);
    player.synthesizer.setEffectTree(&tree);
    player.synthesizer.start(0.0f);
  }
  ~SilencedFirst() { player.synthesizer.setEffectTree(nullptr); }
  GainUnit gain;
  AudioNode tree;
  Player player{{0, 1}, 4};
};

TEST(SynthesizerPlayback, TreeCoversItsInstrumentsAndTheRestAreDry) {
  std::vector<int16_t> dryOnly;
  {
    Player alone({1}, 4);
    alone.synthesizer.start(0.0f);
    dryOnly = alone.render(4);
  }
  SilencedFirst both;
  std::vector<int16_t> mixed = both.player.render(4);
  EXPECT_TRUE(anyNonZero(dryOnly));
  EXPECT_EQ(mixed, dryOnly);
}

TEST(SynthesizerPlayback, SingleLeafTreeReproducesTheInstrument) {
  std::vector<int16_t> runs[2];
  for (int withTree = 0; withTree < 2; ++withTree) {
    Player player({2}, 4);
    AudioNode leaf;
    leaf.source = 2;
    if (withTree) player.synthesizer.setEffectTree(&leaf);
    player.synthesizer.start(0.0f);
    runs[withTree] = player.render(3);
    // The leaf is declared after the player and dies first, so the tree is detached while it still
    // exists.
    player.synthesizer.setEffectTree(nullptr);
  }
  EXPECT_TRUE(anyNonZero(runs[0]));
  EXPECT_EQ(runs[0], runs[1]);
}

// The copy a meter reads: the last mixed block (what was converted and
// written last) and an instrument's own block before its effects; empty
// slots and slots out of range have none.
TEST(SynthesizerPlayback, LastBlockCopiesTheMixAndTheNamedInstrument) {
  SilencedFirst silenced;
  Player& both = silenced.player;
  std::vector<int16_t> written = both.render(3);
  float left[BlockFrames], right[BlockFrames];
  ASSERT_TRUE(both.synthesizer.copyLastBlock(-1, left, right));
  ASSERT_EQ(written.size(), size_t(3 * BlockFrames * 2));
  for (int32_t k = 0; k < BlockFrames; ++k) {
    ASSERT_EQ(convertSample(left[k]), written[size_t(2 * BlockFrames * 2 + 2 * k)]) << k;
    ASSERT_EQ(convertSample(right[k]), written[size_t(2 * BlockFrames * 2 + 2 * k + 1)]) << k;
  }
  // Instrument 0 sounds before its gain of 0.
  ASSERT_TRUE(both.synthesizer.copyLastBlock(0, left, right));
  float loudest = 0;
  for (float v : left) loudest = std::max(loudest, std::fabs(v));
  EXPECT_GT(loudest, 0.0f);
  struct Case {
    int32_t slot;
    bool buffers;
  } refused[] = {{5, true}, {InstrumentSlotCount, true}, {-2, true}, {0, false}};
  for (const Case& c : refused)
    EXPECT_FALSE(both.synthesizer.copyLastBlock(c.slot, c.buffers ? left : nullptr, right)) << c.slot;
}

TEST(SynthesizerPlayback, StopReleasesAndHoldsThePosition) {
  Player player({0}, 4);
  Synthesizer& synthesizer = player.synthesizer;
  synthesizer.start(0.0f);
  renderToCapture(synthesizer, 2);
  synthesizer.stop();
  renderToCapture(synthesizer, 2);
  // Two blocks of 384 frames were played before stop; the two rendered after it do not count. seek
  // takes seconds, so 1.0 becomes 44100 frames.
  EXPECT_EQ(synthesizer.position(), 768u);
  EXPECT_FALSE(synthesizer.instrument(0)->voice(0).gate);
  synthesizer.seek(1.0f);
  EXPECT_EQ(synthesizer.position(), 44100u);
}

// The audio thread against the test output: it fills one eighth of the
// buffer, waits while nothing plays, and writes again as the cursor moves.
TEST(SynthesizerThread, FillsTheOutputAsItPlaysAndJoins) {
  // Output, block and song are declared outside the inner scope so that they outlive the
  // synthesizer and its thread.
  ManualSoundOutput output;
  std::unique_ptr<InstrumentBlock> block(plainInstruments({0}));
  std::unique_ptr<Song> song(oneNoteSong(4, {0}));
  {
    Synthesizer synthesizer(&output, true);
    synthesizer.setInstruments(*block);
    synthesizer.setSong(song.get());
    synthesizer.start(0.0f);
    EXPECT_TRUE(synthesizer.threadRunning());
    auto waitFor = [&](size_t samples) {
      // Gives up silently after 20000 sleeps, so a stalled thread shows up in the expectations
      // that follow and not as a hang.
      for (int i = 0; i < 20000 && output.writtenSamples().size() < samples; ++i) sleepMilliseconds(1);
    };
    // 11289 bytes are one eighth: eight blocks of 1536 bytes reach it.
    waitFor(8 * 768);
    EXPECT_TRUE(output.isFilled());
    // Eight blocks are 12288 bytes; playing 6144 leaves 6144, below the mark, and four more blocks
    // reach 12288 again.
    output.advancePlayCursor(4 * 1536);
    waitFor(12 * 768);
    synthesizer.stop();
    EXPECT_GE(output.writtenSamples().size(), size_t(12 * 768));
  }
  std::vector<int16_t> written = output.writtenSamples();
  // Read once the synthesizer is gone, so the size is final and must be a whole number of blocks.
  EXPECT_EQ(written.size() % 768, 0u);
  EXPECT_TRUE(anyNonZero(written));
}

// Seeks from this thread while the audio thread renders: each lands on its
// target and the thread goes on writing after it.
TEST(SynthesizerThread, SeeksWhileTheThreadPlays) {
  ManualSoundOutput output;
  std::unique_ptr<InstrumentBlock> block(plainInstruments({0}));
  std::unique_ptr<Song> song(oneNoteSong(64, {0}));
  Synthesizer synthesizer(&output, true);
  synthesizer.setInstruments(*block);
  synthesizer.setSong(song.get());
  synthesizer.start(0.0f);
  for (float target : {0.5f, 0.1f, 1.23f, 0.0f, 0.77f}) {
    synthesizer.seek(target);
    uint32_t frames = uint32_t(std::nearbyint(target * 44100.0f));
    EXPECT_GE(synthesizer.position(), frames) << target;
    EXPECT_LT(synthesizer.position(), frames + 4 * 384) << target;
    size_t before = output.writtenSamples().size();
    for (int i = 0; i < 20000 && output.writtenSamples().size() < before + 768; ++i) {
      output.advancePlayCursor(1536);
      sleepMilliseconds(1);
    }
    EXPECT_GE(output.writtenSamples().size(), before + 768) << target;
  }
  synthesizer.stop();
  synthesizer.stopThread();
  EXPECT_GT(synthesizer.snapshotCount(), 0u);
}

TEST(SynthesizerThread, NoDeviceMeansNoSpinning) {
  NullSoundOutput none;
  Synthesizer synthesizer(&none, false);
  synthesizer.renderAvailable();  // returns at once: the output counts as filled
  EXPECT_EQ(synthesizer.position(), 0u);
}

TEST(ProgramSynthesizer, IsMadeWithoutThreadOrDevice) {
  Synthesizer& s = programSynthesizer();
  EXPECT_FALSE(s.threadRunning());
  EXPECT_EQ(s.soundOutput(), nullptr);
  // Both calls give the same object, so changes made to it remain for later callers in the
  // process.
  EXPECT_EQ(&s, &programSynthesizer());
}

}  // namespace
}  // namespace valcor
