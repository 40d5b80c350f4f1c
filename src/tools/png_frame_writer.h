// Writes rendered frames as PNG files with the compression on worker threads,
// so that the render loop only copies each frame. Files appear in frame
// order: at any moment the written files are frames 0 ... k, and after a
// failure no later frame is written.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace valcor {

// The PNG bytes of a width x height RGBA image (rows top first), as
// writeFramePng writes them: opaque RGB, the alpha dropped; false with
// libpng's reason.
bool encodePng(const uint8_t* rgba, int32_t width, int32_t height, std::vector<uint8_t>& png, std::string& error);

class PngFrameWriter {
 public:
  // Frame n goes to pathOf(n). workers 0 picks one per spare processor
  // (at most eight).
  PngFrameWriter(std::function<std::string(int64_t)> pathOf, int32_t width, int32_t height, int32_t workers = 0);
  // Writes what was queued, then stops the workers.
  ~PngFrameWriter();
  PngFrameWriter(const PngFrameWriter&) = delete;
  PngFrameWriter& operator=(const PngFrameWriter&) = delete;

  // Queues the next frame (width x height x 4 bytes), waiting while enough
  // frames are in flight; false (with the reason) once any frame has failed.
  bool write(const uint8_t* rgba, std::string& error);
  // Waits until every queued frame is written; false with the first failure.
  bool finish(std::string& error);

  int32_t workerCount() const { return int32_t(threads.size()); }

 private:
  struct Frame {
    int64_t number = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> png;
    std::string error;
  };

  void work();
  // With the lock held: writes every encoded frame that is next in order.
  void writeReady(std::unique_lock<std::mutex>& lock);

  std::function<std::string(int64_t)> pathOf;
  int32_t width, height;
  size_t frameBytes;
  size_t inFlightLimit;

  std::mutex mutex;
  std::condition_variable wake;   // workers: a frame is queued, or stop
  std::condition_variable drained;  // writer: a frame is done
  std::deque<std::unique_ptr<Frame>> queued;  // oldest first
  std::map<int64_t, std::unique_ptr<Frame>> encoded;
  std::vector<std::vector<uint8_t>> spareBuffers;
  int64_t nextNumber = 0;   // given to the next frame queued
  int64_t nextToWrite = 0;  // the file written next
  size_t inFlight = 0;
  bool writing = false;
  bool stopping = false;
  std::string failure;  // the first failure, in frame order
  std::vector<std::thread> threads;
};

}  // namespace valcor
