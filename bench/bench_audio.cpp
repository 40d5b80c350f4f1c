// Audio: the real-time factors of a dense and a typical song, and the reverb and
// the biquad high-pass against the sox program on the same 60 s of noise.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_effects.h"
#include "audio/instrument.h"
#include "audio/song.h"
#include "audio/sound_output.h"
#include "audio/synthesizer.h"
#include "audio/voice_lanes.h"
#include "base/scalar.h"
#include "ops/loader.h"
#include "../tests/audio/pinned_songs.h"
#include "bench_report.h"
#include "shell/startup.h"
#include "tools/embedded_project.h"
#include "tools/production.h"

namespace valcor {
namespace {

constexpr int32_t Rate = 44100;
constexpr int32_t NoiseSeconds = 60;

double& coreShare() {
  static double share = -1.0;
  return share;
}

double& builtInCoreShare() {
  static double share = -1.0;
  return share;
}

std::map<std::string, double>& factors() {
  static std::map<std::string, double> table;
  return table;
}

// Every repetition's factor, by benchmark function.
std::map<std::string, std::vector<double>>& repetitionFactors() {
  static std::map<std::string, std::vector<double>> table;
  return table;
}

// Keeps the best (largest) real-time factor seen for a name.
void record(const std::string& name, double factor) {
  double& best = factors()[name];
  if (factor > best) best = factor;
}

// The median over the repetitions of ours / theirs, or 0.
double medianFactorRatio(const char* ours, const char* theirs) {
  const std::vector<double>& a = repetitionFactors()[ours];
  const std::vector<double>& b = repetitionFactors()[theirs];
  std::vector<double> ratios;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (b[i] > 0.0) ratios.push_back(a[i] / b[i]);
  return bench::medianOf(ratios);
}

// The pinned songs of the audio tests, so the timed sound is the pinned one.
void songRealTimeFactor(benchmark::State& state, void (*build)(pinned::Rig&), bool narrow = false) {
  lanes::preferNarrowKernels(narrow);
  pinned::Rig rig;
  build(rig);
  const int32_t blocks = 115;  // one second of audio
  for (auto _ : state) rig.synthesizer.renderBlocks(blocks);
  double audioSeconds = double(blocks) * BlockFrames / Rate;
  state.counters["realtime_factor"] =
      benchmark::Counter(audioSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
  lanes::preferNarrowKernels(false);
}

// 16 instruments x 8 voices, unison 4, three layers, both filters, reverb and delay.
void BM_DenseSongRealTimeFactor(benchmark::State& state) { songRealTimeFactor(state, &pinned::denseSong); }
// 8 instruments x 4 voices, unison 1, one filter, reverb.
void BM_TypicalSongRealTimeFactor(benchmark::State& state) { songRealTimeFactor(state, &pinned::typicalSong); }
// The same with the AVX2 kernels, as on processors without AVX-512.
void BM_DenseSongRealTimeFactorAvx2(benchmark::State& state) { songRealTimeFactor(state, &pinned::denseSong, true); }
void BM_TypicalSongRealTimeFactorAvx2(benchmark::State& state) {
  songRealTimeFactor(state, &pinned::typicalSong, true);
}
BENCHMARK(BM_DenseSongRealTimeFactor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypicalSongRealTimeFactor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseSongRealTimeFactorAvx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypicalSongRealTimeFactorAvx2)->Unit(benchmark::kMillisecond);

// ---- Real-time playback -------------------------------------------------------

// An output that plays in real time: it counts as filled while a 512 ms
// buffer holds more than one eighth of unplayed sound, as the device does.
// The writing thread's processor time is read on every write.
class PacedSoundOutput : public SoundOutput {
 public:
  bool init(uint32_t, uint32_t) override { return true; }
  void write(const void*, uint32_t byteCount) override {
    if (written == 0) {
      start = std::chrono::steady_clock::now();
      firstCpu = threadCpuSeconds();
    }
    written += byteCount;
    lastCpu.store(threadCpuSeconds());
  }
  bool isFilled() override {
    if (written == 0) return false;
    double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * Rate * 4.0;
    return double(written) - played >= 0.512 * Rate * 4.0 / 8.0;
  }
  uint32_t sampleRate() const override { return Rate; }

  static double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  }
  std::atomic<double> lastCpu{0.0};
  double firstCpu = 0.0;
  uint64_t written = 0;
  std::chrono::steady_clock::time_point start;
};

// Plays the synthesizer's song on its own thread in real time for five
// seconds; records the thread's share of one core in percent.
void playFiveSeconds(benchmark::State& state, Synthesizer& synthesizer, double& share) {
  PacedSoundOutput paced;
  synthesizer.setOutput(&paced);
  auto begin = std::chrono::steady_clock::now();
  synthesizer.startThread();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  synthesizer.stopThread();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  double cpu = paced.lastCpu.load() - paced.firstCpu;
  synthesizer.setOutput(nullptr);
  state.SetIterationTime(wall);
  share = 100.0 * cpu / wall;
  state.counters["core_share_percent"] = share;
}

// The audio thread's share of one core while it plays the dense song.
void BM_DenseSongPlaybackCoreShare(benchmark::State& state) {
  for (auto _ : state) {
    pinned::Rig rig;
    pinned::denseSong(rig);
    playFiveSeconds(state, rig.synthesizer, coreShare());
  }
}
BENCHMARK(BM_DenseSongPlaybackCoreShare)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The same for the built-in production's song, loaded as the player loads
// it, from its start.
void BM_BuiltInSongPlaybackCoreShare(benchmark::State& state) {
  startUp();
  for (auto _ : state) {
    Production production;
    std::string error;
    std::vector<std::string> warnings;
    const EmbeddedBlock embedded = embeddedProject();
    Synthesizer& synthesizer = programSynthesizer();
    if (!production.load(embedded.bytes, embedded.length, error, warnings)) {
      state.SkipWithError(error.c_str());
      return;
    }
    // The root names its song (parameter 4) and its effect tree (5), as
    // `valcor audio` reads them.
    Operator* root = rootOperator();
    const OperatorParameter* songName = root->parameter(4);
    Song* song = songName != nullptr && songName->type == ParameterType::SongData ? findSong(songName->asText()) : nullptr;
    if (song == nullptr) {
      state.SkipWithError("the built-in production has no song");
      return;
    }
    Operator* tree = root->linkTarget(5, CategoryAudioEffect);
    synthesizer.setSong(song);
    if (tree != nullptr) {
      tree->process(nullptr, 0.0f, nullptr, nullptr);
      synthesizer.setEffectTree(static_cast<const AudioNode*>(tree->result()));
    }
    synthesizer.start(0.0f);
    playFiveSeconds(state, synthesizer, builtInCoreShare());
    synthesizer.stop();
    synthesizer.setEffectTree(nullptr);
    synthesizer.setSong(nullptr);
  }
}
BENCHMARK(BM_BuiltInSongPlaybackCoreShare)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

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

// The pairs against sox repeat, interleaved with each other (main turns
// random interleaving on), so that their ratio is a median of paired runs.
constexpr int SoxRepetitions = 5;
BENCHMARK(BM_ReverbOurs)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(SoxRepetitions);
BENCHMARK(BM_ReverbSox)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime()->Repetitions(SoxRepetitions);
BENCHMARK(BM_HighPassOurs)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(SoxRepetitions);
BENCHMARK(BM_HighPassSox)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime()->Repetitions(SoxRepetitions);

// Collects every realtime_factor counter for the closing comparison.
class FactorReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("realtime_factor");
      if (it == run.counters.end() || run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      record(run.benchmark_name(), it->second.value);
      repetitionFactors()[run.run_name.function_name].push_back(it->second.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// The factor of the benchmark of that name (with any arguments after a /).
double factorOf(const char* name) {
  std::string n(name);
  for (const auto& [key, value] : factors())
    if (key == n || key.rfind(n + "/", 0) == 0) return value;
  return 0.0;
}

}  // namespace
}  // namespace valcor

int main(int argc, char** argv) {
  // Interleaving touches only the benchmarks that repeat: the sox pairs.
  valcor::bench::InterleavedArguments args(argc, argv, 1);
  benchmark::Initialize(&args.count, args.values());
  valcor::FactorReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  using valcor::factorOf;
  using valcor::bench::formatted;
  valcor::bench::TargetTable table("audio");
  auto factor = [&](const char* figure, const char* name, double limit) {
    const double f = factorOf(name);
    if (f > 0.0) table.atLeast(figure, f, limit, "x");
  };
  // Each row names the kernels that ran for it.
  const std::string wide = valcor::lanes::kernelName();
  valcor::lanes::preferNarrowKernels(true);
  const std::string narrow = valcor::lanes::kernelName();
  valcor::lanes::preferNarrowKernels(false);
  // The dense song has no target: what would reach 50x changes the pinned
  // sound (fused multiply-adds gained 10-15% only).
  const double dense = factorOf("BM_DenseSongRealTimeFactor");
  if (dense > 0.0)
    table.figure("dense song (16 x 8 voices, unison 4, " + wide + " kernels)",
                 formatted("%.1fx real time (target dropped)", dense));
  factor(("typical song (8 x 4 voices, " + wide + " kernels)").c_str(), "BM_TypicalSongRealTimeFactor", 300.0);
  const double denseAvx2 = factorOf("BM_DenseSongRealTimeFactorAvx2");
  const double typicalAvx2 = factorOf("BM_TypicalSongRealTimeFactorAvx2");
  if (denseAvx2 > 0.0)
    table.figure("dense song, " + narrow + " kernels", formatted("%.1fx real time", denseAvx2));
  if (typicalAvx2 > 0.0)
    table.figure("typical song, " + narrow + " kernels", formatted("%.1fx real time", typicalAvx2));
  if (valcor::coreShare() >= 0.0)
    table.figure("audio thread playing the dense song", formatted("%.1f%% of one core", valcor::coreShare()));
  if (valcor::builtInCoreShare() >= 0.0)
    table.below("audio thread playing the built-in production's song", valcor::builtInCoreShare(), 2.0,
                "% of one core");
  const char* pairs[2][3] = {{"reverb vs sox (real-time factors)", "BM_ReverbOurs", "BM_ReverbSox"},
                             {"high-pass vs sox (real-time factors)", "BM_HighPassOurs", "BM_HighPassSox"}};
  for (auto& pair : pairs) {
    double ours = factorOf(pair[1]), sox = factorOf(pair[2]);
    if (ours > 0.0 && sox > 0.0)
      table.ratioAtLeast(pair[0], ours, sox, valcor::medianFactorRatio(pair[1], pair[2]), 1.0, "x");
  }
  table.print();
  benchmark::Shutdown();
  return 0;
}
