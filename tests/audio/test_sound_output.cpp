/*
 * Checks the ring buffer that carries rendered sound to the device, and how the program behaves
 * when no device opens. ManualSoundOutput lets a test move the play cursor itself, so fill levels
 * and wrapping can be checked to the byte. The SDL tests choose a driver through SDL_AUDIODRIVER
 * before opening the output, and replace the error sink to see whether an error box would have
 * been shown.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/sound_output.h"
#include "audio/synthesizer.h"
#include "runtime/runtime.h"

namespace valcor {
namespace {

// Restores SDL_AUDIODRIVER when the test ends.
class AudioDriverScope {
 public:
  explicit AudioDriverScope(const char* driver) {
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    // Unset and empty are different states, so a flag records which one to restore. The text is
    // copied because setenv may invalidate the pointer from getenv.
    hadValue = saved != nullptr;
    if (hadValue) value = saved;
    setenv("SDL_AUDIODRIVER", driver, 1);
  }
  ~AudioDriverScope() {
    if (hadValue)
      setenv("SDL_AUDIODRIVER", value.c_str(), 1);
    else
      unsetenv("SDL_AUDIODRIVER");
  }

 private:
  bool hadValue = false;
  std::string value;
};


// 512 ms at 44100 Hz are 22579 whole frames, and at 4 bytes for each stereo frame of 16-bit
// samples that makes 90316 bytes.
TEST(LoopingBuffer, HoldsHalfASecondAtTheProgramRate) {
  EXPECT_EQ(outputBufferBytes(512, 44100), 90316u);
  ManualSoundOutput output;
  EXPECT_EQ(output.bufferSize(), 90316u);
  EXPECT_EQ(output.sampleRate(), 44100u);
}

TEST(LoopingBuffer, FilledFromOneEighthAhead) {
  ManualSoundOutput output;
  EXPECT_FALSE(output.isFilled());
  // One eighth of 90316 is 11289 in whole bytes, so 11288 is one byte short. After 2000 bytes are
  // played only 9289 remain queued.
  std::vector<uint8_t> block(11288, 1);
  output.write(block.data(), 11288);
  EXPECT_FALSE(output.isFilled());
  output.write(block.data(), 1);
  EXPECT_TRUE(output.isFilled());
  output.advancePlayCursor(2000);
  EXPECT_FALSE(output.isFilled());
  // The write position has wrapped behind the play cursor: 10 + 90316 - 90000 = 326.
  EXPECT_EQ(queuedBytes(10, 90000, 90316), 326u);
}

TEST(LoopingBuffer, BlockAcrossTheEndWraps) {
  ManualSoundOutput output;
  std::vector<uint8_t> filler(90316 - 1000, 0);
  output.write(filler.data(), uint32_t(filler.size()));
  // Playing all of the filler leaves nothing queued, with the write position 1000 bytes before the
  // end. Of the 1536 bytes that follow, 1000 fit there and 536 go to the start.
  output.advancePlayCursor(uint32_t(filler.size()));
  std::vector<int16_t> block(768);
  for (size_t i = 0; i < block.size(); ++i) block[i] = int16_t(i + 1);
  output.write(block.data(), 1536);
  EXPECT_EQ(output.writePosition(), 536u);
  std::vector<int16_t> all = output.writtenSamples();
  EXPECT_EQ(all.back(), 768);
}

// A device that cannot open: the output keeps the message of the step that
// failed and drops blocks without blocking; no error box is shown, which
// would stop the run until clicked.
TEST(SdlOutput, MissingDeviceKeepsItsMessageAndDropsBlocks) {
  // Static, so that the lambda can reach it without a capture; it is cleared first because it
  // outlives one run of the test.
  static std::vector<std::string> messages;
  messages.clear();
  ErrorSink previous = setErrorSink([](const char*, const char* text) { messages.push_back(text); });
  struct Case {
    const char* driver;
    const char* device;
    const char* message;
  } cases[] = {
      {"valcor-no-such-driver", nullptr, "Couldn't initialize sound output!"},
      {"dummy", "No Such Card", "Couldn't create sound buffer!"},
  };
  for (const Case& c : cases) {
    AudioDriverScope driver(c.driver);
    SdlSoundOutput output(512, 44100, c.device);
    if (c.device != nullptr && output.hasBuffer()) continue;  // this SDL opens any name on its dummy driver
    output.play();
    std::vector<uint8_t> block(1536, 7);
    output.write(block.data(), 1536);
    // An output without a device reports itself filled, otherwise a loop that writes until it is
    // filled would never end.
    EXPECT_TRUE(output.isFilled());
    EXPECT_FALSE(output.hasBuffer());
    ASSERT_NE(output.failure(), nullptr);
    EXPECT_STREQ(output.failure(), c.message);
    output.stop();
  }
  setErrorSink(previous);
  EXPECT_TRUE(messages.empty());
}

// The player's sound without a device: the message once on the terminal,
// kept for the picture, and the program goes on silently.
TEST(SdlOutput, PlaybackWithoutADeviceSaysSoOnceAndGoesOn) {
  static int boxes = 0;
  ErrorSink previous = setErrorSink([](const char*, const char*) { ++boxes; });
  AudioDriverScope driver("dummy");
  ::testing::internal::CaptureStderr();
  bool first = startSoundPlayback("No Such Card");
  // The second attempt fails as well but must not print the message again.
  bool second = startSoundPlayback("No Such Card");
  std::string said = ::testing::internal::GetCapturedStderr();
  const char* failure = soundPlaybackFailure();
  // Copied before the shutdown, so the check does not depend on the pointer staying valid.
  std::string kept = failure != nullptr ? failure : "";
  shutDownSynthesizer();
  setErrorSink(previous);
  EXPECT_FALSE(first);
  EXPECT_FALSE(second);
  EXPECT_EQ(boxes, 0);
  EXPECT_EQ(kept, "Couldn't create sound buffer!");
  size_t at = said.find("Couldn't create sound buffer!");
  ASSERT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.find("Couldn't create sound buffer!", at + 1), std::string::npos) << said;
}

// SDL's dummy driver consumes the ring like a sound card would.
TEST(SdlOutput, DeviceCallbackMovesThePlayCursor) {
  AudioDriverScope driver("dummy");
  ErrorSink previous = setErrorSink([](const char*, const char*) {});
  SdlSoundOutput output(512, 44100);
  setErrorSink(previous);
  if (!output.hasBuffer()) GTEST_SKIP() << "SDL has no dummy audio driver here";
  EXPECT_EQ(output.bufferSize(), 90316u);
  std::vector<uint8_t> block(1536, 3);
  while (!output.isFilled()) output.write(block.data(), 1536);
  // Nothing is consumed before play, so the loop stops at the first whole block past 11289 bytes:
  // seven blocks are 10752, eight are 12288.
  EXPECT_EQ(output.writePosition(), 8u * 1536u);
  output.play();
  // The cursor moves on SDL's own schedule, so this polls it, for at least 20 s before giving up.
  for (int i = 0; i < 20000 && output.playCursor() == 0; ++i) sleepMilliseconds(1);
  EXPECT_NE(output.playCursor(), 0u);
  output.stop();
}

// Being filled at once, it gives a filling loop nothing to do, and an empty write with a null
// pointer must be accepted.
TEST(NullOutput, IsAlwaysFilled) {
  NullSoundOutput output;
  EXPECT_TRUE(output.isFilled());
  output.write(nullptr, 0);
}

}  // namespace
}  // namespace valcor
