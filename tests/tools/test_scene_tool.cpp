// valcor scene end to end: the example scene of the README, rendered
// headless and probed; the messages for ids that name no scene.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ops/writer.h"
#include "shell/startup.h"
#include "tool_run.h"
#include "tools/scene_tool.h"

namespace valcor {
namespace {

using test::ToolRun;

// The device's driver keeps a few blocks for the whole process: leak checks
// of the device are left to the in-process renderer tests.
ToolRun runValcor(const std::string& arguments) {
  // Turns off leak detection only; other AddressSanitizer reports still apply to the tool.
  return test::runValcor(arguments, "env ASAN_OPTIONS=detect_leaks=0");
}

// Puts the colour at index 12 and the specular value at index 13 of a type 90 record. The calls
// chain because set hands back the record.
ProjectRecord materialRecord(std::array<float, 4> color, std::array<float, 4> specular) {
  ProjectRecord m(90);
  m.set(12, ProjectValue::ofFloats(color)).set(13, ProjectValue::ofFloats(specular));
  return m;
}

// Nests the records as model over material mesh over mesh and material, the same shape as
// MeshModel(MaterialMesh(mesh, material)) in a project source. The order of the two inputs counts:
// mesh first, then material. The arguments are taken by value, so a caller's own record stays
// usable after the moves here.
ProjectRecord meshModel(ProjectRecord mesh, ProjectRecord material) {
  ProjectRecord withMaterial(41);
  withMaterial.input(std::move(mesh)).input(std::move(material));
  return ProjectRecord(71).input(std::move(withMaterial));
}

// The example of the README: a ground grid, a sphere and a cylinder lit by
// one shadowed point light, and a fountain of particles. The light (over
// the merge of everything) is the model to render.
std::vector<uint8_t> exampleScene() {
  startUp();
  ProjectRecord ground(30);
  ground.set(0, ProjectValue::ofInts({8, 8, 0, 0})).set(1, ProjectValue::ofFloats({10, 10, 0, 0}));
  ProjectRecord sphere(35);
  sphere.set(0, ProjectValue::ofInts({32, 16, 0, 0})).set(1, ProjectValue::ofFloat(1.0f));
  ProjectRecord cylinder(34);
  cylinder.set(0, ProjectValue::ofFloat(0.5f)).set(1, ProjectValue::ofFloat(2.0f)).set(3, ProjectValue::ofInt(24));

  ProjectRecord sphereMoved(72);
  // The fourth specular component is a byte value as a fraction: 40/255 is about 0.157 here,
  // against 4/255, about 0.016, for the cylinder and the ground.
  sphereMoved.input(meshModel(sphere, materialRecord({1.0f, 0.55f, 0.2f, 1}, {1, 1, 1, 40 / 255.0f})))
      .set(0, ProjectValue::ofFloats({-0.8f, 1.0f, 0.4f, 0}));
  ProjectRecord cylinderMoved(72);
  cylinderMoved.input(meshModel(cylinder, materialRecord({0.3f, 0.6f, 1.0f, 1}, {1, 1, 1, 4 / 255.0f})))
      .set(0, ProjectValue::ofFloats({1.6f, 1.0f, -0.6f, 0}));

  // A soft dot for the sparks: a blurred square on transparent black.
  ProjectRecord flat(1);
  flat.set(0, ProjectValue::ofInt(5)).set(1, ProjectValue::ofInt(5)).set(2, ProjectValue::ofFloats({0, 0, 0, 0}));
  ProjectRecord square(4);
  square.input(std::move(flat)).set(0, ProjectValue::ofFloats({0.3f, 0.3f, 0.7f, 0.7f}));
  ProjectRecord dot(8);
  dot.input(std::move(square)).set(0, ProjectValue::ofInt(2)).set(1, ProjectValue::ofFloats({0.08f, 0.08f, 0, 0}));
  ProjectRecord particles(70);
  // The dot is attached at index 16 with link and not added with input, unlike the records that
  // are stacked on each other here.
  particles.link(16, std::move(dot));
  particles.set(3, ProjectValue::ofFloat(120.0f))
      .set(7, ProjectValue::ofFloat(0.5f))
      .set(8, ProjectValue::ofFloat(1.6f))
      .set(9, ProjectValue::ofFloat(3.0f))
      .set(14, ProjectValue::ofFloat(3.0f))
      .set(18, ProjectValue::ofInt(1));
  ProjectRecord fountain(72);
  fountain.input(std::move(particles)).set(0, ProjectValue::ofFloats({1.2f, 0.0f, -2.4f, 0}))
      .set(2, ProjectValue::ofFloats({0.5f, 0.5f, 0.5f, 0}));

  ProjectRecord merged(73);
  merged.input(meshModel(ground, materialRecord({0.85f, 0.85f, 0.8f, 1}, {1, 1, 1, 4 / 255.0f})))
      .input(std::move(sphereMoved))
      .input(std::move(cylinderMoved))
      .input(std::move(fountain));
  ProjectRecord light(75);
  light.input(std::move(merged))
      .set(0, ProjectValue::ofFloats({-3.0f, 5.0f, -2.5f, 0}))
      .set(1, ProjectValue::ofFloat(16.0f))
      .set(2, ProjectValue::ofFloats({1.0f, 0.95f, 0.85f, 0}))
      .set(3, ProjectValue::ofFloats({0.12f, 0.13f, 0.16f, 0}))
      .set(6, ProjectValue::ofInt(1));

  ProjectRecord root;
  root.set(0, ProjectValue::ofInt(1)).set(1, ProjectValue::ofText("Scene example"));
  // The light is the only input of the root. The tests rely on the resulting ids: the root is
  // operator 1 and the light is operator 2, so a record placed between them or before the light
  // would break their --op arguments.
  root.input(std::move(light));
  std::vector<uint8_t> block;
  std::string error;
  // A failed write is recorded with its message, but the block is still returned, as a function
  // with a result cannot use ASSERT.
  EXPECT_TRUE(ProjectWriter().write(root, block, &error)) << error;
  return block;
}

// Writes the file anew on each call, so a test that needs the example does not depend on another
// one having run.
std::string writeExample() {
  std::string path = test::tempPath("scene_example.vcb");
  test::writeBytes(path, exampleScene());
  return path;
}

// The PNG as 8-bit RGBA rows.
bool readPng(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height) {
  // libpng's simplified reader wants the structure zeroed and the version set before the file is
  // opened. Opening reads the header, which fills in width and height.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The format is chosen after the header is read, which sets it to the file's own, and before the
  // size is computed and the pixels are read. libpng then converts whatever the file holds to four
  // bytes per pixel: 160 x 90 needs 57600 bytes.
  image.format = PNG_FORMAT_RGBA;
  rgba.resize(PNG_IMAGE_SIZE(image));
  width = int(image.width);
  height = int(image.height);
  // The null background is fine because alpha is kept, a stride of 0 means rows without padding,
  // and no colour map is needed for this format.
  return png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
}

// Compares byte for byte, so a change to exampleScene or to what ProjectWriter puts out fails here
// until the example file is rewritten. It also requires that building the same records twice gives
// the same block.
TEST(SceneTool, TheExampleMatchesTheCommittedProject) {
  std::vector<uint8_t> committed;
  std::string error;
  const std::vector<uint8_t> built = exampleScene();
  std::string bytes = test::readText(std::string(VALCOR_SOURCE_DIR) + "/examples/scene.vcb");
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), built)
      << "examples/scene.vcb is out of date: rewrite it from exampleScene()";
}

