// Where finished PCM blocks go: a looping buffer that the sound card plays
// while the synthesizer keeps it filled a little ahead of the play cursor.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace valcor {

inline constexpr uint32_t OutputBufferMilliseconds = 512;
inline constexpr uint32_t OutputSampleRate = 44100;
inline constexpr uint32_t OutputFrameBytes = 4;

// Bytes of a looping buffer: milliseconds x rate x 4 / 1000 in 32-bit
// unsigned arithmetic (90316 for 512 ms at 44100 Hz).
uint32_t outputBufferBytes(uint32_t bufferMilliseconds, uint32_t sampleRate);

// Bytes queued ahead of the play cursor in a looping buffer.
uint32_t queuedBytes(uint32_t writePosition, uint32_t playCursor, uint32_t bufferBytes);

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  virtual bool init(uint32_t bufferMilliseconds, uint32_t sampleRate) = 0;
  virtual void release() {}
  virtual void play() {}
  virtual void stop() {}
  virtual void clear() {}
  virtual void write(const void* data, uint32_t byteCount) = 0;
  virtual bool isFilled() = 0;
  virtual uint32_t sampleRate() const = 0;
};

// The shared looping-buffer logic: a byte ring of bufferBytes, our own write
// position, and a play cursor that the consumer advances.
class LoopingSoundOutput : public SoundOutput {
 public:
  bool init(uint32_t bufferMilliseconds, uint32_t sampleRate) override;
  void release() override;
  void clear() override;
  void write(const void* data, uint32_t byteCount) override;
  // Without a buffer every block is dropped and the buffer counts as filled,
  // so that the writing thread sleeps instead of spinning.
  bool isFilled() override;
  uint32_t sampleRate() const override { return rate; }

  bool hasBuffer() const { return bufferBytes != 0; }
  uint32_t writePosition() const { return writeOffset; }
  uint32_t bufferSize() const { return bufferBytes; }
  uint32_t playCursor() const { return cursor.load(std::memory_order_acquire); }
  // Bytes written but not yet played, read under the ring's lock so that it
  // may be asked from any thread.
  uint32_t queuedBytesNow();

 protected:
  // Copies `bytes` from the play cursor on (wrapping) and advances it.
  void consume(uint8_t* destination, uint32_t bytes);
  // Held around every access to the ring; the SDL device lock for the SDL output.
  virtual void lockRing() { ringMutex.lock(); }
  virtual void unlockRing() { ringMutex.unlock(); }
  void resetCursor() { cursor.store(0, std::memory_order_release); }

  std::vector<uint8_t> ring;
  uint32_t writeOffset = 0;
  uint32_t bufferBytes = 0;
  uint32_t rate = 0;
  std::atomic<uint32_t> cursor{0};
  std::mutex ringMutex;
};

// Plays the ring through an SDL2 audio device (44100 Hz, signed 16-bit,
// stereo); the device callback copies from the ring and moves the cursor.
class SdlSoundOutput : public LoopingSoundOutput {
 public:
  // A null or empty device name opens the system's default device.
  SdlSoundOutput(uint32_t bufferMilliseconds, uint32_t sampleRate, const char* deviceName = nullptr);
  ~SdlSoundOutput() override;
  bool init(uint32_t bufferMilliseconds, uint32_t sampleRate) override;
  void release() override;
  void play() override;
  void stop() override;
  // The message of the step that failed ("Couldn't create sound buffer!",
  // ...), or null while the device plays. It is not shown here: the player
  // says it once and plays on silently.
  const char* failure() const { return failureMessage; }

 protected:
  void lockRing() override;
  void unlockRing() override;

 private:
  static void callback(void* self, uint8_t* stream, int length);
  uint32_t device = 0;
  bool subsystemStarted = false;
  std::string deviceName;
  const char* failureMessage = nullptr;
};

// The names of the playback devices SDL can open, in its order; empty when
// the sound subsystem does not start.
std::vector<std::string> soundDeviceNames();

// For tests: the test moves the play cursor; everything written is kept.
class ManualSoundOutput : public LoopingSoundOutput {
 public:
  ManualSoundOutput(uint32_t bufferMilliseconds = OutputBufferMilliseconds, uint32_t sampleRate = OutputSampleRate);
  void write(const void* data, uint32_t byteCount) override;
  // Plays `bytes` of the ring: the cursor moves on (wrapping).
  void advancePlayCursor(uint32_t bytes);
  // Every sample written so far, interleaved left, right.
  std::vector<int16_t> writtenSamples();

 private:
  std::vector<int16_t> written;
};

// Keeps every block, never filled: the target of offline rendering.
class CaptureSoundOutput : public SoundOutput {
 public:
  explicit CaptureSoundOutput(uint32_t sampleRate = OutputSampleRate) : rate(sampleRate) {}
  bool init(uint32_t, uint32_t sampleRate) override {
    rate = sampleRate;
    return true;
  }
  void write(const void* data, uint32_t byteCount) override;
  bool isFilled() override { return false; }
  uint32_t sampleRate() const override { return rate; }
  std::vector<int16_t> samples;

 private:
  uint32_t rate;
};

// No device: drops every block and reports itself filled.
class NullSoundOutput : public SoundOutput {
 public:
  bool init(uint32_t, uint32_t) override { return false; }
  void write(const void*, uint32_t) override {}
  bool isFilled() override { return true; }
  uint32_t sampleRate() const override { return OutputSampleRate; }
};

inline constexpr const char* SoundInitMessage = "Couldn't initialize sound output!";
inline constexpr const char* SoundBufferMessage = "Couldn't create sound buffer!";

}  // namespace valcor
