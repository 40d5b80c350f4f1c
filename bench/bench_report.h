// Shared reporting for the benchmark programs.
//
// RecordingReporter is a console reporter that also keeps the fastest time
// per benchmark and every repetition's time (in milliseconds), so that a
// program can take the median of paired ratios of interleaved runs.
//
// TargetTable collects the targets a program checks and prints them in the
// one format every program uses: figure, value, target, met or missed, and
// the ratio where a peer runs beside ours. When VALCOR_BENCH_TARGETS names a
// file, the rows are appended to it as well, and `make bench` ends with one
// table of every program's rows (bench/targets.cpp).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace valcor::bench {

inline double millisecondsPerUnit(benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kSecond:
      return 1e3;
    case benchmark::kMillisecond:
      return 1.0;
    case benchmark::kMicrosecond:
      return 1e-3;
    default:
      return 1e-6;
  }
}

inline double medianOf(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the fastest run counts: the one least disturbed by
    // other work on the machine.
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      std::string name = run.run_name.function_name;
      auto it = times.find(name);
      double t = run.GetAdjustedRealTime();
      if (it == times.end() || t < it->second) times[name] = t;
      if (run.error_occurred) continue;
      // Benchmarks registered with arguments apart, as "name/arg/arg".
      const std::string full = run.run_name.args.empty() ? name : name + "/" + run.run_name.args;
      const double ms = t * millisecondsPerUnit(run.time_unit);
      samples[full].push_back(ms);
      auto f = fastest.find(full);
      if (f == fastest.end() || ms < f->second) fastest[full] = ms;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The median of ours[i] / theirs[i] over the repetitions both have, or 0.
  double medianRatio(const std::string& ours, const std::string& theirs) const {
    auto a = samples.find(ours), b = samples.find(theirs);
    if (a == samples.end() || b == samples.end()) return 0.0;
    std::vector<double> ratios;
    for (size_t i = 0; i < a->second.size() && i < b->second.size(); ++i)
      if (b->second[i] > 0.0) ratios.push_back(a->second[i] / b->second[i]);
    return medianOf(ratios);
  }
  // The median time of a benchmark's repetitions in milliseconds, or 0.
  double medianMilliseconds(const std::string& name) const {
    auto it = samples.find(name);
    return it == samples.end() ? 0.0 : medianOf(it->second);
  }
  // The fastest time in ms of the benchmark with these arguments, or 0.
  double fastestMilliseconds(const std::string& nameWithArguments) const {
    auto it = fastest.find(nameWithArguments);
    return it == fastest.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> times;                 // fastest, in the benchmark's unit
  std::map<std::string, std::vector<double>> samples;  // every repetition, in ms, by name and arguments
  std::map<std::string, double> fastest;               // by name and arguments, in ms
};

// The arguments with random interleaving of the benchmarks' repetitions and
// a repetition count, unless the command line sets them: pairs then run
// alternately, so load on the machine falls on both sides alike.
class InterleavedArguments {
 public:
  InterleavedArguments(int argc, char** argv, int repetitions) {
    bool interleave = true, repeat = true;
    for (int i = 0; i < argc; ++i) {
      if (std::strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0) interleave = false;
      if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0) repeat = false;
      pointers.push_back(argv[i]);
    }
    if (interleave) pointers.push_back(interleaving);
    if (repeat) {
      std::snprintf(repetitionText, sizeof repetitionText, "--benchmark_repetitions=%d", repetitions);
      pointers.push_back(repetitionText);
    }
    count = int(pointers.size());
    pointers.push_back(nullptr);
  }
  int count;
  char** values() { return pointers.data(); }

 private:
  char interleaving[48] = "--benchmark_enable_random_interleaving=true";
  char repetitionText[48] = {};
  std::vector<char*> pointers;
};

enum class Verdict { Met, Missed, NoTarget };

struct TargetRow {
  std::string program, figure, value, target;
  Verdict verdict = Verdict::NoTarget;
  std::string ratio;  // empty without a peer
};

inline const char* verdictText(Verdict v) {
  switch (v) {
    case Verdict::Met:
      return "met";
    case Verdict::Missed:
      return "missed";
    default:
      return "-";
  }
}

inline std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A ratio with two decimals, or in exponent form when that would read 0.00.
inline std::string ratioText(double ratio) {
  return ratio == 0.0 || ratio >= 0.01 ? formatted("%.2f", ratio) : formatted("%.1e", ratio);
}

