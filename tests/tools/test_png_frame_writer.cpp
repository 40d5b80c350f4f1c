/*
 * Checks that frames written as PNG files by several workers match those of the one-frame writer,
 * also when a frame fails or the writer is dropped early. The fixture makes a folder per process
 * and maps a frame number to a path; the tests hand that mapping to the writer, queue generated
 * frames in order and read the files back. Files are looked at only after the writer has left its
 * scope, so that queued work has ended.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/gfx_tool.h"
#include "tools/png_frame_writer.h"

namespace valcor {
namespace {

constexpr int32_t Width = 24, Height = 10;

std::vector<uint8_t> frameOf(int64_t n) {
  std::vector<uint8_t> rgba(size_t(Width) * Height * 4);
  // The value wraps at 256 and shifts by 31 per frame: byte 0 is 0, 31 and 62 in frames 0, 1 and
  // 2, so a file holding the wrong frame is noticed.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7 + size_t(n) * 31);
  return rgba;
}

// A file that cannot be opened gives an empty vector, so the expected bytes are asserted to be
// non-empty before two files are compared.
std::vector<uint8_t> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class PngFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = ::testing::TempDir() + "png_frames_" + std::to_string(::getpid());
    mkdir(dir.c_str(), 0755);
  }
  void TearDown() override {
    for (int64_t n = 0; n < 16; ++n) {
      rmdir(pathOf(n).c_str());
      std::remove(pathOf(n).c_str());
    }
    std::remove((dir + "/serial.png").c_str());
    rmdir(dir.c_str());
  }
  std::string pathOf(int64_t n) const { return dir + "/f" + std::to_string(n) + ".png"; }
  std::string dir;
};

// Every worker count writes each frame to its own file with the bytes the
// one-frame writer makes.
TEST_F(PngFrames, FilesMatchTheSerialWriterForEveryWorkerCount) {
  for (int32_t workers : {1, 3}) {
    {
      PngFrameWriter writer([this](int64_t n) { return pathOf(n); }, Width, Height, workers);
      EXPECT_EQ(writer.workerCount(), workers);
      std::string error;
      // The frame is a temporary that dies with the statement, so the writer must not read the
      // pointer once write has returned.
      for (int64_t n = 0; n < 12; ++n) ASSERT_TRUE(writer.write(frameOf(n).data(), error)) << error;
      ASSERT_TRUE(writer.finish(error)) << error;
    }
    for (int64_t n = 0; n < 12; ++n) {
      std::string error;
      ASSERT_TRUE(writeFramePng(frameOf(n).data(), Width, Height, dir + "/serial.png", error)) << error;
      const std::vector<uint8_t> want = bytesOf(dir + "/serial.png");
      ASSERT_FALSE(want.empty());
      EXPECT_EQ(bytesOf(pathOf(n)), want) << "frame " << n << ", " << workers << " workers";
      std::remove(pathOf(n).c_str());
    }
  }
}

// A frame that cannot be written is the one reported, the frames before it
// are all there and none after it is written.
TEST_F(PngFrames, AFailedFrameEndsTheFilesInOrder) {
  mkdir(pathOf(5).c_str(), 0755);  // a directory where frame 5 would go
  std::string error;
  bool failed = false;
  {
    PngFrameWriter writer([this](int64_t n) { return pathOf(n); }, Width, Height, 3);
    for (int64_t n = 0; n < 14 && !failed; ++n) failed = !writer.write(frameOf(n).data(), error);
    std::string finished;
    EXPECT_FALSE(writer.finish(finished));
    // The failure may show in a later write or not before finish; finish has to give the same
    // message in both cases.
    if (!failed) error = finished;
    EXPECT_EQ(finished, error);
  }
  EXPECT_NE(error.find("cannot write " + pathOf(5)), std::string::npos) << error;
  for (int64_t n = 0; n < 5; ++n) EXPECT_TRUE(exists(pathOf(n))) << n;
  // Starts at 6 because path 5 exists as the blocking directory.
  for (int64_t n = 6; n < 14; ++n) EXPECT_FALSE(exists(pathOf(n))) << n;
}

// Leaving the scope without finish still writes what was queued.
TEST_F(PngFrames, DestructionWritesWhatWasQueued) {
  {
    PngFrameWriter writer([this](int64_t n) { return pathOf(n); }, Width, Height, 2);
    std::string error;
    for (int64_t n = 0; n < 6; ++n) ASSERT_TRUE(writer.write(frameOf(n).data(), error)) << error;
  }
  for (int64_t n = 0; n < 6; ++n) EXPECT_TRUE(exists(pathOf(n))) << n;
}

}  // namespace
}  // namespace valcor
