// The same frame rendered in fresh processes gives the same bytes: nothing
// in the picture may depend on where objects happen to live in memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tool_run.h"

namespace valcor {
namespace {

TEST(RenderRepeat, AShadowedFrameIsTheSameInEveryFreshProcess) {
  // The hall at 40 s (frame 1200 at 30 fps): shadowed pillars on a floor,
  // several lights. Addresses change from run to run, so a few runs show an
  // order that follows them.
  std::string first;
  for (int run = 0; run < 4; ++run) {
    const std::string dir = test::tempPath("repeat_" + std::to_string(run));
    std::filesystem::remove_all(dir);
    test::ToolRun r = test::runValcor("render --png " + dir + " --size 320x180 --from 40 --to 40.02 --quiet",
                                      "env ASAN_OPTIONS=detect_leaks=0");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Frames keep their number on the grid from 0: 40 s at 30 fps is 1200.
    const std::string frame = test::readText(dir + "/frame001200.png");
    std::filesystem::remove_all(dir);
    ASSERT_FALSE(frame.empty());
    if (run == 0)
      first = frame;
    else
      EXPECT_TRUE(frame == first) << "run " << run << " differs from the first";
  }
}

}  // namespace
}  // namespace valcor