// The table layout shared by every program and by the summary of `make bench`.
inline void printTargetRows(const std::vector<TargetRow>& rows, bool withProgram) {
  if (withProgram) std::printf("%-12s ", "program");
  std::printf("%-48s %-26s %-12s %-7s %s\n", "figure", "value", "target", "result", "ratio");
  for (const TargetRow& r : rows) {
    if (withProgram) std::printf("%-12s ", r.program.c_str());
    std::printf("%-48s %-26s %-12s %-7s %s\n", r.figure.c_str(), r.value.c_str(), r.target.c_str(),
                verdictText(r.verdict), r.ratio.empty() ? "-" : r.ratio.c_str());
  }
}

class TargetTable {
 public:
  explicit TargetTable(std::string program) : program(std::move(program)) {}

  // A ratio ours/theirs that must stay at or below limit; the value shows both
  // figures (times in ms unless unit says otherwise).
  void ratioAtMost(const std::string& figure, double ours, double theirs, double ratio, double limit,
                   const char* unit = "ms") {
    TargetRow r = row(figure, formatted("%.3f", ours) + " / " + formatted("%.3f ", theirs) + unit,
                      "<= " + formatted("%.2f", limit));
    r.verdict = ratio > 0.0 && ratio <= limit ? Verdict::Met : Verdict::Missed;
    r.ratio = ratioText(ratio);
    rows.push_back(r);
  }
  // A ratio measured inside one benchmark (no separate times to show).
  void ratioAtMost(const std::string& figure, double ratio, double limit) {
    TargetRow r = row(figure, "-", "<= " + formatted("%.2f", limit));
    r.verdict = ratio > 0.0 && ratio <= limit ? Verdict::Met : Verdict::Missed;
    r.ratio = formatted("%.2f", ratio);
    rows.push_back(r);
  }
  // A ratio ours/theirs (the median of paired runs) that must reach at
  // least limit, for figures where more is better; the value shows both.
  void ratioAtLeast(const std::string& figure, double ours, double theirs, double ratio, double limit,
                    const char* unit) {
    TargetRow r = row(figure, formatted("%.1f", ours) + " / " + formatted("%.1f ", theirs) + unit,
                      ">= " + formatted("%.2f", limit));
    r.verdict = ratio >= limit ? Verdict::Met : Verdict::Missed;
    r.ratio = formatted("%.2f", ratio);
    rows.push_back(r);
  }
  // The median ratio of an interleaved pair as a target row; nothing when
  // either side did not run.
  void pairAtMost(const RecordingReporter& reporter, const std::string& figure, const std::string& ours,
                  const std::string& theirs, double limit) {
    double a = reporter.medianMilliseconds(ours), b = reporter.medianMilliseconds(theirs);
    if (a > 0.0 && b > 0.0) ratioAtMost(figure, a, b, reporter.medianRatio(ours, theirs), limit);
  }
  // A figure that must stay below (strictly) limit, in its unit.
  void below(const std::string& figure, double value, double limit, const char* unit) {
    TargetRow r = row(figure, formatted("%.3f ", value) + unit, "< " + formatted("%g ", limit) + unit);
    r.verdict = value < limit ? Verdict::Met : Verdict::Missed;
    rows.push_back(r);
  }
  // A figure that must reach at least limit, in its unit.
  void atLeast(const std::string& figure, double value, double limit, const char* unit, const std::string& ratio = "") {
    TargetRow r = row(figure, formatted("%.2f ", value) + unit, ">= " + formatted("%g ", limit) + unit);
    r.verdict = value >= limit ? Verdict::Met : Verdict::Missed;
    r.ratio = ratio;
    rows.push_back(r);
  }
  // A figure that is reported without a target (for scale or for reference).
  void figure(const std::string& figure, const std::string& value, const std::string& ratio = "") {
    TargetRow r = row(figure, value, "-");
    r.ratio = ratio;
    rows.push_back(r);
  }

  // Prints the table and appends the rows to the file VALCOR_BENCH_TARGETS names.
  void print() const {
    std::printf("\nTargets of %s:\n", program.c_str());
    printTargetRows(rows, false);
    const char* path = std::getenv("VALCOR_BENCH_TARGETS");
    if (path == nullptr || *path == 0) return;
    FILE* f = std::fopen(path, "a");
    if (f == nullptr) return;
    for (const TargetRow& r : rows)
      std::fprintf(f, "%s\t%s\t%s\t%s\t%s\t%s\n", r.program.c_str(), r.figure.c_str(), r.value.c_str(), r.target.c_str(),
                   verdictText(r.verdict), r.ratio.c_str());
    std::fclose(f);
  }

  std::vector<TargetRow> rows;

 private:
  TargetRow row(const std::string& figure, const std::string& value, const std::string& target) const {
    TargetRow r;
    r.program = program;
    r.figure = figure;
    r.value = value;
    r.target = target;
    return r;
  }
  std::string program;
};

}  // namespace valcor::bench
