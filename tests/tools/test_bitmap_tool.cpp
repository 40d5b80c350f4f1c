/*
 * Runs the `bitmap` subcommand on a small project and decodes the PNG it writes with libpng, so
 * that pixels are compared and not file bytes. The fixture keeps one base path per test process,
 * from which the project, image and error file names are formed; a test first writes the project,
 * then runs the tool, then reads the image. A last test calls the PNG writer directly.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "ops/writer.h"
#include "shell/startup.h"
#include "tools/bitmap_tool.h"
#include "tool_run.h"

namespace valcor {
namespace {

// Pixels are in row order from the top, and are filled for 16-bit images only.
struct Png {
  uint32_t width = 0, height = 0;
  int depth = 0, colorType = 0;
  std::vector<BitmapPixel> pixels;
};

bool readPng(const std::string& path, Png& out) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  // With no error handlers given, libpng reports a failure by jumping back here with a nonzero
  // value. The block is then skipped, ok stays false, and the cleanup below runs on both paths.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.depth = png_get_bit_depth(png, info);
    out.colorType = png_get_color_type(png, info);
    // The rows belong to the png structure and are freed with it, so the pixels are copied out
    // before the destroy call.
    png_bytepp rows = png_get_rows(png, info);
    // At another depth the pixel list stays empty, and a comparison of pixels fails instead of
    // reading rows with the wrong stride.
    for (uint32_t y = 0; y < out.height && out.depth == 16; ++y)
      for (uint32_t x = 0; x < out.width; ++x) {
        // A 16-bit RGBA pixel takes 8 bytes, and PNG stores the high byte of each sample first:
        // bytes 0x33 0x33 give 51 x 257 = 13107.
        const png_byte* p = rows[y] + x * 8;
        out.pixels.push_back({uint16_t(p[0] << 8 | p[1]), uint16_t(p[2] << 8 | p[3]), uint16_t(p[4] << 8 | p[5]),
                              uint16_t(p[6] << 8 | p[7])});
      }
    ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return ok;
}

class BitmapTool : public ::testing::Test {
 protected:
  void SetUp() override {
    startUp();
    // The process id keeps test processes that run at the same time from overwriting each other's
    // files.
    base = ::testing::TempDir() + "bitmap_tool_" + std::to_string(::getpid());
  }
  void TearDown() override {
    // Removing a file that a test did not produce fails without harm, so the result is ignored.
    for (const char* suffix : {".vcb", ".png", ".err"}) std::remove((base + suffix).c_str());
  }

  void writeProject(const ProjectRecord& root) { test::writeProjectFile(base + ".vcb", root); }

  // Runs the program; returns its exit code and leaves stderr in `err`.
  int run(const std::string& arguments) {
    test::ToolRun r = test::runValcor("bitmap " + base + ".vcb -o " + base + ".png " + arguments);
    err = r.err;
    return r.exitCode;
  }

  std::string base;
  std::string err;
};

// Root 1; a rectangle (2) over a 4 x 2 flat (3); a flat animated by a
// four-key track (4, track 5); a line without the input it needs (6).
ProjectRecord sampleProject() {
  ProjectRecord flat(1);
  // Sizes are given as powers of two: 2 and 1 make 4 x 2 pixels, and the 0 and 0 of the animated
  // flat below make a single pixel.
  flat.set(0, ProjectValue::ofInt(2)).set(1, ProjectValue::ofInt(1)).set(2, ProjectValue::ofFloats({0.2f, 0.4f, 0.6f, 1}));
  ProjectRecord rect(4);
  // The corners are fractions of the image. From (0.5, 0) to (1, 0.5) on 4 x 2 pixels covers
  // columns 2 and 3 of row 0.
  rect.input(std::move(flat)).set(0, ProjectValue::ofFloats({0.5f, 0, 1, 0.5f})).set(1, ProjectValue::ofFloats({1, 0.5f, 0, 0.5f}));
  ProjectRecord animated(1);
  animated.set(0, ProjectValue::ofInt(0)).set(1, ProjectValue::ofInt(0)).animate(2, ProjectRecord(142));
  ProjectRecord root(103);
  root.input(std::move(rect)).input(std::move(animated)).input(ProjectRecord(21));
  return root;
}

TEST_F(BitmapTool, WritesSixteenBitRgbaPixels) {
  writeProject(sampleProject());
  ASSERT_EQ(run("--op 2"), 0) << err;
  Png png;
  ASSERT_TRUE(readPng(base + ".png", png));
  EXPECT_EQ(png.width, 4u);
  EXPECT_EQ(png.height, 2u);
  EXPECT_EQ(png.depth, 16);
  EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGBA);
  // Colours pass through 8 bits and are widened by 257: 0.2 x 255 = 51, and 51 x 257 = 13107. For
  // the rectangle, 0.5 x 255 = 127.5 rounds to 128. Its half alpha is stored as it is, not blended
  // with the flat below.
  const BitmapPixel flat{51 * 257, 102 * 257, 153 * 257, 65535};
  const BitmapPixel rect{65535, 128 * 257, 0, 128 * 257};
  const std::vector<BitmapPixel> expected = {flat, flat, rect, rect, flat, flat, flat, flat};
  EXPECT_EQ(png.pixels, expected);
}

TEST_F(BitmapTool, EvaluatesUpToTheTime) {
  writeProject(sampleProject());
  // The track's first value is 0 at time 0 and its last 1 at time 1.
  const struct {
    const char* time;
    uint16_t red;
  } cases[] = {{"", 0}, {"--time 1", 65535}, {"--time 5", 65535}};
  // Without --time the tool evaluates at 0. A time past the last key, such as 5, holds that key's
  // value.
  for (const auto& c : cases) {
    ASSERT_EQ(run(std::string("--op 4 ") + c.time), 0) << err;
    Png png;
    ASSERT_TRUE(readPng(base + ".png", png));
    ASSERT_EQ(png.pixels.size(), 1u);
    EXPECT_EQ(png.pixels[0].r, c.red) << c.time;
    EXPECT_EQ(png.pixels[0].a, 65535) << c.time;
  }
}

TEST_F(BitmapTool, ClearErrors) {
  writeProject(sampleProject());
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {{"--op 99", "operator 99 does not exist"},
               {"--op 1", "operator 1 is a Sequencer operator, not a Bitmap operator"},
               {"--op 5", "operator 5 is a Path operator, not a Bitmap operator"},
               {"--op 6", "operator 6 (LineBitmap, type 21) draws onto an input bitmap and has none"}};
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.arguments), 1) << c.arguments;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  // The same arguments succeed while the project exists, so the failure that follows comes from
  // the removed file alone.
  std::remove((base + ".vcb").c_str());
  EXPECT_EQ(run("--op 2"), 1);
  EXPECT_NE(err.find("cannot open"), std::string::npos) << err;
}

TEST(BitmapPng, EmptyImagesAndUnwritablePathsFail) {
  std::string error;
  EXPECT_FALSE(writeBitmapPng(Bitmap{}, ::testing::TempDir() + "never.png", error));
  EXPECT_NE(error.find("empty"), std::string::npos);
  // One valid pixel makes the bitmap acceptable, which leaves the path as the reason for the
  // failure.
  BitmapPixel one = OpaqueWhite;
  EXPECT_FALSE(writeBitmapPng(Bitmap{1, 1, 1, &one}, "/nonexistent-dir/x.png", error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

}  // namespace
}  // namespace valcor