TEST(SceneTool, RendersTheLitShadowedExample) {
  std::string path = writeExample();
  std::string png = test::tempPath("scene.png");
  ToolRun run = runValcor("scene " + path + " --op 2 --size 160x90 --time 1 -o " + png);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(readPng(png, rgba, w, h));
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 90);
  // Something is lit well above the ambient level, and something is dark.
  int bright = 0, dark = 0;
  // The sum of the three colour bytes runs from 0 to 765. Bright means an average above 100 per
  // channel and dark one below 40; alpha is left out. More than 100 of the 14400 pixels must fall
  // on each side, a loose bound that does not fix the exact picture.
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const int sum = rgba[i] + rgba[i + 1] + rgba[i + 2];
    bright += sum > 300;
    dark += sum < 120;
  }
  EXPECT_GT(bright, 100);
  EXPECT_GT(dark, 100);
}

// Tells two kinds of failure apart. An id that does not exist, or that names an operator which is
// not a model, gives exit code 1; a size that cannot be parsed gives exit code 2.
TEST(SceneTool, ReportsIdsThatNameNoScene) {
  std::string path = writeExample();
  std::string png = test::tempPath("scene_bad.png");
  ToolRun missing = runValcor("scene " + path + " --op 999 -o " + png);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("operator 999 does not exist"), std::string::npos) << missing.err;
  ToolRun root = runValcor("scene " + path + " --op 1 -o " + png);
  EXPECT_EQ(root.exitCode, 1);
  EXPECT_NE(root.err.find("not a Model operator"), std::string::npos) << root.err;
  ToolRun size = runValcor("scene " + path + " --op 2 --size big -o " + png);
  EXPECT_EQ(size.exitCode, 2);
  EXPECT_NE(size.err.find("WxH"), std::string::npos) << size.err;
}

