#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tool_run.h"

namespace valcor::test {
namespace {

// One frame of every tutorial step that shows a picture, rendered by the
// frame tool from the source (the GL driver's own blocks are not ours to
// leak-check in a subprocess; the in-process device tests check ours).
TEST(ExampleFrames, EveryStepRendersAFrame) {
  const char* steps[] = {"tutorial/step2_texture.valcor", "tutorial/step3_scene.valcor",
                         "tutorial/step4_animation.valcor", "tutorial/step5/main.valcor"};
  for (const char* step : steps) {
    std::string png = tempPath("example_frame.png");
    ToolRun r = runValcor("frame " + std::string(VALCOR_EXAMPLES) + "/" + step + " --time 2 --size 64x36 -o " + png,
                          "env -u DISPLAY ASAN_OPTIONS=detect_leaks=0");
    EXPECT_EQ(r.exitCode, 0) << step << "\n" << r.err;
    EXPECT_GT(std::filesystem::exists(png) ? std::filesystem::file_size(png) : 0u, 100u) << step;
    std::remove(png.c_str());
  }
}

}  // namespace
}  // namespace valcor::test
