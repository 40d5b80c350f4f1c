/*
 * Checks the arithmetic of the looping sound buffer and how outputs behave with a missing device,
 * a dummy driver or no device. The ring tests use a manual output, where write moves one cursor
 * and advancePlayCursor the other, so the fill level follows the test's own calls. The SDL tests
 * pick the driver through the environment, before the output is constructed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/sound_output.h"
#include "runtime/runtime.h"

namespace valcor {
namespace {

// Restores SDL_AUDIODRIVER when the test ends.
class AudioDriverScope {
 public:
  explicit AudioDriverScope(const char* driver) {
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    hadValue = saved != nullptr;
    // Copied because the setenv below may overwrite the storage getenv returned.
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


TEST(LoopingBuffer, HoldsHalfASecondAtTheProgramRate) {
  EXPECT_EQ(outputBufferBytes(512, 44100), 90316u);
  ManualSoundOutput output;
  EXPECT_EQ(output.bufferSize(), 90316u);
  EXPECT_EQ(output.sampleRate(), 44100u);
}

TEST(LoopingBuffer, FilledFromOneEighthAhead) {
  ManualSoundOutput output;
  EXPECT_FALSE(output.isFilled());
  std::vector<uint8_t> block(11288, 1);
  // An eighth of 90316 is 11289 whole bytes, so 11288 falls one short and the single byte below
  // tips it. Playing 2000 then leaves 9289.
  output.write(block.data(), 11288);
  EXPECT_FALSE(output.isFilled());
  output.write(block.data(), 1);
  EXPECT_TRUE(output.isFilled());
  output.advancePlayCursor(2000);
  EXPECT_FALSE(output.isFilled());
  // The write cursor has wrapped behind the play cursor: 10 - 90000 + 90316 = 326.
  EXPECT_EQ(queuedBytes(10, 90000, 90316), 326u);
}

TEST(LoopingBuffer, BlockAcrossTheEndWraps) {
  ManualSoundOutput output;
  std::vector<uint8_t> filler(90316 - 1000, 0);
  output.write(filler.data(), uint32_t(filler.size()));
  output.advancePlayCursor(uint32_t(filler.size()));
  std::vector<int16_t> block(768);
  for (size_t i = 0; i < block.size(); ++i) block[i] = int16_t(i + 1);
  // Only 1000 bytes remain before the end, so the other 536 go to the start.
  output.write(block.data(), 1536);
  EXPECT_EQ(output.writePosition(), 536u);
  std::vector<int16_t> all = output.writtenSamples();
  EXPECT_EQ(all.back(), 768);
}

// A device that cannot open: one message, then silence without blocking.
TEST(SdlOutput, MissingDeviceIsReportedOnceAndDropsBlocks) {
  // The sink lambda captures nothing, so the list it fills needs static storage.
  static std::vector<std::string> messages;
  messages.clear();
  ErrorSink previous = setErrorSink([](const char*, const char* text) { messages.push_back(text); });
  {
    AudioDriverScope driver("valcor-no-such-driver");
    SdlSoundOutput output(512, 44100);
    output.play();
    std::vector<uint8_t> block(1536, 7);
    output.write(block.data(), 1536);
    EXPECT_TRUE(output.isFilled());
    EXPECT_FALSE(output.hasBuffer());
    output.stop();
  }
  setErrorSink(previous);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Couldn't initialize sound output!");
}

// SDL's dummy driver consumes the ring like a sound card would.
TEST(SdlOutput, DeviceCallbackMovesThePlayCursor) {
  AudioDriverScope driver("dummy");
  ErrorSink previous = setErrorSink([](const char*, const char*) {});
  SdlSoundOutput output(512, 44100);
  // Restored before the skip below, which returns from the test.
  setErrorSink(previous);
  if (!output.hasBuffer()) GTEST_SKIP() << "SDL has no dummy audio driver here";
  EXPECT_EQ(output.bufferSize(), 90316u);
  std::vector<uint8_t> block(1536, 3);
  while (!output.isFilled()) output.write(block.data(), 1536);
  // Seven blocks make 10752 bytes, below the 11289 mark; the eighth makes 12288.
  EXPECT_EQ(output.writePosition(), 8u * 1536u);
  output.play();
  for (int i = 0; i < 20000 && output.playCursor() == 0; ++i) sleepMilliseconds(1);
  EXPECT_NE(output.playCursor(), 0u);
  output.stop();
}

TEST(NullOutput, IsAlwaysFilled) {
  NullSoundOutput output;
  EXPECT_TRUE(output.isFilled());
  output.write(nullptr, 0);
}

}  // namespace
}  // namespace valcor
