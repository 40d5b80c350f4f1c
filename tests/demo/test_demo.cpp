// The built-in production: its source compiles cleanly to the embedded
// block, the block loads without warnings and uses every registered
// operator type, its pictures show something that changes, and its song
// is neither silent nor clipped.
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "author/compiler.h"
#include "ops/loader.h"
#include "ops/registry.h"
#include "shell/startup.h"
#include "tools/embedded_project.h"

namespace valcor {
namespace {

const std::string MainSource = std::string(VALCOR_SOURCE_DIR) + "/demos/main.valcor";

std::string tempPath(const std::string& name) { return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name; }

int run(const std::string& arguments) {
  // The tools that open the GL driver leave its own blocks out of leak checks.
  std::string command =
      std::string("env -u DISPLAY ASAN_OPTIONS=detect_leaks=0 ") + VALCOR_EXECUTABLE + " " + arguments + " >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Demo, SourceCompilesCleanlyToTheEmbeddedBlock) {
  startUp();
  CompileResult result = compileSourceFile(MainSource);
  ASSERT_TRUE(result.ok) << result.diagnostics.format();
  EXPECT_TRUE(result.diagnostics.all().empty()) << result.diagnostics.format();
  EXPECT_GE(result.files.size(), 5u) << "the source is split into files by part of the piece";
  EmbeddedBlock embedded = embeddedProject();
  ASSERT_GT(embedded.length, 0u);
  EXPECT_EQ(result.block, std::vector<uint8_t>(embedded.bytes, embedded.bytes + embedded.length));
}

TEST(Demo, LoadsWithoutWarningsAndUsesEveryRegisteredType) {
  startUp();
  EmbeddedBlock embedded = embeddedProject();
  LoadResult load = loadProject(embedded.bytes, embedded.length);
  ASSERT_TRUE(load.ok) << load.error;
  EXPECT_TRUE(load.warnings.empty()) << load.warnings.front();
  std::set<int32_t> used;
  OperatorStore* store = storeAt(0);
  ASSERT_NE(store, nullptr);
  for (uint32_t i = 0; i < store->operatorCount(); ++i) used.insert(store->operatorAt(i)->typeId());
  Array<int32_t> registered = OperatorRegistry::instance().typeIds();
  EXPECT_EQ(registered.size(), 69u);
  for (int32_t type : registered) {
    EXPECT_TRUE(used.contains(type)) << OperatorRegistry::instance().nameOf(type) << " is not used by the production";
  }
  destroyAll();
}

struct Rgba {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

bool readPng(const std::string& path, Rgba& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGBA;
  image.width = png.width;
  image.height = png.height;
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  return png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) != 0;
}

// Frames every 12 s from 6 s on, rendered small through the headless
// device as `valcor render` plays them: each shows a picture (not black, not
// one flat colour), and neighbouring frames differ.
TEST(Demo, FramesAcrossThePieceShowChangingPictures) {
  std::string dir = tempPath("demo_frames");
  std::filesystem::create_directories(dir);
  // Frames keep their numbers on the grid from 0: at 1/6 fps frame 2k + 1
  // shows 6 + 12k s.
  ASSERT_EQ(run("render --size 160x90 --fps 1/6 --from 6 --to 91 --quiet --png " + dir), 0);
  std::vector<Rgba> frames;
  for (int i = 1;; i += 2) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame%06d.png", i);
    Rgba image;
    if (!readPng(dir + name, image)) break;
    frames.push_back(std::move(image));
  }
  std::filesystem::remove_all(dir);
  ASSERT_EQ(frames.size(), 8u);  // 6, 18, ... 90 s
  for (size_t f = 0; f < frames.size(); ++f) {
    const std::vector<uint8_t>& p = frames[f].pixels;
    double sum = 0, sum2 = 0;
    size_t n = 0;
    for (size_t i = 0; i < p.size(); i += 4) {
      double luma = 0.299 * p[i] + 0.587 * p[i + 1] + 0.114 * p[i + 2];
      sum += luma;
      sum2 += luma * luma;
      ++n;
    }
    double mean = sum / n, deviation = std::sqrt(std::max(0.0, sum2 / n - mean * mean));
    EXPECT_GT(mean, 6.0) << "frame at " << 6 + 12 * f << " s is black";
    EXPECT_GT(deviation, 4.0) << "frame at " << 6 + 12 * f << " s is one flat colour";
    if (f > 0) {
      double difference = 0;
      for (size_t i = 0; i < p.size(); ++i) difference += std::abs(int(p[i]) - int(frames[f - 1].pixels[i]));
      EXPECT_GT(difference / p.size(), 2.0) << "frames at " << 6 + 12 * (f - 1) << " and " << 6 + 12 * f << " s";
    }
  }
}

// The whole song: the peak stays below full scale, and no two-second
// window before the last chord fades is silent.
TEST(Demo, SongIsNeitherSilentNorClipped) {
  std::string wav = tempPath("demo.wav");
  ASSERT_EQ(run("audio " + MainSource + " -o " + wav), 0);
  SF_INFO info{};
  SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  std::vector<float> samples(size_t(info.frames) * info.channels);
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  std::remove(wav.c_str());
  ASSERT_EQ(info.channels, 2);
  EXPECT_GE(info.frames, 90 * 44100);
  float peak = 0;
  for (float s : samples) peak = std::max(peak, std::abs(s));
  EXPECT_LT(peak, 0.97f);
  const size_t window = 2 * 44100;
  for (size_t start = 0; start + window <= 98 * 44100; start += window) {
    double energy = 0;
    for (size_t i = start * 2; i < (start + window) * 2; ++i) energy += double(samples[i]) * samples[i];
    EXPECT_GT(std::sqrt(energy / (window * 2)), 0.005) << "silence at " << start / 44100 << " s";
  }
}

}  // namespace
}  // namespace valcor

namespace valcor {
namespace {

// Without a file every tool takes the built-in production.
TEST(Demo, ToolsTakeTheBuiltInProductionWithoutAFile) {
  std::string png = tempPath("demo_tool.png"), wav = tempPath("demo_tool.wav");
  EXPECT_EQ(run("dump"), 0);
  EXPECT_EQ(run("decompile"), 0);
  EXPECT_EQ(run("audio --seconds 1 -o " + wav), 0);
  EXPECT_EQ(run("frame --time 2 --size 64x36 -o " + png), 0);
  EXPECT_TRUE(std::filesystem::exists(png) && std::filesystem::exists(wav));
  std::remove(png.c_str());
  std::remove(wav.c_str());
}

}  // namespace
}  // namespace valcor
