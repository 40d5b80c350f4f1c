/*
 * Checks what generating a production reports to its observer, and how a failed file load shows.
 * The graph is built in memory, written to a block and loaded again, so the counts come from
 * operators the loader made.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ops/writer.h"
#include "sequencer/sequencer_operator.h"
#include "shell/startup.h"
#include "tools/production.h"

namespace valcor {
namespace {

constexpr int32_t FlatBitmapType = 1;

// Keeps both kinds of call in the order they came, so tests can check counts as well as the first
// and last values.
struct RecordingObserver : LoadingObserver {
  void progress(int32_t done, int32_t total) override { reports.push_back({done, total}); }
  void loadingFrame(float x) override { frames.push_back(x); }
  std::vector<std::pair<int32_t, int32_t>> reports;
  std::vector<float> frames;
};

// A root sequencer over `bitmaps` small flat bitmaps: bitmaps + 1 operators
// to generate.
std::vector<uint8_t> graphOf(int32_t bitmaps) {
  ProjectRecord root;
  root.set(1, ProjectValue::ofText("Loading test"));
  for (int32_t i = 0; i < bitmaps; ++i)
    root.input(ProjectRecord(FlatBitmapType).set(0, ProjectValue::ofInt(1)).set(1, ProjectValue::ofInt(1)));
  std::vector<uint8_t> block;
  std::string error;
  EXPECT_TRUE(ProjectWriter().write(root, block, &error)) << error;
  return block;
}

TEST(LoadingTest, LoadingFramesComeAfterThe20thAnd40thOf45Operators) {
  startUp();
  // 44 bitmaps and the root sequencer make the 45 operators.
  std::vector<uint8_t> block = graphOf(44);
  Production production;
  std::string error;
  std::vector<std::string> warnings;
  ASSERT_TRUE(production.load(block.data(), block.size(), error, warnings)) << error;
  EXPECT_EQ(production.title(), "Loading test");
  RecordingObserver observer;
  production.generate(nullptr, &observer);
  // One report for each operator, with done counted from 1 and so reaching the total at the end.
  ASSERT_EQ(observer.reports.size(), 45u);
  EXPECT_EQ(observer.reports.front(), std::make_pair(1, 45));
  EXPECT_EQ(observer.reports.back(), std::make_pair(45, 45));
  // A frame comes after every 20th operator: 20 / 45 is about 0.44 and 40 / 45 about 0.89. The
  // next would be due at 60, beyond the total.
  ASSERT_EQ(observer.frames.size(), 2u);
  EXPECT_FLOAT_EQ(observer.frames[0], 20.0f / 45.0f);
  EXPECT_FLOAT_EQ(observer.frames[1], 40.0f / 45.0f);
  // Generation is the full evaluation only: afterwards frames evaluate the
  // sequencer's way.
  EXPECT_FALSE(production.root()->isFullEvaluation());
}

TEST(LoadingTest, AMissingFileGivesItsName) {
  Production production;
  std::string error;
  std::vector<std::string> warnings;
  EXPECT_FALSE(production.loadFile("/nonexistent/demo.vpb", error, warnings));
  // A position of 0 from rfind means the message starts with this text; more may follow it.
  EXPECT_EQ(error.rfind("cannot open /nonexistent/demo.vpb", 0), 0u) << error;
  EXPECT_EQ(production.root(), nullptr);
}

}  // namespace
}  // namespace valcor
