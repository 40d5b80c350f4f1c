// Compiling a 2,000-operator project source, and decompiling its block;
// compiling a song with one very long pattern.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench_report.h"

#include "author/compiler.h"
#include "author/decompiler.h"
#include "author/parser.h"
#include "author/song_source.h"
#include "shell/startup.h"

namespace valcor {
namespace {

// 154 groups of thirteen operators: a shared noise texture blended with a
// blur of itself and a flat colour, and a sphere moved by key frames and
// turned by a formula; the root keeps every group. 2,003 operators in all.
std::string syntheticSource() {
  // Everything goes into one string in a fixed order, so each run compiles the same text. This
  // line is a comment in the source language, which the compiler has to skip.
  std::string s = "// generated for the benchmark\n";
  std::string roots;
  // The index names the group and also serves as noise seed and key-frame x, so no two groups have
  // the same text: group 7 defines tex7 with seed 7 and a ball7 that reaches (7, 1, 0) at 2s.
  for (int i = 0; i < 154; ++i) {
    const std::string n = std::to_string(i);
    for (const std::string& part :
         std::initializer_list<std::string>{"tex",
                                            n,
                                            " = NoiseBitmap { seed: ",
                                            n,
                                            " octaves: 5 startColor: #ff8800 endColor: (0, 0, 0.5, 1) }\n",
                                            "blend",
                                            n,
                                            " = CombineBitmap(@tex",
                                            n,
                                            ", BlurBitmap(@tex",
                                            n,
                                            ") { radius: (0.01, 0.02) },\n",
                                            "  FlatBitmap { fillColor: (1, 0, 0, 0.5) }) { mode: average }\n",
                                            "ball",
                                            n,
                                            " = TransformMesh(SphereMesh { radius: 1.5 segments: (16, 8) }) {\n",
                                            "  translation: keys { 0s: (0, 0, 0), 2s: (",
                                            n,
                                            ", 1, 0), 4s: (0, 0, 0) }\n",
                                            "  rotation: expr { value = (0, t * 0.5, 0) }\n}\n"})
      s.append(part);
    // The references are gathered apart from the definitions because they all belong inside the
    // one root written at the end. Names here must match those defined above.
    for (const std::string& part :
         std::initializer_list<std::string>{"  unchecked(@blend", n, "), unchecked(@ball", n, "),\n"})
      roots.append(part);
  }
  // Each entry in roots ends with a comma, so the list closes with one before the parenthesis and
  // the compiler has to accept that.
  s.append("project = SequencerOperator(\n").append(roots).append(") { name: \"Benchmark\" }\n");
  return s;
}

// Start-up and text generation happen before the loop, so only compilation is timed, along with
// replacing the previous result.
void BM_CompileSource2000(benchmark::State& state) {
  startUp();
  std::string source = syntheticSource();
  CompileResult result;
  for (auto _ : state) {
    result = compileSourceText(source, "bench.valcor");
    if (!result.ok) {
      // SkipWithError doesn't leave a range-based loop by itself, hence the return, which also
      // skips the counters.
      state.SkipWithError(result.diagnostics.format().c_str());
      return;
    }
    benchmark::DoNotOptimize(result.block.data());
  }
  state.counters["operators"] = double(result.graph.operators.size());
  state.counters["sourceBytes"] = double(source.size());
  state.counters["blockBytes"] = double(result.block.size());
}
BENCHMARK(BM_CompileSource2000)->Unit(benchmark::kMillisecond);

// Compiles once as preparation and then times only the way back from block to text.
void BM_DecompileBlock2000(benchmark::State& state) {
  startUp();
  CompileResult compiled = compileSourceText(syntheticSource(), "bench.valcor");
  if (!compiled.ok) {
    state.SkipWithError(compiled.diagnostics.format().c_str());
    return;
  }
  std::string text, error;
  for (auto _ : state) {
    if (!decompileBlock(compiled.block, text, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["operators"] = double(compiled.graph.operators.size());
  state.counters["sourceBytes"] = double(text.size());
}
BENCHMARK(BM_DecompileBlock2000)->Unit(benchmark::kMillisecond);

// A song with one pattern of 62,000 rows by 32 channels (about 24 MB of
// text): mostly empty cells, a note every 64 rows in each channel.
std::string bigPatternSource() {
  const int rows = 62000, channels = 32;
  std::string s = "song big {\n  pattern long {\n";
  s.reserve(size_t(rows) * channels * 12 + 256);
  for (int r = 0; r < rows; ++r) {
    s += "   ";
    for (int c = 0; c < channels; ++c) {
      s += c == 0 ? " " : " | ";
      s += (r + c) % 64 == 0 ? "C-4 00 7f" : "--- .. ..";
    }
    s += "\n";
  }
  s += "  }\n  track 0 { long }\n}\nproject = SequencerOperator { song: @big }\n";
  return s;
}

// Parses the source and compiles its song to song data (a song this long is
// more than a project block can store, so the block itself is not made).
void BM_CompileBigPattern(benchmark::State& state) {
  std::string source = bigPatternSource();
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    Diagnostics diagnostics;
    SourceUnit unit;
    std::vector<IncludeNode> includes;
    Parser(source, 0, diagnostics).parse(unit, includes);
    std::string name;
    if (unit.songs.empty() || !compileSong(*unit.songs[0], bytes, name, diagnostics)) {
      state.SkipWithError(diagnostics.format().c_str());
      return;
    }
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["sourceBytes"] = double(source.size());
  state.counters["songBytes"] = double(bytes.size());
}
BENCHMARK(BM_CompileBigPattern)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
}  // namespace valcor

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  valcor::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  valcor::bench::TargetTable table("author");
  const double compile = reporter.fastestMilliseconds("BM_CompileSource2000");
  const double decompile = reporter.fastestMilliseconds("BM_DecompileBlock2000");
  if (compile > 0.0) table.below("compile a 2,000-operator source", compile, 20.0, "ms");
  if (decompile > 0.0) table.below("decompile its block", decompile, 20.0, "ms");
  const double pattern = reporter.fastestMilliseconds("BM_CompileBigPattern");
  if (pattern > 0.0) table.below("compile a song with a 24 MB pattern", pattern, 5000.0, "ms");
  table.print();
  benchmark::Shutdown();
  return 0;
}
