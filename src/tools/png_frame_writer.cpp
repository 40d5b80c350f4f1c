#include "tools/png_frame_writer.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "tools/output_file.h"

namespace valcor {

namespace {

// Frames in flight take at most this much memory, and at least two frames.
constexpr size_t InFlightBytes = size_t(256) << 20;
constexpr int32_t MostWorkers = 8;

}  // namespace

bool encodePng(const uint8_t* rgba, int32_t width, int32_t height, std::vector<uint8_t>& png, std::string& error) {
  // A frame is what the screen shows: opaque. The back buffer's alpha is
  // whatever the last pass left there (a texture's own alpha, for unlit
  // surfaces), and viewers would show it as holes.
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i)
    for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = rgba[i * 4 + c];
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  png.resize(size);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), width * 3, nullptr)) {
    error = image.message;
    png.clear();
    return false;
  }
  png.resize(size);
  return true;
}

PngFrameWriter::PngFrameWriter(std::function<std::string(int64_t)> path, int32_t w, int32_t h, int32_t workers)
    : pathOf(std::move(path)), width(w), height(h), frameBytes(size_t(w) * size_t(h) * 4) {
  if (workers <= 0) {
    const int32_t processors = int32_t(std::thread::hardware_concurrency());
    workers = std::clamp(processors - 1, 1, MostWorkers);
  }
  inFlightLimit = std::max<size_t>(2, std::min<size_t>(size_t(2 * workers), InFlightBytes / std::max<size_t>(frameBytes, 1)));
  for (int32_t i = 0; i < workers; ++i) threads.emplace_back([this] { work(); });
}

PngFrameWriter::~PngFrameWriter() {
  std::string ignored;
  finish(ignored);
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
  }
  wake.notify_all();
  for (std::thread& t : threads) t.join();
}

bool PngFrameWriter::write(const uint8_t* rgba, std::string& error) {
  std::unique_ptr<Frame> frame = std::make_unique<Frame>();
  {
    std::unique_lock<std::mutex> lock(mutex);
    drained.wait(lock, [this] { return inFlight < inFlightLimit || !failure.empty(); });
    if (!failure.empty()) {
      error = failure;
      return false;
    }
    if (!spareBuffers.empty()) {
      frame->pixels = std::move(spareBuffers.back());
      spareBuffers.pop_back();
    }
    frame->number = nextNumber++;
    ++inFlight;
  }
  // The copy runs outside the lock, so the workers go on meanwhile.
  frame->pixels.assign(rgba, rgba + frameBytes);
  {
    std::lock_guard<std::mutex> lock(mutex);
    queued.push_back(std::move(frame));
  }
  wake.notify_one();
  return true;
}

bool PngFrameWriter::finish(std::string& error) {
  std::unique_lock<std::mutex> lock(mutex);
  drained.wait(lock, [this] { return inFlight == 0; });
  error = failure;
  return failure.empty();
}

void PngFrameWriter::work() {
  for (;;) {
    std::unique_ptr<Frame> frame;
    bool skip;
    {
      std::unique_lock<std::mutex> lock(mutex);
      wake.wait(lock, [this] { return stopping || !queued.empty(); });
      if (queued.empty()) return;
      frame = std::move(queued.front());
      queued.pop_front();
      // After a failure no later frame is written: its encoding is spared.
      skip = !failure.empty();
    }
    if (!skip) {
      std::string reason;
      if (!encodePng(frame->pixels.data(), width, height, frame->png, reason))
        frame->error = "cannot write " + pathOf(frame->number) + ": " + reason;
    }
    std::unique_lock<std::mutex> lock(mutex);
    if (spareBuffers.size() < inFlightLimit) spareBuffers.push_back(std::move(frame->pixels));
    const int64_t number = frame->number;
    encoded[number] = std::move(frame);
    writeReady(lock);
  }
}

void PngFrameWriter::writeReady(std::unique_lock<std::mutex>& lock) {
  // One thread writes at a time; frames that become ready meanwhile are
  // taken by its loop.
  if (writing) return;
  writing = true;
  for (auto it = encoded.find(nextToWrite); it != encoded.end(); it = encoded.find(nextToWrite)) {
    std::unique_ptr<Frame> frame = std::move(it->second);
    encoded.erase(it);
    if (failure.empty()) {
      if (!frame->error.empty()) {
        failure = frame->error;
      } else {
        lock.unlock();
        std::string error;
        const bool ok = writeOutputFile(pathOf(frame->number), frame->png.data(), frame->png.size(), error);
        lock.lock();
        if (!ok && failure.empty()) failure = error;
      }
    }
    ++nextToWrite;
    --inFlight;
    drained.notify_all();
  }
  writing = false;
}

}  // namespace valcor
