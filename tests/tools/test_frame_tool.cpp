// `valcor frame` end to end: a project of two tracks, a scene effect chain
// and a bitmap entry, rendered headless and checked pixel by pixel.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ops/writer.h"
#include "shell/startup.h"
#include "tool_run.h"
#include "tools/frame_tool.h"

namespace valcor {
namespace {

struct RgbaImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  uint32_t at(uint32_t x, uint32_t y) const {
    const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

bool readRgba(const std::string& path, RgbaImage& out) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

// Track 0: an empty (black) scene through a colour correction of contrast
// 0.2, which leaves 0.5 - 0.5 x 0.2 - offset = (0, 0.4, 0) everywhere. Track 1: a red 4 x 4 bitmap
// over the right half, added. The sequencer is 16:9.
ProjectRecord twoTrackProject() {
  ProjectRecord scene(120);
  ProjectRecord colour(111);
  colour.input(std::move(scene))
      .set(2, ProjectValue::ofFloat(0.2f))
      .set(4, ProjectValue::ofFloats({0.4f, 0.0f, 0.4f, 1.0f}));
  ProjectRecord effectEntry(130);
  effectEntry.input(std::move(colour)).set(0, ProjectValue::ofFloat(0)).set(1, ProjectValue::ofFloat(10));

  ProjectRecord red(1);
  red.set(0, ProjectValue::ofInt(2)).set(1, ProjectValue::ofInt(2)).set(2, ProjectValue::ofFloats({1, 0, 0, 1}));
  ProjectRecord bitmapEntry(131);
  bitmapEntry.input(std::move(red))
      .set(0, ProjectValue::ofFloat(0))
      .set(1, ProjectValue::ofFloat(10))
      .set(2, ProjectValue::ofInt(1))
      .set(6, ProjectValue::ofFloats({0.5f, 0, 1, 1}));

  ProjectRecord root(103);
  root.set(0, ProjectValue::ofInt(1)).input(std::move(effectEntry)).input(std::move(bitmapEntry));
  return root;
}

class FrameTool : public ::testing::Test {
 protected:
  void SetUp() override {
    startUp();
    base = test::tempPath("frame_tool");
    test::writeProjectFile(base + ".vcb", twoTrackProject());
  }
  void TearDown() override {
    std::remove((base + ".vcb").c_str());
    std::remove((base + ".png").c_str());
  }
  // Leak checks of the GL driver's process-lifetime blocks are left to the
  // in-process device tests, as for gfx-check.
  test::ToolRun run(const std::string& arguments) {
    return test::runValcor("frame " + base + ".vcb -o " + base + ".png " + arguments, "env ASAN_OPTIONS=detect_leaks=0");
  }
  std::string base;
};

TEST_F(FrameTool, RendersBothTracksLetterboxed) {
  test::ToolRun r = run("--time 1.5 --size 128x128 --fps 10");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  RgbaImage image;
  ASSERT_TRUE(readRgba(base + ".png", image));
  ASSERT_EQ(image.width, 128u);
  ASSERT_EQ(image.height, 128u);
  // 16:9 in 128 x 128: a 128 x 72 picture on rows 28 ... 99.
  EXPECT_EQ(image.at(64, 10), 0x000000u);
  EXPECT_EQ(image.at(64, 120), 0x000000u);
  EXPECT_EQ(image.at(32, 64), 0x006600u);
  EXPECT_EQ(image.at(96, 64), 0xFF6600u);
  EXPECT_EQ(image.at(96, 29), 0xFF6600u);
  EXPECT_EQ(image.at(96, 98), 0xFF6600u);
  EXPECT_NE(r.out.find("wrote"), std::string::npos) << r.out;
}

// --op shows one effect operator alone over the whole picture: the colour
// correction (operator 3) without the red bitmap track above it.
TEST_F(FrameTool, OneEffectAlone) {
  test::ToolRun r = run("--time 1 --size 128x128 --fps 10 --op 3");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  RgbaImage image;
  ASSERT_TRUE(readRgba(base + ".png", image));
  EXPECT_EQ(image.at(64, 10), 0x000000u);
  EXPECT_EQ(image.at(32, 64), 0x006600u);
  EXPECT_EQ(image.at(96, 64), 0x006600u);
  test::ToolRun bitmap = run("--time 1 --size 64x64 --op 6");
  EXPECT_EQ(bitmap.exitCode, 1);
  EXPECT_NE(bitmap.err.find("operator 6 is a Bitmap operator"), std::string::npos) << bitmap.err;
}

TEST_F(FrameTool, PastTheEndTheFrameIsBlackAndTheToolSaysSo) {
  test::ToolRun r = run("--time 12 --size 64x64 --fps 2");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("the timeline has finished"), std::string::npos) << r.out;
  RgbaImage image;
  ASSERT_TRUE(readRgba(base + ".png", image));
  for (uint32_t y = 0; y < 64; y += 9)
    for (uint32_t x = 0; x < 64; x += 9) EXPECT_EQ(image.at(x, y), 0u) << x << ", " << y;
}

TEST_F(FrameTool, ClearErrors) {
  // Command-line mistakes: refused before anything is loaded.
  test::ToolRun badSize = run("--time 1 --size 12x34000");
  EXPECT_NE(badSize.exitCode, 0);
  EXPECT_NE(badSize.err.find("--size"), std::string::npos) << badSize.err;
  test::ToolRun noTime = run("--size 64x64");
  EXPECT_NE(noTime.exitCode, 0);
  EXPECT_NE(noTime.err.find("--time"), std::string::npos) << noTime.err;
  test::ToolRun missing = test::runValcor("frame " + base + ".missing --time 1 -o " + base + ".png");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
}

// One track: a lit sphere of radius 1 seen from 4 units away, nothing else.
ProjectRecord sphereProject() {
  ProjectRecord sphere(35);
  sphere.set(0, ProjectValue::ofInts({24, 12, 0, 0})).set(1, ProjectValue::ofFloat(1.0f));
  ProjectRecord model(71);
  model.input(std::move(sphere));
  ProjectRecord light(75);
  light.input(std::move(model))
      .set(0, ProjectValue::ofFloats({0, 0, 6, 0}))
      .set(3, ProjectValue::ofFloats({0.2f, 0.2f, 0.2f, 1}));
  ProjectRecord scene(120);
  scene.input(std::move(light)).set(4, ProjectValue::ofFloats({0, 0, 4, 0}));
  ProjectRecord entry(130);
  entry.input(std::move(scene));
  ProjectRecord root(103);
  root.input(std::move(entry));
  return root;
}

TEST_F(FrameTool, TheSceneTrackShowsTheModel) {
  test::writeProjectFile(base + ".vcb", sphereProject());
  ASSERT_EQ(run("--time 0 --size 96x72").exitCode, 0);
  RgbaImage image;
  ASSERT_TRUE(readRgba(base + ".png", image));
  // 4:3 fills 96 x 72: the sphere (about 60 % of the height) in the middle,
  // the empty scene black around it.
  uint32_t centre = image.at(48, 36);
  EXPECT_GT((centre >> 16) & 255, 64u) << std::hex << centre;
  EXPECT_EQ(image.at(2, 2), 0u);
  EXPECT_EQ(image.at(93, 69), 0u);
}

// examples/frame.vcb, the README's picture: a 16:9 production of three
// tracks. Track 0, a noise bitmap behind everything; track 1, a lit sphere
// with a glow (its colour-corrected image plus a blurred half-size copy)
// radially blurred, added on top; track 2, a smaller noise bitmap in a
// rectangle at the top right, drawn over the rest (blend mode 7).
std::vector<uint8_t> frameExample() {
  using V = ProjectValue;
  auto scene = [] {
    ProjectRecord sphere(35);
    sphere.set(0, V::ofInts({48, 24, 0, 0})).set(1, V::ofFloat(1.6f));
    ProjectRecord model(71);
    model.input(std::move(sphere));
    ProjectRecord light(75);
    light.input(std::move(model))
        .set(0, V::ofFloats({5, 6, 9, 0}))
        .set(1, V::ofFloat(40))
        .set(2, V::ofFloats({1, 0.95f, 0.85f, 1}))
        .set(3, V::ofFloats({0.15f, 0.15f, 0.2f, 1}))
        .set(4, V::ofFloats({0.8f, 0.8f, 0.8f, 1}));
    ProjectRecord turned(72);
    turned.input(std::move(light)).set(1, V::ofFloats({0.1f, 0.15f, 0, 0}));
    ProjectRecord pass(120);
    pass.input(std::move(turned)).set(1, V::ofInt(1)).set(4, V::ofFloats({0, 1.5f, 6.5f, 0}));
    return pass;
  };
  ProjectRecord colour(111);
  colour.input(scene()).set(2, V::ofFloat(1.15f));
  ProjectRecord half(113);
  half.input(scene()).set(0, V::ofInt(2)).set(1, V::ofFloats({0.5f, 0.5f, 0, 0}));
  ProjectRecord blur(110);
  blur.input(std::move(half)).set(0, V::ofInt(2)).set(1, V::ofInts({3, 3, 0, 0}));
  ProjectRecord glow(119);
  glow.input(std::move(colour)).input(std::move(blur)).set(1, V::ofFloats({1, 0.8f, 0, 0}));
  ProjectRecord radial(114);
  radial.input(std::move(glow)).set(1, V::ofFloat(0.6f)).set(2, V::ofFloat(1.2f));
  ProjectRecord sceneEntry(130);
  sceneEntry.input(std::move(radial)).set(1, V::ofFloat(20)).set(2, V::ofInt(1));

  ProjectRecord noise(2);
  noise.set(6, V::ofFloats({0.05f, 0.08f, 0.25f, 1})).set(7, V::ofFloats({0.3f, 0.05f, 0.35f, 1})).set(8, V::ofInt(7));
  ProjectRecord background(131);
  background.input(std::move(noise)).set(1, V::ofFloat(20));

  ProjectRecord inset(2);
  inset.set(0, V::ofInt(6))
      .set(1, V::ofInt(6))
      .set(3, V::ofInt(3))
      .set(6, V::ofFloats({1, 0.75f, 0.2f, 1}))
      .set(7, V::ofFloats({0.6f, 0.1f, 0.05f, 1}));
  ProjectRecord insetEntry(131);
  insetEntry.input(std::move(inset))
      .set(1, V::ofFloat(20))
      .set(2, V::ofInt(2))
      .set(4, V::ofInt(7))
      .set(6, V::ofFloats({0.74f, 0.08f, 0.96f, 0.36f}));

  ProjectRecord root(103);
  root.set(0, V::ofInt(1))
      .set(1, V::ofText("Frame example"))
      .input(std::move(background))
      .input(std::move(sceneEntry))
      .input(std::move(insetEntry));
  std::vector<uint8_t> block;
  std::string error;
  EXPECT_TRUE(ProjectWriter().write(root, block, &error)) << error;
  return block;
}

TEST_F(FrameTool, TheExampleMatchesTheCommittedProject) {
  std::string bytes = test::readText(std::string(VALCOR_SOURCE_DIR) + "/examples/frame.vcb");
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), frameExample())
      << "examples/frame.vcb is out of date: rewrite it from frameExample()";
}

