// Every seed of the fuzz corpora and every input a fuzzer found runs here
// through the fuzz targets' own bodies: no fault, and a bounded time each.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_playback.h"
#include "fuzz/fuzz_support.h"

namespace valcor {
namespace {

namespace fs = std::filesystem;

using Body = void (*)(const uint8_t*, size_t);

// A generous bound for a two-core machine; the fuzzers' own limit is 60 s.
constexpr double SecondsPerInput = 10.0;

void runAll(const std::string& kind, Body body) {
  uint64_t budget = fuzz::prepare();
  size_t count = 0;
  for (const char* set : {"corpus", "regressions"}) {
    fs::path folder = fs::path(VALCOR_SOURCE_DIR) / "tests" / "fuzz" / set / kind;
    if (!fs::exists(folder)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      auto start = std::chrono::steady_clock::now();
      body(bytes.data(), bytes.size());
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      EXPECT_LT(seconds, SecondsPerInput) << entry.path();
      ++count;
    }
  }
  setContentBudget(budget);
  setWarningSink(nullptr);
  EXPECT_GT(count, 0u) << kind;
}

TEST(FuzzInputs, Projects) { runAll("project", &fuzz::runProject); }
TEST(FuzzInputs, Songs) { runAll("song", &fuzz::runSong); }
TEST(FuzzInputs, ExpressionPrograms) { runAll("expression", &fuzz::runExpressionProgram); }
TEST(FuzzInputs, Sources) { runAll("source", &fuzz::runSource); }
TEST(FuzzInputs, Playback) { runAll("playback", &fuzz::runPlayback); }

}  // namespace
}  // namespace valcor
