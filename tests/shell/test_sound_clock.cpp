#include <gtest/gtest.h>

#include "audio/song.h"
#include "audio/sound_output.h"
#include "audio/support.h"
#include "audio/synthesizer.h"
#include "ops/registry.h"
#include "shell/sound_clock.h"

namespace valcor {
namespace {

constexpr uint32_t Rate = 44100;

// A synthesizer without a thread on an output whose play cursor the test
// moves, playing a one-note song.
struct SoundClockFixture : ::testing::Test {
  ManualSoundOutput output;
  Synthesizer synthesizer{&output, false};

  void SetUp() override {
    SongWriter writer;
    writer.setName("clock");
    writer.addInstrument(0, test::plainPatchBytes());
    int32_t p = writer.addPattern(16, 1);
    writer.setNote(p, 0, 0, 60, 0, 100);
    writer.addPlacement(p, 0, 0);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writer.write(bytes));
    ASSERT_TRUE(loadSongData(synthesizer, bytes.data(), uint32_t(bytes.size())));
    synthesizer.setSong(findSong("clock"));
  }
  void TearDown() override {
    synthesizer.setSong(nullptr);
    destroyAll();
  }
  // The device plays `frames` frames, a little at a time as a sound card
  // does, and the synthesizer keeps the buffer filled.
  void play(uint32_t frames) {
    while (frames > 0) {
      uint32_t chunk = frames < 1024 ? frames : 1024;
      output.advancePlayCursor(chunk * OutputFrameBytes);
      synthesizer.renderAvailable();
      frames -= chunk;
    }
  }
};

TEST(SoundClockTest, PlayedTimeIsTheSongPositionLessWhatIsQueued) {
  EXPECT_DOUBLE_EQ(SoundPlaybackClock::playedSeconds(44100 + 3072, 3072, Rate), 1.0);
  EXPECT_DOUBLE_EQ(SoundPlaybackClock::playedSeconds(100, 3072, Rate), 0.0);
  EXPECT_DOUBLE_EQ(SoundPlaybackClock::playedSeconds(100, 0, 0), 0.0);
}

TEST_F(SoundClockFixture, ThePictureFollowsThePlayedSamples) {
  SoundPlaybackClock clock(synthesizer, output, 0.0f);
  synthesizer.renderAvailable();
  // Everything rendered is still queued: nothing has been heard yet.
  EXPECT_FLOAT_EQ(clock.time(), 0.0f);
  play(3840);
  EXPECT_FLOAT_EQ(clock.time(), 3840.0f / Rate);
  play(44100);
  EXPECT_FLOAT_EQ(clock.time(), 47940.0f / Rate);
}

TEST_F(SoundClockFixture, StartAndSeekMoveTheSongPositionWithThePicture) {
  SoundPlaybackClock clock(synthesizer, output, 12.0f);
  EXPECT_EQ(synthesizer.position(), 12u * Rate);
  EXPECT_TRUE(synthesizer.isPlaying());
  EXPECT_FLOAT_EQ(clock.time(), 12.0f);
  clock.seek(7.0f);
  EXPECT_EQ(synthesizer.position(), 7u * Rate);
  // Blocks queued before the seek do not pull the picture back.
  synthesizer.renderAvailable();
  EXPECT_FLOAT_EQ(clock.time(), 7.0f);
  clock.seek(-3.0f);
  EXPECT_EQ(synthesizer.position(), 0u);
  EXPECT_FLOAT_EQ(clock.time(), 0.0f);
}

TEST_F(SoundClockFixture, PauseStopsTheSongAndResumeStartsItWhereThePictureStopped) {
  SoundPlaybackClock clock(synthesizer, output, 0.0f);
  synthesizer.renderAvailable();
  play(22050);
  float before = clock.time();
  clock.setPaused(true);
  EXPECT_TRUE(clock.isPaused());
  EXPECT_FALSE(synthesizer.isPlaying());
  uint32_t held = synthesizer.position();
  play(44100);
  EXPECT_EQ(synthesizer.position(), held);
  EXPECT_FLOAT_EQ(clock.time(), before);
  // A seek while paused moves the picture and starts nothing.
  clock.seek(2.0f);
  EXPECT_FALSE(synthesizer.isPlaying());
  EXPECT_FLOAT_EQ(clock.time(), 2.0f);
  clock.setPaused(false);
  EXPECT_TRUE(synthesizer.isPlaying());
  EXPECT_EQ(synthesizer.position(), 2u * Rate);
  EXPECT_FLOAT_EQ(clock.time(), 2.0f);
}

class StillTicks : public TickSource {
 public:
  int64_t milliseconds() override { return now; }
  int64_t now = 0;
};

// A reload can take the song away (the song position then stands still) or
// bring one: the clock picks again at the seek that follows the reload.
TEST_F(SoundClockFixture, ThePlayersClockFollowsTheSoundOnlyWhileThereIsASong) {
  StillTicks ticks;
  SongFollowingClock clock(synthesizer, &output, ticks, 1.0f);
  EXPECT_TRUE(clock.followsSound());
  EXPECT_EQ(synthesizer.position(), 1u * Rate);

  synthesizer.setSong(nullptr);
  clock.seek(3.0f);
  EXPECT_FALSE(clock.followsSound());
  EXPECT_FALSE(synthesizer.isPlaying());
  ticks.now += 500;
  EXPECT_FLOAT_EQ(clock.time(), 3.5f);

  // The song comes back while paused: the pause holds and nothing plays.
  clock.setPaused(true);
  synthesizer.setSong(findSong("clock"));
  clock.seek(4.0f);
  EXPECT_TRUE(clock.followsSound());
  EXPECT_TRUE(clock.isPaused());
  EXPECT_FALSE(synthesizer.isPlaying());
  EXPECT_FLOAT_EQ(clock.time(), 4.0f);
  clock.setPaused(false);
  EXPECT_TRUE(synthesizer.isPlaying());
  EXPECT_EQ(synthesizer.position(), 4u * Rate);

  // Without a sound output the millisecond clock drives, song or not.
  SongFollowingClock silent(synthesizer, nullptr, ticks, 0.0f);
  EXPECT_FALSE(silent.followsSound());
}

}  // namespace
}  // namespace valcor
