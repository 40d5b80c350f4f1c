// Audio: the real-time factor of a dense synthetic song, and the reverb and
// the biquad high-pass against the sox program on the same 60 s of noise.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_effects.h"
#include "audio/instrument.h"
#include "audio/sound_output.h"
#include "audio/synthesizer.h"
#include "base/scalar.h"

namespace valcor {
namespace {

constexpr int32_t Rate = 44100;
constexpr int32_t NoiseSeconds = 60;

std::map<std::string, double>& factors() {
  static std::map<std::string, double> table;
  return table;
}

// Keeps the best (largest) real-time factor seen for a name.
void record(const std::string& name, double factor) {
  double& best = factors()[name];
  if (factor > best) best = factor;
}

// 16 instruments, 8 held voices each, unison 4 and 3 octave layers, both
// filters and envelope 1 on the level (no noise); a mixer over all 16 into a
// reverb and a delay.
struct DenseSong {
  DenseSong() : synthesizer(nullptr, false) {
    InstrumentBlock block;
    for (int s = 0; s < 16; ++s) {
      Instrument* i = new Instrument();
      float p[99] = {};
      p[0] = 0.34f;
      p[1] = 0.25f;
      p[2] = 1.0f;
      p[3] = 1.0f;
      p[4] = 0.67f;
      p[5] = 0.0f;
      p[6] = 1.0f;
      p[13] = 1.0f;
      p[14] = 0.8f;
      p[16] = 0.3f + 0.025f * float(s);
      p[17] = 0.3f;
      p[18] = 1.0f;
      p[19] = 0.2f;   // unison 4
      p[20] = 0.4f;
      p[21] = 0.4f;   // 3 layers
      p[23] = 0.1f;
      p[24] = 0.5f;
      p[25] = 0.5f;
      p[36] = 0.5f;
      p[37] = 0.2f;
      p[38] = 1.0f;
      p[39] = 0.6f;
      p[40] = 0.3f;
      p[41] = 1.0f;
      p[42] = 0.1f;
      p[43] = 0.2f;
      p[50] = 0.2f;
      p[51] = 0.5f;
      p[52] = 0.7f;
      p[53] = 0.5f;
      p[54] = 1.0f;
      p[68] = 0.33f;  // envelope 1 ...
      p[69] = 0.55f;
      p[70] = 0.36f;  // ... on the oscillator level
      p[98] = 0.2f;
      for (int k = 0; k < 99; ++k) i->setParameter(k, p[k]);
      block.slots[s] = i;
    }
    synthesizer.setInstruments(block);
    for (int s = 0; s < 16; ++s)
      for (int v = 0; v < 8; ++v) synthesizer.instrument(s)->noteOn(36 + s + 3 * v, 100, 0, 0.0f);  // C2 ... C5
    mixer.source = -1;
    for (int s = 0; s < 16; ++s) {
      AudioNode* leaf = new AudioNode();
      leaf->source = s;
      mixer.children.append(leaf);
    }
    const float reverbValues[4] = {0.5f, 0.5f, 0.3f, 0.75f};
    reverb.setParameters(reverbValues, 4);
    const float delayValues[3] = {0.3f, 0.35f, 0.4f};
    delay.setParameters(delayValues, 3);
    mixer.units.append(&reverb);
    mixer.units.append(&delay);
    synthesizer.setEffectTree(&mixer);
    synthesizer.setOutput(&output);
  }
  ~DenseSong() {
    synthesizer.setOutput(nullptr);
    synthesizer.setEffectTree(nullptr);
  }
  Synthesizer synthesizer;
  NullSoundOutput output;
  AudioNode mixer;
  ReverbUnit reverb;
  DelayUnit delay;
};

void BM_DenseSongRealTimeFactor(benchmark::State& state) {
  DenseSong song;
  const int32_t blocks = 115;  // one second of audio
  for (auto _ : state) song.synthesizer.renderBlocks(blocks);
  double audioSeconds = double(blocks) * BlockFrames / Rate;
  state.counters["realtime_factor"] =
      benchmark::Counter(audioSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DenseSongRealTimeFactor)->Unit(benchmark::kMillisecond);

// ---- Against sox ------------------------------------------------------------

struct Noise {
  Noise() {
    path = "/tmp/valcor_bench_noise_" + std::to_string(::getpid()) + ".wav";
    samples.resize(size_t(NoiseSeconds) * Rate * 2);
    seedRandom(7);
    for (int16_t& s : samples) s = int16_t(int32_t(random() % 40000u) - 20000);
    SF_INFO info{};
    info.samplerate = Rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file != nullptr) {
      sf_writef_short(file, samples.data(), sf_count_t(samples.size() / 2));
      sf_close(file);
    }
  }
  ~Noise() { std::remove(path.c_str()); }
  std::string path;
  std::vector<int16_t> samples;
};

Noise& noise() {
  static Noise n;
  return n;
}

// Our unit over the noise the way sox works: 16-bit in, float processing in
// blocks, 16-bit out.
void runUnit(AudioEffectUnit& unit) {
  const std::vector<int16_t>& in = noise().samples;
  size_t frames = in.size() / 2;
  float left[BlockFrames], right[BlockFrames];
  int16_t out[BlockFrames * 2];
  for (size_t start = 0; start < frames; start += BlockFrames) {
    size_t n = frames - start < size_t(BlockFrames) ? frames - start : size_t(BlockFrames);
    for (size_t k = 0; k < n; ++k) {
      left[k] = float(in[2 * (start + k)]) * (1.0f / 32768.0f);
      right[k] = float(in[2 * (start + k) + 1]) * (1.0f / 32768.0f);
    }
    unit.setSampleRate(Rate);
    unit.process(StereoBuffer{left, right}, int32_t(n));
    for (size_t k = 0; k < n; ++k) {
      out[2 * k] = int16_t(std::lrint(std::fmax(-32768.0f, std::fmin(32767.0f, left[k] * 32768.0f))));
      out[2 * k + 1] = int16_t(std::lrint(std::fmax(-32768.0f, std::fmin(32767.0f, right[k] * 32768.0f))));
    }
    benchmark::DoNotOptimize(out);
  }
}

// CPU seconds (user + system) of one sox run, or a negative value.
double soxSeconds(const std::vector<std::string>& effect) {
  std::vector<std::string> args = {"sox", "--single-threaded", noise().path, "-n"};
  args.insert(args.end(), effect.begin(), effect.end());
  pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("sox", argv.data());
    _exit(127);
  }
  if (child < 0) return -1.0;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void BM_ReverbOurs(benchmark::State& state) {
  noise();
  for (auto _ : state) {
    ReverbUnit unit;
    const float values[4] = {0.5f, 0.5f, 1.0f, 0.0f};
    unit.setParameters(values, 4);
    runUnit(unit);
  }
  state.counters["realtime_factor"] =
      benchmark::Counter(double(NoiseSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_HighPassOurs(benchmark::State& state) {
  noise();
  for (auto _ : state) {
    FilterUnit unit;
    const float values[3] = {0.5f, std::sqrt((1000.0f - 30.0f) / 10000.0f), 0.0f};
    unit.setParameters(values, 3);
    runUnit(unit);
  }
  state.counters["realtime_factor"] =
      benchmark::Counter(double(NoiseSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void soxBenchmark(benchmark::State& state, const std::vector<std::string>& effect) {
  noise();
  double total = 0.0;
  for (auto _ : state) {
    double seconds = soxSeconds(effect);
    if (seconds < 0.0) {
      state.SkipWithError("sox did not run");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.counters["realtime_factor"] = NoiseSeconds * double(state.iterations()) / total;
}

void BM_ReverbSox(benchmark::State& state) { soxBenchmark(state, {"reverb", "50", "50", "100", "0"}); }
void BM_HighPassSox(benchmark::State& state) { soxBenchmark(state, {"highpass", "1000"}); }

BENCHMARK(BM_ReverbOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReverbSox)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_HighPassOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HighPassSox)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Collects every realtime_factor counter for the closing comparison.
class FactorReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("realtime_factor");
      if (it != run.counters.end() && !run.error_occurred) record(run.benchmark_name(), it->second.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

double factorOf(const char* name) {
  for (const auto& [key, value] : factors())
    if (key.rfind(name, 0) == 0) return value;
  return 0.0;
}

}  // namespace
}  // namespace valcor

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  valcor::FactorReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  using valcor::factorOf;
  double dense = factorOf("BM_DenseSongRealTimeFactor");
  std::printf("\nDense song: %.1fx real time (target 50x)\n", dense);
  const char* pairs[2][3] = {{"reverb", "BM_ReverbOurs", "BM_ReverbSox"},
                             {"high-pass", "BM_HighPassOurs", "BM_HighPassSox"}};
  for (auto& pair : pairs) {
    double ours = factorOf(pair[1]), sox = factorOf(pair[2]);
    std::printf("%-9s ours %.1fx real time, sox %.1fx real time, ours/sox %.2f (target >= 1)\n", pair[0], ours, sox,
                sox > 0.0 ? ours / sox : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
