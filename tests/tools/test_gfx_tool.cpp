/*
 * Runs the `gfx-check` command as a separate process and judges it by exit code, printed text and
 * the PNG it saves. The fixture gives each test process its own PNG path, the tests pass that path
 * with `-o`, and the saved file is decoded back into RGBA bytes so that single pixels can be
 * compared. A last test calls the PNG writer directly, without a process or a device. Tests check
 * the exit code before reading the PNG, since a failed run may leave none.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/gfx_tool.h"
#include "tool_run.h"

namespace valcor {
namespace {

struct Frame {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // Packs the pixel as 0xRRGGBBAA whatever the host's byte order. In a frame 256 wide, (10, 2)
  // starts at byte (2 * 256 + 10) * 4 = 2088, and bytes 08 00 F7 FF give 0x0800F7FF. Coordinates
  // are not range checked.
  uint32_t at(uint32_t x, uint32_t y) const {
    const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }
};

bool readFrame(const std::string& path, Frame& frame) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  // libpng's simplified API needs a zeroed struct with its version set before the read begins.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The format must be chosen between begin and finish: it makes libpng convert to four channels,
  // and PNG_IMAGE_SIZE depends on it.
  image.format = PNG_FORMAT_RGBA;
  frame.width = image.width;
  frame.height = image.height;
  frame.rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, frame.rgba.data(), 0, nullptr) != 0;
}

using test::ToolRun;

// Mesa unloads its driver before LeakSanitizer looks at the heap, so blocks
// the driver keeps for the process cannot be told from ours: the program's
// own leaks are checked by the in-process device tests instead.
ToolRun runValcor(const std::string& environment, const std::string& arguments) {
  // `environment` comes last, so it may hold plain assignments or a whole nested `env -u ...`
  // command.
  return test::runValcor(arguments, "env ASAN_OPTIONS=detect_leaks=0 " + environment);
}

class GfxTool : public ::testing::Test {
 protected:
  // The process id keeps test processes running at the same time from overwriting each other's
  // file.
  void SetUp() override { png = ::testing::TempDir() + "gfx_check_" + std::to_string(::getpid()) + ".png"; }
  void TearDown() override { std::remove(png.c_str()); }
  std::string png;
};

TEST_F(GfxTool, HeadlessCheckSavesThePresentedPattern) {
  ToolRun run = runValcor("", "gfx-check -o " + png);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("back buffer: 256 x 256 headless"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("last frame: 2 draw calls, 10 triangles, 28 vertices"), std::string::npos) << run.out;
  Frame frame;
  ASSERT_TRUE(readFrame(png, frame));
  ASSERT_EQ(frame.width, 256u);
  ASSERT_EQ(frame.height, 256u);
  // Texel (2, 0) of the pattern covers pixels 8-11 of the top rows: red 8,
  // green 0, blue 247; the light square of the checker board.
  EXPECT_EQ(frame.at(10, 2), 0x0800F7FFu);
  // Texel (2, 8) lies in a dark square: every channel halved.
  EXPECT_EQ(frame.at(10, 34), 0x04107BFFu);
  // The first triangle is red.
  EXPECT_EQ(frame.at(28, 135), 0xFF0000FFu);
}

TEST_F(GfxTool, SizeAndFramesAreChecked) {
  ToolRun run = runValcor("", "gfx-check --width 8");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("--width"), std::string::npos) << run.err;
  run = runValcor("", "gfx-check --width 64 --height 32 --frames 3");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("back buffer: 64 x 32 headless"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("frames: 3"), std::string::npos) << run.out;
}

TEST_F(GfxTool, MultisampledBackBufferIsResolvedWhenPresented) {
  ToolRun run = runValcor("", "gfx-check -o " + png);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("samples: 0"), std::string::npos) << run.out;
  Frame single;
  ASSERT_TRUE(readFrame(png, single));
  run = runValcor("", "gfx-check --multisample 2 -o " + png);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The option's value is not the sample count: 2 gives 4 samples here.
  EXPECT_NE(run.out.find("samples: 4"), std::string::npos) << run.out;
  Frame multi;
  ASSERT_TRUE(readFrame(png, multi));
  // Where all samples agree the frames match; along the triangle edges
  // the resolved samples blend.
  EXPECT_EQ(multi.at(10, 2), 0x0800F7FFu);
  EXPECT_EQ(multi.at(28, 135), 0xFF0000FFu);
  int32_t differing = 0;
  // Counts differing channel bytes, not pixels. For 256 x 256 the limit is 262144 / 10 = 26214, so
  // edges may blend but the picture must stay the same.
  for (size_t i = 0; i < multi.rgba.size(); ++i) differing += multi.rgba[i] != single.rgba[i];
  EXPECT_GT(differing, 0);
  EXPECT_LT(differing, int32_t(multi.rgba.size() / 10));
  run = runValcor("", "gfx-check --multisample 5");
  EXPECT_NE(run.exitCode, 0);
}

TEST_F(GfxTool, WindowCheckRunsWhenADisplayIsPresent) {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  ToolRun run = runValcor("", "gfx-check --window --frames 3 -o " + png);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("window"), std::string::npos) << run.out;
  Frame frame;
  ASSERT_TRUE(readFrame(png, frame));
  EXPECT_EQ(frame.at(10, 2), 0x0800F7FFu);
}

TEST_F(GfxTool, AWindowWithoutADisplayIsRefused) {
  // Unsetting both variables hides any display of the host, and naming the x11 driver keeps SDL
  // from falling back to another one.
  ToolRun run = runValcor("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11", "gfx-check --window -o " + png);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Couldn't initialize OpenGL!"), std::string::npos) << run.err;
  EXPECT_FALSE(std::ifstream(png).good());
}

TEST_F(GfxTool, AnUnwritableOutputFailsWithAMessage) {
  ToolRun run = runValcor("", "gfx-check -o /nonexistent-dir/frame.png");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cannot write /nonexistent-dir/frame.png"), std::string::npos) << run.err;
}

TEST(FramePng, RowsAreWrittenTopFirst) {
  std::string path = ::testing::TempDir() + "frame_png_" + std::to_string(::getpid()) + ".png";
  // The alphas 4 and 16 must come back as FF. Were the rows flipped, (0, 0) would read 0x090A0BFF.
  const uint8_t rgba[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::string error;
  ASSERT_TRUE(writeFramePng(rgba, 2, 2, path, error)) << error;
  Frame frame;
  ASSERT_TRUE(readFrame(path, frame));
  // Frames are written opaque, whatever alpha the back buffer held.
  EXPECT_EQ(frame.at(0, 0), 0x010203FFu);
  EXPECT_EQ(frame.at(1, 1), 0x0D0E0FFFu);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace valcor