// A light without inputs has nothing to draw. That is not an error: the tool says so on standard
// error, exits with 0 and still writes a picture of the requested size, whose first pixel is
// black.
TEST(SceneTool, AnEmptySceneIsTheAmbientClear) {
  startUp();
  ProjectRecord root;
  root.set(0, ProjectValue::ofInt(1)).set(1, ProjectValue::ofText("empty"));
  root.input(ProjectRecord(75));
  std::string path = test::tempPath("scene_empty.vcb");
  test::writeProjectFile(path, root);
  std::string png = test::tempPath("scene_empty.png");
  ToolRun run = runValcor("scene " + path + " --op 2 --size 32x16 -o " + png);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("empty scene"), std::string::npos) << run.err;
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(readPng(png, rgba, w, h));
  EXPECT_EQ(w, 32);
  EXPECT_EQ(rgba[0] + rgba[1] + rgba[2], 0);
}

TEST(SceneTool, FramesAreOpaqueWhateverAlphaTheSurfacesCarry) {
  // An unlit ball whose texture is fully transparent writes that alpha into
  // the frame; the PNG must show its colour, not a hole.
  std::string source = test::tempPath("scene_alpha.valcor");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the tool opens it.
  std::ofstream(source) << "ball = MeshModel(MaterialMesh(SphereMesh { segments: (16, 8) },\n"
                           "  MaterialOperator { lit: false albedoMap: FlatBitmap { fillColor: #c0402000 } }))\n"
                           "project = SequencerOperator(EffectEntry(SceneEffect(@ball)))\n";
  std::string png = test::tempPath("scene_alpha.png");
  ToolRun run = runValcor("scene " + source + " --op ball --size 32x32 -o " + png);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(readPng(png, rgba, w, h));
  // Pixel (16, 16) of the 32 x 32 picture, at byte (16 x 32 + 16) x 4 = 2112, where the ball
  // covers the frame.
  const uint8_t* centre = &rgba[(size_t(16) * size_t(w) + 16) * 4];
  EXPECT_EQ(centre[3], 255);
  // With lit off the fill colour arrives unshaded: #c0402000 is red 192, green 64, blue 32 and
  // alpha 0. A difference of 2 is allowed per channel for rounding, while the alpha must be
  // exactly 255.
  EXPECT_NEAR(centre[0], 0xc0, 2);
  EXPECT_NEAR(centre[1], 0x40, 2);
  EXPECT_NEAR(centre[2], 0x20, 2);
}

TEST(SceneTool, SizesAndVectors) {
  int32_t w = 0, h = 0;
  EXPECT_TRUE(parseSize("640x360", w, h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 360);
  // A size needs two positive numbers and nothing after them; 0x10 is a width of zero and not a
  // hexadecimal number. There is an upper limit too, which 5000 exceeds.
  for (const char* bad : {"640", "0x10", "10x", "x10", "10x10x", "-3x4", "5000x10"}) EXPECT_FALSE(parseSize(bad, w, h)) << bad;
  Vector3 v;
  EXPECT_TRUE(parseVector("1,-2.5,3", v));
  // Exact comparison works here because -2.5 has an exact float value.
  EXPECT_EQ(v.y, -2.5f);
  // A vector takes exactly three numbers with commas between them, so too few, too many, letters
  // and semicolons are refused.
  for (const char* bad : {"1,2", "1,2,3,4", "a,b,c", "1;2;3"}) EXPECT_FALSE(parseVector(bad, v)) << bad;
}

}  // namespace
}  // namespace valcor
