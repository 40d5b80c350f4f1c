// The closing table of `make bench`: every target row the benchmark
// programs appended to one file (bench_report.h), in the same layout as each
// program's own table, then a count of met and missed targets and the
// programs that reported none.
//
// Usage: valcor_targets ROWS_FILE [PROGRAM ...]
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "bench_report.h"

namespace {

using valcor::bench::TargetRow;
using valcor::bench::Verdict;

std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

Verdict verdictOf(const std::string& text) {
  if (text == "met") return Verdict::Met;
  if (text == "missed") return Verdict::Missed;
  return Verdict::NoTarget;
}

// valcor_bench_mesh -> mesh, as the programs name themselves.
std::string programName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::string prefix = "valcor_bench_";
  return name.rfind(prefix, 0) == 0 ? name.substr(prefix.size()) : name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: valcor_targets ROWS_FILE [PROGRAM ...]\n");
    return 2;
  }
  std::vector<TargetRow> rows;
  std::ifstream in(argv[1]);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f = fieldsOf(line);
    if (f.size() != 6) continue;
    rows.push_back(TargetRow{f[0], f[1], f[2], f[3], verdictOf(f[4]), f[5]});
  }
  std::printf("\n== Benchmark targets\n");
  valcor::bench::printTargetRows(rows, true);
  int met = 0, missed = 0;
  std::set<std::string> reporting;
  for (const TargetRow& r : rows) {
    met += r.verdict == Verdict::Met;
    missed += r.verdict == Verdict::Missed;
    reporting.insert(r.program);
  }
  std::printf("%d met, %d missed.\n", met, missed);
  std::string silent;
  for (int i = 2; i < argc; ++i) {
    std::string name = programName(argv[i]);
    if (reporting.count(name) == 0) silent += (silent.empty() ? "" : ", ") + name;
  }
  if (!silent.empty()) std::printf("No target rows from: %s.\n", silent.c_str());
  return 0;
}
