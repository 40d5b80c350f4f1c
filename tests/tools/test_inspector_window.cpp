// The inspector in a real window, only where a display is: a short source
// played with --inspect to its end draws every panel over every frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tool_run.h"

namespace valcor {
namespace {

TEST(Window, InspectorPlaysASourceToItsEndWhenADisplayIsPresent) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
  std::string source = test::tempPath("inspect.valcor");
  const std::string text =
      "flat = FlatBitmap { widthExponent: 2 heightExponent: 2 fillColor: #ff000080 }\n"
      "grow = TransformMesh(SphereMesh { segments: (6, 4) }) { scale: keys { 0s: (1, 1, 1), 1s: (2, 2, 2) } }\n"
      "project = SequencerOperator(BitmapEntry(@flat) { duration: 0.3 }, unchecked(@grow)) { name: \"Inspect\" }\n";
  std::ofstream(source) << text;
  test::ToolRun run = test::runValcor(source + " --inspect --mode 320x180 --no-sound", "env ASAN_OPTIONS=detect_leaks=0");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Opening the inspector writes nothing back by itself.
  std::ifstream in(source);
  std::ostringstream now;
  now << in.rdbuf();
  EXPECT_EQ(now.str(), text);
  std::remove(source.c_str());
}

}  // namespace
}  // namespace valcor
