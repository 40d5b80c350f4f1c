// Chunked rendering and the sound on its own, for the built-in production:
// - the throughput of 4 s at 640 x 360 rendered as 1, 2 and 4 chunks side by
//   side (valcor render --chunk K/N, each process with its share of the
//   llvmpipe threads), against one process;
// - `valcor render --wav` alone against `valcor audio` for 10 s of sound;
// - the synthesizer's seeks in the built-in song: from its start, and from
//   the snapshots kept while playing, with their memory.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "audio/song.h"
#include "audio/sound_output.h"
#include "audio/synthesizer.h"
#include "bench_report.h"
#include "ops/loader.h"
#include "ops/registry.h"
#include "shell/startup.h"
#include "tools/embedded_project.h"

// posix_spawn takes the child's environment as an argument. Passing this one lets valcor inherit
// the variables the benchmark was run with.
extern char** environ;

namespace valcor {
namespace {

// Must stay in step with the --to 4 in chunkedRender, since main turns the measured time into a
// rate with it: a run of 6000 ms gives 120 * 1000 / 6000 = 20 fps.
constexpr int32_t ChunkFrames = 120;  // 4 s at 30 fps
// The entry 1 is the baseline: main divides the time of one process by the time of each count.
constexpr int32_t ChunkCounts[] = {1, 2, 4};

// The valcor program beside the benchmark folder.
std::string valcorProgram() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  // readlink does not end the text with a null, so the path is built from the returned length. On
  // failure the bare name is left for env to look up in PATH.
  if (n <= 0) return "valcor";
  std::string path(self, size_t(n));
  // Two cuts, first the program name and then its folder: /build/bench/bench_chunks becomes
  // /build/bench, and then /build/valcor.
  path = path.substr(0, path.rfind('/'));
  return path.substr(0, path.rfind('/')) + "/valcor";
}

// hardware_concurrency may return 0 when the count is unknown. The floor of 4 covers that and
// leaves one thread for each of four chunks.
int renderThreads() {
  unsigned cores = std::thread::hardware_concurrency();
  return cores >= 4 ? int(cores) : 4;
}

// Starts valcor with the arguments, and LP_NUM_THREADS when threads > 0.
pid_t startValcor(const std::vector<std::string>& arguments, int threads) {
  // Going through env sets the variable for the child alone; this process keeps its own
  // environment unchanged.
  std::vector<std::string> args = {"/usr/bin/env"};
  if (threads > 0) args.push_back("LP_NUM_THREADS=" + std::to_string(threads));
  args.push_back(valcorProgram());
  args.insert(args.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings of args, so args must not change or go away before
  // posix_spawn has returned.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is the child's standard output, dropped to keep it out of the benchmark's report;
  // 01 opens for writing only. Standard error stays connected, so messages written there still
  // show.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 01, 0);
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno. The pid is put back to -1, which
  // finished() reports as a failure.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Blocks until the child ends and reaps it. The test for a positive pid comes first because
// waitpid(-1) would wait for whichever child ends next. Death by a signal counts as failure, like
// a non-zero exit code.
bool finished(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The process id keeps two benchmark runs at the same time apart, and the same name gives the same
// path again for the clean-up.
std::string temporary(const std::string& name) { return "/tmp/valcor_bench_" + std::to_string(getpid()) + "_" + name; }

void chunkedRender(benchmark::State& state) {
  const int chunks = int(state.range(0));
  // The threads are shared out by whole division, at least one each: 8 threads give 8, 4 and 2 per
  // process for 1, 2 and 4 chunks.
  const int threads = renderThreads() / chunks > 0 ? renderThreads() / chunks : 1;
  for (auto _ : state) {
    std::vector<pid_t> running;
    // All chunks are started before the first wait, so the measured time is that of the slowest
    // one. Chunk numbers count from 1, as in 1/4 to 4/4.
    for (int k = 1; k <= chunks; ++k)
      running.push_back(startValcor({"render", "-o", temporary("chunk" + std::to_string(k) + ".mp4"), "--to", "4",
                                     "--size", "640x360", "--chunk", std::to_string(k) + "/" + std::to_string(chunks),
                                     "--quiet"},
                                    threads));
    bool ok = true;
    // finished() stands on the left so that it runs for each child even after a failure; the other
    // way round, && would skip the wait and leave children running.
    for (pid_t pid : running) ok = finished(pid) && ok;
    if (!ok) state.SkipWithError("valcor render failed");
  }
  for (int k = 1; k <= chunks; ++k) std::remove(temporary("chunk" + std::to_string(k) + ".mp4").c_str());
}

void soundAlone(benchmark::State& state) {
  for (auto _ : state)
    if (!finished(startValcor({"render", "--wav", temporary("render.wav"), "--to", "10", "--quiet"}, 0)))
      state.SkipWithError("valcor render --wav failed");
  std::remove(temporary("render.wav").c_str());
}

void audioTool(benchmark::State& state) {
  for (auto _ : state)
    if (!finished(startValcor({"audio", "-o", temporary("audio.wav"), "--seconds", "10"}, 0)))
      state.SkipWithError("valcor audio failed");
  std::remove(temporary("audio.wav").c_str());
}

// The built-in song on the program's synthesizer, as `valcor audio` sets it
// up, with an output that drops every block.
struct SongOnSynthesizer {
  // Any step that fails leaves song null, and ok then ends up false; callers must test ok before
  // they seek.
  SongOnSynthesizer() {
    startUp();
    EmbeddedBlock block = embeddedProject();
    ok = loadProject(block.bytes, block.length).ok;
    Operator* root = ok ? rootOperator() : nullptr;
    Song* song = root != nullptr ? findSong(root->parameter(4)->asText()) : nullptr;
    if (song == nullptr) {
      ok = false;
      return;
    }
    Synthesizer& s = programSynthesizer();
    s.setOutput(&drop);
    s.setSong(song);
    if (Operator* tree = root->linkTarget(5, CategoryAudioEffect)) {
      tree->process(nullptr, 0.0f, nullptr, nullptr);
      s.setEffectTree(static_cast<const AudioNode*>(tree->result()));
    }
  }
  // The output is detached first, because the synthesizer was given a pointer to drop, which goes
  // away with this object.
  ~SongOnSynthesizer() {
    programSynthesizer().setOutput(nullptr);
    destroyAll();
  }
  NullSoundOutput drop;
  bool ok = false;
};

double seekMilliseconds(Synthesizer& s, float time) {
  auto begin = std::chrono::steady_clock::now();
  s.start(time);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

struct SeekFigures {
  double fromStart = 0, withSnapshots = 0, snapshotMegabytes = 0;
  size_t snapshots = 0;
};
SeekFigures seekFigures;

void synthesizerSeeks(benchmark::State& state) {
  SongOnSynthesizer song;
  if (!song.ok) {
    state.SkipWithError("the built-in song did not load");
    return;
  }
  Synthesizer& s = programSynthesizer();
  for (auto _ : state) {
    // Comes before the shorter seeks, while the synthesizer is newly set up. The single iteration
    // registered in main keeps it so.
    seekFigures.fromStart = seekMilliseconds(s, 95.0f);
    // Snapshots all along the song, as one run through it keeps them; the
    // worst seek then renders one interval.
    double worst = 0.0;
    for (float t : {12.3f, 47.9f, 71.2f, 96.4f}) {
      double ms = seekMilliseconds(s, t);
      if (ms > worst) worst = ms;
    }
    seekFigures.withSnapshots = worst;
    seekFigures.snapshots = s.snapshotCount();
    seekFigures.snapshotMegabytes = double(s.snapshotBytes()) / (1024.0 * 1024.0);
  }
  // Playing stops before song goes out of scope and its destructor destroys the loaded operators.
  s.stop();
}

}  // namespace
}  // namespace valcor

int main(int argc, char** argv) {
  using namespace valcor;
  // A write to a closed pipe then returns an error instead of ending the process. The spawned
  // programs inherit the ignored signal.
  signal(SIGPIPE, SIG_IGN);
  bench::InterleavedArguments arguments(argc, argv, 3);
  int count = arguments.count;
  benchmark::Initialize(&count, arguments.values());
  for (int n : ChunkCounts)
    benchmark::RegisterBenchmark("chunkedRender", chunkedRender)->Arg(n)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
  // Real time matters here: the work happens in child processes, whose processor time is not
  // counted as this thread's.
  benchmark::RegisterBenchmark("soundAlone", soundAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
  benchmark::RegisterBenchmark("audioTool", audioTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
  benchmark::RegisterBenchmark("synthesizerSeeks", synthesizerSeeks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
  bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  bench::TargetTable table("chunks");
  double one = reporter.medianMilliseconds("chunkedRender/1");
  for (int n : ChunkCounts) {
    double ms = reporter.medianMilliseconds("chunkedRender/" + std::to_string(n));
    if (ms <= 0.0) continue;
    double fps = ChunkFrames * 1000.0 / ms;
    // Above 1 means faster than one process: 8000 ms against 5000 ms gives 1.60. The column stays
    // empty when the baseline was not run.
    std::string ratio = one > 0.0 ? bench::formatted("%.2f", one / ms) : "";
    table.figure("render 640x360, " + std::to_string(n) + (n == 1 ? " process" : " chunks side by side"),
                 bench::formatted("%.1f fps", fps), ratio);
  }
  double sound = reporter.medianMilliseconds("soundAlone");
  table.below("render --wav alone, 10 s of sound", sound, 2000, "ms");
  table.pairAtMost(reporter, "render --wav alone / valcor audio, 10 s", "soundAlone", "audioTool", 10.0);
  // Zero snapshots means that the seek benchmark was filtered out or skipped, so its figures would
  // be meaningless zeros.
  if (seekFigures.snapshots > 0) {
    table.figure("synthesizer seek to 95 s from the start", bench::formatted("%.1f ms", seekFigures.fromStart));
    table.below("synthesizer seek from snapshots (worst of 4)", seekFigures.withSnapshots, 100, "ms");
    table.figure("synthesizer snapshots, whole song",
                 std::to_string(seekFigures.snapshots) + ", " + bench::formatted("%.1f MB", seekFigures.snapshotMegabytes));
  }
  table.print();
  return 0;
}
