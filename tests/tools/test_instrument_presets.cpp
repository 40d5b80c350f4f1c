#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tool_run.h"

namespace valcor::test {
namespace {

struct Channel {
  double rms = 0, mean = 0, peak = 0;
};

// Each preset in examples/instruments/, included into a one-line project
// and rendered by `valcor audio` (its demo pattern, then the decay), sounds:
// it is not silent, it stays below full scale and carries no DC offset.
TEST(InstrumentPresets, EachPresetSoundsWithoutClippingOrDcOffset) {
  const char* presets[] = {"kick", "snare", "hat", "bass", "pad", "lead", "arpeggio"};
  for (const char* name : presets) {
    const std::string source = tempPath(std::string(name) + "_preset.valcor");
    const std::string wav = tempPath(std::string(name) + "_preset.wav");
    std::ofstream(source) << "include \"" << VALCOR_SOURCE_DIR << "/examples/instruments/" << name << ".valcor\"\n"
                          << "project = SequencerOperator { song: @" << name << " }\n";
    ToolRun run = runValcor("audio " + source + " -o " + wav);
    std::remove(source.c_str());
    ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << name << ": " << run.err;
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << name;
    std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    std::remove(wav.c_str());
    ASSERT_EQ(info.channels, 2) << name;
    ASSERT_GT(info.frames, 44100) << name;
    Channel channels[2];
    for (size_t i = 0; i < samples.size(); ++i) {
      Channel& c = channels[i % 2];
      c.rms += double(samples[i]) * samples[i];
      c.mean += samples[i];
      c.peak = std::max(c.peak, double(std::fabs(samples[i])));
    }
    for (int k = 0; k < 2; ++k) {
      Channel& c = channels[k];
      c.rms = std::sqrt(c.rms / double(info.frames));
      c.mean /= double(info.frames);
      EXPECT_GT(c.rms, 0.005) << name << " channel " << k << " is silent";
      EXPECT_LT(c.peak, 0.97) << name << " channel " << k << " clips";
      // A wave that is not centred shows as a mean of a good part of its level.
      EXPECT_LT(std::fabs(c.mean), 0.03 * c.rms) << name << " channel " << k << " has a DC offset of " << c.mean;
    }
  }
}

}  // namespace
}  // namespace valcor::test