TEST_F(FrameTool, TheExampleShowsItsThreeTracks) {
  test::writeBytes(base + ".vcb", frameExample());
  ASSERT_EQ(run("--time 2 --size 160x100 --fps 5").exitCode, 0);
  RgbaImage image;
  ASSERT_TRUE(readRgba(base + ".png", image));
  // 16:9 in 160 x 100: rows 5 ... 94. The bars are black, the sphere in the
  // middle is bright, the background dark blue to purple, the inset orange.
  EXPECT_EQ(image.at(80, 2), 0u);
  EXPECT_EQ(image.at(80, 97), 0u);
  uint32_t sphere = image.at(75, 50), background = image.at(10, 80), inset = image.at(138, 22);
  EXPECT_GT((sphere >> 16) & 255, 150u) << std::hex << sphere;
  EXPECT_LT((background >> 16) & 255, 110u) << std::hex << background;
  EXPECT_GT(background & 255, (background >> 8) & 255) << std::hex << background;
  EXPECT_GT((inset >> 16) & 255, 120u) << std::hex << inset;
  EXPECT_LT(inset & 255, 90u) << std::hex << inset;
}

TEST(FrameSize, ParsesWidthByHeight) {
  int32_t w = 0, h = 0;
  EXPECT_TRUE(parseFrameSize("1280x720", w, h));
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 720);
  for (const char* bad : {"1280", "1280x", "x720", "15x720", "1280x4097", "12.5x20", "64x64x", "-64x64"})
    EXPECT_FALSE(parseFrameSize(bad, w, h)) << bad;
}

}  // namespace
}  // namespace valcor
