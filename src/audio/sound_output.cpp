/*
 * Moves PCM blocks from a producer to a playing device through a byte ring. write() advances the
 * write offset, while consume(), called from the SDL callback, copies bytes out and advances the
 * play cursor; the distance between the two tells the producer through isFilled() whether to wait.
 * A ring size of 0 means there is no buffer, and the methods test for it. The SDL output guards
 * the ring with the device lock, the manual output with the mutex, and the capture output bypasses
 * the ring.
 */
#include "audio/sound_output.h"

#include <SDL.h>

#include <cstring>

#include "runtime/runtime.h"

namespace valcor {

uint32_t outputBufferBytes(uint32_t bufferMilliseconds, uint32_t sampleRate) {
  // The product must stay below 2^32 before the division: at 44100 Hz that allows up to 24347 ms.
  return bufferMilliseconds * sampleRate * OutputFrameBytes / 1000u;
}

uint32_t queuedBytes(uint32_t writePosition, uint32_t playCursor, uint32_t bufferBytes) {
  uint32_t queued = writePosition - playCursor;
  // Unsigned wraparound makes the late addition come out right: write 100, cursor 90000, size
  // 90316 gives 416. Equal positions count as 0, so a completely full ring looks empty.
  if (writePosition < playCursor) queued += bufferBytes;
  return queued;
}

bool LoopingSoundOutput::init(uint32_t bufferMilliseconds, uint32_t sampleRate) {
  uint32_t bytes = outputBufferBytes(bufferMilliseconds, sampleRate);
  if (bytes == 0) return false;
  lockRing();
  ring.assign(bytes, 0);
  bufferBytes = bytes;
  writeOffset = 0;
  resetCursor();
  rate = sampleRate;
  unlockRing();
  return true;
}

void LoopingSoundOutput::release() {
  lockRing();
  ring.clear();
  ring.shrink_to_fit();
  bufferBytes = 0;
  unlockRing();
}

void LoopingSoundOutput::clear() {
  lockRing();
  std::fill(ring.begin(), ring.end(), uint8_t(0));
  unlockRing();
}

void LoopingSoundOutput::write(const void* data, uint32_t byteCount) {
  if (bufferBytes == 0 || data == nullptr) return;
  lockRing();
  const uint8_t* source = static_cast<const uint8_t*>(data);
  // A block larger than the ring keeps only what the ring can hold last.
  uint32_t first = byteCount < bufferBytes - writeOffset ? byteCount : bufferBytes - writeOffset;
  // The part up to the ring's end goes first, the rest wraps to the start: with offset 90000 in a
  // ring of 90316, 1000 bytes split into 316 and 684, and the new offset is 684.
  std::memcpy(ring.data() + writeOffset, source, first);
  uint32_t rest = byteCount - first;
  if (rest > bufferBytes) rest = bufferBytes;
  if (rest != 0) std::memcpy(ring.data(), source + first, rest);
  writeOffset = uint32_t((uint64_t(writeOffset) + byteCount) % bufferBytes);
  unlockRing();
}

bool LoopingSoundOutput::isFilled() {
  if (bufferBytes == 0) return true;
  // One eighth is enough: 11289 of 90316 bytes, about 64 ms at 44100 Hz stereo, which keeps
  // latency well below the ring's length.
  return queuedBytes(writeOffset, playCursor(), bufferBytes) >= bufferBytes / 8;
}

uint32_t LoopingSoundOutput::queuedBytesNow() {
  lockRing();
  uint32_t queued = bufferBytes == 0 ? 0 : queuedBytes(writeOffset, playCursor(), bufferBytes);
  unlockRing();
  return queued;
}

// Takes no lock itself, since SDL already holds the device lock around the callback. The write
// offset is not consulted, so when the producer falls behind, old ring contents play again.
void LoopingSoundOutput::consume(uint8_t* destination, uint32_t bytes) {
  if (bufferBytes == 0) {
    std::memset(destination, 0, bytes);
    return;
  }
  uint32_t position = playCursor();
  uint32_t done = 0;
  while (done < bytes) {
    uint32_t chunk = bufferBytes - position;
    if (chunk > bytes - done) chunk = bytes - done;
    std::memcpy(destination + done, ring.data() + position, chunk);
    done += chunk;
    position = (position + chunk) % bufferBytes;
  }
  cursor.store(position, std::memory_order_release);
}

// ---- SDL ---------------------------------------------------------------

SdlSoundOutput::SdlSoundOutput(uint32_t bufferMilliseconds, uint32_t sampleRate, const char* name)
    : deviceName(name != nullptr ? name : "") {
  init(bufferMilliseconds, sampleRate);
}

SdlSoundOutput::~SdlSoundOutput() { release(); }

bool SdlSoundOutput::init(uint32_t bufferMilliseconds, uint32_t sampleRate) {
  if (!subsystemStarted) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      failureMessage = SoundInitMessage;
      return false;
    }
    subsystemStarted = true;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = int(sampleRate);
  wanted.format = AUDIO_S16LSB;
  wanted.channels = 2;
  wanted.samples = 512;
  wanted.callback = &SdlSoundOutput::callback;
  wanted.userdata = this;
  // The ring must exist before the device can call back into it.
  if (!LoopingSoundOutput::init(bufferMilliseconds, sampleRate)) {
    failureMessage = SoundBufferMessage;
    return false;
  }
  SDL_AudioSpec obtained{};
  // The last 0 allows no format changes, so SDL converts whenever the hardware differs from the
  // wanted format. The device opens paused and stays silent until play().
  device = SDL_OpenAudioDevice(deviceName.empty() ? nullptr : deviceName.c_str(), 0, &wanted, &obtained, 0);
  if (device == 0) {
    LoopingSoundOutput::release();
    rate = 0;
    failureMessage = SoundBufferMessage;
    return false;
  }
  failureMessage = nullptr;
  return true;
}

