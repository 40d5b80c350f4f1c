#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/audio_effects.h"
#include "audio/instrument.h"
#include "audio/sound_output.h"
#include "audio/synthesizer.h"
#include "support.h"

namespace valcor {
namespace {

// Two notes with note-offs on instrument 0 (a patch with a level envelope,
// so that released notes fade), through a delay and a long reverb: after
// the last note-off at row 10 (0.6 s) the tails ring for seconds.
struct TailPlayer {
  TailPlayer() {
    std::vector<uint8_t> bytes = test::plainPatchBytes();
    test::addLevelEnvelope(bytes);
    bytes[19] = 30;  // unison: random start phases
    bytes[26] = 40;  // random pitch
    std::unique_ptr<InstrumentBlock> block(new InstrumentBlock());
    block->slots[0] = new Instrument();
    test::applyBytes(*block->slots[0], bytes);
    synthesizer.setInstruments(*block);
    Pattern* p = song.addPattern(16, 1, -1);
    p->cell(0, 0) = NoteCell{61, 0, 127, 0, 0, 0};
    p->cell(0, 4) = NoteCell{128, 0, 0, 0, 0, 0};
    p->cell(0, 6) = NoteCell{66, 0, 100, 0, 0, 0};
    p->cell(0, 10) = NoteCell{128, 0, 0, 0, 0, 0};
    song.addPlacement(p, 0, 0);
    synthesizer.setSong(&song);
    delay.delaySeconds[0] = 0.21f;
    delay.delaySeconds[1] = 0.29f;
    delay.feedback = 0.7f;
    leaf.source = 0;
    leaf.units.append(&delay);
    leaf.units.append(&reverb);
    synthesizer.setEffectTree(&leaf);
  }
  ~TailPlayer() { synthesizer.setEffectTree(nullptr); }
  std::vector<int16_t> render(int32_t blocks) {
    CaptureSoundOutput capture;
    synthesizer.setOutput(&capture);
    synthesizer.renderBlocks(blocks);
    synthesizer.setOutput(nullptr);
    return capture.samples;
  }
  Song song;
  DelayUnit delay;
  ReverbUnit reverb;
  AudioNode leaf;
  Synthesizer synthesizer{nullptr, false};
};

constexpr int32_t WholeBlocks = 400;  // 3.5 s

std::vector<int16_t> wholeSong() {
  TailPlayer player;
  player.synthesizer.start(0.0f);
  return player.render(WholeBlocks);
}

bool anyNonZero(const int16_t* p, size_t n) {
  for (size_t k = 0; k < n; ++k)
    if (p[k] != 0) return true;
  return false;
}

// Seeking anywhere and playing on gives the same samples as the same span
// of one render from the start, whatever the synthesizer did before.
TEST(SynthesizerSeek, EverySpanEqualsTheSameSpanOfOneRender) {
  const std::vector<int16_t> whole = wholeSong();
  struct Case {
    const char* what;
    double seconds;
    bool playFirst;  // play past the target first, so the seek goes back
  } cases[] = {
      {"the start", 0.0, false},
      {"inside the first note, off the block grid", 0.1, false},
      {"on the block grid", 100.0 * 384 / 44100, false},
      {"between the notes, back from later", 0.41, true},
      {"inside the second note", 0.55, false},
      {"in the delay and reverb tails", 1.3, true},
      {"deep in the tails, off the grid", 2.71, false},
  };
  for (const Case& c : cases) {
    TailPlayer player;
    if (c.playFirst) {
      player.synthesizer.start(0.0f);
      player.render(WholeBlocks - 40);
    }
    player.synthesizer.start(float(c.seconds));
    size_t first = size_t(std::nearbyint(float(c.seconds) * 44100.0)) * 2;
    std::vector<int16_t> span = player.render(30);
    size_t n = span.size() < whole.size() - first ? span.size() : whole.size() - first;
    ASSERT_GT(n, size_t(20 * 768)) << c.what;
    EXPECT_TRUE(anyNonZero(span.data(), n)) << c.what;
    EXPECT_TRUE(std::equal(span.begin(), span.begin() + long(n), whole.begin() + long(first))) << c.what;
  }
}

// The kept snapshots are the ones playing reaches, and resuming from one
// equals never having stopped; pausing releases the notes, and a start after
// it comes back to the state of the uninterrupted render.
TEST(SynthesizerSeek, ResumingFromSnapshotsEqualsNeverStopping) {
  const std::vector<int16_t> whole = wholeSong();
  TailPlayer player;
  Synthesizer& s = player.synthesizer;
  s.setSnapshotBudget(SnapshotBudgetBytes, 20);
  s.start(0.0f);
  player.render(150);
  EXPECT_EQ(s.snapshotCount(), size_t(8));  // blocks 0, 20, ..., 140
  s.stop();
  player.render(10);  // released: the state now differs from the render's
  s.start(float(61.0 * 384 / 44100));
  std::vector<int16_t> resumed = player.render(50);
  EXPECT_TRUE(std::equal(resumed.begin(), resumed.end(), whole.begin() + 61 * 768));

  SynthesizerSnapshot snapshot;
  s.saveSnapshot(snapshot);
  std::vector<int16_t> onwards = player.render(40);
  player.render(100);
  ASSERT_TRUE(s.restoreSnapshot(snapshot));
  EXPECT_EQ(s.position(), snapshot.position);
  EXPECT_EQ(player.render(40), onwards);
}

// Snapshots stay within their budget: every other one goes and the interval
// doubles, and seeks stay exact.
TEST(SynthesizerSeek, SnapshotsStayWithinTheirBudget) {
  const std::vector<int16_t> whole = wholeSong();
  TailPlayer player;
  Synthesizer& s = player.synthesizer;
  SynthesizerSnapshot one;
  s.start(0.0f);
  player.render(10);  // the delay lines and reverb buffers are there now
  s.saveSnapshot(one);
  size_t budget = 5 * one.bytes.size() + one.bytes.size() / 2;
  s.setSnapshotBudget(budget, 10);
  s.start(0.0f);
  player.render(WholeBlocks);
  EXPECT_LE(s.snapshotBytes(), budget);
  EXPECT_GE(s.snapshotCount(), size_t(3));
  EXPECT_GT(s.snapshotIntervalFrames(), uint32_t(10 * 384));
  EXPECT_EQ(s.snapshotIntervalFrames() % (10 * 384), 0u);
  s.start(2.0f);
  std::vector<int16_t> span = player.render(20);
  size_t first = size_t(std::nearbyint(2.0 * 44100.0)) * 2;
  EXPECT_TRUE(std::equal(span.begin(), span.begin() + 19 * 768, whole.begin() + long(first)));
}

// A state larger than half the budget is not kept: only the song's start
// is, and seeks stay exact from there.
TEST(SynthesizerSeek, OversizedStatesAreNotKept) {
  const std::vector<int16_t> whole = wholeSong();
  TailPlayer player;
  Synthesizer& s = player.synthesizer;
  s.setSnapshotBudget(200000, 10);  // the delay lines alone hold 352800 bytes
  s.start(0.0f);
  player.render(WholeBlocks);
  EXPECT_EQ(s.snapshotCount(), size_t(1));
  EXPECT_LT(s.snapshotBytes(), size_t(100000));
  s.start(1.5f);
  std::vector<int16_t> span = player.render(10);
  size_t first = size_t(std::nearbyint(1.5 * 44100.0)) * 2;
  EXPECT_TRUE(std::equal(span.begin(), span.begin() + 9 * 768, whole.begin() + long(first)));
}

// Long after the song, a seek skips ahead once nothing can sound again, and
// only then: a delay line still holding its tail is played through.
TEST(SynthesizerSeek, FarPastTheSongSkipsOnlyWhenNothingCanSound) {
  struct Case {
    const char* what;
    bool tree;
    float seconds;
    bool skips;
  } cases[] = {
      {"no effects: the released notes end within about 2 s", false, 600.0f, true},
      {"a 0.7 feedback delay still rings after 20 s", true, 20.0f, false},
  };
  for (const Case& c : cases) {
    TailPlayer player;
    if (!c.tree) player.synthesizer.setEffectTree(nullptr);
    player.synthesizer.start(c.seconds);
    uint32_t blocks = uint32_t(c.seconds * 44100.0f) / 384;
    if (c.skips) {
      EXPECT_LT(player.synthesizer.lastSeekBlocks(), 400u) << c.what;  // of 68906
    } else {
      EXPECT_GE(player.synthesizer.lastSeekBlocks(), blocks) << c.what;
    }
    EXPECT_EQ(player.synthesizer.position(), uint32_t(std::nearbyint(c.seconds * 44100.0f))) << c.what;
    std::vector<int16_t> after = player.render(4);
    EXPECT_FALSE(anyNonZero(after.data(), after.size())) << c.what;
  }
}

// A snapshot belongs to its instruments and tree: another set-up refuses it
// and keeps its own state.
TEST(SynthesizerSeek, RestoreRefusesAnotherSetUp) {
  TailPlayer player;
  SynthesizerSnapshot snapshot;
  player.synthesizer.start(0.0f);
  player.render(4);
  player.synthesizer.saveSnapshot(snapshot);
  player.synthesizer.setEffectTree(nullptr);
  uint32_t position = player.synthesizer.position();
  EXPECT_FALSE(player.synthesizer.restoreSnapshot(snapshot));
  EXPECT_EQ(player.synthesizer.position(), position);
  SynthesizerSnapshot cut = snapshot;
  player.synthesizer.setEffectTree(&player.leaf);
  cut.bytes.resize(cut.bytes.size() / 2);
  EXPECT_FALSE(player.synthesizer.restoreSnapshot(cut));
}

}  // namespace
}  // namespace valcor