void SdlSoundOutput::release() {
  if (device != 0) {
    // Closing comes before the ring is freed, because afterwards no callback can still be reading
    // it.
    SDL_CloseAudioDevice(device);
    device = 0;
  }
  LoopingSoundOutput::release();
  if (subsystemStarted) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystemStarted = false;
  }
}

void SdlSoundOutput::play() {
  if (device == 0) return;
  lockRing();
  // Only the cursor returns to 0; the write offset stays, so blocks written from offset 0 before
  // play() are heard from their beginning.
  resetCursor();
  unlockRing();
  SDL_PauseAudioDevice(device, 0);
}

void SdlSoundOutput::stop() {
  if (device != 0) SDL_PauseAudioDevice(device, 1);
}

// The callback runs with the device lock held, so taking the same lock for
// writes keeps the ring consistent without a second mutex.
void SdlSoundOutput::lockRing() {
  if (device != 0) SDL_LockAudioDevice(device);
}

void SdlSoundOutput::unlockRing() {
  if (device != 0) SDL_UnlockAudioDevice(device);
}

void SdlSoundOutput::callback(void* self, uint8_t* stream, int length) {
  if (length > 0) static_cast<SdlSoundOutput*>(self)->consume(stream, uint32_t(length));
}

std::vector<std::string> soundDeviceNames() {
  std::vector<std::string> names;
  // SDL counts subsystem starts, so the matching quit below leaves an already open output running.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return names;
  int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return names;
}

// ---- Test and capture outputs -------------------------------------------

ManualSoundOutput::ManualSoundOutput(uint32_t bufferMilliseconds, uint32_t sampleRate) {
  init(bufferMilliseconds, sampleRate);
}

void ManualSoundOutput::write(const void* data, uint32_t byteCount) {
  // The base call locks and unlocks ringMutex itself; it must finish before the guard below, as
  // the mutex is not recursive.
  LoopingSoundOutput::write(data, byteCount);
  std::lock_guard<std::mutex> guard(ringMutex);
  const int16_t* samples = static_cast<const int16_t*>(data);
  written.insert(written.end(), samples, samples + byteCount / 2);
}

void ManualSoundOutput::advancePlayCursor(uint32_t bytes) {
  if (bufferBytes == 0) return;
  std::lock_guard<std::mutex> guard(ringMutex);
  cursor.store(uint32_t((uint64_t(playCursor()) + bytes) % bufferBytes), std::memory_order_release);
}

std::vector<int16_t> ManualSoundOutput::writtenSamples() {
  std::lock_guard<std::mutex> guard(ringMutex);
  return written;
}

void CaptureSoundOutput::write(const void* data, uint32_t byteCount) {
  const int16_t* s = static_cast<const int16_t*>(data);
  samples.insert(samples.end(), s, s + byteCount / 2);
}

}  // namespace valcor
